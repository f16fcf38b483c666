/*
 * Builds a fixed sample invoice and measures the PDFs that the report tests produce. The invoice
 * functions share one access key, so the note's Id, its protocol and the events built on it agree
 * with each other. The PDF functions run poppler's command-line tools and hand back text, a page
 * count or an image. The measuring functions then turn millimetre rectangles into pixels of such
 * an image and count there, so the dpi passed to them must be the one the page was rendered at.
 */
#include "tests/danfe/DanfeFixture.h"
#include "fiscal/ChaveAcesso.h"
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace danfetest {

// Sets the parts that vary and leaves the rest of the key to the defaults of ChaveAcesso; Gerar
// joins them and adds the check digit. NotaExemplo repeats the same state, series, number and code
// by hand, so a change here has to be made there too.
QString ChaveExemplo()
{
    ChaveAcesso c;
    c.cUF = 35;
    c.ano = 16;
    c.mes = 4;
    c.cnpj = QStringLiteral("12345678000195");
    c.serie = 1;
    c.nNF = 123;
    c.cNF = 123;
    return c.Gerar();
}

QString ChaveComDigitoErrado()
{
    const QString chave = ChaveExemplo();
    // Adding 1 modulo 10 gives a different digit every time and still a single one: 4 becomes 5
    // and 9 becomes 0, so the length stays 44.
    return chave.left(43) + QString::number((chave.back().digitValue() + 1) % 10);
}

namespace {

NFeEndereco endereco(const QString& xLgr, const QString& nro, const QString& xCpl, const QString& xBairro,
                     const QString& xMun, const QString& UF, int CEP)
{
    NFeEndereco e;
    e.xLgr = xLgr;
    e.nro = nro;
    e.xCpl = xCpl;
    e.xBairro = xBairro;
    e.xMun = xMun;
    e.UF = UF;
    e.CEP = CEP;
    return e;
}

} // namespace

// The values are fixed because the tests search the PDF for them literally. With zero items the
// list is empty and the totals stay at zero.
NFe NotaExemplo(int itens)
{
    // A fixed offset of three hours behind UTC keeps the printed times independent of the
    // machine's zone. The protocol adds 60 seconds, which is the 10:31:00 the tests look for.
    const QDateTime emissao(QDate(2016, 4, 12), QTime(10, 30), QTimeZone(-3 * 3600));
    NFe n;
    n.Id = QStringLiteral("NFe") + ChaveExemplo();
    n.ide.cUF = 35;
    n.ide.cNF = 123;
    n.ide.natOp = QStringLiteral("VENDA DE MERCADORIA");
    n.ide.serie = 1;
    n.ide.nNF = 123;
    n.ide.dhEmi = emissao;
    n.ide.dhSaiEnt = emissao.addSecs(3600);
    n.ide.tpAmb = 1;
    n.emit.CNPJCPF = QStringLiteral("12345678000195");
    n.emit.xNome = QStringLiteral("Comércio de Utilidades Ltda");
    n.emit.IE = QStringLiteral("111222333444");
    n.emit.enderEmit = endereco("Rua das Flores", "100", "", "Centro", "São Paulo", "SP", 1001000);
    n.emit.enderEmit.fone = QStringLiteral("1133334444");
    n.dest.CNPJCPF = QStringLiteral("98765432000198");
    n.dest.xNome = QStringLiteral("Mercado Boa Compra Eireli");
    n.dest.IE = QStringLiteral("555666777888");
    n.dest.indIEDest = 1;
    n.dest.enderDest = endereco("Avenida Brasil", "2000", "Sala 5", "Jardim América", "Rio de Janeiro", "RJ", 20040002);
    Currency total;
    for (int i = 1; i <= itens; ++i) {
        NFeDet d;
        d.nItem = i;
        // Pads to three digits, so item 7 is PROD-007; the tests match exactly three digits, which
        // holds up to 999 items.
        d.prod.cProd = QStringLiteral("PROD-%1").arg(i, 3, 10, QChar('0'));
        d.prod.xProd = QStringLiteral("Produto de exemplo número %1").arg(i);
        d.prod.NCM = QStringLiteral("84713012");
        d.prod.CFOP = QStringLiteral("6102");
        d.prod.uCom = QStringLiteral("UN");
        d.prod.qCom = Currency(2);
        d.prod.vUnCom = Currency::fromString(QStringLiteral("10.5"));
        // The amounts are worked out by hand: 2 × 10.50 = 21.00, and 12% of 21.00 is 2.52.
        // Changing quantity or price means changing these as well.
        d.prod.vProd = Currency(21);
        d.imposto.ICMS.CST = QStringLiteral("00");
        d.imposto.ICMS.vBC = Currency(21);
        d.imposto.ICMS.pICMS = Currency(12);
        d.imposto.ICMS.vICMS = Currency::fromString(QStringLiteral("2.52"));
        n.det << d;
        total += d.prod.vProd;
    }
    n.ICMSTot.vProd = total;
    n.ICMSTot.vNF = total;
    n.ICMSTot.vBC = total;
    n.transp.modFrete = 0;
    n.transp.transporta = NFeTransporta{QStringLiteral("11222333000181"), QStringLiteral("Transportes Rápidos SA"),
                                        QString(), QStringLiteral("Rodovia 1, km 2"), QStringLiteral("Campinas"),
                                        QStringLiteral("SP")};
    NFeVol vol;
    vol.qVol = 3;
    vol.esp = QStringLiteral("CAIXA");
    vol.pesoB = Currency::fromString(QStringLiteral("12.5"));
    vol.pesoL = Currency(12);
    n.transp.vol << vol;
    n.cobr.dup << NFeDup{QStringLiteral("123 1/1"), QDate(2016, 5, 12), total};
    // The bar marks a line break within the text; the tests check that it is not printed as a
    // character.
    n.infAdic.infCpl = QStringLiteral("Pedido 4567|Entregar no horário comercial");
    NFeProtocolo p;
    p.tpAmb = 1;
    p.chNFe = ChaveExemplo();
    p.nProt = QStringLiteral("135160000123456");
    p.dhRecbto = emissao.addSecs(60);
    p.cStat = 100;
    p.xMotivo = QStringLiteral("Autorizado o uso da NF-e");
    n.protNFe = p;
    return n;
}

namespace {

// Runs a tool to its end and returns its standard output. A tool that cannot start, takes over 60
// seconds, crashes or exits with a non-zero code marks the running test as failed without stopping
// it. The caller then carries on with empty output.
QByteArray executar(const QString& programa, const QStringList& argumentos)
{
    QProcess p;
    p.start(programa, argumentos);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << programa.toStdString() << " falhou: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

// Converts millimetres to pixels at 25.4 mm per inch, cutting fractions off: at 100 dpi, (124, 28,
// 76, 8) becomes x 488, y 110, width 299, height 31. The intersection keeps later pixel reads
// inside the image, and for a null image it leaves an empty rectangle.
QRect pixels(const QImage& imagem, const QRectF& mm, int dpi)
{
    const double f = dpi / 25.4;
    return QRect(int(mm.x() * f), int(mm.y() * f), int(mm.width() * f), int(mm.height() * f)) & imagem.rect();
}

} // namespace

QString TextoPdf(const QString& arquivo)
{
    // The dash makes pdftotext write to standard output, which is what executar returns.
    const QString texto = QString::fromUtf8(executar(QStringLiteral("pdftotext"), {arquivo, QStringLiteral("-")}));
    static const QRegularExpression espacos(QStringLiteral("\\s+"));
    return QString(texto).replace(espacos, QStringLiteral(" "));
}

int PaginasPdf(const QString& arquivo)
{
    const QString info = QString::fromUtf8(executar(QStringLiteral("pdfinfo"), {arquivo}));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    // No document has -1 pages, so unreadable output cannot pass a page count comparison.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QImage ImagemPagina(const QString& arquivo, int pagina, int dpi)
{
    // The folder is deleted on return, which is harmless because the image has been read into
    // memory by then.
    QTemporaryDir pasta;
    const QString prefixo = pasta.filePath(QStringLiteral("pagina"));
    // With -singlefile the output is named prefix.png without a page number, so the name read
    // below is known whatever the page. If the tool fails, the file is missing and the result is a
    // null image.
    executar(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-r"),
                                          QString::number(dpi), QStringLiteral("-f"), QString::number(pagina),
                                          QStringLiteral("-l"), QString::number(pagina), arquivo, prefixo});
    return QImage(prefixo + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

double Tinta(const QImage& imagem, const QRectF& mm, int dpi)
{
    const QRect r = pixels(imagem, mm, dpi);
    // Avoids dividing by a zero area when the rectangle lies outside the page or the image is
    // null.
    if (r.isEmpty())
        return 0;
    qint64 escuros = 0;
    // QRect's bottom and right are the last pixels inside, hence the inclusive bounds. Each
    // comparison adds 0 or 1.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            escuros += qGray(imagem.pixel(x, y)) < 128;
    return double(escuros) / (qint64(r.width()) * r.height());
}

int Transicoes(const QImage& imagem, const QRectF& mm, int dpi)
{
    const QRect r = pixels(imagem, mm, dpi);
    if (r.isEmpty())
        return 0;
    const int y = r.center().y();
    int mudancas = 0;
    // The first pixel sets the starting state and is not itself a change. A dark bar with light on
    // both sides therefore counts as two.
    bool anterior = qGray(imagem.pixel(r.left(), y)) < 128;
    for (int x = r.left() + 1; x <= r.right(); ++x) {
        const bool escuro = qGray(imagem.pixel(x, y)) < 128;
        mudancas += escuro != anterior;
        anterior = escuro;
    }
    return mudancas;
}

int PixelsColoridos(const QImage& imagem, const QRectF& mm, int dpi)
{
    const QRect r = pixels(imagem, mm, dpi);
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c(imagem.pixel(x, y));
            // Just strong red passes: (220, 20, 20) counts, while a blue or green pixel does not.
            // A test logo has to be red for this measure to see it.
            n += c.red() > 150 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

} // namespace danfetest
