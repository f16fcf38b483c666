/*
 * Keeps NF-e items and the header totals consistent through rules hung on the datasets' field
 * events. Writing a quantity, price or discount sets VAL_TOTAL_LIQ, whose rule runs the calculator
 * and writes the item's bases, taxes and total; posting or deleting an item then sums the items
 * into the header and NF-e rows. Batch methods edit items one by one through the same rules, while
 * the counter m_lote holds the summing back until the end. Since a field write can start further
 * rules, the order of writes matters throughout.
 */
#include "nfe/engine/Nfe.Itens.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/services/AliquotaIcms.h"
#include "host/services/CalculoPreco.h"
#include "host/services/Complementar.h"
#include "host/util/Conversions.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"

using namespace Impostos;

namespace {

const Currency Cem(100);

// Declared without a default, unlike the other money columns, so an item without DIFAL shows null
// instead of zero. regraValorLiquido clears this same list when the result carries no DIFAL.
const char* const CamposDifal[] = {
    "TRIB_ICMS_UFDest_BC", "TRIB_ICMS_UFDest_AL", "TRIB_ICMS_UFDest_VL", "TRIB_ICMS_UFDest_AL_FCP",
    "TRIB_ICMS_UFDest_VL_FCP", "TRIB_ICMS_UFDest_AL_Inter", "TRIB_ICMS_UFDest_AL_InterPart",
    "TRIB_ICMS_UFDest_VL_Remet"};

QVariant zero() { return QVariant::fromValue(Currency()); }


// Reads of the NF-e row tolerate a closed row (an NF-e being built).
int inteiroNfe(const TDataSet& ds, const char* nome, int padrao)
{
    // A missing column and a null value give the default as well, so callers name the default that
    // suits them: IND_OPER falls back to 1, ID_DEST to 0.
    const TField* f = ds.Active() ? ds.FindField(nome) : nullptr;
    return f && !f->IsNull() ? f->AsInteger() : padrao;
}


// The NF-e row exists (or is being inserted): the rules update it, never create it.
bool temLinha(const TDataSet& ds)
{
    return ds.Active() && (!ds.IsEmpty() || ds.State() == dsInsert);
}

// Moves to the item with the key, if it is still there.
void relocar(TClientDataSet& itens, const QVariant& chave)
{
    // An invalid or null key leaves the cursor where it is. That is the case of a batch that began
    // with no item to remember.
    if (itens.Active() && chave.isValid() && !chave.isNull())
        itens.Locate("COD_MOVIMENTO_ITEM", chave);
}

} // namespace

// ---------------------------------------------------------------------------- column access

TField* TItensNFe::campo(const TDataSet& aDataSet, const char* aNome) const
{
    // The rules read and write dozens of columns per item; looking each one up by name in a
    // dataset of a hundred columns is most of the cost. Only the three bound datasets, whose
    // fields live as long as they do, are cached; a query is asked each time.
    if (&aDataSet != &c.Itens && &aDataSet != &c.Cadastro && &aDataSet != &c.Nfe)
        return aDataSet.FieldByName(aNome);
    // The map is keyed by dataset first because the items and the header share column names such
    // as VAL_DESCONTO and VAL_FRETE. clntdtstItensAfterOpen empties it each time the items open.
    auto& porNome = m_campos[&aDataSet];
    auto it = porNome.find(aNome);
    if (it != porNome.end())
        return it->second;
    TField* f = aDataSet.FieldByName(aNome);
    porNome.emplace(aNome, f);
    return f;
}

Currency TItensNFe::moeda(const TDataSet& aDataSet, const char* aNome) const
{
    // An EVistroError from the lookup or the conversion reads as zero, so a calculation goes on
    // without that value. Other exceptions pass through.
    try {
        return campo(aDataSet, aNome)->AsCurrency();
    } catch (const EVistroError&) {
        return {};
    }
}

// Has no fallback, unlike moeda and inteiro: an exception from the lookup reaches the caller.
QString TItensNFe::texto(const TDataSet& aDataSet, const char* aNome) const
{
    return campo(aDataSet, aNome)->AsString();
}

int TItensNFe::inteiro(const TDataSet& aDataSet, const char* aNome) const
{
    // Same fallback as moeda. codEmpresa counts on it, since a company code of zero sends it to
    // the configuration.
    try {
        return campo(aDataSet, aNome)->AsInteger();
    } catch (const EVistroError&) {
        return 0;
    }
}

// Writes even when the value is the same, and the write is what runs the field's rule. CalcularBC
// and RecalcularItens restart the chain by writing a value over itself, so this must not skip
// equal values as definir does.
void TItensNFe::atribuir(TDataSet& aDataSet, const char* aNome, Currency aValor) const
{
    campo(aDataSet, aNome)->SetAsCurrency(aValor);
}

void TItensNFe::definir(TDataSet& aDataSet, const char* aNome, Currency aValor) const
{
    // Only when it changes: the chain rewrites dozens of columns of every item, and most keep
    // their value.
    TField* f = campo(aDataSet, aNome);
    // Null counts as different from zero, so a null column becomes an explicit 0. When the value
    // is equal nothing is written and the field's rule does not run.
    if (f->IsNull() || f->AsCurrency() != aValor)
        f->SetAsCurrency(aValor);
}

const TSQLList& TItensNFe::SqlItens()
{
    // Loaded on the first call and shared by every instance from then on.
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Itens.sql"));
    return lista;
}

TItensNFe::TItensNFe(RContexto aContexto) : c(std::move(aContexto))
{
    // Fields first: ligarRegras looks each one up by name to attach its rule.
    declararCampos();
    ligarRegras();
}

void TItensNFe::declararCampos()
{
    TClientDataSet& i = c.Itens;
    auto add = [&i](TFieldDef d, bool requerido = false, const QString& rotulo = {}) {
        // A column the dataset already has is left alone, so the type, format, default and
        // required flag given here do not reach it.
        if (i.FindField(d.Name))
            return;
        d.Required = requerido;
        d.DisplayLabel = rotulo;
        i.AddField(d);
    };
    add(TFieldDef::Of("COD_MOVIMENTO", ftInteger), true);
    {
        TFieldDef s = TFieldDef::Of("SEQUENCIA", ftInteger);
        s.DisplayFormat = "000";
        add(s, true, "Seq.");
    }
    for (const char* n : {"COD_PRODUTO_SERVICO", "STATUS", "COD_DAV_ITEM", "COD_FUNCIONARIO", "COD_NATUREZA", "COD_CFOP"})
        add(TFieldDef::Of(n, ftInteger));
    add(TFieldDef::Of("QUANTIDADE", ftCurrency).Format(",0.00"), true, "Quantidade");
    add(TFieldDef::Of("VAL_UNITARIO", ftCurrency).Format(",0.00"), true, "Valor Unitário");
    // These start at zero in a new item, so the rules and the sums have a number to work with
    // before a product is chosen.
    for (const char* n : {"VAL_DESC_PARCIAL", "VAL_DESCONTO", "VAL_ACRESCIMO", "PER_ICMS", "PER_REDUCAO", "VL_BC_ICMS",
                          "VL_ICMS", "pMVAST", "ALIQ_ST", "VL_BC_ICMS_ST", "VL_ICMS_ST", "PER_IPI", "VL_BC_IPI", "VL_IPI",
                          "ALIQ_PIS_PERC", "VL_BC_PIS", "VL_PIS", "ALIQ_COFINS_PERC", "VL_BC_COFINS", "VL_COFINS",
                          "CR_SN_ALQ", "CR_SN_VL", "II_vBC", "II_vDespAdu", "II_vII", "II_vIOF", "VAL_CUSTO_VENDA",
                          "VAL_CUSTO_COMPRA", "PER_ISS", "VL_FRETE", "VL_SEGURO", "VL_DESPESA", "VAL_TOTAL"})
        add(TFieldDef::Of(n, ftCurrency).Format(",0.00").Default(zero()));
    add(TFieldDef::Of("QTD_EMBALE_COMPRA", ftCurrency).Format(",0.00").Default(QVariant::fromValue(Currency(1))));
    for (const char* n : CamposDifal)
        add(TFieldDef::Of(n, ftCurrency).Format(",0.00"));
    add(TFieldDef::Of("ORIGEM", ftString, 2));
    add(TFieldDef::Of("CST_ICMS", ftString, 5));
    add(TFieldDef::Of("CST_IPI", ftString, 5));
    add(TFieldDef::Of("CST_PIS", ftString, 20));
    add(TFieldDef::Of("CST_COFINS", ftString, 5));

    // Joined and derived columns: shown and written by the rules, never saved.
    add(TFieldDef::Of("CFOP", ftString, 30).KindOf(fkJoined));
    add(TFieldDef::Of("DES_CFOP", ftString, 200).KindOf(fkJoined));
    {
        TFieldDef codigo = TFieldDef::Of("CODIGO", ftInteger).KindOf(fkJoined);
        codigo.DisplayFormat = "0000000";
        add(codigo, true, "Código");
    }
    add(TFieldDef::Of("COD_ALTERNATIVO", ftString, 60).KindOf(fkJoined));
    add(TFieldDef::Of("DES_PRODUTO", ftString, 80).KindOf(fkJoined), true, "Produto");
    add(TFieldDef::Of("TIPO_PRODUTO", ftInteger).KindOf(fkJoined));
    add(TFieldDef::Of("DES_NATUREZA", ftString, 60).KindOf(fkJoined));
    add(TFieldDef::Of("TEM_CONFIG", ftString, 1).KindOf(fkJoined));
    for (const char* n : {"PESO_BRUTO", "PESO_LIQUIDO", "EST_ATUAL", "PER_TRIB"})
        add(TFieldDef::Of(n, ftCurrency).Format(",0.00").KindOf(fkJoined));
    for (const char* n : {"TTL_PESO_BRUTO", "TTL_PESO_LIQUIDO", "VAL_TOTAL_LIQ"})
        add(TFieldDef::Of(n, ftCurrency).Format(",0.00").Default(zero()).KindOf(fkJoined));
    // The item's shares of the header's expenses live in memory only.
    for (const char* n : {"VAL_FRETE", "VAL_SEGURO", "VAL_OUTRAS", "VAL_BRUTO"})
        add(TFieldDef::Of(n, ftCurrency).Format(",0.00").KindOf(fkInternalCalc));
}

// Attaches the rules that make up the chain. VAL_TOTAL_LIQ is its hub: the inputs lead to it, and
// its own rule writes the taxes. The handlers capture this object, so it has to outlive their use
// by the datasets.
void TItensNFe::ligarRegras()
{
    TClientDataSet& i = c.Itens;
    auto regra = [&i](const char* nome, TFieldNotifyEvent r) { i.FieldByName(nome)->OnValidate = std::move(r); };
    // The three inputs share one rule, which looks at the field's name only to decide whether the
    // weights change too.
    for (const char* n : {"QUANTIDADE", "VAL_UNITARIO", "VAL_DESCONTO"})
        regra(n, [this](TField& f) { regraQuantidade(f); });
    regra("VAL_TOTAL_LIQ", [this](TField& f) { regraValorLiquido(f); });
    regra("COD_PRODUTO_SERVICO", [this](TField& f) { regraProduto(f); });
    regra("CFOP", [this](TField& f) { regraCfop(f); });
    regra("COD_NATUREZA", [this](TField& f) { regraNatureza(f); });
    regra("CST_ICMS", [this](TField& f) { regraCstIcms(f); });
    regra("CST_IPI", [this](TField& f) { regraCstIpi(f); });
    regra("CST_PIS", [this](TField& f) {
        // The company rate is read each time the rule runs, not when it is attached, so a changed
        // configuration applies from the next CST written.
        regraCstPisCofins(f, c.Cst().PisNaoTributado, "ALIQ_PIS_PERC", "VL_BC_PIS", TConfiguracao::GetInstance().PerPis);
    });
    regra("CST_COFINS", [this](TField& f) {
        regraCstPisCofins(f, c.Cst().CofinsNaoTributado, "ALIQ_COFINS_PERC", "VL_BC_COFINS",
                          TConfiguracao::GetInstance().PerCofins);
    });
    regra("pMVAST", [this](TField& f) { regraMargem(f); });
    for (const char* n : {"PESO_BRUTO", "PESO_LIQUIDO"})
        regra(n, [this](TField&) { regraPeso(); });

    // Each base sets its amount through the calculator (base × rate / 100 for all four).
    const struct { const char* base; const char* valor; const char* aliquota; } bases[] = {
        {"VL_BC_ICMS", "VL_ICMS", "PER_ICMS"}, {"VL_BC_IPI", "VL_IPI", "PER_IPI"},
        {"VL_BC_PIS", "VL_PIS", "ALIQ_PIS_PERC"}, {"VL_BC_COFINS", "VL_COFINS", "ALIQ_COFINS_PERC"}};
    // The entry is captured by value because the array ends with this method while the handlers
    // stay attached.
    for (const auto& b : bases)
        regra(b.base, [this, b](TField& f) {
            // A base of 1000.00 at a rate of 18 gives 180.00. The rate is read from the item at
            // this moment, so it has to be in place before the base is written.
            atribuir(c.Itens, b.valor, TCalculoPreco::Percentual(f.AsCurrency(), moeda(c.Itens, b.aliquota)));
        });
    regra("VL_BC_ICMS_ST", [this](TField& f) {
        // Net value of the goods: 2 units at 50.00 less a discount of 10.00 give 90.00. VL_ICMS is
        // read from the item below, so the item's own ICMS must be settled before its ST base is
        // written.
        const Currency liq = moeda(c.Itens, "QUANTIDADE") * moeda(c.Itens, "VAL_UNITARIO") - moeda(c.Itens, "VAL_DESCONTO");
        atribuir(c.Itens, "VL_ICMS_ST",
                 ValorIcmsST(f.AsCurrency(), moeda(c.Itens, "ALIQ_ST"), moeda(c.Itens, "VL_ICMS"), liq,
                             texto(c.Itens, "CST_ICMS")));
    });

    i.OnNewRecord = [this](TDataSet&) { clntdtstItensNewRecord(); };
    i.AfterOpen = [this](TDataSet&) { clntdtstItensAfterOpen(); };
    i.AfterPost = [this](TDataSet&) { clntdtstItensAfterPost(); };
    // Removing an item changes the totals as much as posting one.
    i.AfterDelete = [this](TDataSet&) { clntdtstItensAfterPost(); };

    TClientDataSet& h = c.Cadastro;
    // A change to either of these only redoes the document total; the items are not touched.
    for (const char* n : {"VAL_DESCONTO", "VAL_ACRESCIMO"})
        campo(h, n)->OnValidate = [this](TField&) { regraTotal(); };
    // This discount is spread over the items, so its rule recalculates them as well as the total.
    campo(h, "VAL_DESC_SUB_TOTAL")->OnValidate = [this](TField& f) { regraDescontoSubTotal(f); };
    // Each expense is shared among the items and enters their taxes, so all three run the full
    // recalculation.
    for (const char* n : {"VAL_FRETE", "VAL_OUT_DA", "VAL_SEGURO"})
        campo(h, n)->OnValidate = [this](TField&) { regraDespesas(); };
}

// ---------------------------------------------------------------------------- inputs

int TItensNFe::codEmpresa() const
{
    // The header's company wins when the header is open and holds a positive code; otherwise the
    // configured company is used.
    const int empresa = c.Cadastro.Active() ? inteiro(c.Cadastro, "COD_EMPRESA") : 0;
    return empresa > 0 ? empresa : TConfiguracao::GetInstance().CodEmpresa;
}

Currency TItensNFe::aliquota(const QString& aOrigem, const QString& aDestino) const
{
    return TAliquotaICMS(&c.Conexao).getAliquotaIcms(aOrigem, aDestino);
}

QString TItensNFe::cfopDoItem(const QString& aCstIcms, int aCodNatureza, int aCodEndereco) const
{
    return TDComplementar(&c.Conexao).getCfop(inteiro(c.Cadastro, "COD_EMPRESA"), inteiro(c.Cadastro, "COD_PESSOA"),
                                              aCstIcms, aCodNatureza, aCodEndereco);
}

// Gathers the header side of a calculation. The sums in it, such as VAL_PRODUTOS, are those of the
// last roll-up, so an item still being edited is not in them yet.
RCabecalhoCalculo TItensNFe::cabecalho() const
{
    const TConfiguracao& cfg = TConfiguracao::GetInstance();
    RCabecalhoCalculo h;
    h.ValProdutos = moeda(c.Cadastro, "VAL_PRODUTOS");
    h.ValFrete = moeda(c.Cadastro, "VAL_FRETE");
    h.ValSeguro = moeda(c.Cadastro, "VAL_SEGURO");
    h.ValOutDa = moeda(c.Cadastro, "VAL_OUT_DA");
    h.UF = texto(c.Cadastro, "UF");
    h.UFEmpresa = cfg.UFEmpresa;
    h.DataEmissao = Dbutil::getData(c.Cadastro, "DATA_EMISSAO").date();
    h.SimplesNacional = cfg.TipoTributacao == 0;
    const TField* incluir = c.Nfe.Active() ? c.Nfe.FindField("INCLUIR_IPI_BASE_CALCULO") : nullptr;
    // Only an explicit "N" leaves the IPI out of the base. A closed NF-e row, a missing column or
    // a null value all keep it in.
    h.IncluirIpiBase = !incluir || incluir->AsString() != "N";
    h.IndOper = inteiroNfe(c.Nfe, "IND_OPER", 1);
    h.IdDest = inteiroNfe(c.Nfe, "ID_DEST", 0);
    h.IndIeDest = inteiroNfe(c.Nfe, "IND_IE_DEST", 0);
    return h;
}

// Reads the fields as they stand, including values a rule has just written to a row that is not
// posted yet.
RItemCalculo TItensNFe::itemAtual() const
{
    const TClientDataSet& i = c.Itens;
    RItemCalculo r;
    r.Quantidade = moeda(i, "QUANTIDADE");
    r.ValUnitario = moeda(i, "VAL_UNITARIO");
    r.ValDesconto = moeda(i, "VAL_DESCONTO");
    r.ValDescParcial = moeda(i, "VAL_DESC_PARCIAL");
    r.PerIcms = moeda(i, "PER_ICMS");
    r.PerReducao = moeda(i, "PER_REDUCAO");
    r.PerIpi = moeda(i, "PER_IPI");
    r.AliqPis = moeda(i, "ALIQ_PIS_PERC");
    r.AliqCofins = moeda(i, "ALIQ_COFINS_PERC");
    r.pMVAST = moeda(i, "pMVAST");
    r.AliqST = moeda(i, "ALIQ_ST");
    r.CrSnAlq = moeda(i, "CR_SN_ALQ");
    r.CstIcms = texto(i, "CST_ICMS");
    r.CstIpi = texto(i, "CST_IPI");
    r.CstPis = texto(i, "CST_PIS");
    r.CstCofins = texto(i, "CST_COFINS");
    r.ValTotalLiq = moeda(i, "VAL_TOTAL_LIQ");
    // Set only while ratearDespesas imposes the shares it worked out over all items. At other
    // times it is empty and the shares are left to CalcularItem.
    r.Cotas = m_cotasFixas;
    return r;
}

// Computes and returns without writing to a dataset; the callers choose which results to store.
// The rate lookup goes in as a callback, so CalcularItem can ask for the rate between two states
// without holding the connection.
RImpostosItem TItensNFe::calcularAtual() const
{
    return CalcularItem(itemAtual(), cabecalho(), c.Cst(),
                        [this](const QString& o, const QString& d) { return aliquota(o, d); });
}

// ---------------------------------------------------------------------------- item chain

void TItensNFe::regraQuantidade(TField& aCampo)
{
    TClientDataSet& i = c.Itens;
    const Currency q = moeda(i, "QUANTIDADE"), p = moeda(i, "VAL_UNITARIO");
    // The gross follows the pending quantity and price, so the shares below use it.
    atribuir(i, "VAL_BRUTO", ValorBruto(q, p));
    // Total weights follow the quantity, as a reopened NF-e shows them.
    if (aCampo.FieldName() == "QUANTIDADE")
        regraPeso();
    // Must come last: this write runs regraValorLiquido, and with it the whole tax calculation, on
    // the values set above.
    atribuir(i, "VAL_TOTAL_LIQ", ValorLiquido(q, p, moeda(i, "VAL_DESCONTO")));
}

void TItensNFe::regraValorLiquido(TField&)
{
    TClientDataSet& i = c.Itens;
    // The result is taken whole before the first write. The rules that run while the bases change
    // below therefore cannot alter the numbers still to be written in this pass.
    const RImpostosItem r = calcularAtual();
    definir(i, "VAL_FRETE", r.ValFrete);
    definir(i, "VAL_SEGURO", r.ValSeguro);
    definir(i, "VAL_OUTRAS", r.ValOutras);
    // IPI first: the item total and the ICMS base taken from it carry this pass's IPI. Each
    // base runs its rule when it changes; the amount is written as well, for a rate that
    // changed under an unchanged base.
    const struct { const char* base; Currency vBase; const char* valor; Currency vValor; } bases[] = {
        {"VL_BC_IPI", r.VlBcIpi, "VL_IPI", r.VlIpi}, {"VL_BC_ICMS", r.VlBcIcms, "VL_ICMS", r.VlIcms},
        {"VL_BC_PIS", r.VlBcPis, "VL_PIS", r.VlPis}, {"VL_BC_COFINS", r.VlBcCofins, "VL_COFINS", r.VlCofins}};
    for (const auto& b : bases) {
        definir(i, b.base, b.vBase);
        // The base's rule may just have written this amount from the stored rate; the calculator's
        // figure is the one that stays.
        definir(i, b.valor, b.vValor);
        // Both sides are pointers taken from the same array, so this holds for the first entry,
        // the IPI, and places the item total before the ICMS base.
        if (b.base == bases[0].base)
            definir(i, "VAL_TOTAL", r.ValTotal);
    }
    if (r.TemDifal) {
        definir(i, "TRIB_ICMS_UFDest_BC", r.Difal.BC);
        definir(i, "TRIB_ICMS_UFDest_AL_Inter", r.Difal.ALInter);
        definir(i, "TRIB_ICMS_UFDest_AL", r.Difal.AL);
        definir(i, "TRIB_ICMS_UFDest_AL_InterPart", r.Difal.ALInterPart);
        definir(i, "TRIB_ICMS_UFDest_VL", r.Difal.VL);
        definir(i, "TRIB_ICMS_UFDest_VL_Remet", r.Difal.VLRemet);
    } else {
        // An item that no longer falls under DIFAL must lose the values of an earlier pass.
        // Columns already null are skipped to spare a write.
        for (const char* n : CamposDifal)
            if (!campo(i, n)->IsNull())
                campo(i, n)->Clear();
    }
    // After the loop, because the rule of VL_BC_ICMS_ST reads VL_ICMS, which has its new value
    // only now.
    escreverST(r);
    definir(i, "CR_SN_VL", r.CrSnVl);
}

// Writing the net over itself is enough, since atribuir always writes and so runs
// regraValorLiquido. The row must already be in edit state; this method neither opens nor posts
// it.
void TItensNFe::CalcularBC()
{
    // The whole chain from the item's own values: the bases, and the item total with them.
    atribuir(c.Itens, "VAL_TOTAL_LIQ", moeda(c.Itens, "VAL_TOTAL_LIQ"));
}

// Refreshes just the three ST columns and leaves the other taxes as they are. The caller puts the
// row in edit state.
void TItensNFe::CalcularICMSST()
{
    escreverST(calcularAtual());
}

// The rate goes first because the rule of VL_BC_ICMS_ST reads ALIQ_ST. The amount goes last, so
// the calculator's value replaces whatever that rule wrote.
void TItensNFe::escreverST(const RImpostosItem& r)
{
    TClientDataSet& i = c.Itens;
    definir(i, "ALIQ_ST", r.AliqST);
    definir(i, "VL_BC_ICMS_ST", r.VlBcIcmsST);
    definir(i, "VL_ICMS_ST", r.VlIcmsST);
}

// Opens the row for editing itself but does not post it; that is left to the caller.
void TItensNFe::CalcularCreditoSN()
{
    c.Itens.Edit();
    atribuir(c.Itens, "CR_SN_VL", calcularAtual().CrSnVl);
}

// ---------------------------------------------------------------------------- product and CST rules

RProdutoConfig TItensNFe::GetConfigProduto(int aCodProduto)
{
    RProdutoConfig r;
    const auto q = c.Conexao.ExecutarConsulta(SqlItens().SQL("SQL_PRODUTO_CONFIG"),
                                              {{"COD_PRODUTO_SERVICO", aCodProduto}, {"COD_EMPRESA", codEmpresa()}});
    // Without a configuration row the result keeps its default values. InicializarItem writes
    // those over the item, while AtualizarConfiguracoesItens skips the blank codes among them.
    if (q->IsEmpty())
        return r;
    const int indOper = inteiroNfe(c.Nfe, "IND_OPER", 1);
    r.OrigemICMS = texto(*q, "ORIGEM_ICMS");
    // An IND_OPER of 1 reads the outgoing columns and 0 the _ENTRADA ones. With another value the
    // four CST codes stay blank. The ST margin is taken for outgoing operations only.
    if (indOper == 1 || indOper == 0) {
        const bool saida = indOper == 1;
        r.CstICMS = texto(*q, saida ? "CST_ICMS" : "CST_ICMS_ENTRADA");
        r.CstCOFINS = texto(*q, saida ? "CST_COFINS" : "CST_COFINS_ENTRADA");
        r.CstPIS = texto(*q, saida ? "CST_PIS" : "CST_PIS_ENTRADA");
        r.CstIPI = texto(*q, saida ? "CST_IPI" : "CST_IPI_ENTRADA");
        if (saida)
            r.pMVAST = moeda(*q, "pMVAST");
    }
    r.CustoCompra = moeda(*q, "VAL_CM_COMPRA");
    r.CustoVenda = moeda(*q, "VAL_CM_VENDA");
    r.PerICMSST = moeda(*q, "PER_ICMS_ST");
    // This choice depends on c.Interno(), not on IND_OPER as the CST codes above do.
    r.PerICMSRedBC = moeda(*q, c.Interno() ? "PER_ICMS_REDBC_ENTRADA" : "PER_ICMS_REDBC");
    r.PerIPI = moeda(*q, "PER_IPI");
    r.PerReducaICMS = moeda(*q, "PER_REDUCAO_ICMS");
    r.PesoBruto = moeda(*q, "PESO_BRUTO");
    r.PesoLiquido = moeda(*q, "PESO_LIQUIDO");
    r.IbpTax = moeda(*q, "IBPTAX");
    return r;
}

// Resets the item to the product's configuration, overwriting codes, rates, weights and costs
// entered before. The CST writes run their own rules, which fill PER_ICMS, the PIS and COFINS
// rates and the CFOP.
void TItensNFe::InicializarItem(int aCodProduto)
{
    TClientDataSet& i = c.Itens;
    const RProdutoConfig cfg = GetConfigProduto(aCodProduto);
    campo(i, "ORIGEM")->SetAsString(cfg.OrigemICMS);
    campo(i, "CST_ICMS")->SetAsString(cfg.CstICMS);
    campo(i, "CST_IPI")->SetAsString(cfg.CstIPI);
    campo(i, "CST_PIS")->SetAsString(cfg.CstPIS);
    campo(i, "CST_COFINS")->SetAsString(cfg.CstCOFINS);
    // After CST_ICMS, whose rule may fill PER_ICMS: regraMargem copies that rate into ALIQ_ST when
    // the margin is positive and ALIQ_ST is still zero.
    atribuir(i, "pMVAST", cfg.pMVAST);
    atribuir(i, "PER_TRIB", cfg.IbpTax);
    atribuir(i, "PER_REDUCAO", cfg.PerICMSRedBC);
    atribuir(i, "PESO_BRUTO", cfg.PesoBruto);
    atribuir(i, "PESO_LIQUIDO", cfg.PesoLiquido);
    atribuir(i, "VAL_CUSTO_VENDA", cfg.CustoVenda);
    atribuir(i, "VAL_CUSTO_COMPRA", cfg.CustoCompra);
    campo(i, "COD_ALTERNATIVO")
        ->SetAsString(c.Conexao.getValueField("PRODUTO_SERVICO", "COD_PRODUTO_SERVICO", "COD_ALTERNATIVO", aCodProduto));
    // PER_IPI has no rule of its own, so the IPI amount follows only when the chain runs next, for
    // instance when the quantity or price is written.
    atribuir(i, "PER_IPI", cfg.PerIPI);
}

void TItensNFe::regraProduto(TField& aCampo)
{
    TClientDataSet& i = c.Itens;
    const int produto = aCampo.AsInteger();
    // A code that finds no product clears the number, description and type columns, so those of
    // the previous product do not linger.
    const auto q = c.Conexao.ExecutarConsulta(SqlItens().SQL("SQL_PRODUTO"), {{"COD_PRODUTO_SERVICO", produto}});
    atribuir(i, "EST_ATUAL", moeda(*q, "EST_ATUAL"));
    // The joined product columns show the product chosen.
    campo(i, "CODIGO")->SetValue(q->IsEmpty() ? QVariant() : q->FieldByName("CODIGO")->Value());
    campo(i, "DES_PRODUTO")->SetValue(q->IsEmpty() ? QVariant() : q->FieldByName("DES_PRODUTO")->Value());
    campo(i, "TIPO_PRODUTO")->SetValue(q->IsEmpty() ? QVariant() : q->FieldByName("TIPO_PRODUTO")->Value());
    // Last, since it writes the CST codes and their rules set the rates and the CFOP for the
    // product just chosen.
    InicializarItem(produto);
}

bool TItensNFe::ValidarCFOP(const QString& aCFOP)
{
    // Dropped before the lookup, so a CFOP that is not found cannot leave the previous one behind.
    // Read CfopEncontrado only after this method has returned true.
    CfopEncontrado.reset();
    const auto q = c.Conexao.ExecutarConsulta(SqlItens().SQL("SQL_CONS_CFOP"), {{"CFOP", aCFOP.trimmed()}});
    if (q->IsEmpty())
        return false;
    CfopEncontrado = RCfop{inteiro(*q, "COD_CFOP"), texto(*q, "DES_CFOP")};
    return true;
}

// Code and description are cleared before the lookup. A CFOP that is not found keeps its text but
// has a null COD_CFOP, and no error is raised.
void TItensNFe::regraCfop(TField& aCampo)
{
    TClientDataSet& i = c.Itens;
    campo(i, "DES_CFOP")->Clear();
    campo(i, "COD_CFOP")->Clear();
    if (ValidarCFOP(aCampo.AsString())) {
        campo(i, "DES_CFOP")->SetAsString(CfopEncontrado->DesCfop);
        campo(i, "COD_CFOP")->SetAsInteger(CfopEncontrado->CodCfop);
    }
}

// Writing the CFOP runs regraCfop in turn, which fills COD_CFOP and the description.
void TItensNFe::regraNatureza(TField& aCampo)
{
    campo(c.Itens, "CFOP")->SetAsString(cfopDoItem(texto(c.Itens, "CST_ICMS"), aCampo.AsInteger(), 0));
}

void TItensNFe::regraCstIcms(TField& aCampo)
{
    TClientDataSet& i = c.Itens;
    const TConfiguracao& cfg = TConfiguracao::GetInstance();
    const QString cst = aCampo.AsString();
    // The same test that cabecalho uses for SimplesNacional. Under that regime the item's own ICMS
    // rate and base go to zero, and the base's rule takes the amount to zero with them.
    if (cfg.TipoTributacao == 0) {
        atribuir(i, "PER_ICMS", Currency());
        atribuir(i, "VL_BC_ICMS", Currency());
        Currency credito;
        // Only these two codes carry a credit. The rate comes from the company's record, and text
        // that is not a number counts as zero.
        if (cst.trimmed() == "101" || cst.trimmed() == "201") {
            bool ok = false;
            const Currency lido = Currency::fromString(
                c.Conexao.getValueField("EMPRESA", "COD_EMPRESA", "NFE_CRED_SN",
                                        QString::number(inteiro(c.Cadastro, "COD_EMPRESA"))),
                &ok);
            credito = ok ? lido : Currency();
        }
        // Written for every code, so a change from 101 to another code takes the old credit rate
        // away.
        atribuir(i, "CR_SN_ALQ", credito);
    } else if (!c.Cst().IcmsNaoTributado.contains(CodigoCst(cst)) && moeda(i, "PER_ICMS").isZero()) {
        // An individual in another state pays the internal rate; a company the interstate one.
        const QString uf = texto(c.Cadastro, "UF");
        // With the company in SP, a customer in RJ of TIPO 1 gets the SP to RJ rate, and one of
        // another TIPO gets SP to SP. This runs only while PER_ICMS is zero, so a rate already on
        // the item is kept.
        const bool interestadual = uf != cfg.UFEmpresa && inteiro(c.Cadastro, "TIPO") == 1;
        atribuir(i, "PER_ICMS", aliquota(cfg.UFEmpresa, interestadual ? uf : cfg.UFEmpresa));
    }
    // The CFOP depends on the CST, so it is looked up again under both regimes, and regraCfop then
    // resolves its code.
    campo(i, "CFOP")->SetAsString(
        cfopDoItem(cst, inteiro(i, "COD_NATUREZA"), inteiro(c.Cadastro, "COD_CLIENTE_ENDERECO")));
}

// A zero base is enough, because its rule sets VL_IPI to zero as well. For a taxed code nothing is
// written here, and the base comes from the next run of the chain.
void TItensNFe::regraCstIpi(TField& aCampo)
{
    if (c.Cst().IpiNaoTributado.contains(CodigoCst(aCampo.AsString())))
        atribuir(c.Itens, "VL_BC_IPI", Currency());
}

// One rule for both taxes, told apart by the column names and the company rate passed in. It
// replaces a rate typed before. An untaxed code ends with rate, base and amount at zero; a taxed
// one gets the rate here and its amount when the chain runs.
void TItensNFe::regraCstPisCofins(TField& aCampo, const QSet<int>& aNaoTributado, const char* aAliquota,
                                  const char* aBase, Currency aAliquotaEmpresa)
{
    atribuir(c.Itens, aAliquota, Currency());
    if (aNaoTributado.contains(CodigoCst(aCampo.AsString())))
        atribuir(c.Itens, aBase, Currency());
    else
        atribuir(c.Itens, aAliquota, aAliquotaEmpresa);
}

// Suggests the item's ICMS rate as the ST rate, but only while there is none. An ST rate already
// set is kept, and a margin of zero or less changes nothing.
void TItensNFe::regraMargem(TField& aCampo)
{
    if (aCampo.AsCurrency() > Currency() && moeda(c.Itens, "ALIQ_ST").isZero())
        atribuir(c.Itens, "ALIQ_ST", moeda(c.Itens, "PER_ICMS"));
}

// Both totals are quantity times unit weight, at two decimals: 3 units of 1.25 give 3.75.
// clntdtstItensAfterOpen repeats the formula for loaded items because it detaches the weight
// rules.
void TItensNFe::regraPeso()
{
    TClientDataSet& i = c.Itens;
    const Currency q = moeda(i, "QUANTIDADE");
    atribuir(i, "TTL_PESO_LIQUIDO", Escala(q * moeda(i, "PESO_LIQUIDO"), 2));
    atribuir(i, "TTL_PESO_BRUTO", Escala(q * moeda(i, "PESO_BRUTO"), 2));
}

// ---------------------------------------------------------------------------- item events

void TItensNFe::clntdtstItensNewRecord()
{
    TClientDataSet& i = c.Itens;
    TClientDataSet& h = c.Cadastro;
    // Warns, moves the focus to the field to fill in when its dataset is open and has it, then
    // aborts the new item. The checks below come before any write, so a refused item takes no key
    // and does not put the header in edit state.
    auto recusar = [](const QString& aMensagem, TDataSet& aDataSet, const char* aFoco) {
        Util::MensagemDlg(aMensagem, Util::mtWarning, {Util::mbOK}, 0);
        if (TField* f = aDataSet.Active() ? aDataSet.FindField(aFoco) : nullptr)
            f->FocusControl();
        Abort();
    };
    if (campo(h, "COD_NATUREZA")->IsNull())
        recusar("Selecione a natureza para inclusão dos produtos!", c.Nfe, "DES_NATUREZA");
    if (campo(h, "DES_NOME")->IsNull())
        recusar("Selecione o cliente para inclusão dos produtos!", h, "DES_NOME");
    if (texto(h, "UF").trimmed().isEmpty())
        recusar("Informe a \"Cidade\" no cadastro do \"Cliente/Fornecedor\" para inclusão dos produtos!", h, "DES_NOME");

    // The highest number plus one: numbers of deleted items are not reused below it.
    const int maior = Util::VarToInt(i.Aggregate("MAX(SEQUENCIA)"));
    h.Edit();
    campo(i, "COD_MOVIMENTO")->SetAsInteger(inteiro(h, "COD_MOVIMENTO"));
    // Items 1, 2 and 4 give 5; with no items the maximum is not above zero and the first number is
    // 1.
    campo(i, "SEQUENCIA")->SetAsInteger(maior > 0 ? maior + 1 : 1);
    // The key is taken now, not on saving, because the batches find and restore items by it.
    campo(i, "COD_MOVIMENTO_ITEM")->SetAsInteger(c.Conexao.GerarCodigo("COD_MOVIMENTO_ITEM"));
    atribuir(i, "pMVAST", Currency());
    campo(i, "DES_PRODUTO")->FocusControl();
    // Runs regraNatureza, which looks for a CFOP while the item has no CST yet. The product's
    // CST_ICMS looks it up again later.
    campo(i, "COD_NATUREZA")->SetValue(campo(h, "COD_NATUREZA")->Value());
    const TField* natureza = c.Nfe.Active() ? c.Nfe.FindField("DES_NATUREZA") : nullptr;
    campo(i, "DES_NATUREZA")->SetAsString(natureza ? natureza->AsString() : QString());
    campo(i, "COD_FUNCIONARIO")->SetValue(campo(h, "COD_FUNCIONARIO")->Value());
    // Zero is what lets regraCstIcms look up a rate; it leaves any other value alone.
    atribuir(i, "PER_ICMS", Currency());
}

void TItensNFe::clntdtstItensAfterOpen()
{
    TClientDataSet& i = c.Itens;
    // Field pointers and warnings from an earlier opening are dropped before anything below looks
    // up a column.
    m_campos.clear();
    m_semConfiguracao.clear();
    if (i.IsEmpty())
        return;

    // The derived money columns and the in-memory shares are computed here, not in SQL: what
    // the database computes in floating point is not what the rules compute.
    std::vector<Currency> brutos;
    // All gross values are collected first because each item's share depends on the whole list. A
    // freight of 10.00 over 100.00 and 300.00 divides into 2.50 and 7.50.
    for (i.First(); !i.Eof(); i.Next())
        brutos.push_back(ValorBruto(moeda(i, "QUANTIDADE"), moeda(i, "VAL_UNITARIO")));
    const std::vector<Currency> cotas[3] = {RatearProporcional(moeda(c.Cadastro, "VAL_FRETE"), brutos),
                                            RatearProporcional(moeda(c.Cadastro, "VAL_SEGURO"), brutos),
                                            RatearProporcional(moeda(c.Cadastro, "VAL_OUT_DA"), brutos)};

    // Only computed values change: nothing here is a change to save, nothing rolls up, and the
    // required columns are checked when the user posts, not while loading.
    const bool travado = i.ReadOnly();
    // Remembers which columns were required, so that exactly those are switched back on whether or
    // not the loading succeeds.
    std::vector<std::pair<TField*, bool>> requeridos;
    for (int k = 0; k < i.FieldCount(); ++k)
        if (i.Fields(k)->Required()) {
            requeridos.push_back({i.Fields(k), true});
            i.Fields(k)->SetRequired(false);
        }
    // With this rule attached, writing the net would recalculate the taxes and replace the stored
    // ones just by opening the NF-e.
    THandlerDetach<TFieldNotifyEvent> semCadeia(campo(i, "VAL_TOTAL_LIQ")->OnValidate);
    THandlerDetach<TFieldNotifyEvent> semPeso1(campo(i, "PESO_BRUTO")->OnValidate);
    THandlerDetach<TFieldNotifyEvent> semPeso2(campo(i, "PESO_LIQUIDO")->OnValidate);
    TControlsGuard controles(i);
    // The posts below fire AfterPost, and a counter above zero keeps each of them from rolling up
    // the totals.
    ++m_lote;
    try {
        i.SetReadOnly(false);
        size_t k = 0;
        // k matches a row to its share by position, so this pass must visit the rows in the same
        // order as the first one.
        for (i.First(); !i.Eof(); i.Next(), ++k) {
            i.Edit();
            const Currency q = moeda(i, "QUANTIDADE"), p = moeda(i, "VAL_UNITARIO");
            atribuir(i, "VAL_BRUTO", brutos[k]);
            atribuir(i, "VAL_TOTAL_LIQ", ValorLiquido(q, p, moeda(i, "VAL_DESCONTO")));
            atribuir(i, "TTL_PESO_BRUTO", Escala(q * moeda(i, "PESO_BRUTO"), 2));
            atribuir(i, "TTL_PESO_LIQUIDO", Escala(q * moeda(i, "PESO_LIQUIDO"), 2));
            atribuir(i, "VAL_FRETE", cotas[0][k]);
            atribuir(i, "VAL_SEGURO", cotas[1][k]);
            atribuir(i, "VAL_OUTRAS", cotas[2][k]);
            // Items with a product but no tax configuration are flagged and listed for the warning
            // at the end, with the number padded to three digits, as in 007.
            if (texto(i, "TEM_CONFIG") == "N" && !campo(i, "COD_PRODUTO_SERVICO")->IsNull()) {
                campo(i, "PROBLEMAS")->SetAsString("S");
                m_semConfiguracao << QString("%1 - %2").arg(inteiro(i, "SEQUENCIA"), 3, 10, QChar('0'))
                                                         .arg(texto(i, "DES_PRODUTO"));
            }
            i.Post();
        }
        // Folds the edits into the loaded data, so the computed values do not count as pending
        // changes.
        i.MergeChangeLog();
    } catch (...) {
        --m_lote;
        i.SetReadOnly(travado);
        for (auto& r : requeridos)
            r.first->SetRequired(true);
        throw;
    }
    --m_lote;
    i.SetReadOnly(travado);
    for (auto& r : requeridos)
        r.first->SetRequired(true);
    // The loop ended past the last row. The warning below waits until the flags are restored, so
    // the dialog opens over a dataset in its normal state.
    i.First();
    // The item stays in the NF-e; the user learns that its taxes have no configuration behind them.
    if (!m_semConfiguracao.isEmpty())
        Util::MensagemDlg("Os itens abaixo não têm configuração fiscal do produto para a empresa da NF-e:\n" +
                              m_semConfiguracao.join('\n'),
                          Util::mtWarning, {Util::mbOK}, 0);
}

void TItensNFe::clntdtstItensAfterPost()
{
    // Inside a batch the totals wait; the batch calls AtualizarTotais itself once its counter is
    // down.
    if (m_lote == 0)
        AtualizarTotais();
}

// ---------------------------------------------------------------------------- totals

void TItensNFe::AtualizarTotais()
{
    // The header writes below run header rules, and m_rolando turns away a roll-up asked for while
    // one is in progress. It is reset on failure too, or no later roll-up would run.
    if (m_lote > 0 || m_rolando)
        return;
    m_rolando = true;
    try {
        TClientDataSet& i = c.Itens;
        auto soma = [&i](const char* campo) {
            // Closed items sum to zero, so the header goes to zero instead of keeping old totals.
            return i.Active() ? Util::VartoCurrency(i.Aggregate(QString("SUM(%1)").arg(campo))) : Currency();
        };
        TClientDataSet& h = c.Cadastro;
        // The header is left in edit state for the user to save, while the NF-e row further down
        // is posted here.
        h.Edit();
        atribuir(h, "VAL_PRODUTOS", soma("VAL_BRUTO"));
        const struct { const char* cabecalho; const char* item; } somas[] = {
            {"VAL_BC_ICMS", "VL_BC_ICMS"}, {"VAL_BC_IPI", "VL_BC_IPI"}, {"VAL_BC_PIS", "VL_BC_PIS"},
            {"VAL_BC_COFINS", "VL_BC_COFINS"}, {"VAL_BC_ICMS_ST", "VL_BC_ICMS_ST"}, {"VAL_ICMS", "VL_ICMS"},
            {"VAL_IPI", "VL_IPI"}, {"VAL_PIS", "VL_PIS"}, {"VAL_COFINS", "VL_COFINS"}, {"VAL_ICMS_ST", "VL_ICMS_ST"}};
        for (const auto& s : somas)
            atribuir(h, s.cabecalho, soma(s.item));
        // Last on purpose: its rule redoes the document total from the products, IPI and ST sums
        // written above. Item discounts of 15.00 and a subtotal discount of 5.00 give 20.00.
        atribuir(h, "VAL_DESCONTO", soma("VAL_DESC_PARCIAL") + moeda(h, "VAL_DESC_SUB_TOTAL"));

        TClientDataSet& n = c.Nfe;
        if (temLinha(n)) {
            n.Edit();
            const struct { const char* nfe; const char* item; } totaisNfe[] = {
                {"VL_BC_ICMS", "VL_BC_ICMS"}, {"VL_BC_ICMS_ST", "VL_BC_ICMS_ST"}, {"VL_ICMS", "VL_ICMS"},
                {"VL_ICMS_ST", "VL_ICMS_ST"}, {"VL_IPI", "VL_IPI"}, {"VL_PIS", "VL_PIS"}, {"VL_COFINS", "VL_COFINS"}};
            for (const auto& t : totaisNfe)
                atribuir(n, t.nfe, soma(t.item));
            // No item carries COFINS withheld by substitution.
            if (n.FindField("VL_COFINS_ST"))
                atribuir(n, "VL_COFINS_ST", Currency());
            // Weights typed on the NF-e stay when the items carry none.
            const Currency bruto = soma("TTL_PESO_BRUTO"), liquido = soma("TTL_PESO_LIQUIDO");
            // The column is looked for first because an NF-e dataset may lack it.
            if (bruto > Currency() && n.FindField("PESO_BRUTO"))
                atribuir(n, "PESO_BRUTO", bruto);
            if (liquido > Currency() && n.FindField("PESO_LIQ"))
                atribuir(n, "PESO_LIQ", liquido);
            n.Post();
        }
    } catch (...) {
        m_rolando = false;
        throw;
    }
    m_rolando = false;
}

// Adds up header fields only, so the item sums must be there before it is called. VAL_ACRESCIMO is
// not among the parts: EfetuarAcrescimoItens puts the surcharge into the unit prices, and it
// arrives through VAL_PRODUTOS.
void TItensNFe::totalDocumento()
{
    TClientDataSet& h = c.Cadastro;
    RTotais t;
    t.ValProdutos = moeda(h, "VAL_PRODUTOS");
    t.ValIpi = moeda(h, "VAL_IPI");
    t.ValFrete = moeda(h, "VAL_FRETE");
    t.ValSeguro = moeda(h, "VAL_SEGURO");
    t.ValDesconto = moeda(h, "VAL_DESCONTO");
    t.ValOutDa = moeda(h, "VAL_OUT_DA");
    t.ValIcmsST = moeda(h, "VAL_ICMS_ST");
    t.ValII = moeda(h, "II_vII");
    atribuir(h, "VAL_MOVIMENTO", TotalDocumento(t));
}

void TItensNFe::regraTotal()
{
    totalDocumento();
}

void TItensNFe::regraDescontoSubTotal(TField& aCampo)
{
    const Currency proprios =
        c.Itens.Active() ? Util::VartoCurrency(c.Itens.Aggregate("SUM(VAL_DESC_PARCIAL)")) : Currency();
    // Written ahead of the items because AtualizarDescontoItens returns at once when there are
    // none, and the header discount and total must still be right then.
    atribuir(c.Cadastro, "VAL_DESCONTO", proprios + aCampo.AsCurrency());
    AtualizarDescontoItens();
    totalDocumento();
}

void TItensNFe::regraDespesas()
{
    // The flag sits in the shared context and keeps an expense written during the recalculation
    // from starting another one. It is lowered on failure as well, or later expenses would no
    // longer reach the items.
    if (!c.AtualizandoBaseCalculoIPI) {
        c.AtualizandoBaseCalculoIPI = true;
        try {
            AtualizarBaseCalculoIPI();
        } catch (...) {
            c.AtualizandoBaseCalculoIPI = false;
            throw;
        }
        c.AtualizandoBaseCalculoIPI = false;
    }
    // The same sum as the total rule: the document total is the sum of its parts.
    totalDocumento();
    if (temLinha(c.Nfe)) {
        // Opened only after the recalculation, whose roll-up edits and posts this same row. Here
        // it stays in edit state.
        c.Nfe.Edit();
        atribuir(c.Nfe, "VL_FRT", moeda(c.Cadastro, "VAL_FRETE"));
        atribuir(c.Nfe, "VL_OUT_DA", moeda(c.Cadastro, "VAL_OUT_DA"));
        atribuir(c.Nfe, "VAL_SEGURO", moeda(c.Cadastro, "VAL_SEGURO"));
    }
}

// ---------------------------------------------------------------------------- batches

void TItensNFe::emLote(const std::function<void()>& aPasso, bool aRelocarPrimeiro)
{
    TClientDataSet& i = c.Itens;
    // No item, nothing posted: nothing rolls up either.
    if (!i.Active() || i.IsEmpty())
        return;
    // Settles an edit in progress before the loop moves the cursor, and before the current item's
    // key is remembered.
    i.CheckBrowseMode();
    const QVariant chave = campo(i, "COD_MOVIMENTO_ITEM")->Value();
    TControlsGuard controles(i);
    // Closes the batch on success and on failure alike. The counter goes down first, so the
    // AtualizarTotais that follows is not turned away, and a row left open is cancelled before the
    // cursor moves.
    auto fim = [&] {
        --m_lote;
        // The item that failed keeps nothing of the step; those posted before it stay.
        if (i.State() == dsEdit || i.State() == dsInsert)
            i.Cancel();
        if (aRelocarPrimeiro)
            i.First();
        else
            relocar(i, chave);
    };
    ++m_lote;
    try {
        // The step works on the current row, already in edit state, and must not move the cursor
        // or post.
        for (i.First(); !i.Eof(); i.Next()) {
            i.Edit();
            aPasso();
            i.Post();
        }
        // Only after every step, since one item's share of the expenses depends on the gross
        // values of all.
        ratearDespesas();
    } catch (...) {
        fim();
        // What was posted before the failure is in the totals too.
        AtualizarTotais();
        throw;
    }
    fim();
    // When another batch encloses this one the counter is still above zero, so this does nothing
    // and the outer batch rolls up at its end.
    AtualizarTotais();
}

// Shares rounded one item at a time need not add up: 10.00 over three equal items is 3.33 each,
// 9.99 in all. Here each expense is divided over the whole list at once. It posts rows and leaves
// the cursor past the last one, so callers keep m_lote raised and restore the position themselves.
void TItensNFe::ratearDespesas()
{
    TClientDataSet& i = c.Itens;
    std::vector<Currency> brutos;
    std::vector<std::array<Currency, 3>> atuais;
    for (i.First(); !i.Eof(); i.Next()) {
        brutos.push_back(moeda(i, "VAL_BRUTO"));
        atuais.push_back({moeda(i, "VAL_FRETE"), moeda(i, "VAL_SEGURO"), moeda(i, "VAL_OUTRAS")});
    }
    const std::vector<Currency> cotas[3] = {RatearProporcional(moeda(c.Cadastro, "VAL_FRETE"), brutos),
                                            RatearProporcional(moeda(c.Cadastro, "VAL_SEGURO"), brutos),
                                            RatearProporcional(moeda(c.Cadastro, "VAL_OUT_DA"), brutos)};
    size_t k = 0;
    for (i.First(); !i.Eof(); i.Next(), ++k) {
        const std::array<Currency, 3> certas = {cotas[0][k], cotas[1][k], cotas[2][k]};
        // Items whose three shares already match are not edited, which spares their recalculation.
        if (certas == atuais[k])
            continue;
        // The item's taxes follow its exact shares.
        i.Edit();
        // itemAtual hands these to the calculator, so the chain run by CalcularBC uses them. They
        // are cleared right after, on failure too, or the next item calculated would get this
        // one's shares.
        m_cotasFixas = certas;
        try {
            CalcularBC();
        } catch (...) {
            m_cotasFixas.reset();
            throw;
        }
        m_cotasFixas.reset();
        i.Post();
    }
}

// Writing the discount over itself runs regraQuantidade, so the gross is redone along with the net
// and the taxes. CalcularBC starts one step later and leaves the gross alone.
void TItensNFe::RecalcularItens()
{
    emLote([this] { atribuir(c.Itens, "VAL_DESCONTO", moeda(c.Itens, "VAL_DESCONTO")); });
}

void TItensNFe::AtualizarBaseCalculoIPI()
{
    // Every item: a header expense changes every item's shares, not only those with IPI.
    RecalcularItens();
}

// Based on the VAL_PRODUTOS of the last roll-up, so the header sum must be current before
// discounts are spread.
Currency TItensNFe::GetPorcDescontoSubtotal() const
{
    return PorcentagemDesconto(moeda(c.Cadastro, "VAL_DESC_SUB_TOTAL"), moeda(c.Cadastro, "VAL_PRODUTOS"));
}

// Combines the discount given on the item itself, VAL_DESC_PARCIAL, with its part of the header's
// subtotal discount. The result is meant for VAL_DESCONTO, so running it again does not add to an
// earlier result.
Currency TItensNFe::CalculaDescontoRealItem() const
{
    const TClientDataSet& i = c.Itens;
    return DescontoRealItem(moeda(i, "QUANTIDADE"), moeda(i, "VAL_UNITARIO"), GetPorcDescontoSubtotal(),
                            moeda(i, "VAL_DESC_PARCIAL"));
}

void TItensNFe::AtualizarDescontoItens()
{
    TClientDataSet& i = c.Itens;
    if (!i.Active() || i.IsEmpty())
        return;
    // Raised around the inner batch as well, so the header is summed once, after the rounding
    // residue has been placed.
    ++m_lote;
    try {
        emLote([this] { atribuir(c.Itens, "VAL_DESCONTO", CalculaDescontoRealItem()); });
        // The residue of the rounding goes to the largest discount, so the items' discounts add
        // up to the header's.
        std::vector<Currency> descontos;
        Currency reais, proprios;
        for (i.First(); !i.Eof(); i.Next()) {
            descontos.push_back(moeda(i, "VAL_DESCONTO"));
            reais += descontos.back();
            proprios += moeda(i, "VAL_DESC_PARCIAL");
        }
        // With a subtotal discount of 10.00, no discounts of their own and three items at 3.33,
        // reais is 9.99 and the residue 0.01, so one item ends at 3.34. The residue can also be
        // negative.
        const Currency residuo = proprios + moeda(c.Cadastro, "VAL_DESC_SUB_TOTAL") - reais;
        if (!residuo.isZero() && reais > Currency()) {
            // The index counts from zero and record numbers from one. It matches because the list
            // was filled in row order.
            i.SetRecNo(ItemDoResiduoDesconto(descontos) + 1);
            i.Edit();
            atribuir(i, "VAL_DESCONTO", moeda(i, "VAL_DESCONTO") + residuo);
            i.Post();
            // The new discount sent that item through the chain again without fixed shares, so the
            // expense shares are checked and put right once more.
            ratearDespesas();
        }
    } catch (...) {
        --m_lote;
        AtualizarTotais();
        throw;
    }
    --m_lote;
    AtualizarTotais();
}

void TItensNFe::DescontoItemPorPorcentagem(const std::vector<int>& aItens, Currency aPorcentagem)
{
    TClientDataSet& i = c.Itens;
    i.CheckBrowseMode();
    const QVariant chave = i.IsEmpty() ? QVariant() : campo(i, "COD_MOVIMENTO_ITEM")->Value();
    {
        TControlsGuard controles(i);
        ++m_lote;
        try {
            // Keys that are no longer among the items are passed over without an error.
            for (int item : aItens) {
                if (!i.Locate("COD_MOVIMENTO_ITEM", item))
                    continue;
                const Currency bruto = moeda(i, "VAL_UNITARIO") * moeda(i, "QUANTIDADE");
                i.Edit();
                // The percentage applies to the full gross and replaces the item's earlier own
                // discount: 4 × 25.00 at 7.5 gives 7.50. This column has no rule, so the net and
                // taxes wait for AtualizarDescontoItens below.
                atribuir(i, "VAL_DESC_PARCIAL", Escala(bruto * aPorcentagem / Cem, 2));
                i.Post();
            }
        } catch (...) {
            --m_lote;
            if (i.State() == dsEdit)
                i.Cancel();
            relocar(i, chave);
            throw;
        }
        --m_lote;
    }
    // The header discount and the items' taxes follow at once.
    AtualizarDescontoItens();
    // Needed again because placing the rounding residue may have moved the cursor after the inner
    // batch restored it.
    relocar(i, chave);
}

void TItensNFe::EfetuarAcrescimoItens(Currency aValAcrescimo)
{
    TClientDataSet& i = c.Itens;
    i.CheckBrowseMode();
    c.Cadastro.Edit();
    atribuir(c.Cadastro, "VAL_ACRESCIMO", aValAcrescimo);
    const QVariant produto = i.IsEmpty() ? QVariant() : campo(i, "COD_PRODUTO_SERVICO")->Value();

    // The prices without the previous surcharge.
    std::vector<RItemAcrescimo> itens;
    // VAL_ACRESCIMO holds the surcharge per unit, already inside the price: 11.00 with 1.00 of
    // surcharge goes back to 10.00. Applying a new surcharge therefore replaces the old one and
    // does not pile up on it.
    for (i.First(); !i.Eof(); i.Next())
        itens.push_back({moeda(i, "QUANTIDADE"), moeda(i, "VAL_UNITARIO") - moeda(i, "VAL_ACRESCIMO")});
    const std::vector<RAcrescimoItem> novos = DistribuirAcrescimo(itens, aValAcrescimo);
    // Without a products total there is no rate to spread by: nothing else changes.
    if (novos.empty()) {
        if (produto.isValid())
            i.Locate("COD_PRODUTO_SERVICO", produto);
        return;
    }
    size_t k = 0;
    emLote(
        [&] {
            // Writing the price runs the chain for the item. k moves in step with the rows of
            // emLote, which follow the order in which the list was filled.
            atribuir(i, "VAL_UNITARIO", novos[k].ValUnitario);
            atribuir(i, "VAL_ACRESCIMO", novos[k].ValAcrescimo);
            ++k;
        },
        true);
    // The batch ends on the first item, so the selection goes back by product. When several items
    // share that product, it may land on another of them.
    if (produto.isValid() && !produto.isNull())
        i.Locate("COD_PRODUTO_SERVICO", produto);
}

void TItensNFe::AtualizarValorProdutos()
{
    // Closed items count as zero. The sum goes to the database by a command of its own, so the
    // header row in memory is not changed here.
    const Currency total = c.Itens.Active() ? Util::VartoCurrency(c.Itens.Aggregate("SUM(VAL_TOTAL)")) : Currency();
    c.Conexao.ExecutarComando(SqlItens().SQL("SQL_VAL_PRODUTOS"), true,
                              {{"VAL_PRODUTOS", total.toVariant()},
                               {"COD_MOVIMENTO", inteiro(c.Cadastro, "COD_MOVIMENTO")}});
}

void TItensNFe::AtualizarCFOPItens(const std::vector<int>& aItens, const QString& aCFOP)
{
    TClientDataSet& i = c.Itens;
    i.CheckBrowseMode();
    const QVariant chave = i.IsEmpty() ? QVariant() : campo(i, "COD_MOVIMENTO_ITEM")->Value();
    TControlsGuard controles(i);
    try {
        for (int item : aItens) {
            if (!i.Locate("COD_MOVIMENTO_ITEM", item))
                continue;
            i.Edit();
            // Runs regraCfop for each item, which also updates COD_CFOP and the description. The
            // taxes are not recalculated.
            campo(i, "CFOP")->SetAsString(aCFOP);
            i.Post();
        }
    } catch (...) {
        if (i.State() == dsEdit)
            i.Cancel();
        relocar(i, chave);
        throw;
    }
    relocar(i, chave);
}

void TItensNFe::AtualizarConfiguracoesItens()
{
    TClientDataSet& i = c.Itens;
    i.CheckBrowseMode();
    const int sequencia = i.IsEmpty() ? 0 : inteiro(i, "SEQUENCIA");
    {
        // The item's own before-post check stays off while the configuration is re-applied.
        THandlerDetach<TDataSetNotifyEvent> semAntesGravar(i.BeforePost);
        auto passo = [this, &i] {
            const RProdutoConfig cfg = GetConfigProduto(inteiro(i, "COD_PRODUTO_SERVICO"));
            const struct { const char* campo; const QString& valor; } textos[] = {
                {"ORIGEM", cfg.OrigemICMS}, {"CST_ICMS", cfg.CstICMS}, {"CST_IPI", cfg.CstIPI},
                {"CST_PIS", cfg.CstPIS}, {"CST_COFINS", cfg.CstCOFINS}};
            // A blank code in the configuration leaves the item's own code in place. Each code
            // written runs its CST rule, which may set rates again.
            for (const auto& t : textos)
                if (!t.valor.trimmed().isEmpty())
                    campo(i, t.campo)->SetAsString(t.valor);
            // Unlike the codes, weights and the IPI rate are written even when zero.
            atribuir(i, "PESO_BRUTO", cfg.PesoBruto);
            atribuir(i, "PESO_LIQUIDO", cfg.PesoLiquido);
            atribuir(i, "PER_IPI", cfg.PerIPI);
            // After CST_ICMS, because the CFOP is chosen from the code the item ends up with.
            campo(i, "CFOP")->SetAsString(cfopDoItem(texto(i, "CST_ICMS"), inteiro(i, "COD_NATUREZA"), 0));
            // The taxes follow the rates just applied.
            atribuir(i, "VAL_DESCONTO", moeda(i, "VAL_DESCONTO"));
        };
        // Called inside the block, so the before-post check is back in place by the time the
        // position is restored.
        emLote(passo);
    }
    if (sequencia > 0)
        i.Locate("SEQUENCIA", sequencia);
}
