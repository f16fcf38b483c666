/*
 * Lays out and prints the DANFE, the paper form of an NF-e, to a PDF or a printer. GerarDanfePdf()
 * and ImprimirDanfe() validate the access key, open an Impresso and hand both to a Danfe object.
 * That object first paginates, measuring the wrapped text and deciding which items and information
 * lines go on each page, and then draws page by page from that plan. Measuring and drawing use the
 * same heights and widths, so a change to a block must be made in both. The barcode is computed by
 * zint and kept as a list of bars.
 */
#include "fiscal/Danfe.h"
#include "fiscal/ChaveAcesso.h"
#include "fiscal/DanfePagina.h"
#include "fiscal/FiscalError.h"
#include <QColor>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <zint.h>

using namespace danfe;

namespace {

// Left edge, width and bottom edge of the printable area, derived from the page size and its
// margin.
constexpr double kX = kMargem;
constexpr double kLargura = kLarguraPagina - 2 * kMargem;
constexpr double kRodape = kAlturaPagina - kMargem;

// Block heights used both by the layout functions, which predict where the items table starts, and
// by the drawing functions, which advance y by them.
constexpr double kAlturaCanhoto = 17;
constexpr double kAlturaCabecalho = 32;
constexpr double kAlturaCampo = 7;
constexpr double kAlturaTitulo = 3.2;
constexpr double kAlturaCabecalhoItens = 6;
constexpr double kAlturaDadosAdicionais = 28;
constexpr double kAlturaDuplicata = 8;
// Installments per row. It sets the cell width and, through rounding up, the number of rows in
// alturaDuplicatas() and desenharDuplicatas().
constexpr int kDuplicatasPorLinha = 7;

constexpr double kFonteItens = 5.5;
constexpr double kFonteInformacoes = 6;
// Width of the additional information box. The text is wrapped to this width less 1.6 and drawn in
// cells of the same width, so that wrapped lines fit.
constexpr double kLarguraInformacoes = 130;

// One column of the items table: heading, width and alignment of its values. The order in kColunas
// must match the order of the list built by valoresItem().
struct Coluna {
    const char* legenda;
    double largura;
    Qt::Alignment alinhamento;
};

// The items table; the widths add up to the printable width.
const Coluna kColunas[] = {
    {"CÓDIGO PRODUTO", 16, Qt::AlignLeft},
    {"DESCRIÇÃO DO PRODUTO / SERVIÇO", 52, Qt::AlignLeft},
    {"NCM/SH", 11, Qt::AlignHCenter},
    {"O/CST", 7, Qt::AlignHCenter},
    {"CFOP", 7, Qt::AlignHCenter},
    {"UN", 7, Qt::AlignHCenter},
    {"QUANT.", 12, Qt::AlignRight},
    {"VALOR UNIT.", 13, Qt::AlignRight},
    {"VALOR TOTAL", 13, Qt::AlignRight},
    {"VALOR DESC.", 10, Qt::AlignRight},
    {"B.CÁLC. ICMS", 12, Qt::AlignRight},
    {"VALOR ICMS", 11, Qt::AlignRight},
    {"VALOR IPI", 10, Qt::AlignRight},
    {"ALÍQ. ICMS", 9, Qt::AlignRight},
    {"ALÍQ. IPI", 10, Qt::AlignRight},
};
// These two columns hold wrapped text of several lines. They are drawn from LinhaItem, while the
// other columns come from valoresItem() as a single line.
constexpr int kColunaCodigo = 0;
constexpr int kColunaDescricao = 1;

// Line breaks of the NF-e texts: the XML carries "|" where the text had a line break.
QString comQuebras(const QString& texto)
{
    QString t = texto;
    // The pair must be replaced before the lone carriage return, or each Windows line end would
    // become two breaks. "a\r\nb|c" ends up as three lines.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace('\r', '\n');
    t.replace('|', '\n');
    return t;
}

QString modalidadeFrete(int modFrete)
{
    switch (modFrete) {
    case 0: return QStringLiteral("0 - Emitente");
    case 1: return QStringLiteral("1 - Destinatário");
    case 2: return QStringLiteral("2 - Terceiros");
    case 9: return QStringLiteral("9 - Sem Frete");
    // Codes without a caption here are printed as the bare number.
    default: return QString::number(modFrete);
    }
}

QString origemCst(const NFeICMS& icms)
{
    // Prefixes the origin digit to the tax code: origin 0 with CST "00" prints "000", and with
    // CSOSN "102" it prints "0102". CSOSN wins when it is filled.
    return QString::number(icms.orig) + (icms.CSOSN.isEmpty() ? icms.CST : icms.CSOSN);
}

QString valorOpcional(const std::optional<Currency>& v)
{
    // An absent optional total is printed as zero, so its box is formatted like the others.
    return Numero(v.value_or(Currency()));
}

// One item as it is laid out: its wrapped cells and the height they take.
struct LinhaItem {
    // Points into the list of the NFe being printed, so the NFe must stay alive and unchanged
    // until drawing ends.
    const NFeDet* det = nullptr;
    QStringList codigo;
    QStringList descricao;
    double altura = 0;
};

// The plan for one page: a half-open range of items, plus the information lines that follow them.
// Equal bounds mean a page without items.
struct Pagina {
    int primeiroItem = 0;
    int fimItens = 0;                    // one past the last item of the page
    QStringList informacoes;             // continued additional information
};

// Draws one document. It holds references to the NFe, the options and the output, which must
// outlive it, and paginar() appends to its lists, so an object serves for a single call of
// desenhar().
class Danfe {
public:
    Danfe(const NFe& nfe, const QString& chave, const DanfeOptions& opcoes, Impresso& saida)
        : m_nfe(nfe), m_opcoes(opcoes), m_saida(saida), m_chave(chave),
          m_codigo(CodigoBarrasChave(chave)), m_logotipo(CarregarLogotipo(opcoes.logotipo))
    {
    }

    int desenhar()
    {
        // Pagination has to be complete before the first page is drawn, because each header prints
        // the total number of pages.
        paginar();
        for (int i = 0; i < m_paginas.size(); ++i) {
            // A new page is requested only between pages; the first one is drawn straight away.
            if (i > 0)
                m_saida.novaPagina();
            desenharPagina(i);
        }
        m_saida.concluir();
        return int(m_paginas.size());
    }

private:
    // ---------- layout --------------------------------------------------------------------

    double alturaDuplicatas() const
    {
        // Predicts the height that desenharDuplicatas() will use. Eight installments need (8 + 6)
        // / 7 = 2 rows, so 3.2 + 2 x 8 + 1 = 20.2. An invoice without installments takes one row,
        // and with neither the block vanishes.
        const qsizetype n = m_nfe.cobr.dup.size();
        if (n == 0 && !m_nfe.cobr.fat)
            return 0;
        const qsizetype linhas = n == 0 ? 1 : (n + kDuplicatasPorLinha - 1) / kDuplicatasPorLinha;
        return kAlturaTitulo + linhas * kAlturaDuplicata + 1;
    }

    double alturaVolumes() const
    {
        // An NF-e without volumes still gets one blank row, just as desenharTransporte() draws it.
        return std::max<qsizetype>(1, m_nfe.transp.vol.size()) * kAlturaCampo;
    }

    // Top of the items table on page one and on the pages after it.
    double topoItensPrimeira() const
    {
        // Adds up the blocks in the order desenharPagina() draws them; the 3 is the gap around the
        // dashed cut line, 1.5 on each side. With one volume and no billing the table starts at
        // kMargem + 138.8. Any block whose height changes must change here too, or items would be
        // counted into space that is not there.
        double y = kMargem + kAlturaCanhoto + 3 + kAlturaCabecalho + 2 * kAlturaCampo + 1;
        y += kAlturaTitulo + 3 * kAlturaCampo + 1;               // recipient
        y += alturaDuplicatas();
        y += kAlturaTitulo + 2 * kAlturaCampo + 1;               // taxes
        y += kAlturaTitulo + 2 * kAlturaCampo + alturaVolumes() + 1;  // transport
        return y + kAlturaTitulo;
    }
    // Later pages repeat only the header, so their table starts at kMargem + 36.2.
    static double topoItensSeguintes() { return kMargem + kAlturaCabecalho + 1 + kAlturaTitulo; }
    // Leaves room for a gap of 1, a title and the additional data box, which then ends exactly at
    // the bottom margin.
    static double fimItensPrimeira() { return kRodape - kAlturaTitulo - kAlturaDadosAdicionais - 1; }

    // Collects the information texts in printing order, fisco first, then the issuer's text, the
    // observations and the contingency notice, and returns them already wrapped. Empty fisco and
    // issuer texts are skipped so that they leave no blank lines.
    QStringList informacoes()
    {
        QStringList partes;
        const NFeInfAdic& inf = m_nfe.infAdic;
        if (!inf.infAdFisco.trimmed().isEmpty())
            partes << QStringLiteral("Inf. do fisco: ") + comQuebras(inf.infAdFisco).trimmed();
        if (!inf.infCpl.trimmed().isEmpty())
            partes << comQuebras(inf.infCpl).trimmed();
        for (const NFeObs& o : inf.obsCont)
            partes << o.xCampo.trimmed() + QStringLiteral(": ") + comQuebras(o.xTexto).trimmed();
        // Any emission type other than 1 adds the contingency notice; the entry time and the
        // reason are added only when present.
        if (m_nfe.ide.tpEmis != 1) {
            QString c = QStringLiteral("DANFE em contingência, impresso em decorrência de problemas técnicos.");
            if (m_nfe.ide.dhCont.isValid())
                c += QStringLiteral(" Entrada em contingência: %1 %2.").arg(Data(m_nfe.ide.dhCont), Hora(m_nfe.ide.dhCont));
            if (!m_nfe.ide.xJust.trimmed().isEmpty())
                c += QStringLiteral(" Justificativa: ") + m_nfe.ide.xJust.trimmed();
            partes << c;
        }
        return m_saida.quebrar(partes.join('\n'), kLarguraInformacoes - 1.6, kFonteInformacoes);
    }

    // Decides the content of every page before anything is drawn. It wraps and measures the items,
    // fills pages with them, and then places the information lines that the box on page one cannot
    // hold.
    void paginar()
    {
        const double lh = m_saida.alturaLinha(kFonteItens);
        for (const NFeDet& d : m_nfe.det) {
            LinhaItem l;
            l.det = &d;
            // The wrap width is the column less 1, which matches the 0.5 of padding on each side
            // when the cell is drawn.
            l.codigo = m_saida.quebrar(d.prod.cProd, kColunas[kColunaCodigo].largura - 1, kFonteItens);
            QString descricao = d.prod.xProd.trimmed();
            if (!d.infAdProd.trimmed().isEmpty())
                descricao += '\n' + comQuebras(d.infAdProd).trimmed();
            l.descricao = m_saida.quebrar(descricao, kColunas[kColunaDescricao].largura - 1, kFonteItens);
            // The taller of the two wrapped cells sets the row height; the 0.8 is 0.4 of padding
            // above and below.
            l.altura = std::max(l.codigo.size(), l.descricao.size()) * lh + 0.8;
            m_itens << l;
        }

        const double lhInfo = m_saida.alturaLinha(kFonteInformacoes);
        QStringList info = informacoes();
        // Three units of the box go to its caption and padding. With a line height of 2.5, for
        // example, int(25 / 2.5) = 10 lines fit on page one and the rest goes to resto.
        const int cabemPrimeira = std::max(0, int((kAlturaDadosAdicionais - 3) / lhInfo));
        m_informacoesPrimeira = info.mid(0, cabemPrimeira);
        QStringList resto = info.mid(cabemPrimeira);

        // Items fill each page; a page takes at least one item so an oversized one cannot stall.
        int i = 0;
        double fimUltima = 0;
        // The do loop runs at least once, so an NF-e without items still gets page one with an
        // empty table.
        do {
            Pagina p;
            p.primeiroItem = i;
            const bool primeira = m_paginas.isEmpty();
            // y starts under the column headings, because their height is taken out of the space
            // for rows.
            double y = (primeira ? topoItensPrimeira() : topoItensSeguintes()) + kAlturaCabecalhoItens;
            const double limite = primeira ? fimItensPrimeira() : kRodape;
            // The first item of a page is accepted without measuring it, which guarantees
            // progress. Later items must end within the limit, and the one that does not fit opens
            // the next page.
            while (i < m_itens.size() && (i == p.primeiroItem || y + m_itens[i].altura <= limite)) {
                y += m_itens[i].altura;
                ++i;
            }
            p.fimItens = i;
            fimUltima = primeira ? kRodape : y;   // page one has no room under its own box
            m_paginas << p;
        } while (i < m_itens.size());

        // Additional information that did not fit on page one continues after the items.
        while (!resto.isEmpty()) {
            // Where the continued text would begin if placed on the last page. After page one
            // fimUltima is kRodape, so this point lies below the margin and the test that follows
            // opens a new page.
            double topo = fimUltima + 1 + kAlturaTitulo;
            // Demands room for the caption and at least two lines; otherwise the text starts on a
            // page of its own, which has an empty item range.
            if (kRodape - topo < 3 + 2 * lhInfo) {
                Pagina p;
                p.primeiroItem = p.fimItens = int(m_itens.size());
                m_paginas << p;
                topo = kMargem + kAlturaCabecalho + 1 + kAlturaTitulo;
            }
            // At least one line is taken each time, so the loop ends even if the computed room is
            // smaller than a line.
            const int cabem = std::max(1, int((kRodape - topo - 3) / lhInfo));
            m_paginas.last().informacoes = resto.mid(0, cabem);
            resto = resto.mid(cabem);
            // Marks this page as full, so that any text still left goes to a new page and does not
            // overwrite the lines just stored.
            fimUltima = kRodape;
        }
    }

    // ---------- drawing -------------------------------------------------------------------

    void desenharPagina(int indice)
    {
        const Pagina& p = m_paginas[indice];
        const bool primeira = indice == 0;
        // The marks come first because whatever is drawn later lies on top of them.
        desenharMarcas(primeira);
        double y = kMargem;
        if (primeira) {
            desenharCanhoto(y);
            // The cut line sits 1.5 below the receipt stub and 1.5 above the header, which makes
            // up the gap of 3 in topoItensPrimeira().
            y += kAlturaCanhoto + 1.5;
            m_saida.linha(kX, y, kX + kLargura, y, 0.2, true);
            y += 1.5;
        }
        desenharCabecalho(y, indice);
        y += kAlturaCabecalho;
        if (primeira) {
            y = desenharNatureza(y);
            y = desenharDestinatario(y + 1);
            y = desenharDuplicatas(y);
            y = desenharImpostos(y);
            y = desenharTransporte(y);
        } else {
            y += 1;
        }
        const double fim = primeira ? fimItensPrimeira() : kRodape;
        // On page one the table is stretched to a fixed end so that the additional data box keeps
        // its place. On later pages -1 lets it end at its last row, and the returned y is where
        // continued information can start.
        y = desenharItens(y, p, primeira ? fim : -1);
        if (primeira)
            desenharDadosAdicionais(fimItensPrimeira() + 1);
        // On a page without items desenharItens() returns y unchanged, so the text starts right
        // under the header, without the extra gap used after a table. Both positions repeat those
        // assumed in paginar().
        if (!p.informacoes.isEmpty())
            desenharContinuacaoInformacoes(p.primeiroItem == p.fimItens && !primeira
                                               ? kMargem + kAlturaCabecalho + 1 : y + 1,
                                           p.informacoes);
    }

    // The marks lie under the items table, where they cannot hide the document's data.
    void desenharMarcas(bool primeira)
    {
        const double topo = primeira ? topoItensPrimeira() : topoItensSeguintes();
        // On later pages the area ends 20 above the bottom margin, whatever the table's real
        // height.
        const double fim = primeira ? fimItensPrimeira() : kRodape - 20;
        const QRectF area(kX, topo, kLargura, fim - topo);
        const bool homologacao = m_nfe.ide.tpAmb == 2;
        // A cancelled NF-e of the test environment gets both marks, one in each half of the area;
        // a single mark uses all of it.
        const QRectF metadeSuperior(area.x(), area.y(), area.width(), area.height() / 2);
        const QRectF metadeInferior(area.x(), area.center().y(), area.width(), area.height() / 2);
        if (m_opcoes.cancelada)
            m_saida.marca(homologacao ? metadeSuperior : area, QStringLiteral("NF-e CANCELADA"), QString(),
                          QColor(240, 175, 175));
        if (homologacao)
            m_saida.marca(m_opcoes.cancelada ? metadeInferior : area, QStringLiteral("SEM VALOR FISCAL"),
                          QStringLiteral("NF-e emitida em ambiente de homologação"), QColor(205, 205, 205));
    }

    void desenharCanhoto(double y)
    {
        const NFe& n = m_nfe;
        // The last 40 units of the stub are for the number and series box; the receipt text and
        // the signature fields share the rest.
        const double largura = kLargura - 40;
        m_saida.caixa(QRectF(kX, y, largura, 8));
        m_saida.fonte(6);
        const QString texto = QStringLiteral(
            "RECEBEMOS DE %1 OS PRODUTOS E/OU SERVIÇOS CONSTANTES DA NOTA FISCAL ELETRÔNICA INDICADA AO LADO. "
            "EMISSÃO: %2  VALOR TOTAL: R$ %3  DESTINATÁRIO: %4")
            .arg(n.emit.xNome.trimmed().toUpper(), Data(n.ide.dhEmi), Numero(n.ICMSTot.vNF),
                 n.dest.xNome.trimmed());
        m_saida.texto(QRectF(kX + 0.8, y + 0.5, largura - 1.6, 7), texto);
        m_saida.campo(QRectF(kX, y + 8, 40, kAlturaCanhoto - 8), QStringLiteral("Data de recebimento"), QString());
        m_saida.campo(QRectF(kX + 40, y + 8, largura - 40, kAlturaCanhoto - 8),
                      QStringLiteral("Identificação e assinatura do recebedor"), QString());
        const QRectF nf(kX + largura, y, 40, kAlturaCanhoto);
        m_saida.caixa(nf);
        m_saida.textoAjustado(QRectF(nf.x(), y + 1, nf.width(), 5), QStringLiteral("NF-e"), 11, true, Qt::AlignHCenter);
        m_saida.textoAjustado(QRectF(nf.x(), y + 7, nf.width(), 4), QStringLiteral("Nº ") + NumeroNota(n.ide.nNF),
                              8, true, Qt::AlignHCenter);
        m_saida.textoAjustado(QRectF(nf.x(), y + 11.5, nf.width(), 4), QStringLiteral("SÉRIE ") + Serie(n.ide.serie),
                              8, true, Qt::AlignHCenter);
    }

    void desenharCabecalho(double y, int indice)
    {
        const NFe& n = m_nfe;
        const NFeEmit& e = n.emit;
        const double h = kAlturaCabecalho;

        // The issuer box is 80 wide and the DANFE box 34, so the key area starts at 114.
        // desenharNatureza() splits its first row at the same position.
        const QRectF emit(kX, y, 80, h);
        IdentificacaoEmitente(m_saida, emit, e, m_logotipo);

        // The DANFE box.
        const QRectF caixa(emit.right(), y, 34, h);
        m_saida.caixa(caixa);
        m_saida.textoAjustado(QRectF(caixa.x(), y + 1, caixa.width(), 5), QStringLiteral("DANFE"), 12, true,
                              Qt::AlignHCenter);
        m_saida.fonte(5.5);
        m_saida.texto(QRectF(caixa.x() + 1, y + 6, caixa.width() - 2, 5),
                      QStringLiteral("DOCUMENTO AUXILIAR DA NOTA FISCAL ELETRÔNICA"),
                      Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap);
        m_saida.textoAjustado(QRectF(caixa.x() + 2, y + 12, 20, 3), QStringLiteral("0 - ENTRADA"), 6.5, false,
                              Qt::AlignLeft);
        m_saida.textoAjustado(QRectF(caixa.x() + 2, y + 15, 20, 3), QStringLiteral("1 - SAÍDA"), 6.5, false,
                              Qt::AlignLeft);
        const QRectF tipo(caixa.x() + 24, y + 12.2, 6, 5.6);
        m_saida.caixa(tipo);
        // Prints the operation type as a digit, to be read against the 0 and 1 captions beside it.
        m_saida.textoAjustado(tipo, QString::number(n.ide.tpNF), 10, true, Qt::AlignHCenter);
        m_saida.textoAjustado(QRectF(caixa.x(), y + 19.5, caixa.width(), 3.5), QStringLiteral("Nº ") + NumeroNota(n.ide.nNF),
                              8, true, Qt::AlignHCenter);
        m_saida.textoAjustado(QRectF(caixa.x(), y + 23, caixa.width(), 3.5), QStringLiteral("SÉRIE ") + Serie(n.ide.serie),
                              8, true, Qt::AlignHCenter);
        // The total comes from the finished plan in m_paginas; the index is zero-based, hence the
        // + 1.
        m_saida.textoAjustado(QRectF(caixa.x(), y + 27, caixa.width(), 3.5),
                              QStringLiteral("FOLHA %1/%2").arg(indice + 1).arg(m_paginas.size()), 7, false,
                              Qt::AlignHCenter);

        // Barcode, key and the consultation text.
        const QRectF chave(caixa.right(), y, kX + kLargura - caixa.right(), h);
        m_saida.caixa(chave);
        m_saida.barras(QRectF(chave.x() + 4, y + 1.5, chave.width() - 8, 11), m_codigo);
        m_saida.campo(QRectF(chave.x(), y + 14, chave.width(), 7), QStringLiteral("Chave de acesso"),
                      FormatarChaveAcesso(m_chave), Qt::AlignHCenter, 7.5, true);
        m_saida.fonte(6.5);
        m_saida.texto(QRectF(chave.x() + 1, y + 22, chave.width() - 2, h - 22.5), QString::fromUtf8(kTextoConsulta),
                      Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap);
    }

    double desenharNatureza(double y)
    {
        const NFe& n = m_nfe;
        m_saida.campo(QRectF(kX, y, 114, kAlturaCampo), QStringLiteral("Natureza da operação"), n.ide.natOp.trimmed());
        QString legenda = QStringLiteral("Protocolo de autorização de uso");
        QString valor;
        // An authorization protocol is shown whenever there is one, even for a contingency
        // emission. Without it, a contingency document changes the caption and says so, and a
        // normal one leaves the field blank.
        if (n.protNFe && !n.protNFe->nProt.isEmpty())
            valor = Juntar({n.protNFe->nProt, Data(n.protNFe->dhRecbto), Hora(n.protNFe->dhRecbto)}, QStringLiteral(" "));
        else if (n.ide.tpEmis != 1) {
            legenda = QStringLiteral("Dados da NF-e");
            valor = QStringLiteral("DANFE EM CONTINGÊNCIA");
        }
        m_saida.campo(QRectF(kX + 114, y, kLargura - 114, kAlturaCampo), legenda, valor, Qt::AlignHCenter, 8, true);
        y += kAlturaCampo;
        const NFeEmit& e = n.emit;
        m_saida.campo(QRectF(kX, y, 67, kAlturaCampo), QStringLiteral("Inscrição estadual"), e.IE.trimmed());
        m_saida.campo(QRectF(kX + 67, y, 67, kAlturaCampo), QStringLiteral("Inscrição estadual do subst. tributário"),
                      e.IEST.trimmed());
        m_saida.campo(QRectF(kX + 134, y, kLargura - 134, kAlturaCampo), QStringLiteral("CNPJ"), CnpjCpf(e.CNPJCPF));
        return y + kAlturaCampo;
    }

    double desenharDestinatario(double y)
    {
        const NFeDest& d = m_nfe.dest;
        // A missing address becomes an empty one, so the boxes are still drawn with their
        // captions.
        const NFeEndereco ender = d.enderDest.value_or(NFeEndereco{});
        m_saida.tituloBloco(kX, y, QStringLiteral("Destinatário / Remetente"));
        y += kAlturaTitulo;
        const double h = kAlturaCampo;
        const QString documento = DocumentoDestinatario(d);
        m_saida.campo(QRectF(kX, y, 120, h), QStringLiteral("Nome / razão social"), d.xNome.trimmed());
        m_saida.campo(QRectF(kX + 120, y, 45, h), QStringLiteral("CNPJ / CPF"), documento, Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 165, y, 35, h), QStringLiteral("Data da emissão"), Data(m_nfe.ide.dhEmi), Qt::AlignHCenter);
        y += h;
        m_saida.campo(QRectF(kX, y, 95, h), QStringLiteral("Endereço"), LinhaEndereco(ender.xLgr, ender.nro, ender.xCpl));
        m_saida.campo(QRectF(kX + 95, y, 45, h), QStringLiteral("Bairro / distrito"), ender.xBairro.trimmed());
        m_saida.campo(QRectF(kX + 140, y, 25, h), QStringLiteral("CEP"), Cep(ender.CEP), Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 165, y, 35, h), QStringLiteral("Data da saída/entrada"), Data(m_nfe.ide.dhSaiEnt),
                      Qt::AlignHCenter);
        y += h;
        m_saida.campo(QRectF(kX, y, 70, h), QStringLiteral("Município"), ender.xMun.trimmed());
        m_saida.campo(QRectF(kX + 70, y, 35, h), QStringLiteral("Fone / fax"), ender.fone.trimmed());
        m_saida.campo(QRectF(kX + 105, y, 10, h), QStringLiteral("UF"), ender.UF.trimmed(), Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 115, y, 50, h), QStringLiteral("Inscrição estadual"), d.IE.trimmed());
        m_saida.campo(QRectF(kX + 165, y, 35, h), QStringLiteral("Hora da saída/entrada"), Hora(m_nfe.ide.dhSaiEnt),
                      Qt::AlignHCenter);
        // Three rows, the title and a gap of 1, the same sum that topoItensPrimeira() uses for the
        // recipient.
        return y + h + 1;
    }

    double desenharDuplicatas(double y)
    {
        const NFeCobr& c = m_nfe.cobr;
        if (c.dup.isEmpty() && !c.fat)
            return y;
        m_saida.tituloBloco(kX, y, QStringLiteral("Fatura / duplicatas"));
        y += kAlturaTitulo;
        // Reaching this point without installments means that the invoice exists, so it can be
        // dereferenced. When there are installments, only they are printed and the invoice summary
        // is left out.
        if (c.dup.isEmpty()) {
            const NFeFat& f = *c.fat;
            m_saida.campo(QRectF(kX, y, kLargura, kAlturaDuplicata), QStringLiteral("Fatura"),
                          QStringLiteral("Número: %1   Valor original: R$ %2   Desconto: R$ %3   Valor líquido: R$ %4")
                              .arg(f.nFat.trimmed(), Numero(f.vOrig), Numero(f.vDesc), Numero(f.vLiq)));
            return y + kAlturaDuplicata + 1;
        }
        const double largura = kLargura / kDuplicatasPorLinha;
        for (int i = 0; i < c.dup.size(); ++i) {
            const NFeDup& d = c.dup[i];
            // Cells fill from left to right and then down: index 9 falls in column 2 of row 1,
            // counting from zero.
            const QRectF r(kX + (i % kDuplicatasPorLinha) * largura, y + (i / kDuplicatasPorLinha) * kAlturaDuplicata,
                           largura, kAlturaDuplicata);
            m_saida.caixa(r);
            const QStringList linhas{QStringLiteral("Nº ") + d.nDup.trimmed(), QStringLiteral("Venc. ") + Data(d.dVenc),
                                     QStringLiteral("Valor R$ ") + Numero(d.vDup)};
            // Three lines of 2.4 and the 0.4 on top make 7.6, inside the cell's height of 8. Only
            // the value is bold.
            for (int l = 0; l < linhas.size(); ++l)
                m_saida.textoAjustado(QRectF(r.x() + 0.8, r.y() + 0.4 + l * 2.4, r.width() - 1.6, 2.4), linhas[l], 6,
                                      l == 2, Qt::AlignLeft);
        }
        const qsizetype linhas = (c.dup.size() + kDuplicatasPorLinha - 1) / kDuplicatasPorLinha;
        return y + linhas * kAlturaDuplicata + 1;
    }

    double desenharImpostos(double y)
    {
        const NFeICMSTot& t = m_nfe.ICMSTot;
        m_saida.tituloBloco(kX, y, QStringLiteral("Cálculo do imposto"));
        y += kAlturaTitulo;
        const double w = kLargura / 8;
        // The two lists are the upper and lower rows of the same eight boxes. The loop below reads
        // indexes 0 to 7 of both, so each must keep eight entries.
        const QList<std::pair<QString, QString>> linha1{
            {QStringLiteral("Base de cálc. do ICMS"), Numero(t.vBC)},
            {QStringLiteral("Valor do ICMS"), Numero(t.vICMS)},
            {QStringLiteral("Base de cálc. ICMS S.T."), Numero(t.vBCST)},
            {QStringLiteral("Valor do ICMS subst."), Numero(t.vST)},
            {QStringLiteral("V. imp. importação"), Numero(t.vII)},
            {QStringLiteral("V. ICMS UF remet."), valorOpcional(t.vICMSUFRemet)},
            {QStringLiteral("V. FCP UF dest."), valorOpcional(t.vFCPUFDest)},
            {QStringLiteral("V. total produtos"), Numero(t.vProd)}};
        const QList<std::pair<QString, QString>> linha2{
            {QStringLiteral("Valor do frete"), Numero(t.vFrete)},
            {QStringLiteral("Valor do seguro"), Numero(t.vSeg)},
            {QStringLiteral("Desconto"), Numero(t.vDesc)},
            {QStringLiteral("Outras despesas"), Numero(t.vOutro)},
            {QStringLiteral("Valor total IPI"), Numero(t.vIPI)},
            {QStringLiteral("V. ICMS UF dest."), valorOpcional(t.vICMSUFDest)},
            {QStringLiteral("V. tot. tributos"), valorOpcional(t.vTotTrib)},
            {QStringLiteral("V. total da nota"), Numero(t.vNF)}};
        for (int i = 0; i < 8; ++i) {
            m_saida.campo(QRectF(kX + i * w, y, w, kAlturaCampo), linha1[i].first, linha1[i].second, Qt::AlignRight);
            // Only the last box, the total of the NF-e, is printed in bold.
            m_saida.campo(QRectF(kX + i * w, y + kAlturaCampo, w, kAlturaCampo), linha2[i].first, linha2[i].second,
                          Qt::AlignRight, 8, i == 7);
        }
        return y + 2 * kAlturaCampo + 1;
    }

    double desenharTransporte(double y)
    {
        const NFeTransp& t = m_nfe.transp;
        const NFeTransporta tr = t.transporta.value_or(NFeTransporta{});
        const NFeVeiculo v = t.veicTransp.value_or(NFeVeiculo{});
        m_saida.tituloBloco(kX, y, QStringLiteral("Transportador / volumes transportados"));
        y += kAlturaTitulo;
        const double h = kAlturaCampo;
        m_saida.campo(QRectF(kX, y, 62, h), QStringLiteral("Nome / razão social"), tr.xNome.trimmed());
        m_saida.campo(QRectF(kX + 62, y, 34, h), QStringLiteral("Frete por conta"), modalidadeFrete(t.modFrete));
        m_saida.campo(QRectF(kX + 96, y, 22, h), QStringLiteral("Código ANTT"), v.RNTC.trimmed());
        m_saida.campo(QRectF(kX + 118, y, 22, h), QStringLiteral("Placa do veículo"), v.placa.trimmed());
        m_saida.campo(QRectF(kX + 140, y, 10, h), QStringLiteral("UF"), v.UF.trimmed(), Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 150, y, 50, h), QStringLiteral("CNPJ / CPF"), CnpjCpf(tr.CNPJCPF));
        y += h;
        m_saida.campo(QRectF(kX, y, 80, h), QStringLiteral("Endereço"), tr.xEnder.trimmed());
        m_saida.campo(QRectF(kX + 80, y, 50, h), QStringLiteral("Município"), tr.xMun.trimmed());
        m_saida.campo(QRectF(kX + 130, y, 10, h), QStringLiteral("UF"), tr.UF.trimmed(), Qt::AlignHCenter);
        m_saida.campo(QRectF(kX + 140, y, 60, h), QStringLiteral("Inscrição estadual"), tr.IE.trimmed());
        y += h;
        // A single empty volume stands in for an empty list, so the boxes appear blank and the
        // height agrees with alturaVolumes().
        const QList<NFeVol> volumes = t.vol.isEmpty() ? QList<NFeVol>{NFeVol{}} : t.vol;
        for (const NFeVol& vol : volumes) {
            // A zero quantity is left blank instead of being printed as 0.
            m_saida.campo(QRectF(kX, y, 25, h), QStringLiteral("Quantidade"), vol.qVol ? Inteiro(vol.qVol) : QString(),
                          Qt::AlignRight);
            m_saida.campo(QRectF(kX + 25, y, 35, h), QStringLiteral("Espécie"), vol.esp.trimmed());
            m_saida.campo(QRectF(kX + 60, y, 35, h), QStringLiteral("Marca"), vol.marca.trimmed());
            m_saida.campo(QRectF(kX + 95, y, 35, h), QStringLiteral("Numeração"), vol.nVol.trimmed());
            m_saida.campo(QRectF(kX + 130, y, 35, h), QStringLiteral("Peso bruto"), Numero(vol.pesoB, 3), Qt::AlignRight);
            m_saida.campo(QRectF(kX + 165, y, 35, h), QStringLiteral("Peso líquido"), Numero(vol.pesoL, 3), Qt::AlignRight);
            y += h;
        }
        return y + 1;
    }

    QStringList valoresItem(const NFeDet& d) const
    {
        const NFeProd& p = d.prod;
        const NFeICMS& icms = d.imposto.ICMS;
        const NFeIPI& ipi = d.imposto.IPI;
        // Values in the order of kColunas. The first two are empty placeholders for code and
        // description, which desenharItens() takes from the wrapped lines; without them every
        // later value would move to the wrong column.
        return {QString(), QString(), p.NCM.trimmed(), origemCst(icms), p.CFOP.trimmed(), p.uCom.trimmed(),
                Numero(p.qCom, 4), Numero(p.vUnCom, 4), Numero(p.vProd), Numero(p.vDesc), Numero(icms.vBC),
                Numero(icms.vICMS), Numero(ipi.vIPI), Numero(icms.pICMS), Numero(ipi.pIPI)};
    }

    // Draws the rows of one page and returns the y where the table ends. A fimFixo of zero or more
    // forces that end, leaving blank space under a short list; a negative one ends the table at
    // its last row.
    double desenharItens(double y, const Pagina& p, double fimFixo)
    {
        if (p.primeiroItem == p.fimItens && fimFixo < 0)
            return y;                    // a page of continued information only
        m_saida.tituloBloco(kX, y, QStringLiteral("Dados dos produtos / serviços"));
        y += kAlturaTitulo;
        const double topo = y;
        double x = kX;
        // Issuers with CRT 1 use CSOSN codes, so the heading changes to agree with what
        // origemCst() prints.
        const bool simples = m_nfe.emit.CRT == 1;
        for (const Coluna& c : kColunas) {
            QString legenda = QString::fromUtf8(c.legenda);
            if (simples && legenda == QLatin1String("O/CST"))
                legenda = QStringLiteral("O/CSOSN");
            m_saida.fonte(4.8, true);
            m_saida.texto(QRectF(x + 0.3, y + 0.3, c.largura - 0.6, kAlturaCabecalhoItens - 0.6), legenda,
                          Qt::AlignCenter | Qt::TextWordWrap);
            x += c.largura;
        }
        y += kAlturaCabecalhoItens;
        m_saida.linha(kX, y, kX + kLargura, y);
        const double lh = m_saida.alturaLinha(kFonteItens);
        for (int i = p.primeiroItem; i < p.fimItens; ++i) {
            const LinhaItem& l = m_itens[i];
            // Values are formatted at drawing time; only the wrapped texts, which decide the row
            // height, were prepared in paginar().
            const QStringList valores = valoresItem(*l.det);
            x = kX;
            for (int c = 0; c < int(std::size(kColunas)); ++c) {
                const double w = kColunas[c].largura;
                if (c == kColunaCodigo || c == kColunaDescricao) {
                    const QStringList& linhas = c == kColunaCodigo ? l.codigo : l.descricao;
                    for (int k = 0; k < linhas.size(); ++k)
                        m_saida.textoAjustado(QRectF(x + 0.5, y + 0.4 + k * lh, w - 1, lh), linhas[k], kFonteItens,
                                              false, Qt::AlignLeft);
                } else {
                    m_saida.textoAjustado(QRectF(x + 0.5, y + 0.4, w - 1, lh), valores[c], kFonteItens, false,
                                          kColunas[c].alinhamento);
                }
                x += w;
            }
            // Advances by the height measured in paginar(), which keeps the rows inside the limit
            // computed there.
            y += l.altura;
            m_saida.linha(kX, y, kX + kLargura, y, 0.1);
        }
        const double fim = fimFixo >= 0 ? fimFixo : y;
        // The frame and the column lines are drawn after the rows because only now is the end of
        // the table known.
        m_saida.caixa(QRectF(kX, topo, kLargura, fim - topo));
        x = kX;
        // Stops before the last column, whose right side is already the frame.
        for (int c = 0; c + 1 < int(std::size(kColunas)); ++c) {
            x += kColunas[c].largura;
            m_saida.linha(x, topo, x, fim, 0.1);
        }
        return fim;
    }

    // The box on page one. It holds the lines that paginar() set aside for it, with the area
    // reserved for the tax authority in the remaining width.
    void desenharDadosAdicionais(double y)
    {
        m_saida.tituloBloco(kX, y, QStringLiteral("Dados adicionais"));
        y += kAlturaTitulo;
        const QRectF inf(kX, y, kLarguraInformacoes, kAlturaDadosAdicionais);
        m_saida.caixa(inf);
        m_saida.textoAjustado(QRectF(inf.x() + 0.6, y + 0.2, inf.width() - 1.2, 2.2),
                              QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), 5, false, Qt::AlignLeft);
        desenharLinhasInformacao(QPointF(inf.x() + 0.8, y + 2.6), m_informacoesPrimeira);
        m_saida.campo(QRectF(inf.right(), y, kLargura - kLarguraInformacoes, kAlturaDadosAdicionais),
                      QStringLiteral("Reservado ao fisco"), QString());
    }

    void desenharContinuacaoInformacoes(double y, const QStringList& linhas)
    {
        m_saida.tituloBloco(kX, y, QStringLiteral("Dados adicionais (continuação)"));
        y += kAlturaTitulo;
        // Three units for caption and padding plus the lines: 10 lines of 2.5 would give 28. The
        // minimum keeps the frame from passing the bottom margin.
        const double altura = 3 + linhas.size() * m_saida.alturaLinha(kFonteInformacoes);
        m_saida.caixa(QRectF(kX, y, kLarguraInformacoes, std::min(altura, kRodape - y)));
        m_saida.textoAjustado(QRectF(kX + 0.6, y + 0.2, kLarguraInformacoes - 1.2, 2.2),
                              QStringLiteral("INFORMAÇÕES COMPLEMENTARES"), 5, false, Qt::AlignLeft);
        desenharLinhasInformacao(QPointF(kX + 0.8, y + 2.6), linhas);
    }

    // Draws one wrapped line per row at the line height used for measuring, so the number of lines
    // counted in paginar() fits.
    void desenharLinhasInformacao(QPointF origem, const QStringList& linhas)
    {
        const double lh = m_saida.alturaLinha(kFonteInformacoes);
        for (int i = 0; i < linhas.size(); ++i)
            m_saida.textoAjustado(QRectF(origem.x(), origem.y() + i * lh, kLarguraInformacoes - 1.6, lh), linhas[i],
                                  kFonteInformacoes, false, Qt::AlignLeft);
    }

    const NFe& m_nfe;
    const DanfeOptions& m_opcoes;
    Impresso& m_saida;
    QString m_chave;
    // Built in the constructor, so a key that cannot be encoded raises before any page is drawn.
    CodigoBarras m_codigo;
    QImage m_logotipo;
    QList<LinhaItem> m_itens;
    QStringList m_informacoesPrimeira;
    QList<Pagina> m_paginas;
};

QString titulo(const NFe& nfe)
{
    return QStringLiteral("DANFE NF-e %1").arg(NumeroNota(nfe.ide.nNF));
}

// Checked before the output is opened, so a bad document leaves no file behind.
QString chaveValida(const NFe& nfe)
{
    const QString chave = nfe.chave();
    if (!ChaveAcessoValida(chave))
        throw EFiscalError(QStringLiteral("A chave de acesso \"%1\" da NF-e não é válida.").arg(chave));
    return chave;
}

} // namespace

int GerarDanfePdf(const NFe& nfe, const DanfeOptions& opcoes)
{
    const QString chave = chaveValida(nfe);
    Impresso saida(opcoes.arquivoPdf, titulo(nfe));
    // The temporary Danfe finishes before saida is destroyed, as its reference to the output
    // requires. The result is the number of pages.
    return Danfe(nfe, chave, opcoes, saida).desenhar();
}

// Same drawing as the PDF, on a printer supplied by the caller; opcoes.arquivoPdf is not used
// here.
int ImprimirDanfe(const NFe& nfe, const DanfeOptions& opcoes, QPrinter& impressora)
{
    const QString chave = chaveValida(nfe);
    Impresso saida(impressora, titulo(nfe));
    return Danfe(nfe, chave, opcoes, saida).desenhar();
}

CodigoBarras CodigoBarrasChave(const QString& chave)
{
    // Stricter than ChaveAcessoValida(): the "NFe" prefix is refused, because every character
    // given here goes into the barcode. The check digit is not tested again.
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{44}$"));
    if (!digitos.match(chave).hasMatch())
        throw EFiscalError(QStringLiteral("A chave de acesso \"%1\" não tem 44 dígitos.").arg(chave));
    // The smart pointer releases the zint symbol on every way out, including the exceptions below.
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> simbolo(ZBarcode_Create(), &ZBarcode_Delete);
    if (!simbolo)
        throw EFiscalError(QStringLiteral("Não foi possível gerar o código de barras da chave de acesso."));
    simbolo->symbology = BARCODE_CODE128;
    const QByteArray dados = chave.toLatin1();
    const int erro = ZBarcode_Encode(simbolo.get(), reinterpret_cast<const unsigned char*>(dados.constData()),
                                     int(dados.size()));
    // Codes below ZINT_ERROR are warnings and the symbol is still usable. The row test protects
    // the access to row 0 of encoded_data.
    if (erro >= ZINT_ERROR || simbolo->rows < 1)
        throw EFiscalError(QStringLiteral("Não foi possível gerar o código de barras da chave de acesso: %1")
                               .arg(QString::fromLatin1(simbolo->errtxt)));
    // zint keeps one bit per module, eight modules to a byte, lowest bit first.
    const auto ativo = [&](int coluna) {
        // Column 10, for example, is bit 2 of byte 1.
        return (simbolo->encoded_data[0][coluna >> 3] >> (coluna & 7)) & 1;
    };
    CodigoBarras codigo;
    codigo.modulos = simbolo->width;
    // Joins neighbouring dark modules into one bar, so the modules 1 1 0 1 give a bar at 0 of
    // width 2 and another at 3 of width 1. Light modules are not stored; they are the gaps between
    // bars, and modulos keeps the full width for scaling.
    for (int c = 0; c < simbolo->width;) {
        if (!ativo(c)) {
            ++c;
            continue;
        }
        BarraCodigo b;
        b.inicio = c;
        // The width is tested before the bit, so a bar that reaches the right edge ends there
        // without reading past it.
        while (c < simbolo->width && ativo(c))
            ++c;
        b.largura = c - b.inicio;
        codigo.barras << b;
    }
    return codigo;
}

QString FormatarChaveAcesso(const QString& chave)
{
    QStringList grupos;
    // A 44-digit key gives eleven groups of four. A text of another length is accepted and ends in
    // a shorter group: "1234567890" becomes "1234 5678 90".
    for (qsizetype i = 0; i < chave.size(); i += 4)
        grupos << chave.mid(i, 4);
    return grupos.join(' ');
}
