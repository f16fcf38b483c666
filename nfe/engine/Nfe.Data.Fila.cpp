// Server mode: the requests this station writes into the NF-e's own row, the queue views it
// polls and the answers (HISTORICO_NFE) that whatever serves the queue leaves behind.
#include "nfe/engine/Nfe.Data.h"
#include "host/connection/Conexao.h"
#include "host/util/Dbutil.h"

namespace {

const TSQLList& SqlFila()
{
    // A function-local static: the list is constructed at the first call, not during static
    // initialisation, and the reference handed out stays valid until the program ends.
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Data.Fila.sql"));
    return lista;
}

// The columns every queue view shows; DATA is an expression, so its type is declared.
void declararColunasFila(TDataSet& ds)
{
    ds.AddField(TFieldDef::Of("COD_MOVIMENTO", ftInteger));
    ds.AddField(TFieldDef::Of("DATA", ftDateTime).Label("Data").Format("dd/mm/yyyy hh:nn"));
    ds.AddField(TFieldDef::Of("DES_NOME", ftString).Label("Cliente"));
    ds.AddField(TFieldDef::Of("CPF_CNPJ", ftString).Label("CPF/CNPJ"));
    ds.AddField(TFieldDef::Of("VAL_MOVIMENTO", ftCurrency).Label("Valor").Format(",0.00"));
    ds.AddField(TFieldDef::Of("STATUS_ENVIO_NFE", ftInteger).Label("Status"));
}

// The query has to be closed before its parameter changes. It is left open on the movement's rows,
// so a caller that wants just one value closes it itself, as UltimaRespostaNFe does.
void reabrir(TADOQuery& q, int aCodMovimento)
{
    q.Close();
    q.Params()->CreateParam("COD_MOVIMENTO")->SetAsInteger(aCodMovimento);
    q.Open();
}

} // namespace

// Sets texts, fields and handlers and opens nothing. adqryItensEnvioNFe gets fields but no SQL
// here, because its text depends on the list of movements and is applied in ListarItensEnvioNFe.
void TdtmdlNFe::prepararFila()
{
    adqryListaEnvioNFe.SQL()->SetText(SqlFila().SQL("SQL_LISTA_ENVIO_NFE"));
    declararColunasFila(adqryListaEnvioNFe);
    adqryListaEnvioNFe.AddField(TFieldDef::Of("STATUS", ftInteger));

    // The list's STATUS tells waiting (0) from being processed (1).
    dtstprvdrListaEnvioNFe.SetTableName("NFE");
    clntdtstListaEnvioNFe.SetProvider(&dtstprvdrListaEnvioNFe);
    declararColunasFila(clntdtstListaEnvioNFe);
    clntdtstListaEnvioNFe.AddField(TFieldDef::Of("STATUS", ftInteger).KindOf(fkCalculated));
    clntdtstListaEnvioNFe.OnCalcFields = [](TDataSet& ds) {
        const int codigo = Dbutil::getInt(ds, "STATUS_ENVIO_NFE");
        // The range test leans on the order of the enum: a request code declared between srValidar
        // and srStatus counts as waiting. A code that fits neither branch leaves STATUS unset.
        if (codigo >= srValidar && codigo <= srStatus)
            ds.FieldByName("STATUS")->SetAsInteger(0);
        else if (codigo == srProcessando)
            ds.FieldByName("STATUS")->SetAsInteger(1);
    };

    declararColunasFila(adqryItensEnvioNFe);
    adqryItensEnvioNFe.AddField(TFieldDef::Of("NUMERO_DOC", ftString).Label("NF-e"));
    adqryItensEnvioNFe.AddField(TFieldDef::Of("STATUS", ftInteger));

    adqryGetRetornoTransmissao.SQL()->SetText(SqlFila().SQL("SQL_RETORNO_TRANSMISSAO"));
    adqryGetRetornoTransmissao.AddField(TFieldDef::Of("DATA", ftDateTime));

    adqryLogNFe.SQL()->SetText(SqlFila().SQL("SQL_LOG_NFE"));
    adqryLogNFe.AddField(TFieldDef::Of("NUMERO_DOC", ftString).Label("NF-e"));
    adqryLogNFe.AddField(TFieldDef::Of("DATA", ftDateTime).Label("Data").Format("dd/mm/yy hh:nn"));
    adqryLogNFe.AddField(TFieldDef::Of("DES_NOME", ftString).Label("Nome"));
    adqryLogNFe.AddField(TFieldDef::Of("CPF_CNPJ", ftString).Label("CPF/CNPJ"));
    adqryLogNFe.AddField(TFieldDef::Of("STATUS", ftInteger).Label("Status"));
    adqryLogNFe.AddField(TFieldDef::Of("DES_OBSERVACAO", ftMemo).Label("Mensagem"));
}

// Writes one request for several movements and returns the rows SQL_REQUISICOES_MANTIDAS picks
// out. An empty list returns before the transaction starts, so neither statement is built with an
// empty list of codes.
std::vector<RRequisicaoMantida> TdtmdlNFe::AdicionarRequisicao(TStatusRequisicao aRequisicao,
                                                               const std::vector<int>& aCodMovimento,
                                                               const QString& aJustificava)
{
    std::vector<RRequisicaoMantida> mantidas;
    if (aCodMovimento.empty())
        return mantidas;
    const int requisicao = int(aRequisicao);
    TADOConnection& con = m_conexao.adcnctnConexao();
    con.BeginTrans();
    try {
        // Runs before the update and in the same transaction, so each STATUS_ENVIO_NFE returned is
        // the value found before this request was written.
        const auto q = m_conexao.ExecutarConsulta(
            SqlFila().SQLFormat("SQL_REQUISICOES_MANTIDAS", {aCodMovimento, requisicao}));
        for (q->First(); !q->Eof(); q->Next())
            mantidas.push_back({Dbutil::getInt(*q, "COD_MOVIMENTO"), Dbutil::getString(*q, "NUMERO_DOC"),
                                Dbutil::getInt(*q, "STATUS_ENVIO_NFE")});
        // Arguments fill the statement by position, and the request code is passed twice, at the
        // start and at the end. A change to the placeholders in the .sql resource must keep this
        // order.
        m_conexao.ExecutarComando(
            SqlFila().SQLFormat("SQL_ADICIONAR_REQUISICAO", {requisicao, aJustificava, aCodMovimento, requisicao}),
            true);
        con.CommitTrans();
    } catch (...) {
        // Undoes the update and passes the error on, so the caller never takes a partly filled
        // list for a result.
        con.RollbackTrans();
        throw;
    }
    return mantidas;
}

void TdtmdlNFe::ListarMensagemRetorno(int aCodMovimento)
{
    reabrir(adqryGetRetornoTransmissao, aCodMovimento);
}

// Returns the COD_HISTORICO_NFE of the row the query opens on, then closes it; which row counts as
// the last answer is therefore decided by the SQL.
int TdtmdlNFe::UltimaRespostaNFe(int aCodMovimento)
{
    ListarMensagemRetorno(aCodMovimento);
    const int cod = Dbutil::getInt(adqryGetRetornoTransmissao, "COD_HISTORICO_NFE");
    adqryGetRetornoTransmissao.Close();
    return cod;
}

void TdtmdlNFe::ListarEnvioNFe()
{
    // The client dataset reads the view through its provider, which leaves the query closed.
    clntdtstListaEnvioNFe.Close();
    clntdtstListaEnvioNFe.Open();
}

void TdtmdlNFe::ListarItensEnvioNFe(const std::vector<int>& aProdutos)
{
    adqryItensEnvioNFe.Close();
    // An empty list lists nothing (movement 0 does not exist).
    const std::vector<int> codigos = aProdutos.empty() ? std::vector<int>{0} : aProdutos;
    // The list is wrapped as a single SqlArg, so that all the codes go to one placeholder instead
    // of one code to each.
    SqlFila().SQLFormat("SQL_ITENS_ENVIO_NFE", std::vector<SqlArg>{SqlArg(codigos)}).Aplicar(adqryItensEnvioNFe);
    adqryItensEnvioNFe.Open();
}

void TdtmdlNFe::ListarLogNFe(int aCodMovimento)
{
    reabrir(adqryLogNFe, aCodMovimento);
}
