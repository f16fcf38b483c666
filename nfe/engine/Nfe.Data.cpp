/*
 * Builds the NF-e data module and keeps the rules of an open NF-e: its datasets, field checks,
 * status, number, series and addresses. The constructor chains queries, providers and client
 * datasets, declares the fields and then attaches the event handlers to them. PesquisarMovimento
 * opens a movement by COD_MOVIMENTO; the header's AfterOpen brings the NF-e row and the documents
 * along. From there edits travel through events: editing the header or the NF-e row sends STATUS
 * back to typing unless it is authorised, and field validations carry a change from one dataset to
 * the other. The read-only lock is shared state, set by ModificarStatusDataset and lifted by
 * AlterarStatus just long enough to write a status.
 */
#include "nfe/engine/Nfe.Data.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/util/Conversions.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QScopedValueRollback>
#include <utility>

namespace {

// Today at midnight, so the header's dates carry no time of day.
QDateTime hoje() { return QDateTime(QDate::currentDate(), QTime(0, 0)); }

// Blanks alone count as empty, while a stored 0 counts as filled; the reference rules in
// clntdtstNfeRefBeforePost rely on both.
bool vazio(const TField& f) { return f.IsNull() || f.AsString().trimmed().isEmpty(); }


// Five is a minimum width: 42 becomes "00042", and 123456 stays "123456" without being cut.
QString cincoDigitos(int numero) { return QString("%1").arg(numero, 5, 10, QChar('0')); }

} // namespace

// The list is loaded on the first call and lives until the program ends, so the reference can be
// kept and is shared by the instances.
const TSQLList& TdtmdlNFe::SqlNfe()
{
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Data.sql"));
    return lista;
}

// Takes the session as a parameter, so it can run on a connection other than the module's. A null
// result comes back as nullopt, which ObterNumeroNF reports as a series that is not registered.
std::optional<int> TdtmdlNFe::GerarNumeroSerie(DbSession& aSessao, int aCodSerie)
{
    const TSQLFormatado sql = SqlNfe().SQLFormat("SQL_GERA_NUMERO_SERIE", {aCodSerie});
    const QVariant numero = aSessao.Scalar(sql.Sql, sql.Parametros);
    if (numero.isNull())
        return std::nullopt;
    return numero.toInt();
}

// A null aConexao falls back to dtmdlConexao(). Members are initialised in the order the class
// declares them, not in the order written here, so m_conexao has to be declared before the queries
// that use it.
TdtmdlNFe::TdtmdlNFe(QObject* aOwner, TdtmdlConexao* aConexao)
    : QObject(aOwner),
      m_conexao(aConexao ? *aConexao : dtmdlConexao()),
      sqlstConsulta(SqlNfe()),
      adqryCadastro(m_conexao.adcnctnConexao(), "adqryCadastro"),
      adqryNfe(m_conexao.adcnctnConexao(), "adqryNfe"),
      adqryItens(m_conexao.adcnctnConexao(), "adqryItens"),
      adqryMovFinanceiro(m_conexao.adcnctnConexao(), "adqryMovFinanceiro"),
      adqryNfeRef(m_conexao.adcnctnConexao(), "adqryNfeRef"),
      adqryNFeOrigem(m_conexao.adcnctnConexao(), "adqryNFeOrigem"),
      adqryDocumento(m_conexao.adcnctnConexao(), "adqryDocumento"),
      adqryGrupoDocumento(m_conexao.adcnctnConexao(), "adqryGrupoDocumento"),
      adqryEndereco(m_conexao.adcnctnConexao(), "adqryEndereco"),
      adqryInfoCliente(m_conexao.adcnctnConexao(), "adqryInfoCliente"),
      adqryNotaFiscal(m_conexao.adcnctnConexao(), "adqryNotaFiscal"),
      adqryStatusNFe(m_conexao.adcnctnConexao(), "adqryStatusNFe"),
      adqryContaCarteira(m_conexao.adcnctnConexao(), "adqryContaCarteira"),
      adqryFormaPagamento(m_conexao.adcnctnConexao(), "adqryFormaPagamento")
{
    setObjectName(QStringLiteral("dtmdlNFe"));
    opndlgXML.titulo = "Arquivo NFe";
    opndlgXML.filtro = "Arquivo NFe|*.xml";
    opndlgNFe.titulo = "NF-e";
    opndlgNFe.filtro = "NF-e|*.XML";

    // Pairs each query with the name of its text in the SQL list. A new query needs a row here, or
    // it is opened without SQL.
    const struct { TADOQuery* q; const char* sql; } textos[] = {
        {&adqryCadastro, "SQL_CADASTRO"}, {&adqryNfe, "SQL_NFE"}, {&adqryItens, "SQL_ITENS"},
        {&adqryMovFinanceiro, "SQL_MOV_FINANCEIRO"}, {&adqryNfeRef, "SQL_NFE_REF_MOVIMENTO"},
        {&adqryNFeOrigem, "SQL_NFE_ORIGEM_MOVIMENTO"}, {&adqryGrupoDocumento, "SQL_GRUPO_DOCUMENTO"},
        {&adqryDocumento, "SQL_DOCUMENTO"}, {&adqryEndereco, "SQL_ENDERECO"},
        {&adqryInfoCliente, "SQL_INFO_CLIENTE"}, {&adqryNotaFiscal, "SQL_NOTA_FISCAL"},
        {&adqryStatusNFe, "SQL_STATUS_NFE"}, {&adqryContaCarteira, "SQL_CONTA_CARTEIRA"},
        {&adqryFormaPagamento, "SQL_FORMA_PAGAMENTO_LOOKUP"},
    };
    for (const auto& t : textos)
        t.q->SQL()->SetText(sqlstConsulta.SQL(t.sql));

    // Items have no fixed table here: their null entry skips SetTableName, and the OnGetTableName
    // handler below supplies MOVIMENTO_ITEM when changes are saved.
    const struct { TDataSetProvider* p; TClientDataSet* c; const char* tabela; } cadeias[] = {
        {&dtstprvdrCadastro, &clntdtstCadastro, "MOVIMENTO"},
        {&dtstprvdrNfe, &clntdtstNfe, "NFE"},
        {&dtstprvdrItens, &clntdtstItens, nullptr},
        {&dtstprvdrMovFinanceiro, &clntdtstMovFinanceiro, "MOVIMENTO_FINANCEIRO"},
        {&dtstprvdrNfeRef, &clntdtstNfeRef, "NFE_REF"},
        {&dtstprvdrNFeOrigem, &clntdtstNFeOrigem, "NFE_ORIGEM"},
        {&dtstprvdrGrupoDocumento, &clntdtstGrupoDocumento, "GPR_DOCUMENTO"},
    };
    for (const auto& c : cadeias) {
        if (c.tabela)
            c.p->SetTableName(c.tabela);
        // Updates find their row by key alone, which is why the saved datasets need the right
        // column marked AsKey in declararCampos.
        c.p->SetUpdateMode(upWhereKeyOnly);
        c.c->SetProvider(c.p);
        // abrir sets this parameter by name, so a dataset opened through it has to be in this
        // table.
        c.c->Params()->CreateParam("COD_MOVIMENTO");
    }
    dtstprvdrDocumento.SetTableName("DOCUMENTO");
    dtstprvdrDocumento.SetUpdateMode(upWhereKeyOnly);
    // Documents travel nested inside their group, joined on COD_GPR_DOCUMENTO. They appear in the
    // group dataset as a field called "adqryDocumento", which PesquisarDocumentoXml hands to
    // clntdtstDocumento.
    dtstprvdrGrupoDocumento.AddDetail("adqryDocumento", &dtstprvdrDocumento, "COD_GPR_DOCUMENTO",
                                      "COD_GPR_DOCUMENTO");
    dtstprvdrItens.OnGetTableName = [this](TDataSetProvider& s, TDataSet& d, QString& t) {
        dtstprvdrItensGetTableName(s, d, t);
    };

    // Tag 1 marks what ModificarStatusDataset locks. References, origins and documents are not
    // marked and stay writable on a locked NF-e.
    for (TClientDataSet* ds : {&clntdtstCadastro, &clntdtstNfe, &clntdtstItens, &clntdtstMovFinanceiro})
        ds->SetTag(1);

    dtsrcCadastro.SetDataSet(&clntdtstCadastro);
    dtsrcNfe.SetDataSet(&clntdtstNfe);
    dtsrcItens.SetDataSet(&clntdtstItens);
    dtsrcMovFinanceiro.SetDataSet(&clntdtstMovFinanceiro);
    dtsrcNfeRef.SetDataSet(&clntdtstNfeRef);
    dtsrcNFeOrigem.SetDataSet(&clntdtstNFeOrigem);
    dtsrcMD.SetDataSet(&clntdtstGrupoDocumento);
    dtsrcContaCarteira.SetDataSet(&adqryContaCarteira);
    dtsrcFormaPagamento.SetDataSet(&adqryFormaPagamento);

    // The order matters: ligarEventos and prepararValidacao look fields up by name, so they must
    // come after the fields are declared.
    declararCampos();
    ligarEventos();
    prepararConfiguracao();
    prepararArquivo();
    prepararValidacao();
    prepararParcelas();
    prepararFila();
    prepararItens();
    prepararGerar();
    prepararImportacao();
    prepararConsulta();
    DataModuleCreate();
}

TdtmdlNFe::~TdtmdlNFe() = default;

// The list that both the lock and the reconcile handler walk through. A client dataset left out of
// it can be neither locked nor have its save errors shown. The const_cast lets a const caller
// receive pointers it can change the datasets through.
QList<TClientDataSet*> TdtmdlNFe::ClientDataSets() const
{
    auto* self = const_cast<TdtmdlNFe*>(this);
    return {&self->clntdtstCadastro, &self->clntdtstNfe, &self->clntdtstItens,
            &self->clntdtstMovFinanceiro, &self->clntdtstNfeRef, &self->clntdtstNFeOrigem,
            &self->clntdtstGrupoDocumento, &self->clntdtstDocumento,
            &self->clntdtstClienteEndereco, &self->clntdtstProcessarImportacao,
            &self->clntdtstAvisosNFe};
}

// Declares the fields by hand, so that defaults, captions and handlers exist before any query is
// opened. The kind decides what is saved: fkJoined columns come from the query's joins,
// fkInternalCalc columns live in the client dataset only.
void TdtmdlNFe::declararCampos()
{
    // Header. Joined columns are shown and written by the rules but never saved.
    for (const TFieldDef& d : {
             // AsKey is what the provider's upWhereKeyOnly uses to find the row, and Req marks the
             // fields that must be filled. Several defaults, such as TIPO_DOCUMENTO 3 and COD_TDF
             // 30, are written again by clntdtstCadastroNewRecord, so a change has to be made in
             // both places.
             TFieldDef::Of("COD_MOVIMENTO", ftInteger).AsKey().Req(),
             TFieldDef::Of("COD_PESSOA", ftInteger).Req().Label("Cliente/Fornecedor"),
             TFieldDef::Of("COD_PLANO_PARCELAMENTO", ftInteger).Default(-1).Label("Plano Parcelamento"),
             TFieldDef::Of("DES_PLANO_PARCELAMENTO", ftString, 60),
             TFieldDef::Of("COD_EMPRESA", ftInteger).Req(),
             TFieldDef::Of("COD_FUNCIONARIO", ftInteger),
             TFieldDef::Of("DES_FUNCIONARIO", ftString, 60).KindOf(fkJoined),
             TFieldDef::Of("NUMERO_DOC", ftString, 20).Default("00000").Label("Nª Nota"),
             TFieldDef::Of("PROCESSADO", ftString, 1).Default("N").Label("Processada"),
             TFieldDef::Of("TIPO_DOCUMENTO", ftInteger).Default(3),
             TFieldDef::Of("ORIGEM", ftInteger).Default(3),
             TFieldDef::Of("COD_TDF", ftInteger).Default(30),
             TFieldDef::Of("STATUS", ftInteger),
             TFieldDef::Of("DES_STATUS", ftString, 9).KindOf(fkJoined),
             TFieldDef::Of("DATA_EMISSAO", ftDateTime).Label("Emissão"),
             TFieldDef::Of("DATA_LANCAMENTO", ftDateTime).Label("Lançamento"),
             TFieldDef::Of("DATA_FATURAMENTO", ftDateTime).Label("Faturamento"),
             TFieldDef::Of("COD_NATUREZA", ftInteger).Req().Label("Natureza"),
             TFieldDef::Of("COD_CFOP", ftInteger),
             TFieldDef::Of("TIPO_OPERACAO", ftInteger).Default(0),
             TFieldDef::Of("TIPO", ftInteger).KindOf(fkJoined),
             TFieldDef::Of("UF", ftString, 2).KindOf(fkJoined),
             TFieldDef::Of("STATUS_CL", ftSmallint).KindOf(fkJoined).Label("Status Cliente"),
             TFieldDef::Of("DES_NOME", ftString, 80).KindOf(fkJoined).Label("Destinatário"),
             TFieldDef::Of("COD_CLIENTE_ENDERECO", ftInteger),
             TFieldDef::Of("DES_ENDERECO", ftString, 250).KindOf(fkJoined),
             TFieldDef::Of("UF_ENDERECO", ftString, 2).KindOf(fkJoined),
             TFieldDef::Of("FECHAMENTO", ftString, 1).Default("N").Label("Complementar"),
             TFieldDef::Of("DES_OBSERVACAO", ftString, 500),
             TFieldDef::Of("ESTOQUE_PROCESSADO", ftString, 1).Default("N"),
             TFieldDef::Of("COD_VENDA", ftInteger).KindOf(fkInternalCalc),
             TFieldDef::Of("COD_OS", ftInteger).KindOf(fkInternalCalc),
             TFieldDef::Of("COD_ORCAMENTO", ftInteger).KindOf(fkInternalCalc),
         })
        clntdtstCadastro.AddField(d);
    // No default here: these stay null until written. Of the three, clntdtstCadastroNewRecord
    // zeroes VAL_PRODUTOS only.
    for (const char* m : {"VAL_PRODUTOS", "VAL_MOVIMENTO", "VAL_ACRESCIMO"})
        clntdtstCadastro.AddField(TFieldDef::Of(m, ftCurrency).Format(",0.00"));
    // These start at zero rather than null, so sums over them need no null test on a new header.
    for (const char* m : {"VAL_ENTRADA", "VAL_DESCONTO", "VAL_DESC_SUB_TOTAL", "VAL_FRETE", "VAL_OUT_DA",
                          "VAL_SEGURO", "II_vBC", "II_vDespAdu", "II_vII", "II_vIOF"})
        clntdtstCadastro.AddField(TFieldDef::Of(m, ftCurrency)
                                              .Default(QVariant::fromValue(Currency(0)))
                                              .Format(",0.00"));
    // Without a default as well, but clntdtstCadastroNewRecord sets each of these ten to zero. A
    // tax total added here should be added to that list too.
    for (const char* m : {"VAL_BC_ICMS", "VAL_BC_IPI", "VAL_BC_PIS", "VAL_BC_COFINS", "VAL_BC_ICMS_ST",
                          "VAL_ICMS", "VAL_IPI", "VAL_PIS", "VAL_COFINS", "VAL_ICMS_ST"})
        clntdtstCadastro.AddField(TFieldDef::Of(m, ftCurrency).Format(",0.00"));
    // Affects the display only; the stored value keeps its time part.
    clntdtstCadastro.FieldByName("DATA_EMISSAO")->SetDisplayFormat("dd/mm/yyyy");

    // The NF-e row. Indicators hold positions in the standard's lists.
    for (const TFieldDef& d : {
             // IND_PGTO is declared with 2, yet clntdtstNfeNewRecord writes 1 into a new row.
             // SERIE is joined and not saved; the saved link to the series is COD_SERIE_NF, filled
             // when SERIE is validated.
             TFieldDef::Of("COD_MOVIMENTO", ftInteger).AsKey().Req(),
             TFieldDef::Of("IND_OPER", ftInteger).Default(1).Req().Label("Operação"),
             TFieldDef::Of("IND_EMIT", ftInteger).Default(0).Label("Identificação Emitente"),
             TFieldDef::Of("COD_SERIE_NF", ftInteger),
             TFieldDef::Of("SERIE", ftInteger).KindOf(fkJoined).Label("Série"),
             TFieldDef::Of("SER", ftString, 200),
             TFieldDef::Of("CHV_NFE", ftString, 120).Label("Chave"),
             TFieldDef::Of("DT_E_S", ftDateTime).Label("Entrada/Saída"),
             TFieldDef::Of("IND_PGTO", ftInteger).Default(2).Label("Pagto"),
             TFieldDef::Of("IND_FRT", ftInteger).Default(3).Label("Frete"),
             TFieldDef::Of("COD_TRANSPORTADORA", ftInteger),
             TFieldDef::Of("DES_NOME", ftString, 80).KindOf(fkJoined),
             TFieldDef::Of("CFOP", ftString, 30).KindOf(fkJoined),
             TFieldDef::Of("DES_CFOP", ftString, 200).KindOf(fkJoined),
             TFieldDef::Of("INCLUIR_IPI_BASE_CALCULO", ftString, 1).Default("S"),
             TFieldDef::Of("TP_EMISSAO", ftInteger).Default(0).Label("Tipo Emissão"),
             TFieldDef::Of("FIN_NFE", ftInteger).Default(0),
             TFieldDef::Of("ID_DEST", ftInteger).Default(0),
             TFieldDef::Of("IND_IE_DEST", ftInteger).Default(0),
             TFieldDef::Of("IND_PRESS", ftInteger).Default(0).Label("Presença"),
             TFieldDef::Of("IND_FINAL", ftString, 1),
             TFieldDef::Of("IGNORAR_OBS_PADRAO", ftString, 1).Default("N"),
             TFieldDef::Of("STATUS_ENVIO_NFE", ftInteger),
         })
        clntdtstNfe.AddField(d);
    for (const char* m : {"VL_ABAT_NT", "VL_FRT", "VL_OUT_DA", "VL_BC_ICMS", "VL_ICMS", "VL_BC_ICMS_ST",
                          "VL_ICMS_ST", "VL_IPI", "VL_PIS", "VL_COFINS", "VL_COFINS_ST", "VAL_SEGURO"})
        clntdtstNfe.AddField(TFieldDef::Of(m, ftCurrency).Default(QVariant::fromValue(Currency(0))).Format(",0.00"));

    // Items: only what this unit and the controller rely on; the item rules add theirs.
    clntdtstItens.AddField(TFieldDef::Of("COD_MOVIMENTO_ITEM", ftInteger).AsKey().Req());
    // Set to "S" by ProcessarValidacao on the items a finding points to. Being calculated in the
    // client dataset, the mark is not written to MOVIMENTO_ITEM.
    clntdtstItens.AddField(TFieldDef::Of("PROBLEMAS", ftString, 1).KindOf(fkInternalCalc));
    clntdtstItens.AddField(TFieldDef::Of("VAL_BRUTO", ftCurrency).Format(",0.00").KindOf(fkInternalCalc));
    {
        // A running total kept by the dataset over its items: lines of 10.00 and 5.50 show 15.50,
        // and the figure follows as items are added, changed or removed.
        TFieldDef total = TFieldDef::Of("TTL_VAL_BRUTO", ftCurrency).Format(",0.00").KindOf(fkAggregate);
        total.Expression = "SUM(VAL_BRUTO)";
        clntdtstItens.AddField(total);
    }
    clntdtstMovFinanceiro.AddField(TFieldDef::Of("COD_MOVIMENTO_FINANCEIRO", ftInteger).AsKey().Req());

    for (const TFieldDef& d : {
             // 38 characters is the length of a GUID with its braces and hyphens. The key is
             // created on the client by clntdtstNfeRefNewRecord, so no database round trip is
             // needed.
             TFieldDef::Of("ID_NFE_REF", ftString, 38).AsKey().Req(), TFieldDef::Of("COD_MOVIMENTO", ftInteger),
             TFieldDef::Of("SEQUENCIA", ftInteger).Label("#"),
             TFieldDef::Of("TIPO", ftInteger).Label("Tipo"),
             TFieldDef::Of("CHV_NFE", ftString, 60).Label("Chave de Acesso"),
             TFieldDef::Of("NUMERO_ECF", ftInteger).Label("Número ECF"), TFieldDef::Of("COO", ftInteger),
             TFieldDef::Of("MODELO", ftInteger).Label("Modelo"),
             TFieldDef::Of("UF", ftString, 2), TFieldDef::Of("DATA_EMISSAO", ftDateTime).Label("Data de Emissão"),
             TFieldDef::Of("CPF_CNPJ", ftString, 20).Label("CNPJ"), TFieldDef::Of("SERIE", ftInteger).Label("Série"),
             TFieldDef::Of("NUM_NOTA", ftInteger).Label("Número da Nota"),
         })
        clntdtstNfeRef.AddField(d);
    clntdtstNFeOrigem.AddField(TFieldDef::Of("ID_NFE_ORIGEM", ftString, 38).AsKey().Req());
    // Despite the different name, this receives the header's COD_MOVIMENTO in
    // clntdtstNFeOrigemNewRecord.
    clntdtstNFeOrigem.AddField(TFieldDef::Of("COD_NFE", ftInteger));

    for (const TFieldDef& d : {
             TFieldDef::Of("COD_CLIENTE_ENDERECO", ftInteger), TFieldDef::Of("DES_ENDERECO", ftString, 250),
             TFieldDef::Of("DES_NUMERO", ftString, 10),
             TFieldDef::Of("DES_BAIRRO", ftString, 200), TFieldDef::Of("COD_CIDADE", ftInteger),
             TFieldDef::Of("DES_CIDADE", ftString, 50), TFieldDef::Of("UF", ftString, 3),
             TFieldDef::Of("CEP", ftString, 15), TFieldDef::Of("COD_CIDADE_IBGE", ftInteger),
             TFieldDef::Of("IE", ftString, 30), TFieldDef::Of("COD_PAIS", ftInteger),
             TFieldDef::Of("DES_PAIS", ftString, 60), TFieldDef::Of("DES_END_COMPLETO", ftString, 500),
         })
        clntdtstClienteEndereco.AddField(d);
    for (const char* c : {"COD_MOVIMENTO", "COD_ORCAMENTO", "COD_OS"})
        clntdtstProcessarImportacao.AddField(TFieldDef::Of(c, ftInteger));
    // Filled from the validation report by ProcessarValidacao. This list has no provider in the
    // constructor's table, so it is not tied to a database table there.
    for (const TFieldDef& d : {TFieldDef::Of("CAMPO", ftString, 100), TFieldDef::Of("CATEGORIA", ftString, 100),
    TFieldDef::Of("DESCRICAO", ftString, 500),
                               TFieldDef::Of("SOLUCAO", ftString, 500), TFieldDef::Of("ORDEM", ftInteger)})
        clntdtstAvisosNFe.AddField(d);
}

// Runs once, after declararCampos. The lambdas capture this and the datasets are members of the
// same object, so handlers and module end together.
void TdtmdlNFe::ligarEventos()
{
    clntdtstCadastro.AfterOpen = [this](TDataSet& d) { clntdtstCadastroAfterOpen(d); };
    clntdtstCadastro.OnNewRecord = [this](TDataSet& d) { clntdtstCadastroNewRecord(d); };
    // Header and NF-e row share these handlers: editing either one changes the header's STATUS,
    // and posting either one checks its required fields. A handler changed for one is changed for
    // both.
    for (TClientDataSet* ds : {&clntdtstCadastro, &clntdtstNfe}) {
        ds->AfterEdit = [this](TDataSet& d) { clntdtstCadastroAfterEdit(d); };
        ds->BeforeEdit = [this](TDataSet& d) { clntdtstCadastroBeforeEdit(d); };
        ds->BeforePost = [this](TDataSet& d) { clntdtstCadastroBeforePost(d); };
        ds->OnPostError = [this](TDataSet& d, const std::exception& e) { clntdtstCadastroPostError(d, e); };
    }
    clntdtstNfe.BeforeDelete = [this](TDataSet& d) { clntdtstCadastroBeforeEdit(d); };
    // Covers the datasets without a provider as well; the handler only fires where changes are
    // actually applied.
    for (TClientDataSet* ds : ClientDataSets())
        ds->OnReconcileError = [this](TClientDataSet& d, const EDatabaseError& e, TUpdateKind k) {
            clntdtstCadastroReconcileError(d, e, k);
        };

    // These checks also run when code assigns the field, not just when the user types. Writing
    // COD_PESSOA, UF or an address from elsewhere therefore moves other fields along with it.
    clntdtstCadastro.FieldByName("COD_PESSOA")->OnValidate = [this](TField& f) { clntdtstCadastroCOD_PESSOAValidate(f); };
    clntdtstCadastro.FieldByName("UF")->OnValidate = [this](TField& f) { clntdtstCadastroUFValidate(f); };
    clntdtstCadastro.FieldByName("COD_CLIENTE_ENDERECO")->OnValidate = [this](TField& f) {
        clntdtstCadastroCOD_CLIENTE_ENDERECOValidate(f);
    };
    clntdtstCadastro.FieldByName("UF_ENDERECO")->OnValidate = [this](TField& f) { clntdtstCadastroUF_ENDERECOValidate(f); };

    clntdtstNfe.OnNewRecord = [this](TDataSet& d) { clntdtstNfeNewRecord(d); };
    clntdtstNfe.FieldByName("IND_OPER")->OnValidate = [this](TField& f) { clntdtstNfeIND_OPERValidate(f); };
    clntdtstNfe.FieldByName("SERIE")->OnValidate = [this](TField& f) { clntdtstNfeSERIEValidate(f); };

    clntdtstNfeRef.OnNewRecord = [this](TDataSet& d) { clntdtstNfeRefNewRecord(d); };
    clntdtstNfeRef.BeforePost = [this](TDataSet& d) { clntdtstNfeRefBeforePost(d); };
    clntdtstNFeOrigem.OnNewRecord = [this](TDataSet& d) { clntdtstNFeOrigemNewRecord(d); };
}

// Last step of the constructor: sets the starting values that need no database.
void TdtmdlNFe::DataModuleCreate()
{
    FAtualizandoBaseCalculoIPI = false;
    ListDataset.clear();
    // The position in this list is the tab number AtualizarAba receives, so the items are tab 0.
    ListDataset.append(&clntdtstItens);
    AplicarConfiguracaoEstacao(ACBrNFe.configuracoes());
    // Comes after the station's configuration on purpose: the layout version is fixed by the
    // program and replaces whatever the station had.
    ACBrNFe.configuracoes().versaoLayout = kNFeVersao;

    // Tax situation codes held as plain integers, so a code written with a leading zero loses it.
    // The "not taxed" and "with base" lists are not opposites: 51 is in both ICMS lists, and 4, 6,
    // 51, 53, 55 and 56 are in both PIS lists. Do not derive one from the other.
    FIcmsNaoTributado = {30, 40, 41, 50, 51, 60};
    FIcmsSNNaoTributado = {102, 103, 201, 202, 203, 300, 400};
    FIpiNaoTributado = {1, 2, 3, 4, 5, 51, 52, 53, 54, 55};
    FPISNaoTributado = {4, 6, 7, 8, 9, 51, 53, 55, 56, 61, 63, 65, 66, 71, 72, 73, 74, 99};
    // COFINS starts as a copy of the PIS list, and the same goes for FCstCofinsBc below. A change
    // to the PIS codes above reaches COFINS too.
    FCofinsNaoTributado = FPISNaoTributado;
    FCstIcmsComBc = {0, 10, 20, 51, 70, 90};
    FCstIpiComBc = {0, 1, 50, 51};
    FCstPisComBc = {1, 2, 3, 4, 5, 6, 50, 51, 52, 53, 54, 55, 56};
    FCstCofinsBc = FCstPisComBc;
}

// ---------------------------------------------------------------------------- lifecycle

bool TdtmdlNFe::ufInterna(const QString& aUf) const
{
    // An unknown state counts as internal, so an NF-e without a recipient yet starts with FInterno
    // true.
    return aUf.isEmpty() || aUf == TConfiguracao::GetInstance().UFEmpresa;
}

// The parameter is read when the dataset opens, hence the close first. On clntdtstCadastro the
// Open also runs clntdtstCadastroAfterOpen, which opens the NF-e row and the documents for the
// same code.
void TdtmdlNFe::abrir(TClientDataSet& aDataSet, int aCodMovimento)
{
    aDataSet.Close();
    aDataSet.Params()->ParamByName("COD_MOVIMENTO")->SetAsInteger(aCodMovimento);
    aDataSet.Open();
}

// Loads a movement in full: datasets, recipient, addresses and the NF-e document that fits its
// status. clntdtstNfe is missing from the calls on purpose, since opening the header already opens
// it. The header must come first, because the later steps read COD_PESSOA, UF and STATUS from it.
void TdtmdlNFe::PesquisarMovimento(int aCodMovimento, uint8_t aAbaAtivo)
{
    abrir(clntdtstCadastro, aCodMovimento);
    abrir(clntdtstNfeRef, aCodMovimento);
    abrir(clntdtstNFeOrigem, aCodMovimento);
    FInterno = ufInterna(Dbutil::getString(clntdtstCadastro, "UF"));
    abrir(clntdtstItens, aCodMovimento);
    abrir(clntdtstMovFinanceiro, aCodMovimento);
    PesquisarEndereco(Dbutil::getInt(clntdtstCadastro, "COD_PESSOA"));
    IniciarDataSet(clntdtstProcessarImportacao);
    AtualizarAba(aAbaAtivo);
    // A provisional lock taken from PROCESSADO. It holds while the document is loaded and is
    // replaced by the one taken from STATUS at the end; if loading fails on an NF-e that is
    // neither authorised nor cancelled, this one stays.
    ModificarStatusDataset(Dbutil::getString(clntdtstCadastro, "PROCESSADO") == "S");
    ListarInfoCliente(Dbutil::getInt(clntdtstCadastro, "COD_PESSOA"));
    IncluirFormatacaoPreco();

    const int status = Dbutil::getInt(clntdtstCadastro, "STATUS");
    // These two statuses are the same ones that make AlterarStatus lock, so reopening an NF-e
    // gives the lock it had when the status was written.
    const bool travada = status == snfeAutorizada || status == snfeCancelada;
    try {
        // The status decides where the document comes from: a validated NF-e is generated again
        // from the data, one still being typed has none yet, and the others are read from the
        // archive.
        if (status == snfeValidada)
            GerarNfe();
        else if (status != snfeEmDigitacao)
            CarregarNFe();
    } catch (...) {
        // An authorised or cancelled NF-e stays locked even when its document fails to load.
        if (travada)
            ModificarStatusDataset(true);
        // The error still reaches the caller, with the datasets already open and showing the
        // movement.
        throw;
    }
    // Final word on the lock: a movement with PROCESSADO "S" whose status is neither authorised
    // nor cancelled ends up open for editing.
    ModificarStatusDataset(travada);
}

// Opens a tab's dataset the first time it is needed. A number beyond the list is ignored, and a
// dataset already open is left alone, so its unsaved changes survive a change of tab.
void TdtmdlNFe::AtualizarAba(uint8_t aAba)
{
    if (aAba >= ListDataset.size())
        return;
    TClientDataSet* ds = ListDataset.at(aAba);
    if (!ds->Active())
        ds->Open();
}

// Locks or frees the datasets with Tag 1: header, NF-e row, items and instalments. It sets the
// state without remembering the former one, so callers that must restore it read ReadOnly()
// beforehand.
void TdtmdlNFe::ModificarStatusDataset(bool aSomenteLeitura)
{
    for (TClientDataSet* ds : ClientDataSets())
        if (ds->Tag() == 1)
            ds->SetReadOnly(aSomenteLeitura);
}

// Writes the status through the open header and saves it at once. A locked NF-e is freed for the
// write; after success the lock returns only for an authorised or cancelled status, so a locked
// NF-e moved to another status is left editable.
void TdtmdlNFe::AlterarStatus(TStatusNFe aStatus)
{
    if (!clntdtstCadastro.Active() || clntdtstCadastro.IsEmpty())
        throw EVistroError("Nenhuma NF-e está aberta para alterar o status.");
    const bool estavaTravada = clntdtstCadastro.ReadOnly();
    try {
        if (estavaTravada)
            ModificarStatusDataset(false);
        // Edit runs clntdtstCadastroAfterEdit, which may set STATUS back to typing. The assignment
        // below has to come after it, or the wanted status would be overwritten.
        clntdtstCadastro.Edit();
        clntdtstCadastro.FieldByName("STATUS")->SetAsInteger(aStatus);
        clntdtstCadastro.Post();
        // Sends the header's whole set of pending changes, not just STATUS; other fields edited
        // before this call are saved with it. Zero means no error is tolerated.
        clntdtstCadastro.ApplyUpdates(0);
    } catch (...) {
        // Only a header that was locked is rolled back here. In an unlocked one the user may have
        // been typing, so the edit is left as it stands.
        if (estavaTravada) {
            // The pending edit is dropped before the lock returns, so the read-only header is not
            // left in the middle of an edit.
            if (clntdtstCadastro.State() == dsEdit)
                clntdtstCadastro.Cancel();
            ModificarStatusDataset(true);
        }
        throw;
    }
    // Whoever writes an authorised or cancelled status leaves the NF-e locked.
    if (aStatus == snfeAutorizada || aStatus == snfeCancelada)
        ModificarStatusDataset(true);
}

// Writes straight to the database for a movement that need not be open. The open header, its lock
// and the edit events are not involved, so a screen showing this movement has to be loaded again
// to see the change.
void TdtmdlNFe::AlterarStatus(int aStatus, int aCodMovimento)
{
    m_conexao.ExecutarComando("UPDATE MOVIMENTO SET STATUS = :STATUS WHERE COD_MOVIMENTO = :COD_MOVIMENTO",
                              true, {{"STATUS", aStatus}, {"COD_MOVIMENTO", aCodMovimento}});
}

// Asks the database rather than the open header, so it also sees a status written by the overload
// above or by another station.
TStatusNFe TdtmdlNFe::RetornarStatusNFe(int aCodMovimento)
{
    adqryStatusNFe.Close();
    adqryStatusNFe.Params()->CreateParam("COD_MOVIMENTO")->SetAsInteger(aCodMovimento);
    adqryStatusNFe.Open();
    const int status = Dbutil::getInt(adqryStatusNFe, "STATUS");
    // Closed before the check, so the query does not stay open when the exception leaves the
    // method.
    adqryStatusNFe.Close();
    // A corrupt value must not read as "being typed", which would open the NF-e for editing.
    if (status < snfeEmDigitacao || status > snfeCancelada)
        throw EVistroError(QString("Status %1 da NF-e %2 é inválido.").arg(status).arg(aCodMovimento));
    return TStatusNFe(status);
}

// Deletes the movements with their dependent rows in one transaction, the whole list or nothing.
// Failures do not reach the caller as exceptions: they are shown in a dialog and become false. An
// empty list returns false without a message.
bool TdtmdlNFe::ExcluirNFe(const std::vector<int>& aCodMovimento)
{
    if (aCodMovimento.empty())
        return false;
    // Order of deletion: MOVIMENTO, whose code the other tables carry, goes last so that no row is
    // left pointing to a deleted movement. A new dependent table belongs before it.
    static const char* const tabelas[] = {"HISTORICO_NFE", "VENDA", "FECHAMENTO_MOVIMENTO", "NFE",
                                          "MOVIMENTO_ITEM", "MOVIMENTO_FINANCEIRO", "MOVIMENTO"};
    TADOConnection& con = m_conexao.adcnctnConexao();
    // The checks run inside the transaction too, so they and the deletions are ended by the same
    // commit or rollback.
    con.BeginTrans();
    try {
        // Deleting an authorised or cancelled NF-e would lose a fiscal document.
        const TSQLFormatado contagem = TSQLList::Format(
            "SELECT COUNT(*) FROM MOVIMENTO WHERE COD_MOVIMENTO in (%s) AND STATUS IN (3, 5)", {aCodMovimento});
        // One match refuses the entire list: of 10, 11 and 12 with 11 authorised, none is deleted.
        // The throw goes to the catch below, which rolls back and shows the text.
        if (con.Scalar(contagem.Sql, contagem.Parametros).toInt() > 0)
            throw EVistroError("NF-e autorizada ou cancelada não pode ser excluída.");
        // The queue server may be sending it to SEFAZ right now.
        const TSQLFormatado processando = TSQLList::Format(
            "SELECT COUNT(*) FROM NFE WHERE COD_MOVIMENTO in (%s) AND STATUS_ENVIO_NFE = 6", {aCodMovimento});
        if (con.Scalar(processando.Sql, processando.Parametros).toInt() > 0)
            throw EVistroError("NF-e em processamento no servidor não pode ser excluída.");
        for (const char* tabela : tabelas)
            m_conexao.ExecutarComando(
                TSQLList::Format(QString("DELETE FROM %1 WHERE COD_MOVIMENTO in (%s)").arg(tabela), {aCodMovimento}),
                true);
        con.CommitTrans();
        return true;
    } catch (const std::exception& e) {
        // Rolled back before the dialog appears, so the transaction is not held open while the
        // user reads the message.
        con.RollbackTrans();
        Util::MensagemDlg(MensagemDe(e), Util::mtError, {Util::mbOK}, 0);
        return false;
    }
}

// Gives the NF-e its number once. The header is left in edit without Post, so the caller has to
// save it.
void TdtmdlNFe::ObterNumeroNF()
{
    // The default "00000" reads as zero and means no number yet. Any other number is kept, so
    // calling again does not draw a second one.
    if (Util::VarToInt(clntdtstCadastro.FieldByName("NUMERO_DOC")->Value()) != 0)
        return;
    const int codSerie = Dbutil::getInt(clntdtstNfe, "COD_SERIE_NF");
    // Checked before a number is drawn. It also catches the new NF-e for which
    // clntdtstCadastroNewRecord found no default series and cleared COD_SERIE_NF.
    if (codSerie <= 0)
        throw EVistroError("A NF-e não tem série. Informe uma série cadastrada para a empresa.");
    const std::optional<int> numero = GerarNumeroSerie(m_conexao.adcnctnConexao(), codSerie);
    if (!numero)
        throw EVistroError(QString("A série %1 da NF-e não está cadastrada.")
                               .arg(Dbutil::getString(clntdtstNfe, "SERIE")));
    clntdtstCadastro.Edit();
    clntdtstCadastro.FieldByName("NUMERO_DOC")->SetAsString(cincoDigitos(*numero));
}

// Gives two values: the series code as the result and the visible series number in aSerie. With a
// result of 0 aSerie is left unchanged, so callers test the result first.
int TdtmdlNFe::getCodSeriePadrao(int& aSerie)
{
    const auto q = m_conexao.ExecutarConsulta(sqlstConsulta.SQLFormat(
        "SQL_SERIE_PADRAO", {Dbutil::getInt(clntdtstCadastro, "COD_TDF"), Dbutil::getInt(clntdtstCadastro, "COD_EMPRESA")}));
    if (q->IsEmpty())
        return 0; // never another company's series: the NF-e has none until one is typed
    aSerie = Dbutil::getInt(*q, "SERIE");
    return Dbutil::getInt(*q, "COD_SERIE_NF");
}

// Updates the database directly and then loads the movement again, so that the header shows the
// new number. The reload closes the datasets, so pending edits should be saved before calling
// this.
void TdtmdlNFe::AlterarNumeroNFe(int aNumero, int aCodMovimento)
{
    if (aNumero <= 0)
        throw EVistroError("Informe um número de NF-e maior que zero.");
    m_conexao.ExecutarComando("UPDATE MOVIMENTO SET NUMERO_DOC = :NUMERO_DOC WHERE COD_MOVIMENTO = :COD_MOVIMENTO", true,
                              {{"NUMERO_DOC", cincoDigitos(aNumero)}, {"COD_MOVIMENTO", aCodMovimento}});
    PesquisarMovimento(aCodMovimento, 0);
}

// Reads the printed data of the given NF-e, while FInterno still comes from the open header and
// not from the row just read.
void TdtmdlNFe::PesquisarNFe(int aCodNotaFiscal)
{
    ListarInfoNotaFiscal(aCodNotaFiscal);
    FInterno = ufInterna(Dbutil::getString(clntdtstCadastro, "UF"));
    adqryFormaPagamento.Close();
    adqryFormaPagamento.Open();
}

// Leaves the query open on this recipient. clntdtstCadastroCOD_PESSOAValidate calls it before
// reading TIPO, so the reopening must be finished when it returns.
void TdtmdlNFe::ListarInfoCliente(int aCodCliente)
{
    adqryInfoCliente.Close();
    adqryInfoCliente.Params()->CreateParam("COD_PESSOA")->SetAsInteger(aCodCliente);
    adqryInfoCliente.Open();
}

void TdtmdlNFe::ListarInfoNotaFiscal(int aCodNotaFiscal)
{
    adqryNotaFiscal.Close();
    adqryNotaFiscal.Params()->CreateParam("COD_MOVIMENTO")->SetAsInteger(aCodNotaFiscal);
    adqryNotaFiscal.Open();
}

void TdtmdlNFe::IncluirFormatacaoPreco()
{
    // VAL_UNITARIO is not among the fields declared here, so FindField is used: without that field
    // the format is simply not applied.
    if (TField* f = clntdtstItens.FindField("VAL_UNITARIO"))
        f->SetDisplayFormat(TConfiguracao::GetInstance().FormatoPreco);
}

// Answers for the items provider, whose table the constructor leaves unset.
void TdtmdlNFe::dtstprvdrItensGetTableName(TDataSetProvider&, TDataSet&, QString& TableName)
{
    TableName = QStringLiteral("MOVIMENTO_ITEM");
}

// The group opens first, because its nested "adqryDocumento" field is what clntdtstDocumento
// attaches to. The link is made once; later calls only reopen the group and the documents follow
// it.
void TdtmdlNFe::PesquisarDocumentoXml(int aCodMovimento)
{
    abrir(clntdtstGrupoDocumento, aCodMovimento);
    if (!clntdtstDocumento.DataSetField())
        clntdtstDocumento.SetDataSetField(clntdtstGrupoDocumento.FieldByName("adqryDocumento"));
}

// GerarNfe: Nfe.Data.Gerar.cpp.
// CarregarNFe: Nfe.Data.Arquivo.cpp; LerConfiguracao: Nfe.Data.Configuracao.cpp.

// ---------------------------------------------------------------------------- base handlers

void TdtmdlNFe::clntdtstCadastroBeforeEdit(TDataSet&)
{
    // The dataset's own read-only refusal is all the check an edit needs.
}

// The parameter tells header from NF-e row, as ligarEventos attaches this to both. The check
// belongs here because it runs before the record is accepted.
void TdtmdlNFe::clntdtstCadastroBeforePost(TDataSet& DataSet)
{
    VerificarCamposRequeridos(DataSet);
}

void TdtmdlNFe::clntdtstCadastroPostError(TDataSet&, const std::exception& E)
{
    Util::MensagemDlg(MensagemDe(E), Util::mtError, {Util::mbOK}, 0);
}

// Shared by the datasets in ClientDataSets(). It only reports the error and takes no decision
// about the rejected row.
void TdtmdlNFe::clntdtstCadastroReconcileError(TClientDataSet&, const EDatabaseError& E, TUpdateKind)
{
    Util::MensagemDlg(QString("Erro ao gravar: %1").arg(E.message()), Util::mtError, {Util::mbOK}, 0);
}

// ---------------------------------------------------------------------------- header rules

void TdtmdlNFe::clntdtstCadastroAfterOpen(TDataSet& DataSet)
{
    // Ties the NF-e row and the documents to the header, so whatever opens the header also moves
    // these two to the same movement.
    const int cod = Dbutil::getInt(DataSet, "COD_MOVIMENTO");
    abrir(clntdtstNfe, cod);
    PesquisarDocumentoXml(cod);
}

// Fills a new header and gives the NF-e row its default series. The assignments go through the
// field events, so the order of the steps below counts.
void TdtmdlNFe::clntdtstCadastroNewRecord(TDataSet&)
{
    TConfiguracao& cfg = TConfiguracao::GetInstance();
    auto f = [this](const char* nome) { return clntdtstCadastro.FieldByName(nome); };
    // The code comes first: clntdtstNfeNewRecord copies it from the header, and the documents are
    // opened by it at the end.
    f("COD_MOVIMENTO")->SetAsInteger(m_conexao.GerarCodigo("COD_MOVIMENTO"));
    f("COD_EMPRESA")->SetAsInteger(cfg.CodEmpresa);
    f("COD_FUNCIONARIO")->SetAsInteger(cfg.CodFuncionarioLogado);
    f("DES_FUNCIONARIO")->SetAsString(cfg.NomeFuncionarioLogado);
    f("DATA_LANCAMENTO")->SetAsDateTime(hoje());
    // -1 with "Personalizado" stands for no registered instalment plan.
    f("COD_PLANO_PARCELAMENTO")->SetAsInteger(-1);
    f("DES_PLANO_PARCELAMENTO")->SetAsString("Personalizado");
    f("COD_TDF")->SetAsInteger(30);
    for (const char* m : {"VAL_FRETE", "VAL_OUT_DA", "VAL_BC_ICMS", "VAL_BC_IPI", "VAL_BC_PIS", "VAL_BC_COFINS",
                          "VAL_BC_ICMS_ST", "VAL_ICMS", "VAL_IPI", "VAL_PIS", "VAL_COFINS", "VAL_ICMS_ST"})
        f(m)->SetAsCurrency(Currency(0));
    f("DATA_EMISSAO")->SetAsDateTime(hoje());
    f("TIPO_DOCUMENTO")->SetAsInteger(3);
    f("VAL_PRODUTOS")->SetAsCurrency(Currency(0));

    // The NF-e row is changed together with the header, so clntdtstNfe has to be open at this
    // point.
    clntdtstNfe.Edit();
    {
        // Keeps the SERIE check from running on the assignments below: the code is already known,
        // and the check would query again and could open a dialog. The former value returns when
        // the braces close, also on an exception.
        QScopedValueRollback<bool> semValidacao(m_validandoSerie, true);
        TField* serie = clntdtstNfe.FieldByName("SERIE");
        int numeroSerie = 0;
        const int codSerie = getCodSeriePadrao(numeroSerie);
        if (codSerie > 0) {
            clntdtstNfe.FieldByName("COD_SERIE_NF")->SetAsInteger(codSerie);
            clntdtstNfe.FieldByName("SER")->SetAsString(QString::number(numeroSerie));
            serie->SetAsInteger(numeroSerie);
        } else {
            // The three series fields are cleared together, so no number or code from elsewhere
            // remains. ObterNumeroNF then refuses to number the NF-e until a series is given.
            clntdtstNfe.FieldByName("COD_SERIE_NF")->Clear();
            clntdtstNfe.FieldByName("SER")->Clear();
            serie->Clear();
        }
    }
    IniciarDataSet(clntdtstProcessarImportacao);
    PesquisarDocumentoXml(f("COD_MOVIMENTO")->AsInteger());
}

// Ties the new NF-e row to the header through COD_MOVIMENTO and sets the values that a fixed
// default cannot give, such as the current time in DT_E_S.
void TdtmdlNFe::clntdtstNfeNewRecord(TDataSet&)
{
    // Makes sure the header is in edit too, so the pair is changed and saved together.
    clntdtstCadastro.Edit();
    clntdtstNfe.FieldByName("COD_MOVIMENTO")->SetAsInteger(Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO"));
    clntdtstNfe.FieldByName("DT_E_S")->SetAsDateTime(QDateTime::currentDateTime());
    clntdtstNfe.FieldByName("STATUS_ENVIO_NFE")->SetAsInteger(srEmEspera);
    clntdtstNfe.FieldByName("IND_PGTO")->SetAsInteger(1);
    clntdtstNfe.FieldByName("IND_FINAL")->SetAsString("N");
}

// Runs for the header and for the NF-e row. Because an Edit of either may reset STATUS, a new
// status has to be written after the other changes, as transmission does by calling GravarDadosNfe
// before AlterarStatus.
void TdtmdlNFe::clntdtstCadastroAfterEdit(TDataSet&)
{
    // Any change sends the NF-e back to typing, except an authorised one.
    if (Dbutil::getInt(clntdtstCadastro, "STATUS") != snfeAutorizada) {
        // Needed when the event came from clntdtstNfe. When it came from the header itself, that
        // is already in edit and the call does not start a second round.
        clntdtstCadastro.Edit();
        clntdtstCadastro.FieldByName("STATUS")->SetAsInteger(snfeEmDigitacao);
    }
}

// Changing the recipient refreshes what depends on it: the cached client query, TIPO, the delivery
// address and IND_IE_DEST.
void TdtmdlNFe::clntdtstCadastroCOD_PESSOAValidate(TField& Sender)
{
    const int pessoa = Sender.AsInteger();
    ListarInfoCliente(pessoa);
    // A recipient that is not found gives a null TIPO, and IND_IE_DEST then keeps its value below.
    const QVariant tipo = adqryInfoCliente.IsEmpty() ? QVariant() : adqryInfoCliente.FieldByName("TIPO")->Value();
    clntdtstCadastro.FieldByName("TIPO")->SetValue(tipo);

    // A delivery address of the former recipient must not stay with the new one.
    TField* endereco = clntdtstCadastro.FieldByName("COD_CLIENTE_ENDERECO");
    if (!endereco->IsNull()) {
        const QVariant dono = m_conexao.adcnctnConexao().Scalar(
            "SELECT COD_CLIENTE FROM CLIENTE_ENDERECO WHERE COD_CLIENTE_ENDERECO = :C", {{"C", endereco->AsInteger()}});
        // A null owner means the address row no longer exists; it is dropped just like one that
        // belongs to somebody else.
        if (dono.isNull() || dono.toInt() != pessoa) {
            // Cleared before UF_ENDERECO on purpose. Clearing it makes its own check decide
            // ID_DEST from the recipient's state, and with the code null the later change to
            // UF_ENDERECO no longer affects the destination.
            endereco->Clear();
            clntdtstCadastro.FieldByName("DES_ENDERECO")->Clear();
            clntdtstCadastro.FieldByName("UF_ENDERECO")->Clear();
        }
    }

    clntdtstNfe.Edit();
    // TIPO 0 gives IND_IE_DEST 2 and TIPO 1 gives 0. Any other TIPO leaves the present choice
    // untouched.
    if (!tipo.isNull() && tipo.toInt() == 0)
        clntdtstNfe.FieldByName("IND_IE_DEST")->SetAsInteger(2);
    else if (!tipo.isNull() && tipo.toInt() == 1)
        clntdtstNfe.FieldByName("IND_IE_DEST")->SetAsInteger(0);
}

// Chooses ID_DEST by comparing one state with the company's: the delivery address's when there is
// one, otherwise the recipient's. With the company and the recipient in SP, a delivery address in
// RJ gives 1; without that address the result is 0. The values come as parameters because a caller
// is usually in the middle of validating one of them.
void TdtmdlNFe::definirDestino(const QVariant& aCodEndereco, const QString& aUfEndereco, const QString& aUf)
{
    clntdtstNfe.Edit();
    TField* destino = clntdtstNfe.FieldByName("ID_DEST");
    destino->SetAsInteger(0);
    const QString decide = aCodEndereco.isNull() ? aUf : aUfEndereco;
    if (decide != TConfiguracao::GetInstance().UFEmpresa)
        destino->SetAsInteger(1);
}

// FInterno follows the recipient's own state even when a delivery address in another state decides
// ID_DEST, so the two can differ.
void TdtmdlNFe::clntdtstCadastroUFValidate(TField& Sender)
{
    const QString uf = Sender.AsString();
    FInterno = ufInterna(uf);
    definirDestino(clntdtstCadastro.FieldByName("COD_CLIENTE_ENDERECO")->Value(),
                   Dbutil::getString(clntdtstCadastro, "UF_ENDERECO"), uf);
}

void TdtmdlNFe::clntdtstCadastroCOD_CLIENTE_ENDERECOValidate(TField& Sender)
{
    // Only moves the address list to the chosen row. A chosen address does not set the destination
    // here; that waits for UF_ENDERECO, whose check knows the state.
    if (clntdtstClienteEndereco.Active())
        clntdtstClienteEndereco.Locate("COD_CLIENTE_ENDERECO", Sender.Value());
    // Back to the main address: the recipient's state decides again.
    if (Sender.IsNull() && clntdtstNfe.Active())
        definirDestino(QVariant(), QString(), Dbutil::getString(clntdtstCadastro, "UF"));
}

void TdtmdlNFe::clntdtstCadastroUF_ENDERECOValidate(TField& Sender)
{
    // The declared destination follows the delivery address actually chosen.
    const QVariant endereco = clntdtstCadastro.FieldByName("COD_CLIENTE_ENDERECO")->Value();
    // Without an address code the state is ignored, so code that picks an address must write
    // COD_CLIENTE_ENDERECO before UF_ENDERECO.
    if (!endereco.isNull() && clntdtstNfe.Active())
        definirDestino(endereco, Sender.AsString(), Dbutil::getString(clntdtstCadastro, "UF"));
}

// TIPO_OPERACAO in the header mirrors IND_OPER of the NF-e row; change it through this field, or
// the two will disagree.
void TdtmdlNFe::clntdtstNfeIND_OPERValidate(TField& Sender)
{
    clntdtstCadastro.Edit();
    clntdtstCadastro.FieldByName("TIPO_OPERACAO")->SetValue(Sender.Value());
}

// Turns the series number typed by the user into COD_SERIE_NF, the column that is saved. An
// unknown number is reported, cleared and given the focus again.
void TdtmdlNFe::clntdtstNfeSERIEValidate(TField& Sender)
{
    // Off while it runs, so clearing the field below does not check again.
    if (m_validandoSerie || Sender.IsNull())
        return;
    QScopedValueRollback<bool> emValidacao(m_validandoSerie, true);
    // A missing COD_TDF reads as 0 and is searched as 30, the default declared for the header.
    const int tdf = Dbutil::getInt(clntdtstCadastro, "COD_TDF");
    const auto q = m_conexao.ExecutarConsulta(sqlstConsulta.SQLFormat(
        "SQL_SERIE_NFE", {Sender.AsInteger(), Dbutil::getInt(clntdtstCadastro, "COD_EMPRESA"), tdf ? tdf : 30}));
    if (!q->IsEmpty()) {
        clntdtstNfe.FieldByName("COD_SERIE_NF")->SetAsInteger(Dbutil::getInt(*q, "COD_SERIE_NF"));
        return;
    }
    Util::MensagemDlg("Esta série não está cadastrada!", Util::mtWarning, {Util::mbOK}, 0);
    Sender.Clear();
    Sender.FocusControl();
}

// Prepares a new reference with its own key, the link to the open NF-e and the next sequence
// number.
void TdtmdlNFe::clntdtstNfeRefNewRecord(TDataSet&)
{
    clntdtstNfeRef.FieldByName("ID_NFE_REF")->SetAsString(Util::GerarGUID());
    clntdtstNfeRef.FieldByName("COD_MOVIMENTO")->SetAsInteger(Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO"));
    // The highest number plus one never repeats one, also after a reference was deleted.
    const int maior = Util::VarToInt(clntdtstNfeRef.Aggregate("MAX(SEQUENCIA)"));
    // Without references the maximum is null, read as 0, and the first gets 1. With 1, 2 and 4
    // left, the next is 5, where counting rows would give 4 again.
    clntdtstNfeRef.FieldByName("SEQUENCIA")->SetAsInteger(maior + 1);
    // These presets count as filled for vazio, so the MODELO and SERIE rules in
    // clntdtstNfeRefBeforePost complain only when the user empties them.
    clntdtstNfeRef.FieldByName("MODELO")->SetAsInteger(3);
    clntdtstNfeRef.FieldByName("SERIE")->SetAsInteger(0);
    clntdtstNfeRef.FieldByName("TIPO")->FocusControl();
}

// Refuses a reference that lacks what its type requires. The rules are tried in table order and
// the first gap stops the Post: a type 3 with UF filled but no date asks for DATA_EMISSAO,
// whatever else is missing.
void TdtmdlNFe::clntdtstNfeRefBeforePost(TDataSet& DataSet)
{
    struct Regra { int tipo; const char* campo; const char* mensagem; };
    // One row for each required field of a type. A type with no row here is accepted without
    // further checks.
    static const Regra regras[] = {
        {1, "CHV_NFE", "Informe a chave de acesso."},
        {2, "NUMERO_ECF", "Informe o número do ECF do cupom fiscal referenciado."},
        {2, "COO", "Informe o COO do cupom fiscal referenciado."},
        {2, "MODELO", "Informe o modelo do Documento Fiscal."},
        {3, "UF", "Informe a UF da NF referenciada."},
        {3, "DATA_EMISSAO", "Informe a data de emissão da NF referenciada."},
        {3, "SERIE", "Informe a série da NF referenciada."},
        {3, "NUM_NOTA", "Informe o número da NF referenciada."},
        {3, "CPF_CNPJ", "Informe o CNPJ do emissor da NF."},
        {4, "CHV_NFE", "Informe a chave de acesso do CT-e."},
    };
    // Does not return: Abort raises the silent exception that stops the Post without a second
    // message. That is why no return follows the calls below.
    auto recusar = [](TField* f, const char* mensagem) {
        Util::MensagemDlg(QString::fromUtf8(mensagem), Util::mtInformation, {Util::mbOK}, 0);
        f->FocusControl();
        Abort();
    };
    TField* tipo = DataSet.FieldByName("TIPO");
    if (vazio(*tipo) || tipo->AsInteger() == 0)
        recusar(tipo, "Informe o tipo da referência.");
    for (const Regra& r : regras)
        if (r.tipo == tipo->AsInteger() && vazio(*DataSet.FieldByName(r.campo)))
            recusar(DataSet.FieldByName(r.campo), r.mensagem);
}

// Gives the origin row its key and stores the header's COD_MOVIMENTO under the name COD_NFE.
void TdtmdlNFe::clntdtstNFeOrigemNewRecord(TDataSet&)
{
    clntdtstNFeOrigem.FieldByName("ID_NFE_ORIGEM")->SetAsString(Util::GerarGUID());
    clntdtstNFeOrigem.FieldByName("COD_NFE")->SetAsInteger(Dbutil::getInt(clntdtstCadastro, "COD_MOVIMENTO"));
}

// ---------------------------------------------------------------------------- addresses

void TdtmdlNFe::PesquisarEndereco(int aCodCliente)
{
    using Par = std::pair<const char*, const char*>; // list column, query column
    // Builds the list of delivery addresses: the main one in the first row, then the additional
    // ones. The two queries name their columns differently, hence a map for each. This one has no
    // COD_CLIENTE_ENDERECO, so the main address keeps a null code, which is how the address rules
    // recognise it.
    static const Par principal[] = {
        {"DES_ENDERECO", "ENDERECO"}, {"CEP", "CEP"}, {"DES_NUMERO", "DES_NUMERO"}, {"DES_BAIRRO", "BAIRRO"},
        {"DES_CIDADE", "DES_CIDADE"}, {"COD_CIDADE", "COD_CIDADE"}, {"UF", "UF"},
        {"COD_CIDADE_IBGE", "COD_CIDADE_IBGE"}, {"DES_END_COMPLETO", "ENDERECO_COMPLETO"},
        {"COD_PAIS", "COD_PAIS"}, {"DES_PAIS", "DES_PAIS"}};
    static const Par adicional[] = {
        {"COD_CLIENTE_ENDERECO", "COD_CLIENTE_ENDERECO"}, {"DES_ENDERECO", "DES_ENDERECO"}, {"CEP", "DES_CEP"},
        {"DES_NUMERO", "DES_NUMERO"}, {"DES_BAIRRO", "DES_BAIRRO"}, {"DES_CIDADE", "DES_CIDADE"},
        {"COD_CIDADE", "COD_CIDADE"}, {"COD_CIDADE_IBGE", "COD_CIDADE_IBGE"}, {"UF", "UF"},
        {"DES_END_COMPLETO", "ENDERECO_COMPLETO"}, {"IE", "IE"}, {"COD_PAIS", "COD_PAIS"},
        {"DES_PAIS", "DES_PAIS"}};

    TClientDataSet& l = clntdtstClienteEndereco;
    IniciarDataSet(l);
    // Copies the raw value, so a null in the query stays null in the list instead of turning into
    // 0 or an empty text.
    auto copiar = [&l](TDataSet& q, const Par& p) { l.FieldByName(p.first)->SetValue(q.FieldByName(p.second)->Value()); };

    const auto padrao = m_conexao.ExecutarConsulta(sqlstConsulta.SQLFormat("SQL_ENDERECO_PADRAO", {aCodCliente}));
    // Appended even when the client has no main address, so the list has a first row that stands
    // for "no other address chosen".
    l.Append();
    if (!padrao->IsEmpty())
        for (const Par& p : principal)
            copiar(*padrao, p);
    l.Post();

    const auto extras = m_conexao.ExecutarConsulta(sqlstConsulta.SQLFormat("SQL_ENDERECO_ADICIONAIS", {aCodCliente}));
    for (extras->First(); !extras->Eof(); extras->Next()) {
        l.Append();
        for (const Par& p : adicional)
            copiar(*extras, p);
        l.Post();
    }

    // Starting from the first row means that an NF-e without a delivery address, whose code finds
    // no match, stays on the main address.
    l.First();
    l.Locate("COD_CLIENTE_ENDERECO", Dbutil::getInt(clntdtstCadastro, "COD_CLIENTE_ENDERECO"));
}

// Reopened at each search, so the choices belong to the recipient the header has at that moment.
void TdtmdlNFe::cxdtrpstryEnderecoEntregaPropertiesPesquise(QObject*, const QString&)
{
    adqryEndereco.Close();
    adqryEndereco.Params()->CreateParam("COD_CLIENTE")->SetAsInteger(Dbutil::getInt(clntdtstCadastro, "COD_PESSOA"));
    adqryEndereco.Open();
}
