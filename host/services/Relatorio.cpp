/*
 * Turns commission data into PDF listings and sends each one to the printer or the viewer. Three
 * reports read the work table cTabelaComissao and only print the period they are given; the
 * collection report selects the payments of the period itself. Each of them runs its queries,
 * builds a TListagemPdf, writes rows while adding up totals, calls Fim and only then passes the
 * path to entregar. Commissions are gathered as exact integers in TSomaComissao and rounded when
 * Total is called.
 */
#include "host/services/Relatorio.h"
#include "host/config/Configuracao.h"
#include "host/services/DNfe.h"
#include "host/services/Servicos.Comum.h"
#include "host/util/Conversions.h"
#include "host/util/Folders.h"
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>
#include <algorithm>
#include <climits>

// ---------------------------------------------------------------------------------- the sum

namespace {
// A row's product total x share x rate, each in ten-thousandths and the two percentages over
// 100, is 10^12 times the commission in ten-thousandths.
constexpr int64_t cDivisorSoma = int64_t(1000000) * 1000000;
} // namespace

// Adds the cash part and the credit part without dividing, so no fraction is lost. For 100.00 with
// a 100% share at 5%, the raw values 1,000,000 x 1,000,000 x 50,000 give 5 x 10^16. The cast on
// the first factor makes the whole product 128 bits wide; with a total of 100,000.00 the same
// product would already exceed 64 bits.
void TSomaComissao::Adicionar(Currency aTotal, Currency aPerAvista, Currency aPerComissaoAvista,
                              Currency aPerAprazo, Currency aPerComissaoAprazo)
{
    m_soma += __int128(aTotal.raw()) * aPerAvista.raw() * aPerComissaoAvista.raw();
    m_soma += __int128(aTotal.raw()) * aPerAprazo.raw() * aPerComissaoAprazo.raw();
}

// The one division of the whole sum: 5 x 10^16 over 10^12 is 50,000, that is 5.0000. Exact halves
// go to the even neighbour, so 0.00005 becomes 0.0000 and 0.00015 becomes 0.0002.
Currency TSomaComissao::Total() const
{
    return Currency::fromRaw(divRoundHalfEven(m_soma, cDivisorSoma));
}

// Returns one entry per employee, in order of CODIGO. Rows are grouped by comparing each with the
// entry before it, which works only because the query also sorts by COD_FUNCIONARIO; otherwise two
// employees with the same CODIGO could alternate and be split up.
std::vector<RResumoComissao> ResumoComissao(DbSession& aSessao)
{
    QSqlQuery q = aSessao.Exec(QString("SELECT T.COD_FUNCIONARIO, F.CODIGO, F.DES_NOME, T.TTL_LIQUIDO, "
                                       "T.PER_AVISTA, T.PER_COMISSAO_AVISTA, T.PER_APRAZO, T.PER_COMISSAO_APRAZO "
                                       "FROM %1 T JOIN FUNCIONARIO F ON F.COD_FUNCIONARIO = T.COD_FUNCIONARIO "
                                       "ORDER BY F.CODIGO, T.COD_FUNCIONARIO").arg(cTabelaComissao));
    std::vector<RResumoComissao> resumo;
    // Runs parallel to resumo, index by index, and keeps the exact sums until all rows are read.
    // Both vectors must grow together.
    std::vector<TSomaComissao> somas;
    while (q.next()) {
        const int cod = q.value(0).toInt();
        if (resumo.empty() || resumo.back().CodFuncionario != cod) {
            resumo.push_back({cod, q.value(1).toInt(), q.value(2).toString(), {}, {}});
            somas.emplace_back();
        }
        const Currency total = Currency::fromVariant(q.value(3));
        resumo.back().TotalLiquido += total;
        somas.back().Adicionar(total, Currency::fromVariant(q.value(4)), Currency::fromVariant(q.value(5)),
                               Currency::fromVariant(q.value(6)), Currency::fromVariant(q.value(7)));
    }
    for (size_t i = 0; i < resumo.size(); ++i)
        resumo[i].TotalComissao = somas[i].Total();
    return resumo;
}

// ---------------------------------------------------------------------------------- the PDF

namespace {

struct Coluna {
    QString titulo;
    // A4's 210 mm less two margins of 12 leaves 186 mm for all columns together, as in 20 + 96 +
    // 35 + 35. Nothing here checks or scales the sum.
    double largura;   // millimetres
    bool direita = false;
};

// A plain listing on A4: the header (company, title, period) and the column titles on every
// page, rows that break onto new pages, a page number at the foot.
class TListagemPdf {
public:
    // Opens the file and draws the first page's header, so a listing is ready for rows once
    // constructed. Page size, margins and resolution come before begin(), and the measures are
    // read after it, because cabecalho() needs them all. Raises when the file cannot be opened for
    // painting.
    TListagemPdf(const QString& arquivo, const QString& empresa, const QString& titulo,
                 const QString& periodo, std::vector<Coluna> colunas)
        : m_writer(arquivo), m_empresa(empresa), m_titulo(titulo), m_periodo(periodo),
          m_colunas(std::move(colunas))
    {
        m_writer.setPageSize(QPageSize(QPageSize::A4));
        m_writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        m_writer.setResolution(300);
        m_writer.setTitle(titulo);
        m_writer.setCreator(QStringLiteral("Vistro"));
        if (!m_painter.begin(&m_writer))
            throw EVistroError(QString("Não foi possível criar o relatório \"%1\".").arg(arquivo));
        // Device dots per millimetre: 300 / 25.4 is about 11.8. Positions such as m_y are in dots,
        // while column widths and row heights are given in millimetres and multiplied by this.
        m_mm = m_writer.resolution() / 25.4;
        m_altura = m_writer.height();
        m_largura = m_writer.width();
        cabecalho();
    }

    // One row of the listing; bold for totals.
    void Linha(const QStringList& valores, bool negrito = false)
    {
        // Has to come before the font is set, since a page break draws footer and header and
        // leaves the painter with their font.
        quebrar(5);
        QFont f = fonte(8, negrito);
        m_painter.setFont(f);
        double x = 0;
        for (size_t i = 0; i < m_colunas.size() && i < size_t(valores.size()); ++i) {
            const Coluna& c = m_colunas[i];
            // Each cell is 1.5 mm narrower than its column, which keeps a gap between a
            // right-aligned amount and the text after it. Longer text is shortened with an
            // ellipsis to this width.
            const QRectF r(x * m_mm, m_y, c.largura * m_mm - 1.5 * m_mm, 5 * m_mm);
            const QString texto = QFontMetricsF(f, &m_writer).elidedText(valores[int(i)], Qt::ElideRight, r.width());
            m_painter.drawText(r, (c.direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, texto);
            x += c.largura;
        }
        m_y += 5 * m_mm;
    }

    // A line of text across the page (a section's title, a note).
    void Texto(const QString& texto, bool negrito = true)
    {
        // The 7 mm asked for cover the 1 mm gap and the 5.5 mm step used below.
        quebrar(7);
        m_y += 1 * m_mm;
        m_painter.setFont(fonte(9, negrito));
        m_painter.drawText(QRectF(0, m_y, m_largura, 5 * m_mm), Qt::AlignLeft | Qt::AlignVCenter, texto);
        m_y += 5.5 * m_mm;
    }

    void Traco()
    {
        m_painter.drawLine(QPointF(0, m_y), QPointF(m_largura, m_y));
        m_y += 0.8 * m_mm;
    }

    // Must be the last call: quebrar() writes the footer only for pages it leaves, so the last
    // page gets its own here, and ending the painter completes the PDF file.
    void Fim()
    {
        rodape();
        m_painter.end();
    }

private:
    QFont fonte(double pontos, bool negrito) const
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(pontos);
        f.setBold(negrito);
        return f;
    }

    // Restarts m_y at the top and leaves it below the column titles, after 7 + 7 + 0.8 + 5 + 0.8 =
    // 20.6 mm. Title and period share one line, one aligned left and the other right.
    void cabecalho()
    {
        m_y = 0;
        m_painter.setFont(fonte(12, true));
        m_painter.drawText(QRectF(0, m_y, m_largura, 7 * m_mm), Qt::AlignLeft | Qt::AlignVCenter, m_empresa);
        m_y += 7 * m_mm;
        m_painter.setFont(fonte(11, true));
        m_painter.drawText(QRectF(0, m_y, m_largura, 6 * m_mm), Qt::AlignLeft | Qt::AlignVCenter, m_titulo);
        m_painter.setFont(fonte(8, false));
        m_painter.drawText(QRectF(0, m_y, m_largura, 6 * m_mm), Qt::AlignRight | Qt::AlignVCenter, m_periodo);
        m_y += 7 * m_mm;
        Traco();
        QFont f = fonte(8, true);
        m_painter.setFont(f);
        double x = 0;
        for (const Coluna& c : m_colunas) {
            m_painter.drawText(QRectF(x * m_mm, m_y, c.largura * m_mm - 1.5 * m_mm, 5 * m_mm),
                               (c.direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, c.titulo);
            x += c.largura;
        }
        m_y += 5 * m_mm;
        Traco();
    }

    void rodape()
    {
        m_painter.setFont(fonte(7, false));
        m_painter.drawText(QRectF(0, m_altura - 5 * m_mm, m_largura, 5 * m_mm), Qt::AlignRight | Qt::AlignVCenter,
                           QString("Página %1").arg(m_pagina));
    }

    // Starts a new page unless the given height fits above the 7 mm kept free at the foot. The
    // printable height is 297 - 24 = 273 mm, so a 5 mm row still fits while m_y is at most 261 mm.
    void quebrar(double alturaMm)
    {
        if (m_y + alturaMm * m_mm <= m_altura - 7 * m_mm)
            return;
        // The footer goes first, while the old page is current and m_pagina still holds its
        // number.
        rodape();
        m_writer.newPage();
        ++m_pagina;
        cabecalho();
    }

    // Declared before the painter so that it is destroyed after it; a painter must not outlive the
    // device it draws on, also when an exception ends the report before Fim().
    QPdfWriter m_writer;
    QPainter m_painter;
    QString m_empresa, m_titulo, m_periodo;
    std::vector<Coluna> m_colunas;
    double m_mm = 1, m_y = 0, m_altura = 0, m_largura = 0;
    int m_pagina = 1;
};

QString moeda(Currency c) { return Util::FormatoMoeda(c); }

QString textoPeriodo(const QDate& inicio, const QDate& fim)
{
    return QString("Período: %1 a %2").arg(Util::FormatarDataPortugues(inicio), Util::FormatarDataPortugues(fim));
}

// The time down to the millisecond keeps successive reports of one name in separate files.
QString arquivoRelatorio(const QString& nome)
{
    return Util::RetornaPastaAplicativo("Relatorios/") + nome + " "
           + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss-zzz") + ".pdf";
}

// A report on a run by product needs the work table of that layout.
QSqlQuery consultaProduto(DbSession& s, const QString& sql)
{
    try {
        return s.Exec(sql);
    } catch (const EDatabaseError&) {
        throw EVistroError("Não há comissão por produto gerada para imprimir.");
    }
}

} // namespace

// ---------------------------------------------------------------------------------- reports

TRelatorio& TRelatorio::getInstance()
{
    static TRelatorio instancia;
    return instancia;
}

TdtmdlConexao& TRelatorio::conexao() const { return Servicos::Conexao(m_conexao); }

// Call it only after Fim(), when the file is complete. The path is returned in both cases, so the
// caller can find the PDF again.
QString TRelatorio::entregar(const QString& aArquivo, bool aImprimir) const
{
    if (aImprimir)
        TDNfe::Impressora()(aArquivo);
    else
        TDNfe::Visualizador()(aArquivo);
    return aArquivo;
}

namespace {
// Zero or a negative code stands for the company of the current configuration.
int empresaDe(int aCodEmpresa) { return aCodEmpresa > 0 ? aCodEmpresa : TConfiguracao::GetInstance().CodEmpresa; }

// A company without a name found still gets a heading, for example "Empresa 3".
QString nomeEmpresa(TdtmdlConexao& cx, int codEmpresa)
{
    const QString nome = cx.getValueField("EMPRESA", "COD_EMPRESA", "DES_RAZAO", codEmpresa);
    return nome.isEmpty() ? QString("Empresa %1").arg(codEmpresa) : nome;
}

QString titulo(const QString& aTitulo, const char* padrao)
{
    return aTitulo.trimmed().isEmpty() ? QString::fromUtf8(padrao) : aTitulo.trimmed();
}
} // namespace

QString TRelatorio::ComissaoFuncionario(const QDate& aDataInicio, const QDate& aDataFim, bool aImprimir,
                                        const QString& aTitulo, int aCodEmpresa)
{
    TdtmdlConexao& cx = conexao();
    // The whole summary is in memory before the company's name is looked up, so that second query
    // cannot disturb it.
    const std::vector<RResumoComissao> resumo = ResumoComissao(cx.adcnctnConexao());
    const QString arquivo = arquivoRelatorio("Comissao Funcionario");
    TListagemPdf pdf(arquivo, nomeEmpresa(cx, empresaDe(aCodEmpresa)), titulo(aTitulo, "Comissão por Funcionário"),
                     textoPeriodo(aDataInicio, aDataFim),
                     {{"Código", 20}, {"Funcionário", 96}, {"Valor Base", 35, true}, {"Comissão", 35, true}});
    Currency base, comissao;
    for (const RResumoComissao& r : resumo) {
        pdf.Linha({QString::number(r.Codigo), r.Nome, moeda(r.TotalLiquido), moeda(r.TotalComissao)});
        base += r.TotalLiquido;
        // Adds the commissions as already rounded per employee, so the total is the sum of the
        // listed amounts.
        comissao += r.TotalComissao;
    }
    if (resumo.empty())
        pdf.Texto("Nenhuma comissão no período.", false);
    pdf.Traco();
    pdf.Linha({"", "Total", moeda(base), moeda(comissao)}, true);
    pdf.Fim();
    return entregar(arquivo, aImprimir);
}

namespace {
// Work-table rows by product with their employee and product names.
const char* const cSqlProduto =
    "SELECT T.COD_FUNCIONARIO, F.CODIGO, F.DES_NOME, T.COD_PRODUTO_SERVICO, P.CODIGO, P.DES_PRODUTO, "
    "T.COD_MOVIMENTO, T.TTL_LIQUIDO, T.PER_AVISTA, T.PER_COMISSAO_AVISTA, T.PER_APRAZO, T.PER_COMISSAO_APRAZO, T.OBS "
    "FROM %1 T JOIN FUNCIONARIO F ON F.COD_FUNCIONARIO = T.COD_FUNCIONARIO "
    "LEFT JOIN PRODUTO_SERVICO P ON P.COD_PRODUTO_SERVICO = T.COD_PRODUTO_SERVICO "
    "ORDER BY F.CODIGO, T.COD_FUNCIONARIO, %2";
} // namespace

QString TRelatorio::ComissaoProdutoResumido(const QDate& aDataInicio, const QDate& aDataFim, bool aImprimir,
                                            const QString& aTitulo, int aCodEmpresa)
{
    TdtmdlConexao& cx = conexao();
    // Read before the listing: a second statement would cut a streamed result short.
    const QString empresa = nomeEmpresa(cx, empresaDe(aCodEmpresa));
    // The first placeholder is the work table and the second the sort order within an employee.
    // Here it puts the rows of one product next to each other, which the grouping below depends
    // on. Rows whose product is not found are kept, with an empty code and name.
    QSqlQuery q = consultaProduto(cx.adcnctnConexao(),
                                  QString(cSqlProduto).arg(cTabelaComissao, "P.CODIGO, T.COD_PRODUTO_SERVICO"));
    const QString arquivo = arquivoRelatorio("Comissao Produto Resumido");
    TListagemPdf pdf(arquivo, empresa,
                     titulo(aTitulo, "Comissão por Produto/Serviço - Resumido"), textoPeriodo(aDataInicio, aDataFim),
                     {{"Código", 20}, {"Produto/Serviço", 96}, {"Valor Base", 35, true}, {"Comissão", 35, true}});
    struct Linha { QString codigo, nome; Currency base; TSomaComissao soma; };
    int funcionario = -1;
    bool algum = false;
    std::vector<Linha> linhas;
    Currency baseTotal;
    TSomaComissao somaTotal;
    // Prints the collected product lines of one employee with their subtotal and empties the list.
    // It does nothing while the list is empty, so the call before the first employee is harmless.
    auto fecharFuncionario = [&] {
        Currency base;
        TSomaComissao soma;
        for (const Linha& l : linhas) {
            pdf.Linha({l.codigo, l.nome, moeda(l.base), moeda(l.soma.Total())});
            base += l.base;
            soma += l.soma;
        }
        if (!linhas.empty())
            pdf.Linha({"", "Total do funcionário", moeda(base), moeda(soma.Total())}, true);
        linhas.clear();
    };
    qint64 produto = LLONG_MIN;
    while (q.next()) {
        algum = true;
        if (q.value(0).toInt() != funcionario) {
            fecharFuncionario();
            funcionario = q.value(0).toInt();
            produto = LLONG_MIN;
            pdf.Texto(QString("%1 - %2").arg(q.value(1).toString(), q.value(2).toString()));
        }
        // A new line starts when the product changes or none is open yet; the second test also
        // makes linhas.back() valid below.
        if (q.value(3).toLongLong() != produto || linhas.empty()) {
            produto = q.value(3).toLongLong();
            linhas.push_back({q.value(4).toString(), q.value(5).toString(), {}, {}});
        }
        const Currency total = Currency::fromVariant(q.value(7));
        linhas.back().base += total;
        baseTotal += total;
        // The exact products go to the line and to the grand total, which is rounded once on its
        // own. Two lines of 0.00004 each show 0.0000, while their total of 0.00008 becomes 0.0001.
        for (TSomaComissao* s : {&linhas.back().soma, &somaTotal})
            s->Adicionar(total, Currency::fromVariant(q.value(8)), Currency::fromVariant(q.value(9)),
                         Currency::fromVariant(q.value(10)), Currency::fromVariant(q.value(11)));
    }
    // No change of employee follows the last row, so the last group is closed here.
    fecharFuncionario();
    if (!algum)
        pdf.Texto("Nenhuma comissão no período.", false);
    pdf.Traco();
    pdf.Linha({"", "Total geral", moeda(baseTotal), moeda(somaTotal.Total())}, true);
    pdf.Fim();
    return entregar(arquivo, aImprimir);
}

QString TRelatorio::ComissaoProdutoDetalhado(const QDate& aDataInicio, const QDate& aDataFim, bool aImprimir,
                                             const QString& aTitulo, int aCodEmpresa)
{
    TdtmdlConexao& cx = conexao();
    // Read before the listing: a second statement would cut a streamed result short.
    const QString empresa = nomeEmpresa(cx, empresaDe(aCodEmpresa));
    QSqlQuery q = consultaProduto(cx.adcnctnConexao(),
                                  QString(cSqlProduto).arg(cTabelaComissao, "T.COD_MOVIMENTO, P.CODIGO, T.OBS"));
    const QString arquivo = arquivoRelatorio("Comissao Produto Detalhado");
    TListagemPdf pdf(arquivo, empresa,
                     titulo(aTitulo, "Comissão por Produto/Serviço - Detalhado"), textoPeriodo(aDataInicio, aDataFim),
                     {{"Venda", 16}, {"Produto/Serviço", 62}, {"Documento", 24}, {"Valor", 22, true},
                      {"% Vista", 14, true}, {"% Prazo", 14, true}, {"Comissão", 24, true}});
    int funcionario = -1;
    bool algum = false;
    Currency base, baseTotal;
    TSomaComissao soma, somaTotal;
    // Prints the employee's subtotal and resets both sums for the next one. The -1 marks that no
    // employee has been opened, which suppresses a subtotal before the first and in an empty
    // report.
    auto fechar = [&] {
        if (funcionario != -1)
            pdf.Linha({"", "Total do funcionário", "", moeda(base), "", "", moeda(soma.Total())}, true);
        base = {};
        soma = {};
    };
    while (q.next()) {
        algum = true;
        if (q.value(0).toInt() != funcionario) {
            fechar();
            funcionario = q.value(0).toInt();
            pdf.Texto(QString("%1 - %2").arg(q.value(1).toString(), q.value(2).toString()));
        }
        const Currency total = Currency::fromVariant(q.value(7));
        TSomaComissao linha;
        linha.Adicionar(total, Currency::fromVariant(q.value(8)), Currency::fromVariant(q.value(9)),
                        Currency::fromVariant(q.value(10)), Currency::fromVariant(q.value(11)));
        // The two percentage columns show the cash and credit shares of the sale, not the
        // commission rates; the rates enter only through the last column.
        pdf.Linha({q.value(6).toString(), QString("%1 %2").arg(q.value(4).toString(), q.value(5).toString()),
                   q.value(12).toString(), moeda(total), moeda(Currency::fromVariant(q.value(8))),
                   moeda(Currency::fromVariant(q.value(10))), moeda(linha.Total())});
        base += total;
        baseTotal += total;
        soma += linha;
        somaTotal += linha;
    }
    fechar();
    if (!algum)
        pdf.Texto("Nenhuma comissão no período.", false);
    pdf.Traco();
    pdf.Linha({"", "Total geral", "", moeda(baseTotal), "", "", moeda(somaTotal.Total())}, true);
    pdf.Fim();
    return entregar(arquivo, aImprimir);
}

QString TRelatorio::ComissaoCobrador(const QDate& aDataInicio, const QDate& aDataFim, bool aImprimir,
                                     const QString& aTitulo, int aCodEmpresa)
{
    TdtmdlConexao& cx = conexao();
    DbSession& s = cx.adcnctnConexao();
    const int empresa = empresaDe(aCodEmpresa);
    const QString nome = nomeEmpresa(cx, empresa);
    // The company's bands of days late: a percentage on the paid principal and one on the
    // interest (what was paid above the title's nominal value). DIA_FIM 0 has no upper limit.
    struct Faixa { int inicio, fim; Currency perNominal, perJuros; };
    std::vector<Faixa> faixas;
    {
        QSqlQuery q = s.Exec("SELECT DIA_INICIO, DIA_FIM, VAL_NOMINAL, VAL_JUROS FROM EMPRESA_COMISSAO_COBRANCA "
                             "WHERE COD_EMPRESA = :E ORDER BY DIA_INICIO", {{"E", empresa}});
        while (q.next())
            faixas.push_back({q.value(0).toInt(), q.value(1).toInt(), Currency::fromVariant(q.value(2)),
                              Currency::fromVariant(q.value(3))});
    }
    // The end of the period is exclusive at midnight of the following day, so payments at any hour
    // of the last day are included.
    QSqlQuery q = s.Exec("SELECT L.DES_DOCUMENTO, P.DES_NOME, L.DATA_VENCIMENTO, B.DATA_PAGAMENTO, L.VALOR_NOMINAL, "
                         "TB.VAL_PAGO FROM TITULO_BAIXA TB "
                         "JOIN BAIXA_TITULO B ON B.COD_BAIXA_TITULO = TB.COD_BAIXA_TITULO "
                         "JOIN TITULO L ON L.COD_TITULO = TB.COD_TITULO "
                         "LEFT JOIN PESSOA P ON P.COD_PESSOA = L.COD_PESSOA "
                         "WHERE L.COD_EMPRESA = :E AND L.TIPO = 0 AND B.STATUS = 0 AND TB.VAL_PAGO > 0 "
                         "AND B.DATA_PAGAMENTO >= :I AND B.DATA_PAGAMENTO < :F "
                         "ORDER BY B.DATA_PAGAMENTO, L.DES_DOCUMENTO",
                         {{"E", empresa}, {"I", QDateTime(aDataInicio, QTime(0, 0))},
                          {"F", QDateTime(aDataFim.addDays(1), QTime(0, 0))}});
    const QString arquivo = arquivoRelatorio("Comissao Cobrador");
    TListagemPdf pdf(arquivo, nome, titulo(aTitulo, "Comissão de Cobrança"),
                     textoPeriodo(aDataInicio, aDataFim),
                     {{"Documento", 26}, {"Cliente", 50}, {"Vencimento", 20}, {"Pagamento", 20},
                      {"Atraso", 14, true}, {"Pago", 24, true}, {"Comissão", 22, true}});
    if (faixas.empty())
        pdf.Texto("Nenhuma faixa de comissão de cobrança configurada.", false);
    Currency totalPago, totalComissao;
    bool algum = false;
    while (q.next()) {
        algum = true;
        const QDate venc = q.value(2).isNull() ? QDate() : VariantToDateTime(q.value(2), "DATA_VENCIMENTO").date();
        const QDate pag = VariantToDateTime(q.value(3), "DATA_PAGAMENTO").date();
        // Whole days from due date to payment. Paying early, or a title without a due date, counts
        // as 0 days late.
        const int atraso = venc.isValid() ? std::max<qint64>(0, venc.daysTo(pag)) : 0;
        const Currency nominal = Currency::fromVariant(q.value(4));
        const Currency pago = Currency::fromVariant(q.value(5));
        // Splits the payment: 110.00 paid on a nominal 100.00 is 100.00 of principal and 10.00 of
        // interest. A payment up to the nominal value, or a title with no positive nominal value,
        // is principal throughout.
        const Currency principal = nominal > Currency() && nominal < pago ? nominal : pago;
        Currency comissao;
        for (const Faixa& f : faixas) {
            // The first matching band in order of DIA_INICIO applies and the rest are skipped.
            // With bands 0 to 30 and 31 to 0, a delay of 45 days falls in the second. When none
            // matches, the row is listed without commission.
            if (atraso >= f.inicio && (f.fim <= 0 || atraso <= f.fim)) {
                TSomaComissao c;
                // A share of 100% turns the sum into amount times rate, and the credit pair is
                // left at zero. At 2% on 100.00 and 10% on 10.00 the result is 2.00 + 1.00 = 3.00.
                c.Adicionar(principal, Currency(100), f.perNominal, Currency(), Currency());
                c.Adicionar(pago - principal, Currency(100), f.perJuros, Currency(), Currency());
                // Rounded to cents for each payment before it is added, so the total equals the
                // sum of the listed commissions.
                comissao = c.Total().roundTo(2);
                break;
            }
        }
        pdf.Linha({q.value(0).toString(), q.value(1).toString(), Util::FormatarDataPortugues(venc),
                   Util::FormatarDataPortugues(pag), QString::number(atraso), moeda(pago), moeda(comissao)});
        totalPago += pago;
        totalComissao += comissao;
    }
    if (!algum)
        pdf.Texto("Nenhum recebimento no período.", false);
    pdf.Traco();
    pdf.Linha({"", "Total", "", "", "", moeda(totalPago), moeda(totalComissao)}, true);
    pdf.Fim();
    return entregar(arquivo, aImprimir);
}
