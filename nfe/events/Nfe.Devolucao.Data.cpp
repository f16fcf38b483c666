/*
 * Builds the in-memory list from which a return of goods is made: one row per product of a source
 * movement, its lines added up, with what earlier returns gave back and a default quantity to
 * return. ListarPodutos fills clntdtstProdutos, whose columns the constructor has already created;
 * the marking methods then write SELECAO, and the marked rows are read through cloned cursors. A
 * changed row passes through clntdtstProdutosBeforePost when it is posted, which limits the
 * quantity. The static functions hold the price and share arithmetic and touch no dataset.
 */
#include "nfe/events/Nfe.Devolucao.Data.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dialogs.h"
#include <QHash>
#include <QStringList>

namespace {

const QString kFiltroSelecionados = QStringLiteral("SELECAO = 'S'");
const QString kFormatoQuantidade = QStringLiteral(",0.00##");

// Copied from the product's first line: they describe how it was taxed, not how much.
const char* const kCamposPrimeiraLinha[] = {
    "ORIGEM", "CST_ICMS", "PER_ICMS", "ALIQ_ST", "pMVAST", "CST_IPI", "PER_IPI", "CST_PIS",
    "ALIQ_PIS_PERC", "ALIQ_PIS_R", "CST_COFINS", "ALIQ_COFINS_PERC", "ALIQ_COFINS_R",
};

// Summed over the product's lines, like the quantity, so they always belong to QUANTIDADE.
const char* const kCamposSomados[] = {
    "QUANTIDADE", "VAL_DESCONTO", "VAL_ACRESCIMO", "VAL_TOTAL", "VL_BC_ICMS", "VL_ICMS",
    "VL_BC_ICMS_ST", "VL_ICMS_ST", "VL_BC_IPI", "VL_BC_PIS", "VL_PIS", "VL_BC_COFINS", "VL_COFINS",
};

void aviso(const QString& texto)
{
    Util::MensagemDlg(texto, Util::mtWarning, {Util::mbOK}, 0);
}

} // namespace

const TSQLList& TdtmdlDevolucao::SqlDevolucao()
{
    static const TSQLList lista(QStringLiteral(":/nfe/events/Nfe.Devolucao.Data.sql"));
    return lista;
}

// Initialisation follows the declaration order in the class, not this list: m_conexao must stay
// declared ahead of the queries that take its connection, and clntdtstProdutos ahead of the data
// source that points to it.
TdtmdlDevolucao::TdtmdlDevolucao(QObject* aOwner, TdtmdlConexao* aConexao)
    : QObject(aOwner),
      m_conexao(aConexao ? *aConexao : dtmdlConexao()),
      adqryItens(m_conexao.adcnctnConexao(), "adqryItens"),
      adqryDevolvidos(m_conexao.adcnctnConexao(), "adqryDevolvidos"),
      adqryValidarProduto(m_conexao.adcnctnConexao(), "adqryValidarProduto"),
      clntdtstProdutos("clntdtstProdutos"),
      clntdtstTemp("clntdtstTemp"),
      dtsrcProdutos(&clntdtstProdutos)
{
    setObjectName(QStringLiteral("dtmdlDevolucao"));
    dtsrcProdutos.setObjectName(QStringLiteral("dtsrcProdutos"));
    adqryItens.SQL()->SetText(SqlDevolucao().SQL("SQL_ITENS"));
    adqryDevolvidos.SQL()->SetText(SqlDevolucao().SQL("SQL_DEVOLVIDOS"));
    adqryValidarProduto.SQL()->SetText(SqlDevolucao().SQL("SQL_VALIDAR_PRODUTO"));
    criarCampos();
    // Runs on each post, whether it comes from a grid edit, a mark or the loading loop, so a row
    // enters the list only after the quantity check.
    clntdtstProdutos.BeforePost = [this](TDataSet& ds) { clntdtstProdutosBeforePost(ds); };
}

TdtmdlDevolucao::~TdtmdlDevolucao() = default;

// The names in kCamposSomados and kCamposPrimeiraLinha must all exist among these columns, as
// ListarPodutos writes to them by name. QTDE_DEVOLVIDA, QTDE_DEVOLUCAO and SITUACAO_TRIBUTARIA do
// not come from the item lines but are worked out or looked up.
void TdtmdlDevolucao::criarCampos()
{
    struct Campo {
        const char* nome;
        TFieldType tipo;
        int tamanho;
        const char* rotulo;
        const char* formato;
    };
    // Quantities and unit prices keep the source's four decimals, so a return never rounds
    // what was sold; the other amounts are shown with two.
    const Campo campos[] = {
        {"COD_MOVIMENTO", ftInteger, 0, "", ""},
        {"COD_PRODUTO_SERVICO", ftInteger, 0, "", ""},
        {"SEQUENCIA", ftInteger, 0, "Item", "000"},
        {"DES_PRODUTO", ftString, 120, "Descrição", ""},
        {"UNIDADE", ftString, 6, "UN", ""},
        {"VAL_UNITARIO", ftCurrency, 0, "Val. Unit", ",0.00##"},
        {"QUANTIDADE", ftCurrency, 0, "Qtde", ",0.00##"},
        {"VAL_DESCONTO", ftCurrency, 0, "Desconto", ",0.00"},
        {"VAL_ACRESCIMO", ftCurrency, 0, "Acréscimo", ",0.00"},
        {"VAL_TOTAL", ftCurrency, 0, "Valor", ",0.00"},
        {"CODIGO", ftInteger, 0, "Código", ""},
        {"SELECAO", ftString, 1, "", ""},
        {"QTDE_DEVOLVIDA", ftCurrency, 0, "Já Devolvida", ",0.00##"},
        {"QTDE_DEVOLUCAO", ftCurrency, 0, "Qtde Devolvida", ",0.00##"},
        {"ORIGEM", ftString, 5, "", ""},
        {"CST_ICMS", ftString, 5, "", ""},
        {"PER_ICMS", ftCurrency, 0, "", ",0.00"},
        {"VL_BC_ICMS", ftCurrency, 0, "", ",0.00"},
        {"VL_ICMS", ftCurrency, 0, "", ",0.00"},
        {"ALIQ_ST", ftCurrency, 0, "", ",0.00"},
        {"VL_BC_ICMS_ST", ftCurrency, 0, "", ",0.00"},
        {"VL_ICMS_ST", ftCurrency, 0, "", ",0.00"},
        {"CST_IPI", ftString, 5, "", ""},
        {"PER_IPI", ftCurrency, 0, "", ",0.00"},
        {"VL_BC_IPI", ftCurrency, 0, "", ",0.00"},
        {"CST_PIS", ftString, 5, "", ""},
        {"VL_BC_PIS", ftCurrency, 0, "", ",0.00"},
        {"ALIQ_PIS_PERC", ftCurrency, 0, "", ",0.00"},
        {"ALIQ_PIS_R", ftCurrency, 0, "", ",0.00"},
        {"VL_PIS", ftCurrency, 0, "", ",0.00"},
        {"CST_COFINS", ftString, 5, "", ""},
        {"ALIQ_COFINS_PERC", ftCurrency, 0, "", ",0.00"},
        {"VL_BC_COFINS", ftCurrency, 0, "", ",0.00"},
        {"ALIQ_COFINS_R", ftCurrency, 0, "", ",0.00"},
        {"VL_COFINS", ftCurrency, 0, "", ",0.00"},
        {"pMVAST", ftCurrency, 0, "", ",0.00"},
        {"SITUACAO_TRIBUTARIA", ftString, 1, "", ""},
    };
    for (const Campo& c : campos) {
        TFieldDef def;
        def.Name = QString::fromUtf8(c.nome);
        def.DataType = c.tipo;
        def.Size = c.tamanho;
        def.Kind = fkData;
        def.DisplayLabel = QString::fromUtf8(c.rotulo);
        def.DisplayFormat = QString::fromUtf8(c.formato);
        clntdtstProdutos.AddField(def);
    }
    const struct { const char* nome; const char* expressao; } agregados[] = {
        {"TOTAL_DESCONTO", "SUM(VAL_DESCONTO)"},
        {"TOTAL_ACRESCIMO", "SUM(VAL_ACRESCIMO)"},
    };
    for (const auto& a : agregados) {
        TFieldDef def;
        def.Name = QString::fromUtf8(a.nome);
        def.DataType = ftCurrency;
        def.Kind = fkAggregate;
        def.Expression = QString::fromUtf8(a.expressao);
        def.DisplayFormat = ",0.00";
        clntdtstProdutos.AddField(def);
    }
}

// 5 sold and 2 returned leave 3; 5 sold and 7 returned leave 0 rather than -2, so the default
// quantity ListarPodutos writes is not negative.
Currency TdtmdlDevolucao::SaldoDevolucao(Currency aQuantidade, Currency aQtdeDevolvida)
{
    const Currency saldo = aQuantidade - aQtdeDevolvida;
    return saldo < Currency(0) ? Currency(0) : saldo;
}

// aQtdeDevolucao only decides whether the adjustment applies; the spread is over aQuantidade, so a
// partial and a full return get the same unit price. With a price of 10.00, a surcharge of 1.00, a
// discount of 4.00 and 3 sold, the result is 10.00 + (1.00 - 4.00) / 3 = 9.00.
Currency TdtmdlDevolucao::ValorUnitarioDevolucao(Currency aValUnitario, Currency aAcrescimo, Currency aDesconto,
                                                 Currency aQuantidade, Currency aQtdeDevolucao)
{
    if (aQtdeDevolucao <= Currency(0) || aQuantidade <= Currency(0))
        return aValUnitario;
    return aValUnitario + (aAcrescimo - aDesconto) / aQuantidade;
}

Currency TdtmdlDevolucao::ValorProporcional(Currency aValor, Currency aQuantidade, Currency aQtdeDevolucao)
{
    if (aQuantidade <= Currency(0) || aQtdeDevolucao <= Currency(0))
        return Currency(0);
    // A full return takes the amount as it is, without rounding to cents, and a quantity above the
    // one sold is held to that same amount.
    if (aQtdeDevolucao >= aQuantidade)
        return aValor;
    // One division at the end: rounding a per-unit value first would drift on large quantities.
    const __int128 num = __int128(aValor.raw()) * aQtdeDevolucao.raw();
    // Raw values count ten-thousandths, so the product can outgrow 64 bits and is kept in 128.
    // Dividing by 100 times the quantity gives cents, and the factor 100 below turns them back
    // into raw units. For 10.00 with 1 of 3 returned: 100000 * 10000 / (30000 * 100) = 333.33,
    // rounded to 333 cents, which is raw 33300, or 3.33.
    const int64_t centesimos = divRoundHalfEven(num, __int128(aQuantidade.raw()) * 100);
    return Currency::fromRaw(centesimos * 100);
}

// Gathers the returned quantities per product first, then folds the source lines into rows: a
// product met for the first time appends a row, met again it adds to that row. Lines of 2 and 3
// units with 1 already returned end as QUANTIDADE 5, QTDE_DEVOLVIDA 1 and QTDE_DEVOLUCAO 4. A
// failure is passed on to the caller after the cursor is put back on the first row.
bool TdtmdlDevolucao::ListarPodutos(int aCodMovimento)
{
    // What earlier returns of this source already gave back, per product.
    QHash<int, Currency> devolvidos;
    adqryDevolvidos.Close();
    adqryDevolvidos.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(aCodMovimento);
    adqryDevolvidos.Open();
    for (adqryDevolvidos.First(); !adqryDevolvidos.Eof(); adqryDevolvidos.Next())
        devolvidos[adqryDevolvidos.FieldByName("COD_PRODUTO_SERVICO")->AsInteger()] +=
            adqryDevolvidos.FieldByName("QUANTIDADE")->AsCurrency();
    adqryDevolvidos.Close();

    adqryItens.Close();
    adqryItens.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(aCodMovimento);
    IniciarDataSet(clntdtstProdutos);
    try {
        adqryItens.Open();
        TControlsGuard semTela(clntdtstProdutos);
        for (adqryItens.First(); !adqryItens.Eof(); adqryItens.Next()) {
            const int codProduto = adqryItens.FieldByName("COD_PRODUTO_SERVICO")->AsInteger();
            const auto linha = [this](const char* campo) { return adqryItens.FieldByName(campo); };
            // Locate also makes the row it finds current, so Edit works on that row. On a merged
            // line the unit price, texts and rates stay those of the first line.
            if (clntdtstProdutos.Locate("COD_PRODUTO_SERVICO", codProduto)) {
                clntdtstProdutos.Edit();
                for (const char* campo : kCamposSomados) {
                    TField* f = clntdtstProdutos.FieldByName(campo);
                    f->SetAsCurrency(f->AsCurrency() + linha(campo)->AsCurrency());
                }
            } else {
                // Looked up once per product row, for the company of the source line;
                // ValidarCSTProdutos runs the same query for the current company instead.
                adqryValidarProduto.Close();
                adqryValidarProduto.Params()->ParamByName("COD_PRODUTO_SERVICO")->SetAsInteger(codProduto);
                adqryValidarProduto.Params()->ParamByName("COD_EMPRESA")->SetAsInteger(linha("COD_EMPRESA")->AsInteger());
                adqryValidarProduto.Open();

                clntdtstProdutos.Append();
                for (const char* campo : {"COD_MOVIMENTO", "COD_PRODUTO_SERVICO", "SEQUENCIA", "CODIGO"})
                    clntdtstProdutos.FieldByName(campo)->SetValue(linha(campo)->Value());
                for (const char* campo : {"DES_PRODUTO", "UNIDADE", "SELECAO"})
                    clntdtstProdutos.FieldByName(campo)->SetAsString(linha(campo)->AsString());
                clntdtstProdutos.FieldByName("VAL_UNITARIO")->SetAsCurrency(linha("VAL_UNITARIO")->AsCurrency());
                for (const char* campo : kCamposSomados)
                    clntdtstProdutos.FieldByName(campo)->SetAsCurrency(linha(campo)->AsCurrency());
                for (const char* campo : kCamposPrimeiraLinha) {
                    TField* f = clntdtstProdutos.FieldByName(campo);
                    if (f->DataType() == ftString)
                        f->SetAsString(linha(campo)->AsString());
                    else
                        f->SetAsCurrency(linha(campo)->AsCurrency());
                }
                // Set once per row and left alone on merges, because the total in devolvidos
                // already covers the whole product. A product without earlier returns gets a
                // default Currency.
                clntdtstProdutos.FieldByName("QTDE_DEVOLVIDA")->SetAsCurrency(devolvidos.value(codProduto));
                clntdtstProdutos.FieldByName("SITUACAO_TRIBUTARIA")
                    ->SetAsString(adqryValidarProduto.IsEmpty()
                                      ? QString()
                                      : adqryValidarProduto.FieldByName("SITUACAO_TRIBUTARIA")->AsString());
                adqryValidarProduto.Close();
            }
            // All of what is still to return, by default.
            clntdtstProdutos.FieldByName("QTDE_DEVOLUCAO")
                ->SetAsCurrency(SaldoDevolucao(clntdtstProdutos.FieldByName("QUANTIDADE")->AsCurrency(),
                                               clntdtstProdutos.FieldByName("QTDE_DEVOLVIDA")->AsCurrency()));
            // The default quantity has to be recomputed before each post: after a merge QUANTIDADE
            // has grown, and BeforePost compares against the new figures.
            clntdtstProdutos.Post();
        }
    } catch (...) {
        // A half-built row is dropped first, since moving to the first row would otherwise try to
        // post it and could raise a second error. Rows posted earlier stay in the list.
        if (clntdtstProdutos.State() == dsEdit || clntdtstProdutos.State() == dsInsert)
            clntdtstProdutos.Cancel();
        clntdtstProdutos.First();
        adqryItens.Close();
        throw;
    }
    clntdtstProdutos.First();
    adqryItens.Close();
    return !clntdtstProdutos.IsEmpty();
}

void TdtmdlDevolucao::AlterarSelecaoItem(bool aSelecionado)
{
    // An empty list has nothing to mark; Edit would append a blank row.
    if (!clntdtstProdutos.Active() || clntdtstProdutos.IsEmpty())
        return;
    clntdtstProdutos.Edit();
    clntdtstProdutos.FieldByName("SELECAO")->SetAsString(aSelecionado ? "S" : "N");
    clntdtstProdutos.Post();
}

void TdtmdlDevolucao::SelecionarProduto(bool aTodos)
{
    if (!clntdtstProdutos.Active() || clntdtstProdutos.IsEmpty())
        return;
    // The loop walks the list's own cursor, so the current row is remembered by SEQUENCIA, which
    // for a merged product is that of its first source line.
    const int sequencia = clntdtstProdutos.FieldByName("SEQUENCIA")->AsInteger();
    TControlsGuard semTela(clntdtstProdutos);
    const auto voltar = [&] { clntdtstProdutos.Locate("SEQUENCIA", sequencia); };
    try {
        for (clntdtstProdutos.First(); !clntdtstProdutos.Eof(); clntdtstProdutos.Next()) {
            clntdtstProdutos.Edit();
            clntdtstProdutos.FieldByName("SELECAO")->SetAsString(aTodos ? "S" : "N");
            clntdtstProdutos.Post();
        }
    } catch (...) {
        // A refused post leaves the row in edit state, and moving away would try to post it again,
        // so the cursor then stays on the row at fault.
        if (clntdtstProdutos.State() == dsBrowse)
            voltar();
        throw;
    }
    voltar();
}

// A clone reads the same records with a position and filter of its own, so filtering it leaves the
// grid's list as it is.
void TdtmdlDevolucao::filtrarSelecionados(TClientDataSet& aCursor)
{
    aCursor.CloneCursor(clntdtstProdutos, true);
    aCursor.SetFilter(kFiltroSelecionados);
    aCursor.SetFiltered(true);
}

int TdtmdlDevolucao::QtdeSelecionados()
{
    if (!clntdtstProdutos.Active())
        return 0;
    filtrarSelecionados(clntdtstTemp);
    const int total = clntdtstTemp.RecordCount();
    clntdtstTemp.SetFiltered(false);
    return total;
}

// Collects the gaps of the whole selection before complaining, so the user gets one message. It
// returns quietly when the list is closed, no row is marked or no CST is lacking.
void TdtmdlDevolucao::ValidarCSTProdutos()
{
    if (!clntdtstProdutos.Active())
        return;
    const int codEmpresa = TConfiguracao::GetInstance().CodEmpresa;
    TClientDataSet marcados("clntdtstMarcados");
    filtrarSelecionados(marcados);
    QStringList lista;
    for (marcados.First(); !marcados.Eof(); marcados.Next()) {
        adqryValidarProduto.Close();
        adqryValidarProduto.Params()->ParamByName("COD_PRODUTO_SERVICO")
            ->SetAsInteger(marcados.FieldByName("COD_PRODUTO_SERVICO")->AsInteger());
        adqryValidarProduto.Params()->ParamByName("COD_EMPRESA")->SetAsInteger(codEmpresa);
        adqryValidarProduto.Open();
        // A product with no configuration for the company lacks all four.
        const auto vazio = [this](const char* campo) {
            return adqryValidarProduto.IsEmpty() || adqryValidarProduto.FieldByName(campo)->AsString().trimmed().isEmpty();
        };
        QString faltando;
        const struct { const char* campo; const char* texto; } csts[] = {
            {"CST_ICMS_ENTRADA", "- CST ICMS"},
            {"CST_IPI_ENTRADA", "- CST IPI"},
            {"CST_PIS_ENTRADA", "- CST PIS"},
            {"CST_COFINS_ENTRADA", "- CST COFINS"},
        };
        for (const auto& c : csts)
            if (vazio(c.campo))
                faltando += "\n" + QString::fromUtf8(c.texto);
        adqryValidarProduto.Close();
        if (!faltando.isEmpty()) {
            // Each product gives two entries, its text and an empty one, which the join below
            // turns into a blank line after the product.
            lista << marcados.FieldByName("DES_PRODUTO")->AsString() + faltando;
            lista << QString();
        }
    }
    if (lista.isEmpty())
        return;
    QString texto;
    for (const QString& linha : lista)
        texto += linha + "\n";
    aviso(QString("Não foram configurados os CSTs de Entrada dos produtos listados abaixo:\n\n"
                  "%1Acesse o cadastro de produtos e efetue as configurações.")
              .arg(texto));
    Abort();
}

void TdtmdlDevolucao::ProcessarDevolucao()
{
    clntdtstProdutos.SetFilter(kFiltroSelecionados);
    clntdtstProdutos.SetFiltered(true);
    clntdtstProdutos.SetFiltered(false);
    clntdtstProdutos.SetFilter(QString());
}

// The tests run from the widest limit to the narrowest, so the message names the limit that was
// passed. With 10 sold and 4 returned the balance is 6: 11 fails against the quantity sold, 7
// fails against the balance, and 6 or 0 is accepted.
void TdtmdlDevolucao::clntdtstProdutosBeforePost(TDataSet& DataSet)
{
    TField* devolucao = DataSet.FieldByName("QTDE_DEVOLUCAO");
    const Currency qtde = devolucao->AsCurrency();
    const Currency vendida = DataSet.FieldByName("QUANTIDADE")->AsCurrency();
    const Currency saldo = SaldoDevolucao(vendida, DataSet.FieldByName("QTDE_DEVOLVIDA")->AsCurrency());
    QString erro;
    if (qtde < Currency(0))
        erro = "A quantidade a ser devolvida não pode ser negativa.";
    else if (qtde > vendida)
        erro = "A quantidade a ser devolvida não pode ser maior que a quantidade vendida.";
    else if (qtde > saldo)
        erro = QString("A quantidade a ser devolvida não pode ser maior que a quantidade ainda não devolvida (%1).")
                   .arg(FormatFieldValue(QVariant::fromValue(saldo), ftCurrency, kFormatoQuantidade));
    if (erro.isEmpty())
        return;
    aviso(erro);
    // Focus goes to the quantity before Abort ends the post; the row stays in edit state, so the
    // user can correct the value.
    devolucao->FocusControl();
    Abort();
}
