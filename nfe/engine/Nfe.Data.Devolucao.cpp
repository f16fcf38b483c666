// The return NF-e: a person's movements of a period as candidate sources, and the new NF-e
// built from the chosen source and the products picked for return.
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/Nfe.Data.Importacao.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/events/Nfe.Devolucao.Data.h"

using namespace Origens;

namespace {

const TSQLList& SqlDevolucaoNfe()
{
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Data.Devolucao.sql"));
    return lista;
}

// Rates and codes describe how the goods were taxed and are copied as they are; bases and
// amounts belong to the quantity sold and are carried in the returned share.
enum TCopia { cpTexto, cpTaxa, cpProporcional };
// One name serves both sides: the column read from the picked products and the column written in
// the NF-e's items.
struct RCampoItem {
    const char* nome;
    TCopia copia;
};

// The assignment order of the item columns after the price: the item rules run on each one.
const RCampoItem kImpostosAntesNatureza[] = {{"ORIGEM", cpTexto}, {"CST_ICMS", cpTexto}};
// Assigned after COD_NATUREZA, so the source line's rates and amounts replace whatever the
// nature's own rule may have filled in. Moving a column to the other list changes which of the two
// has the last word.
const RCampoItem kImpostosDepoisNatureza[] = {
    {"PER_ICMS", cpTaxa},         {"VL_BC_ICMS", cpProporcional},   {"VL_ICMS", cpProporcional},
    {"ALIQ_ST", cpTaxa},          {"pMVAST", cpTaxa},               {"VL_BC_ICMS_ST", cpProporcional},
    {"VL_ICMS_ST", cpProporcional}, {"CST_IPI", cpTexto},           {"PER_IPI", cpTaxa},
    {"VL_BC_IPI", cpProporcional}, {"CST_PIS", cpTexto},            {"VL_BC_PIS", cpProporcional},
    {"ALIQ_PIS_PERC", cpTaxa},    {"ALIQ_PIS_R", cpTaxa},           {"VL_PIS", cpProporcional},
    {"CST_COFINS", cpTexto},      {"ALIQ_COFINS_PERC", cpTaxa},     {"VL_BC_COFINS", cpProporcional},
    {"ALIQ_COFINS_R", cpTaxa},    {"VL_COFINS", cpProporcional},
};

} // namespace

// Fills clntdtstImportador, the list GerarDevolucao later takes its source from. The end of the
// period is passed as an exclusive limit.
void TdtmdlNFe::PesquisarItensDevolucao(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int)
{
    Abrir(adqryImportador, clntdtstImportador, SqlDevolucaoNfe().SQL("SQL_DEVOLUCAO"),
          {{"COD_PESSOA", aCodPessoa}, {"INICIO", InicioDoDia(aInicio)}, {"FIM", FimExclusivo(aFim)}});
}

// Needs the list left open by PesquisarItensDevolucao. The source row gives the header, the
// reference and the origin record; aDataProdutos gives the items. The refusals come before
// iniciarNovaNfe, so a wrong source does not disturb the NF-e being edited. Nothing here writes
// the new NF-e to the database by a statement of its own: it is left in the client datasets.
void TdtmdlNFe::GerarDevolucao(int aCodMovimentoOrigem, int aTipo, TClientDataSet& aDataProdutos, int aCodNatureza,
                               const QString& aDesNatureza)
{
    TClientDataSet& lista = clntdtstImportador;
    if (!lista.Active() || lista.IsEmpty())
        throw EVistroError("Porfavor, selecione o item antes de prosseguir.");
    // The current row is the chosen source; a list moved meanwhile is put back on it.
    if (Dbutil::getInt(lista, "CODIGO") != aCodMovimentoOrigem && !lista.Locate("CODIGO", aCodMovimentoOrigem))
        throw EVistroError(QString("O movimento %1 não está na lista de origem da devolução.").arg(aCodMovimentoOrigem));
    // Copied to a record before the new NF-e is started, so nothing below depends on the list
    // staying on this row.
    const ROrigem origem = Ler(lista);

    iniciarNovaNfe();
    // Both guards last until the method ends, whether normally or by an exception from an item.
    TControlsGuard controlesCabecalho(clntdtstCadastro);
    TControlsGuard controlesItens(clntdtstItens);

    TClientDataSet& h = clntdtstCadastro;
    h.FieldByName("COD_PESSOA")->SetAsInteger(origem.CodPessoa);
    h.FieldByName("COD_FUNCIONARIO")->SetAsInteger(origem.CodFuncionario);
    h.FieldByName("DES_NOME")->SetAsString(origem.DesNome);
    h.FieldByName("UF")->SetAsString(origem.Uf);
    h.FieldByName("VAL_DESC_SUB_TOTAL")->SetAsCurrency(Currency(0));

    incluirReferencias(origem.Codigo);

    // The source type decides which key is filled: 1 and 4 a movement, 2 a quotation, 3 a service
    // order. For another type the row is posted with none of the three set here.
    clntdtstNFeOrigem.Append();
    if (origem.Tipo == 1 || origem.Tipo == 4)
        clntdtstNFeOrigem.FieldByName("COD_MOVIMENTO")->SetAsInteger(origem.Codigo);
    else if (origem.Tipo == 2)
        clntdtstNFeOrigem.FieldByName("COD_ORCAMENTO")->SetAsInteger(origem.Codigo);
    else if (origem.Tipo == 3)
        clntdtstNFeOrigem.FieldByName("COD_OS")->SetAsInteger(origem.Codigo);
    clntdtstNFeOrigem.Post();

    TClientDataSet& n = clntdtstNfe;
    n.Edit();
    n.FieldByName("FIN_NFE")->SetAsInteger(3);
    h.FieldByName("VAL_FRETE")->SetAsCurrency(origem.Frete);
    h.FieldByName("VAL_OUT_DA")->SetAsCurrency(origem.Despesas);
    h.FieldByName("VAL_SEGURO")->SetAsCurrency(origem.Seguro);
    h.FieldByName("COD_NATUREZA")->SetAsInteger(aCodNatureza);
    n.FieldByName("INCLUIR_IPI_BASE_CALCULO")->SetAsString("N");
    n.FieldByName("DES_OBSERVACAO")->SetAsString(Observacao("CUPOM", origem.Documento, origem.DataEmissao));
    // With any other aTipo the direction and the nature's description stay as iniciarNovaNfe left
    // them, while COD_NATUREZA has been set in either case.
    if (aTipo == 0 || aTipo == 1) {
        // A purchase return leaves the shop, a sale return comes into it.
        n.FieldByName("IND_OPER")->SetAsInteger(aTipo == 0 ? 1 : 0);
        n.FieldByName("DES_NATUREZA")->SetAsString(aDesNatureza);
    }

    TClientDataSet& p = aDataProdutos;
    TClientDataSet& i = clntdtstItens;
    auto moeda = [&p](const char* c) { return p.FieldByName(c)->AsCurrency(); };
    // Walks all the rows whatever the current one is, takes those marked "S" and leaves the
    // dataset at its end.
    for (p.First(); !p.Eof(); p.Next()) {
        if (Dbutil::getString(p, "SELECAO").trimmed() != "S")
            continue;
        // Both quantities feed the proportional columns: a line with 10 sold and 4 returned hands
        // each base and amount to ValorProporcional with 10 and 4, while its rates are copied
        // untouched.
        const Currency vendida = moeda("QUANTIDADE"), devolvida = moeda("QTDE_DEVOLUCAO");
        auto copiar = [&](const RCampoItem& c) {
            TField* destino = i.FieldByName(c.nome);
            if (c.copia == cpTexto)
                destino->SetAsString(Dbutil::getString(p, c.nome));
            else if (c.copia == cpTaxa)
                destino->SetAsCurrency(moeda(c.nome));
            else
                destino->SetAsCurrency(TdtmdlDevolucao::ValorProporcional(moeda(c.nome), vendida, devolvida));
        };
        // A failure while filling or posting cancels the half-filled item and passes the exception
        // on. Items posted before it stay in the dataset, so the caller is left with an incomplete
        // NF-e to discard.
        i.Append();
        try {
            i.FieldByName("COD_PRODUTO_SERVICO")->SetAsInteger(Dbutil::getInt(p, "COD_PRODUTO_SERVICO"));
            i.FieldByName("CODIGO")->SetValue(p.FieldByName("CODIGO")->Value());
            i.FieldByName("DES_PRODUTO")->SetAsString(Dbutil::getString(p, "DES_PRODUTO"));
            i.FieldByName("UNIDADE_COMPRA")->SetAsString(Dbutil::getString(p, "UNIDADE"));
            i.FieldByName("QUANTIDADE")->SetAsCurrency(devolvida);
            i.FieldByName("VAL_UNITARIO")
                ->SetAsCurrency(TdtmdlDevolucao::ValorUnitarioDevolucao(moeda("VAL_UNITARIO"), moeda("VAL_ACRESCIMO"),
                                                                        moeda("VAL_DESCONTO"), vendida, devolvida));
            // The source's surcharge and discount have already gone into the unit price
            // calculation above; repeating them here would count them twice.
            i.FieldByName("VAL_DESCONTO")->SetAsCurrency(Currency(0));
            i.FieldByName("VAL_ACRESCIMO")->SetAsCurrency(Currency(0));
            for (const RCampoItem& c : kImpostosAntesNatureza)
                copiar(c);
            // The nature is assigned between the two lists on purpose of order: origin and ICMS
            // code are in place before it, and the tax columns follow it.
            i.FieldByName("COD_NATUREZA")->SetAsInteger(aCodNatureza);
            for (const RCampoItem& c : kImpostosDepoisNatureza)
                copiar(c);
            i.Post();
        } catch (...) {
            i.Cancel();
            throw;
        }
    }
}
