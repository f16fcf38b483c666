/*
 * Checks the printed invoice from its smallest parts up to whole documents. The first tests
 * compare formatted texts and barcode modules directly; the others generate a PDF from the sample
 * note and read it back through the fixture as text, page count and pixels. Each PDF test works in
 * its own temporary folder, so files from one cannot satisfy another. Page numbers are compared
 * with the count the generator returns, not with a fixed figure, so layout changes alone need not
 * break them.
 */
#include "fiscal/Danfe.h"
#include "fiscal/DanfePagina.h"
#include "fiscal/FiscalError.h"
#include "tests/danfe/DanfeFixture.h"
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace danfetest;

namespace {

// Rendering and measuring both take this value; with different ones the millimetre areas would
// land on the wrong pixels.
constexpr int kDpi = 100;
// Where page one draws the key's barcode and the issuer's logo (millimetres).
const QRectF kAreaBarras(124, 28, 76, 8);
const QRectF kAreaLogotipo(6, 29, 22, 26);

std::string s(const QString& t) { return t.toStdString(); }

QString chaveFormatada() { return FormatarChaveAcesso(ChaveExemplo()); }

} // namespace

TEST(danfe_formatos, TextosDoDocumento)
{
    struct Caso { QString obtido, esperado; };
    // The pairs 0.125 to 0,12 and 0.135 to 0,14 pin rounding of ties to the even digit; rounding
    // half up would give 0,13 for the first. A postcode held as a number has lost its leading zero
    // and must get it back, and zero means no postcode. Tax numbers are punctuated by their count
    // of digits, and other texts are just trimmed.
    const Caso casos[] = {
        {danfe::Numero(Currency::fromString("1234.56")), "1.234,56"},
        {danfe::Numero(Currency::fromString("1234567.8912"), 4), "1.234.567,8912"},
        {danfe::Numero(Currency::fromString("-0.5")), "-0,50"},
        {danfe::Numero(Currency::fromString("0.125")), "0,12"},
        {danfe::Numero(Currency::fromString("0.135")), "0,14"},
        {danfe::Numero(Currency()), "0,00"},
        {danfe::Numero(Currency::fromString("-1000")), "-1.000,00"},
        {danfe::Inteiro(1234567), "1.234.567"},
        {danfe::CnpjCpf("12345678000195"), "12.345.678/0001-95"},
        {danfe::CnpjCpf("12.345.678/0001-95"), "12.345.678/0001-95"},
        {danfe::CnpjCpf("12345678909"), "123.456.789-09"},
        {danfe::CnpjCpf(" EX123 "), "EX123"},
        {danfe::Cep(1001000), "01001-000"},
        {danfe::Cep(0), ""},
        {danfe::NumeroNota(123), "000.000.123"},
        {danfe::NumeroNota(123456789), "123.456.789"},
        {danfe::Serie(1), "001"},
        {FormatarChaveAcesso("35160412345678000195550010000001231000001230"),
         "3516 0412 3456 7800 0195 5500 1000 0001 2310 0000 1230"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(s(c.obtido), s(c.esperado));
}

TEST(danfe_formatos, CodigoBarrasDaChave)
{
    // A bar is given as its first module and its width, and the spaces are the gaps between bars.
    // The total expected below is 11 + 242 + 11 + 13 = 277 modules.
    const CodigoBarras c = CodigoBarrasChave(ChaveExemplo());
    // Code 128 set C: start, 22 digit pairs and the check symbol of 11 modules each, stop of 13.
    EXPECT_EQ(c.modulos, 11 + 22 * 11 + 11 + 13);
    // Stops the test here if bars are missing, since the lines below index the first three.
    ASSERT_GE(c.barras.size(), 3);
    // Start C is 211232 (bar, space, bar, ...): bars of 2, 1 and 3 modules.
    EXPECT_EQ(c.barras[0], (BarraCodigo{0, 2}));
    // The second bar starts after a bar of 2 and a space of 1, at module 3; the third after a
    // further bar of 1 and space of 2, at module 6.
    EXPECT_EQ(c.barras[1], (BarraCodigo{3, 1}));
    EXPECT_EQ(c.barras[2], (BarraCodigo{6, 3}));
    // The stop pattern ends with a bar of 2 on the last module.
    EXPECT_EQ(c.barras.last(), (BarraCodigo{c.modulos - 2, 2}));
    // Every symbol has three bars (the stop four).
    EXPECT_EQ(c.barras.size(), 24 * 3 + 4);

    // 43 digits, 43 digits plus a letter, and an empty text: set C encodes digits in pairs, so
    // none of these may yield a barcode.
    for (const QString& ruim : {QString("3516041234567800019555001000000123100000123"), QString("3516041234567800019555001000000123100000123X"),
                                QString()})
        EXPECT_THROW(CodigoBarrasChave(ruim), EFiscalError) << s(ruim);
}

TEST(danfe_pdf, UmItemAutorizadoEmHomologacaoComLogotipo)
{
    QTemporaryDir pasta;
    // The host writes the stored logo as "logoMarca.bmp" whatever its real format.
    const QString logo = pasta.filePath("logoMarca.bmp");
    QImage vermelho(60, 40, QImage::Format_RGB32);
    vermelho.fill(QColor(220, 20, 20));
    // PNG data under a .bmp name: the logo appears only if its format is recognised from the
    // content and not from the extension.
    ASSERT_TRUE(vermelho.save(logo, "PNG"));

    NFe n = NotaExemplo(1);
    n.ide.tpAmb = 2;
    // Replaces the total of 21.00 with one that needs a thousands separator, and that is found
    // nowhere else in the note.
    n.ICMSTot.vNF = Currency::fromString("1234.56");
    DanfeOptions o;
    o.arquivoPdf = pasta.filePath("sub/pasta/danfe.pdf");   // folders created on the way
    o.logotipo = logo;
    EXPECT_EQ(GerarDanfePdf(n, o), 1);

    ASSERT_EQ(PaginasPdf(o.arquivoPdf), 1);
    const QString t = TextoPdf(o.arquivoPdf);
    // TextoPdf turns line breaks into spaces, so "Pedido 4567 Entregar" matches although the two
    // parts stand on separate lines. The gross weight of 12.5 is expected with three decimals, and
    // the protocol with its time on the same line.
    for (const QString& esperado : {chaveFormatada(), QString("Nº 000.000.123"), QString("SÉRIE 001"),
                                    QString("FOLHA 1/1"), QString("1.234,56"), QString("PROD-001"),
                                    QString("Produto de exemplo número 1"), QString("135160000123456 12/04/2016 10:31:00"),
                                    QString("VENDA DE MERCADORIA"), QString("12.345.678/0001-95"),
                                    QString("98.765.432/0001-98"), QString("Mercado Boa Compra Eireli"),
                                    QString("123 1/1"), QString("12/05/2016"), QString("Transportes Rápidos SA"),
                                    QString("CAIXA"), QString("12,500"), QString("Pedido 4567 Entregar no horário comercial"),
                                    QString("SEM VALOR FISCAL"), QString("1 - SAÍDA")})
        EXPECT_TRUE(t.contains(esperado)) << s(esperado);
    EXPECT_FALSE(t.contains("CANCELADA"));
    EXPECT_FALSE(t.contains("Pedido 4567|")) << "the XML line break is printed as a break";

    const QImage pagina = ImagemPagina(o.arquivoPdf, 1, kDpi);
    ASSERT_FALSE(pagina.isNull());
    // Bars and spaces share the area, so a blank area falls below the lower limit and a solid
    // block exceeds the upper one.
    const double tinta = Tinta(pagina, kAreaBarras, kDpi);
    EXPECT_GT(tinta, 0.3);
    EXPECT_LT(tinta, 0.8);
    // The code has 76 bars, so about 152 edges at best. The limit of 100 leaves room for edges
    // blurred at this resolution, yet a frame or a few letters would not reach it.
    EXPECT_GT(Transicoes(pagina, kAreaBarras, kDpi), 100);
    EXPECT_GT(PixelsColoridos(pagina, kAreaLogotipo, kDpi), 200);
}

TEST(danfe_pdf, SessentaItensCanceladaEmProducao)
{
    QTemporaryDir pasta;
    const NFe n = NotaExemplo(60);
    DanfeOptions o;
    o.arquivoPdf = pasta.filePath("danfe.pdf");
    o.logotipo = pasta.filePath("nao-existe.bmp");          // no logo, no error
    o.cancelada = true;
    const int paginas = GerarDanfePdf(n, o);
    ASSERT_GE(paginas, 2);
    // poppler counts the pages independently of the number the generator returned.
    ASSERT_EQ(PaginasPdf(o.arquivoPdf), paginas);

    const QString t = TextoPdf(o.arquivoPdf);
    for (int p = 1; p <= paginas; ++p)
        EXPECT_TRUE(t.contains(QString("FOLHA %1/%2").arg(p).arg(paginas))) << p;
    EXPECT_EQ(t.count(chaveFormatada()), paginas) << "every page repeats the key";
    EXPECT_TRUE(t.contains("NF-e CANCELADA"));
    EXPECT_FALSE(t.contains("SEM VALOR FISCAL"));
    EXPECT_TRUE(t.contains("1.260,00"));                       // 60 × 21,00

    // Every item is printed once: none lost or repeated across the page breaks.
    QStringList codigos;
    auto it = QRegularExpression("PROD-\\d{3}").globalMatch(t);
    while (it.hasNext())
        codigos << it.next().captured();
    EXPECT_EQ(codigos.size(), 60);
    // The list and the set are both needed: one lost item plus one repeated still gives 60
    // matches, but just 59 distinct codes.
    EXPECT_EQ(QSet<QString>(codigos.begin(), codigos.end()).size(), 60);
    EXPECT_TRUE(codigos.contains("PROD-001") && codigos.contains("PROD-060"));

    const QImage ultima = ImagemPagina(o.arquivoPdf, paginas, kDpi);
    // The header of later pages is shorter, so the barcode is looked for 21 mm higher, at 7 mm
    // from the top.
    EXPECT_GT(Transicoes(ultima, QRectF(kAreaBarras.x(), kAreaBarras.y() - 21, kAreaBarras.width(), 8), kDpi), 100)
        << "continuation pages carry the barcode too";
}

TEST(danfe_pdf, InformacoesLongasContinuamEmContingencia)
{
    QTemporaryDir pasta;
    NFe n = NotaExemplo(2);
    // Without a protocol and with this emission type the note must print as issued in contingency,
    // together with the reason given in xJust.
    n.protNFe.reset();
    n.ide.tpEmis = 6;
    n.ide.xJust = "Falha de comunicação com a SEFAZ autorizadora";
    QStringList linhas;
    for (int i = 1; i <= 120; ++i)
        linhas << QString("Observação número %1").arg(i);
    // Makes 120 separate lines, more than the box on the first page holds, so the rest has to move
    // to a continuation.
    n.infAdic.infCpl = linhas.join('|');
    DanfeOptions o;
    o.arquivoPdf = pasta.filePath("danfe.pdf");
    const int paginas = GerarDanfePdf(n, o);
    ASSERT_GE(paginas, 2);
    EXPECT_EQ(PaginasPdf(o.arquivoPdf), paginas);
    const QString t = TextoPdf(o.arquivoPdf);
    for (int i = 1; i <= 120; ++i)
        EXPECT_TRUE(t.contains(QString("Observação número %1 ").arg(i))) << i;
    // Both %1 marks take the same number, so this looks for the last sheet, such as FOLHA 3/3.
    for (const QString& esperado : {QString("DANFE EM CONTINGÊNCIA"), QString("Falha de comunicação com a SEFAZ autorizadora"),
                                    QString("DADOS ADICIONAIS (CONTINUAÇÃO)"), QString("FOLHA %1/%1").arg(paginas)})
        EXPECT_TRUE(t.contains(esperado)) << s(esperado);
}

TEST(danfe_pdf, ImprimeNaImpressora)
{
    QTemporaryDir pasta;
    QPrinter impressora(QPrinter::HighResolution);
    // The printer writes to a PDF file, so the printing path runs without a device and its result
    // can be read back like the others.
    impressora.setOutputFormat(QPrinter::PdfFormat);
    impressora.setOutputFileName(pasta.filePath("impresso.pdf"));
    const int paginas = ImprimirDanfe(NotaExemplo(60), DanfeOptions{}, impressora);
    EXPECT_EQ(PaginasPdf(pasta.filePath("impresso.pdf")), paginas);
    const QString t = TextoPdf(pasta.filePath("impresso.pdf"));
    EXPECT_TRUE(t.contains(chaveFormatada()));
    EXPECT_TRUE(t.contains("PROD-060"));
}

TEST(danfe_pdf, FalhasNaoDeixamArquivo)
{
    QTemporaryDir pasta;
    DanfeOptions o;
    o.arquivoPdf = pasta.filePath("danfe.pdf");

    NFe chaveErrada = NotaExemplo(1);
    chaveErrada.Id = "NFe" + ChaveComDigitoErrado();
    EXPECT_THROW(GerarDanfePdf(chaveErrada, o), EFiscalError);
    // The path has not been written before in this test, so a file here could come only from the
    // refused call.
    EXPECT_FALSE(QFile::exists(o.arquivoPdf));

    QFile arquivo(pasta.filePath("arquivo"));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();
    // The parent of this path is a regular file, so the folder cannot be created and the call must
    // report it as a fiscal error.
    o.arquivoPdf = pasta.filePath("arquivo/danfe.pdf");        // a folder that cannot exist
    EXPECT_THROW(GerarDanfePdf(NotaExemplo(1), o), EFiscalError);
    o.arquivoPdf.clear();
    EXPECT_THROW(GerarDanfePdf(NotaExemplo(1), o), EFiscalError);
}
