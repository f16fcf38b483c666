/*
 * Formats fiscal values as Brazilian text and paints page elements onto a PDF or a printer. The
 * free functions turn amounts, dates, documents and addresses into strings, mostly giving an empty
 * string for missing input so that joins can drop it. Impresso takes rectangles in millimetres and
 * font sizes in points, and converts the millimetres with a scale fixed when painting begins. Both
 * constructors end in the same start routine, after which the drawing code is the same for either
 * device. A caller constructs, draws, asks for new pages and finally calls concluir(); a PDF whose
 * Impresso is destroyed before that succeeds is deleted.
 */
#include "fiscal/DanfePagina.h"
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <algorithm>

namespace danfe {

const char* const kTextoConsulta =
    "Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal "
    "ou no site da Sefaz Autorizadora";

namespace {

// Expects bare digits: a minus sign would be counted as a digit and shift the dots, so callers
// strip it first.
QString agruparMilhares(const QString& inteiro)
{
    QString agrupado;
    for (int i = 0; i < inteiro.size(); ++i) {
        // A dot goes in when the digits still to come are a multiple of three: in "1234567" that
        // is at i = 1 (six left) and i = 4 (three left), giving "1.234.567".
        if (i > 0 && (inteiro.size() - i) % 3 == 0)
            agrupado += '.';
        agrupado += inteiro.at(i);
    }
    return agrupado;
}

// The smallest size a fitted text may shrink to, before it is elided instead.
double pisoFonte(double pontos) { return std::max(4.0, pontos * 0.6); }

} // namespace

// Works on the decimal text rather than a floating-point value, so no digit is altered here. With
// two places, "-1234.56" loses its sign, splits at the point and comes back as "-1.234,56".
QString Numero(Currency valor, int casas)
{
    const QString plano = valor.toString(casas); // "-1234.56"
    const bool negativo = plano.startsWith('-');
    const QString semSinal = negativo ? plano.mid(1) : plano;
    const qsizetype ponto = semSinal.indexOf('.');
    const QString inteiro = ponto < 0 ? semSinal : semSinal.left(ponto);
    QString texto = agruparMilhares(inteiro);
    // With no decimal point in the text, no comma is written either.
    if (ponto >= 0)
        texto += ',' + semSinal.mid(ponto + 1);
    return (negativo ? QStringLiteral("-") : QString()) + texto;
}

QString Inteiro(qint64 valor)
{
    const QString plano = QString::number(valor < 0 ? -valor : valor);
    return (valor < 0 ? QStringLiteral("-") : QString()) + agruparMilhares(plano);
}

// The digit count picks the mask: 14 gives "12.345.678/0001-95", 11 gives "123.456.789-09". Other
// lengths come back as they were typed, merely trimmed, so an odd document stays visible on paper.
QString CnpjCpf(const QString& documento)
{
    const QString d = SomenteDigitos(documento);
    if (d.size() == 14)
        return QStringLiteral("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
    if (d.size() == 11)
        return QStringLiteral("%1.%2.%3-%4").arg(d.mid(0, 3), d.mid(3, 3), d.mid(6, 3), d.mid(9, 2));
    return documento.trimmed();
}

QString DocumentoDestinatario(const NFeDest& dest)
{
    return dest.CNPJCPF.trimmed().isEmpty() ? dest.idEstrangeiro.trimmed() : CnpjCpf(dest.CNPJCPF);
}

// The code is held as an integer, which loses leading zeros; padding to eight restores them, so
// 1310100 prints as "01310-100". Zero or less means no code and gives an empty string, which
// Juntar() then skips.
QString Cep(int cep)
{
    if (cep <= 0)
        return QString();
    const QString d = QString::number(cep).rightJustified(8, '0');
    return d.left(5) + '-' + d.mid(5);
}

QString Data(const QDateTime& dataHora)
{
    return dataHora.isValid() ? dataHora.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString Data(const QDate& data)
{
    return data.isValid() ? data.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QString Hora(const QDateTime& dataHora)
{
    return dataHora.isValid() ? dataHora.toString(QStringLiteral("HH:mm:ss")) : QString();
}

// Pads to nine digits before cutting three groups, so 1234 becomes "000.001.234". The number must
// fit in nine digits.
QString NumeroNota(qint64 nNF)
{
    const QString d = QString::number(nNF).rightJustified(9, '0');
    return d.mid(0, 3) + '.' + d.mid(3, 3) + '.' + d.mid(6, 3);
}

QString Serie(int serie)
{
    return QString::number(serie).rightJustified(3, '0');
}

// A blank path, a missing file and an undecodable image all end in a null QImage, which the
// drawing code takes as "no logo".
QImage CarregarLogotipo(const QString& caminho)
{
    if (caminho.trimmed().isEmpty() || !QFileInfo::exists(caminho))
        return QImage();
    QImageReader leitor(caminho);
    // Honours the orientation stored in the image's metadata, so that a rotated photo is not drawn
    // on its side.
    leitor.setAutoTransform(true);
    return leitor.read();
}

// Blank parts are dropped before joining, so a missing field leaves no stray separator behind.
QString Juntar(const QStringList& partes, const QString& separador)
{
    QStringList cheias;
    for (const QString& p : partes)
        if (!p.trimmed().isEmpty())
            cheias << p.trimmed();
    return cheias.join(separador);
}

QString LinhaEndereco(const QString& xLgr, const QString& nro, const QString& xCpl)
{
    // Joined in two steps because the separators differ: "Rua A", "10", "Sala 2" gives "Rua A, 10
    // - Sala 2", and without the number "Rua A - Sala 2".
    return Juntar({Juntar({xLgr, nro}, QStringLiteral(", ")), xCpl}, QStringLiteral(" - "));
}

void IdentificacaoEmitente(Impresso& saida, const QRectF& r, const NFeEmit& e, const QImage& logotipo)
{
    saida.caixa(r);
    saida.textoAjustado(QRectF(r.x() + 0.6, r.y() + 0.2, r.width() - 1.2, 2.2),
                        QStringLiteral("IDENTIFICAÇÃO DO EMITENTE"), 5, false, Qt::AlignLeft);
    double xTexto = r.x() + 1;
    if (!logotipo.isNull()) {
        // The logo column is at most 22 mm wide and narrows in a low box. The text column starts
        // after it, so xTexto must be settled before largura is computed.
        const double lado = std::min(22.0, r.height() - 6);
        saida.imagem(QRectF(r.x() + 1, r.y() + 4, lado, r.height() - 6), logotipo);
        xTexto = r.x() + lado + 2;
    }
    const double largura = r.right() - xTexto - 1;
    double y = r.y() + 3.5;
    // Broken with the same size and weight it is drawn in, so each line fits without shrinking.
    // Names beyond three lines are cut to leave room for the address.
    for (const QString& l : saida.quebrar(e.xNome.trimmed(), largura, 9, true).mid(0, 3)) {
        saida.textoAjustado(QRectF(xTexto, y, largura, 4), l, 9, true, Qt::AlignHCenter);
        y += 4;
    }
    const NFeEndereco& ender = e.enderEmit;
    QStringList linhas{LinhaEndereco(ender.xLgr, ender.nro, ender.xCpl),
                       Juntar({ender.xBairro, Cep(ender.CEP)}, QStringLiteral(" - ")),
                       Juntar({ender.xMun, ender.UF}, QStringLiteral(" - "))};
    if (!ender.fone.trimmed().isEmpty())
        linhas << QStringLiteral("Fone: ") + ender.fone.trimmed();
    y += 0.5;
    for (const QString& l : linhas) {
        // Stops before a line that would cross the bottom border. An empty line draws nothing but
        // still takes its 3 mm.
        if (y + 3 > r.bottom())
            break;
        saida.textoAjustado(QRectF(xTexto, y, largura, 3), l, 6.5, false, Qt::AlignHCenter);
        y += 3;
    }
}

// ---------- Impresso -------------------------------------------------------------------------

Impresso::Impresso(const QString& arquivoPdf, const QString& titulo) : m_arquivo(arquivoPdf)
{
    if (arquivoPdf.trimmed().isEmpty())
        throw EFiscalError(QStringLiteral("O caminho do arquivo PDF não foi informado."));
    const QFileInfo info(arquivoPdf);
    if (!QDir().mkpath(info.absolutePath()))
        falhaGravacao();
    m_writer = std::make_unique<QPdfWriter>(arquivoPdf);
    m_writer->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                        QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    // Must be set before painting starts, since iniciar() derives the scale from it: 600 / 25.4 is
    // about 23.6 device units per millimetre.
    m_writer->setResolution(600);
    m_writer->setTitle(titulo);
    m_writer->setCreator(QStringLiteral("Vistro"));
    m_dispositivo = m_writer.get();
    iniciar();
}

// The printer stays the caller's. m_arquivo is left empty, and that is how the other methods tell
// a print job from a PDF.
Impresso::Impresso(QPrinter& impressora, const QString& titulo)
{
    // Puts the origin at the corner of the paper instead of the printable area, so the same
    // millimetre coordinates serve both devices.
    impressora.setFullPage(true);
    impressora.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    impressora.setDocName(titulo);
    m_dispositivo = &impressora;
    iniciar();
}

void Impresso::iniciar()
{
    if (!m_painter.begin(m_dispositivo)) {
        if (m_arquivo.isEmpty())
            throw EFiscalError(QStringLiteral("Não foi possível iniciar a impressão."));
        falhaGravacao();
    }
    m_escala = m_dispositivo->logicalDpiX() / 25.4;
    // Beginning to paint already opens the first page, so novaPagina() is for the second onwards.
    m_paginas = 1;
    fonte(8);
}

// Never returns: it throws, with the wording chosen by whether there is a file.
void Impresso::falhaGravacao() const
{
    if (m_arquivo.isEmpty())
        throw EFiscalError(QStringLiteral("Não foi possível concluir a impressão."));
    throw EFiscalError(QStringLiteral("Não foi possível gravar o arquivo PDF \"%1\".").arg(m_arquivo));
}

// The order matters: the painter must end before its device goes away, and the writer must release
// the file before it can be removed.
Impresso::~Impresso()
{
    if (m_painter.isActive())
        m_painter.end();
    m_writer.reset();
    if (!m_concluido && !m_arquivo.isEmpty())
        QFile::remove(m_arquivo);
}

void Impresso::novaPagina()
{
    if (!m_dispositivo->newPage())
        falhaGravacao();
    ++m_paginas;
}

// Ends the painter and destroys the writer first, so the size is checked on a closed file.
// m_concluido is set last; a throw on the way leaves it false and the destructor then deletes the
// PDF.
void Impresso::concluir()
{
    if (!m_painter.end())
        falhaGravacao();
    m_writer.reset();
    if (!m_arquivo.isEmpty() && QFileInfo(m_arquivo).size() == 0)
        falhaGravacao();
    m_concluido = true;
}

QRectF Impresso::dispositivo(const QRectF& mm) const
{
    return QRectF(mm.x() * m_escala, mm.y() * m_escala, mm.width() * m_escala, mm.height() * m_escala);
}

// Measuring and painting both take their fonts from here, which keeps measured widths equal to
// drawn ones.
QFont Impresso::criarFonte(double pontos, bool negrito) const
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStretch(QFont::SemiCondensed);
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    return f;
}

// Sets the font that texto() uses. textoAjustado() replaces it, so call this again before a
// texto() that follows one.
void Impresso::fonte(double pontos, bool negrito)
{
    m_painter.setFont(criarFonte(pontos, negrito));
}

void Impresso::linha(double x1, double y1, double x2, double y2, double espessura, bool tracejada)
{
    QPen caneta(Qt::black, espessura * m_escala);
    if (tracejada)
        caneta.setStyle(Qt::DashLine);
    m_painter.setPen(caneta);
    m_painter.drawLine(QPointF(x1 * m_escala, y1 * m_escala), QPointF(x2 * m_escala, y2 * m_escala));
}

void Impresso::caixa(const QRectF& r, double espessura)
{
    m_painter.setPen(QPen(Qt::black, espessura * m_escala));
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(dispositivo(r));
}

void Impresso::preencher(const QRectF& r, const QColor& cor)
{
    m_painter.fillRect(dispositivo(r), cor);
}

void Impresso::campo(const QRectF& r, const QString& legenda, const QString& valor,
                Qt::Alignment alinhamento, double pontos, bool negrito)
{
    caixa(r);
    textoAjustado(QRectF(r.x() + 0.6, r.y() + 0.2, r.width() - 1.2, 2.2), legenda.toUpper(), 5, false,
                  Qt::AlignLeft);
    // The caption takes the top 2.4 mm and the value gets the rest: in a box 8 mm high, 5.4 mm
    // remain after the 0.2 mm left at the bottom.
    const double topoValor = r.y() + 2.4;
    textoAjustado(QRectF(r.x() + 0.8, topoValor, r.width() - 1.6, r.bottom() - topoValor - 0.2), valor,
                  pontos, negrito, alinhamento);
}

void Impresso::tituloBloco(double x, double y, const QString& titulo)
{
    // The width assumes that x is the left margin; a title starting further right would reach past
    // the right one.
    textoAjustado(QRectF(x, y, kLarguraPagina - 2 * kMargem, 3), titulo.toUpper(), 6.5, true, Qt::AlignLeft);
}

void Impresso::texto(const QRectF& r, const QString& texto, int flags)
{
    m_painter.setPen(Qt::black);
    m_painter.drawText(dispositivo(r), flags, texto);
}

// Shrinks the text in quarter-point steps until it fits the width, then elides it if the floor is
// reached first. Height is not checked. Leaves its font and a black pen on the painter, except for
// empty text, which changes nothing.
void Impresso::textoAjustado(const QRectF& r, const QString& texto, double pontos, bool negrito,
                        Qt::Alignment alinhamento)
{
    if (texto.isEmpty())
        return;
    const double largura = r.width() * m_escala;
    double tamanho = pontos;
    QFont f = criarFonte(tamanho, negrito);
    // The floor is 60% of the requested size but not under 4 points: 9 may drop to 5.4, 5 to 4.
    // Clamping to the floor exactly is what ends the loop.
    while (QFontMetricsF(f, m_dispositivo).horizontalAdvance(texto) > largura && tamanho > pisoFonte(pontos)) {
        tamanho = std::max(pisoFonte(pontos), tamanho - 0.25);
        f = criarFonte(tamanho, negrito);
    }
    const QFontMetricsF metricas(f, m_dispositivo);
    const QString cabe = metricas.horizontalAdvance(texto) > largura
        ? metricas.elidedText(texto, Qt::ElideRight, largura) : texto;
    m_painter.setFont(f);
    m_painter.setPen(Qt::black);
    Qt::Alignment vertical = alinhamento & Qt::AlignVertical_Mask;
    // Callers usually pass a horizontal alignment alone; the text is then centred vertically.
    if (!vertical)
        vertical = Qt::AlignVCenter;
    m_painter.drawText(dispositivo(r), int((alinhamento & Qt::AlignHorizontal_Mask) | vertical | Qt::TextSingleLine), cabe);
}

// Greedy wrapping by words, measured in device units for the given width in millimetres. Line
// breaks in the text are kept and runs of spaces collapse. Empty text yields one blank line, not
// an empty list.
QStringList Impresso::quebrar(const QString& texto, double largura, double pontos, bool negrito)
{
    const QFontMetricsF m(criarFonte(pontos, negrito), m_dispositivo);
    const double limite = largura * m_escala;
    QStringList linhas;
    for (const QString& paragrafo : texto.split('\n')) {
        QString atual;
        const QStringList palavras = paragrafo.split(' ', Qt::SkipEmptyParts);
        if (palavras.isEmpty()) {
            linhas << QString();
            continue;
        }
        // Taken by copy because an overlong word is consumed piece by piece below.
        for (QString palavra : palavras) {
            const QString tentativa = atual.isEmpty() ? palavra : atual + ' ' + palavra;
            if (m.horizontalAdvance(tentativa) <= limite) {
                atual = tentativa;
                continue;
            }
            if (!atual.isEmpty())
                linhas << atual;
            // A word wider than the line is cut where it reaches the edge.
            while (m.horizontalAdvance(palavra) > limite && palavra.size() > 1) {
                // At least one character is taken each time, so the loop advances even when a
                // single character is wider than the line.
                int n = 1;
                while (n < palavra.size() && m.horizontalAdvance(palavra.left(n + 1)) <= limite)
                    ++n;
                linhas << palavra.left(n);
                palavra = palavra.mid(n);
            }
            // The word, or what is left of it after cutting, opens the next line, and following
            // words may still join it.
            atual = palavra;
        }
        linhas << atual;
    }
    return linhas;
}

// Line spacing in millimetres, for stacking lines from quebrar() made with the same size and
// weight.
double Impresso::alturaLinha(double pontos, bool negrito)
{
    return QFontMetricsF(criarFonte(pontos, negrito), m_dispositivo).lineSpacing() / m_escala;
}

void Impresso::barras(const QRectF& r, const CodigoBarras& codigo)
{
    if (codigo.modulos <= 0)
        return;
    // Stretches the code over the full width of r: 120 modules in 60 mm make 0.5 mm each, so a bar
    // at 4 with width 2 covers 2 to 3 mm. The quiet zones are not included, so the caller must
    // leave blank space on both sides.
    const double modulo = r.width() / codigo.modulos;
    for (const BarraCodigo& b : codigo.barras)
        m_painter.fillRect(dispositivo(QRectF(r.x() + b.inicio * modulo, r.y(), b.largura * modulo, r.height())),
                           Qt::black);
}

void Impresso::imagem(const QRectF& r, const QImage& imagem)
{
    if (imagem.isNull())
        return;
    // Fits the image inside r without distortion and centres it: 200 x 100 pixels in a 22 mm
    // square become 22 x 11 mm, with 5.5 mm free above and below.
    QSizeF tamanho = QSizeF(imagem.size()).scaled(r.size(), Qt::KeepAspectRatio);
    const QRectF alvo(r.x() + (r.width() - tamanho.width()) / 2, r.y() + (r.height() - tamanho.height()) / 2,
                      tamanho.width(), tamanho.height());
    m_painter.drawImage(dispositivo(alvo), imagem);
}

void Impresso::marca(const QRectF& r, const QString& texto, const QString& subtitulo, const QColor& cor)
{
    // Saved and restored so that the mark's colour and large font do not leak into what is drawn
    // next.
    m_painter.save();
    double tamanho = 40;
    QFont f = criarFonte(tamanho, true);
    // Drops from 40 points in steps of 2 until the text takes at most 90% of the width, stopping
    // at 12 even if it is still wider.
    while (QFontMetricsF(f, m_dispositivo).horizontalAdvance(texto) > r.width() * m_escala * 0.9 && tamanho > 12)
        f = criarFonte(tamanho -= 2, true);
    m_painter.setFont(f);
    m_painter.setPen(cor);
    const double alturaTexto = QFontMetricsF(f, m_dispositivo).height() / m_escala;
    // The main text sits just above the middle of r, so the subtitle, at a third of its size,
    // starts exactly at the middle.
    const QRectF principal(r.x(), r.center().y() - alturaTexto, r.width(), alturaTexto);
    m_painter.drawText(dispositivo(principal), Qt::AlignCenter | Qt::TextSingleLine, texto);
    if (!subtitulo.isEmpty()) {
        m_painter.setFont(criarFonte(tamanho / 3, true));
        m_painter.drawText(dispositivo(QRectF(r.x(), principal.bottom(), r.width(), alturaTexto / 2)),
                           Qt::AlignCenter | Qt::TextSingleLine, subtitulo);
    }
    m_painter.restore();
}

} // namespace danfe
