/*
 * Draws the printed report of an NF-e event, a correction letter or a cancellation, to a PDF or a
 * printer. Both entry points run the same sequence: validar checks the event, Impresso opens the
 * output, and Relatorio draws and finishes it. The sections are stacked downwards: each takes its
 * top position in millimetres and returns its bottom, and the next starts 1 mm lower. The NF-e and
 * SEFAZ's answer are both optional; fields that depend on them fall back to the event or the
 * access key, or stay blank.
 */
#include "fiscal/EventoReport.h"
#include "fiscal/ChaveAcesso.h"
#include "fiscal/DanfePagina.h"
#include "fiscal/FiscalError.h"
#include <QColor>

using namespace danfe;

namespace {

constexpr double kX = kMargem;
// 210 - 2 * 5 = 200 mm. The full field rows below use fixed widths that add up to this, such as
// 100 + 15 + 15 + 35 + 35, so changing one width or the margin means adjusting the rest of the
// row.
constexpr double kLargura = kLarguraPagina - 2 * kMargem;
constexpr double kAlturaCampo = 7;
constexpr double kAlturaTitulo = 3.2;
constexpr double kFonteTexto = 8;

// Whatever is not a correction letter is handled as a cancellation, which holds because validar
// refuses other event types first.
bool cartaCorrecao(const NFeEvento& e) { return e.tpEvento == kEventoCartaCorrecao; }

QString nomeEvento(const NFeEvento& e)
{
    return cartaCorrecao(e) ? QStringLiteral("CARTA DE CORREÇÃO ELETRÔNICA") : QStringLiteral("CANCELAMENTO DE NF-e");
}

// Juntar drops empty parts, so a missing date or time leaves no stray space.
QString dataHora(const QDateTime& dh)
{
    return Juntar({Data(dh), Hora(dh)}, QStringLiteral(" "));
}

QString ambiente(int tpAmb)
{
    switch (tpAmb) {
    case 1: return QStringLiteral("1 - Produção");
    case 2: return QStringLiteral("2 - Homologação");
    default: return QString();
    }
}

// The checks every output road makes before anything is opened.
ChaveAcesso validar(const EventoReportDados& dados)
{
    const NFeEvento& e = dados.evento;
    if (e.tpEvento != kEventoCartaCorrecao && e.tpEvento != kEventoCancelamento)
        throw EFiscalError(QStringLiteral("O evento %1 não tem relatório de impressão.").arg(e.tpEvento), "tpEvento");
    const ChaveAcesso chave = ChaveAcesso::Parse(e.chNFe);
    // The NF-e is compared only when it was supplied; a mismatch would print one note's parties
    // under another note's key.
    if (dados.nfe && dados.nfe->chave() != chave.chave())
        throw EFiscalError(QStringLiteral("O evento da chave %1 não pertence à NF-e de chave %2.")
                               .arg(chave.chave(), dados.nfe->chave()), "chNFe");
    // An answer without a key is accepted; only a different key is refused.
    if (dados.retorno && !dados.retorno->chNFe.isEmpty() && dados.retorno->chNFe != chave.chave())
        throw EFiscalError(QStringLiteral("O retorno da SEFAZ (chave %1) não pertence ao evento da chave %2.")
                               .arg(dados.retorno->chNFe, chave.chave()), "chNFe");
    return chave;
}

// Keeps references to the data and the output, so both must outlive it; the callers use it as a
// temporary within one statement.
class Relatorio {
public:
    Relatorio(const EventoReportDados& dados, const ChaveAcesso& chave, const EventoReportOptions& opcoes,
              Impresso& saida)
        : m_dados(dados), m_chave(chave), m_saida(saida), m_logotipo(CarregarLogotipo(opcoes.logotipo))
    {
    }

    void desenhar()
    {
        const NFeEvento& e = m_dados.evento;
        // Drawn first so that the fields and texts painted later lie over the mark instead of
        // under it.
        if (e.tpAmb == 2)
            m_saida.marca(QRectF(kX, 150, kLargura, 100), QStringLiteral("SEM VALOR FISCAL"),
                          QStringLiteral("Evento emitido em ambiente de homologação"), QColor(200, 200, 200));
        // For a correction letter with the NF-e and both addresses, the header spans 5 to 35 mm,
        // the document 36 to 46.2, the event 47.2 to 64.4 and the parties 65.4 to 100.8, so the
        // correction starts at 101.8.
        double y = cabecalho(kMargem);
        y = documento(y + 1);
        y = evento(y + 1);
        y = partes(y + 1);
        if (cartaCorrecao(e)) {
            y = bloco(y + 1, QStringLiteral("Correção"), e.xCorrecao.trimmed());
            // An event without its own conditions text gets the built-in one, so the block is not
            // left empty.
            const QString condicao = e.xCondUso.trimmed().isEmpty() ? QString::fromUtf8(kCCeCondicaoUso) : e.xCondUso;
            bloco(y + 1, QStringLiteral("Condições de uso"), condicao.trimmed(), 7);
        } else {
            bloco(y + 1, QStringLiteral("Justificativa"), e.xJust.trimmed());
        }
        // Must come last: Impresso removes a PDF that was not finished, so an exception in a
        // section above leaves no partial file.
        m_saida.concluir();
    }

private:
    double cabecalho(double y)
    {
        const double h = 30;
        // Without the NF-e an empty issuer is passed, and the header keeps its layout and height.
        const NFeEmit e = m_dados.nfe ? m_dados.nfe->emit : NFeEmit{};
        IdentificacaoEmitente(m_saida, QRectF(kX, y, 110, h), e, m_logotipo);
        const QRectF titulo(kX + 110, y, kLargura - 110, h);
        m_saida.caixa(titulo);
        m_saida.textoAjustado(QRectF(titulo.x() + 2, y + 3, titulo.width() - 4, 6), nomeEvento(m_dados.evento), 11,
                              true, Qt::AlignHCenter);
        m_saida.textoAjustado(QRectF(titulo.x() + 2, y + 9.5, titulo.width() - 4, 4),
                              QStringLiteral("Documento auxiliar do evento da NF-e"), 7, false, Qt::AlignHCenter);
        // The bars end at y + 27, 3 mm above the bottom of the box, with 4 mm left free on each
        // side, since barcode readers need a blank zone there.
        m_saida.barras(QRectF(titulo.x() + 4, y + 15, titulo.width() - 8, 12), CodigoBarrasChave(m_chave.chave()));
        return y + h;
    }

    double documento(double y)
    {
        m_saida.tituloBloco(kX, y, QStringLiteral("Nota fiscal eletrônica"));
        y += kAlturaTitulo;
        const std::optional<NFe>& nfe = m_dados.nfe;
        m_saida.campo(QRectF(kX, y, 100, kAlturaCampo), QStringLiteral("Chave de acesso"),
                      FormatarChaveAcesso(m_chave.chave()), Qt::AlignHCenter, 8, true);
        m_saida.campo(QRectF(kX + 100, y, 15, kAlturaCampo), QStringLiteral("Modelo"),
                      QString::number(m_chave.modelo), Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 115, y, 15, kAlturaCampo), QStringLiteral("Série"), Serie(m_chave.serie),
                      Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 130, y, 35, kAlturaCampo), QStringLiteral("Número"), NumeroNota(m_chave.nNF),
                      Qt::AlignHCenter);
        // Without the NF-e only the month and year are known, from the key: mes 5 and ano 16 print
        // as "05/2016".
        m_saida.campo(QRectF(kX + 165, y, 35, kAlturaCampo), QStringLiteral("Data de emissão"),
                      nfe ? Data(nfe->ide.dhEmi) : QStringLiteral("%1/20%2").arg(m_chave.mes, 2, 10, QChar('0'))
                                                                                 .arg(m_chave.ano, 2, 10, QChar('0')),
                      Qt::AlignHCenter);
        return y + kAlturaCampo;
    }

    double evento(double y)
    {
        const NFeEvento& e = m_dados.evento;
        // An empty answer stands in for a missing one, so the fields below need no separate
        // branch.
        const NFeRetEvento r = m_dados.retorno.value_or(NFeRetEvento{});
        m_saida.tituloBloco(kX, y, QStringLiteral("Evento"));
        y += kAlturaTitulo;
        // The event's own description wins; the fixed names serve only when it is blank.
        const QString descricao = e.descEvento.trimmed().isEmpty()
            ? (cartaCorrecao(e) ? QStringLiteral("Carta de Correção") : QStringLiteral("Cancelamento"))
            : e.descEvento.trimmed();
        m_saida.campo(QRectF(kX, y, 70, kAlturaCampo), QStringLiteral("Tipo de evento"),
                      QStringLiteral("%1 - %2").arg(e.tpEvento).arg(descricao));
        m_saida.campo(QRectF(kX + 70, y, 30, kAlturaCampo), QStringLiteral("Sequência do evento"),
                      QString::number(e.nSeqEvento), Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 100, y, 40, kAlturaCampo), QStringLiteral("Data e hora do evento"),
                      dataHora(e.dhEvento), Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 140, y, 25, kAlturaCampo), QStringLiteral("Órgão"),
                      e.cOrgao ? QString::number(e.cOrgao) : QString(), Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 165, y, 35, kAlturaCampo), QStringLiteral("Ambiente"), ambiente(e.tpAmb),
                      Qt::AlignHCenter);
        y += kAlturaCampo;
        // A zero cStat means there is no answer to show, so the field stays blank instead of
        // reading "0 - ".
        m_saida.campo(QRectF(kX, y, 100, kAlturaCampo), QStringLiteral("Situação"),
                      r.cStat ? QStringLiteral("%1 - %2").arg(r.cStat).arg(r.xMotivo.trimmed()) : QString());
        m_saida.campo(QRectF(kX + 100, y, 50, kAlturaCampo), QStringLiteral("Protocolo"), r.nProt.trimmed(),
                      Qt::AlignHCenter, 8, true);
        m_saida.campo(QRectF(kX + 150, y, 50, kAlturaCampo), QStringLiteral("Data e hora do registro"),
                      dataHora(r.dhRegEvento), Qt::AlignHCenter);
        y += kAlturaCampo;
        // A cancellation also cites the protocol that authorised the NF-e, which makes this
        // section 24.2 mm tall instead of 17.2; the returned y carries the difference to the
        // sections below.
        if (!cartaCorrecao(e)) {
            m_saida.campo(QRectF(kX, y, kLargura, kAlturaCampo), QStringLiteral("Protocolo de autorização da NF-e"),
                          e.nProt.trimmed());
            y += kAlturaCampo;
        }
        return y;
    }

    double partes(double y)
    {
        const std::optional<NFe>& nfe = m_dados.nfe;
        m_saida.tituloBloco(kX, y, QStringLiteral("Emitente"));
        y += kAlturaTitulo;
        if (nfe) {
            const NFeEmit& e = nfe->emit;
            const NFeEndereco& ender = e.enderEmit;
            m_saida.campo(QRectF(kX, y, 110, kAlturaCampo), QStringLiteral("Nome / razão social"), e.xNome.trimmed());
            m_saida.campo(QRectF(kX + 110, y, 45, kAlturaCampo), QStringLiteral("CNPJ / CPF"), CnpjCpf(e.CNPJCPF),
                          Qt::AlignHCenter);
            m_saida.campo(QRectF(kX + 155, y, 45, kAlturaCampo), QStringLiteral("Inscrição estadual"), e.IE.trimmed());
            y += kAlturaCampo;
            y = endereco(y, ender);
        } else {
            // Without the NF-e the event itself still tells who issued it, but only by document
            // number, so a single field replaces the two rows.
            m_saida.campo(QRectF(kX, y, 60, kAlturaCampo), QStringLiteral("CNPJ / CPF do autor"),
                          CnpjCpf(m_dados.evento.CNPJCPF), Qt::AlignHCenter);
            y += kAlturaCampo;
        }

        y += 1;
        m_saida.tituloBloco(kX, y, QStringLiteral("Destinatário / Remetente"));
        y += kAlturaTitulo;
        if (nfe) {
            const NFeDest& d = nfe->dest;
            const QString documento = DocumentoDestinatario(d);
            m_saida.campo(QRectF(kX, y, 110, kAlturaCampo), QStringLiteral("Nome / razão social"), d.xNome.trimmed());
            m_saida.campo(QRectF(kX + 110, y, 45, kAlturaCampo), QStringLiteral("CNPJ / CPF"), documento,
                          Qt::AlignHCenter);
            m_saida.campo(QRectF(kX + 155, y, 45, kAlturaCampo), QStringLiteral("Inscrição estadual"), d.IE.trimmed());
            y += kAlturaCampo;
            // The recipient's address is optional; without it the section ends one 7 mm row
            // earlier.
            if (d.enderDest)
                y = endereco(y, *d.enderDest);
        } else {
            const NFeRetEvento r = m_dados.retorno.value_or(NFeRetEvento{});
            // The answer may name the recipient by either document; CNPJ is taken first, and with
            // neither the field gets an empty text.
            const QString documento = r.CNPJDest.isEmpty() ? r.CPFDest : r.CNPJDest;
            m_saida.campo(QRectF(kX, y, 60, kAlturaCampo), QStringLiteral("CNPJ / CPF"), CnpjCpf(documento),
                          Qt::AlignHCenter);
            y += kAlturaCampo;
        }
        return y;
    }

    // One row shared by issuer and recipient: 90 + 40 + 20 + 40 + 10 = 200 mm.
    double endereco(double y, const NFeEndereco& ender)
    {
        m_saida.campo(QRectF(kX, y, 90, kAlturaCampo), QStringLiteral("Endereço"),
                      LinhaEndereco(ender.xLgr, ender.nro, ender.xCpl));
        m_saida.campo(QRectF(kX + 90, y, 40, kAlturaCampo), QStringLiteral("Bairro / distrito"), ender.xBairro.trimmed());
        m_saida.campo(QRectF(kX + 130, y, 20, kAlturaCampo), QStringLiteral("CEP"), Cep(ender.CEP), Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 150, y, 40, kAlturaCampo), QStringLiteral("Município"), ender.xMun.trimmed());
        m_saida.campo(QRectF(kX + 190, y, 10, kAlturaCampo), QStringLiteral("UF"), ender.UF.trimmed(), Qt::AlignHCenter);
        return y + kAlturaCampo;
    }

    // A titled box holding a wrapped text, as tall as the text needs.
    double bloco(double y, const QString& titulo, const QString& texto, double pontos = kFonteTexto)
    {
        m_saida.tituloBloco(kX, y, titulo);
        y += kAlturaTitulo;
        // Wrapped with the same width and font size used for drawing below, so textoAjustado has
        // no cause to shrink single lines. The 3 mm are the 1.5 mm inset on each side.
        const QStringList linhas = m_saida.quebrar(texto, kLargura - 3, pontos);
        const double lh = m_saida.alturaLinha(pontos);
        // Leaves 1 mm above and below the text, but stops at the bottom margin, 292 mm. With y =
        // 280 and lh = 3.5, five lines ask for 19.5 mm and get 12; the loop then draws three, as a
        // fourth would end at 295.
        const double altura = std::min(linhas.size() * lh + 2, kAlturaPagina - kMargem - y);
        m_saida.caixa(QRectF(kX, y, kLargura, altura));
        for (int i = 0; i < linhas.size() && y + 1 + (i + 1) * lh <= kAlturaPagina - kMargem; ++i)
            m_saida.textoAjustado(QRectF(kX + 1.5, y + 1 + i * lh, kLargura - 3, lh), linhas[i], pontos, false,
                                  Qt::AlignLeft);
        return y + altura;
    }

    const EventoReportDados& m_dados;
    const ChaveAcesso m_chave;
    Impresso& m_saida;
    QImage m_logotipo;
};

QString titulo(const EventoReportDados& dados)
{
    return QStringLiteral("Evento %1 da NF-e %2").arg(dados.evento.tpEvento).arg(dados.evento.chNFe);
}

} // namespace

// When the answer has neither status nor protocol, retorno stays unset, so its fields print blank
// and validar skips its key comparison.
EventoReportDados EventoReportDados::De(const NFeProcEvento& proc, const std::optional<NFe>& nfe)
{
    EventoReportDados dados;
    dados.evento = proc.evento;
    // A procEventoNFe always carries its answer; an empty one means the event was read alone.
    if (proc.retEvento.cStat != 0 || !proc.retEvento.nProt.isEmpty())
        dados.retorno = proc.retEvento;
    dados.nfe = nfe;
    return dados;
}

void GerarEventoPdf(const EventoReportDados& dados, const EventoReportOptions& opcoes)
{
    // Runs before Impresso opens the path, so a refused event does not touch a file already there.
    const ChaveAcesso chave = validar(dados);
    Impresso saida(opcoes.arquivoPdf, titulo(dados));
    Relatorio(dados, chave, opcoes, saida).desenhar();
}

// Takes the same steps as the PDF road, but the output is the caller's printer, and of the options
// only the logo path is used.
void ImprimirEvento(const EventoReportDados& dados, const EventoReportOptions& opcoes, QPrinter& impressora)
{
    const ChaveAcesso chave = validar(dados);
    Impresso saida(impressora, titulo(dados));
    Relatorio(dados, chave, opcoes, saida).desenhar();
}
