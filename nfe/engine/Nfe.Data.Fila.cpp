// Server mode: the requests this station writes into the NF-e's own row, the queue views it
// polls and the answers (HISTORICO_NFE) that whatever serves the queue leaves behind.
#include "nfe/engine/Nfe.Data.h"
#include "host/connection/Conexao.h"
#include "host/util/Dbutil.h"

namespace {

const TSQLList& SqlFila()
{
    static const TSQLList lista(QStringLiteral(":/nfe/Nfe.Data.Fila.sql"));
    return lista;
}

TFieldDef campoFila(const QString& nome, TFieldType tipo, const QString& rotulo = {},
                    TFieldKind tipoCampo = fkData)
{
    TFieldDef d;
    d.Name = nome;
    d.DataType = tipo;
    d.Kind = tipoCampo;
    d.DisplayLabel = rotulo;
    return d;
}

TFieldDef dataFila(const QString& rotulo, const QString& formato)
{
    TFieldDef d = campoFila("DATA", ftDateTime, rotulo);
    d.DisplayFormat = formato;
    return d;
}

// The columns every queue view shows; DATA is an expression, so its type is declared.
void declararColunasFila(TDataSet& ds)
{
    ds.AddField(campoFila("COD_MOVIMENTO", ftInteger));
    ds.AddField(dataFila("Data", "dd/mm/yyyy hh:nn"));
    ds.AddField(campoFila("DES_NOME", ftString, "Cliente"));
    ds.AddField(campoFila("CPF_CNPJ", ftString, "CPF/CNPJ"));
    TFieldDef valor = campoFila("VAL_MOVIMENTO", ftCurrency, "Valor");
    valor.DisplayFormat = ",0.00";
    ds.AddField(valor);
    ds.AddField(campoFila("STATUS_ENVIO_NFE", ftInteger, "Status"));
}

void reabrir(TADOQuery& q, int aCodMovimento)
{
    q.Close();
    q.Params()->CreateParam("COD_MOVIMENTO")->SetAsInteger(aCodMovimento);
    q.Open();
}

} // namespace

void TdtmdlNFe::prepararFila()
{
    adqryListaEnvioNFe.SQL()->SetText(SqlFila().SQL("SQL_LISTA_ENVIO_NFE"));
    declararColunasFila(adqryListaEnvioNFe);
    adqryListaEnvioNFe.AddField(campoFila("STATUS", ftInteger));

    // The list's STATUS tells waiting (0) from being processed (1).
    dtstprvdrListaEnvioNFe.SetTableName("NFE");
    clntdtstListaEnvioNFe.SetProvider(&dtstprvdrListaEnvioNFe);
    declararColunasFila(clntdtstListaEnvioNFe);
    clntdtstListaEnvioNFe.AddField(campoFila("STATUS", ftInteger, {}, fkCalculated));
    clntdtstListaEnvioNFe.OnCalcFields = [](TDataSet& ds) {
        const int codigo = Dbutil::getInt(ds, "STATUS_ENVIO_NFE");
        if (codigo >= srValidar && codigo <= srStatus)
            ds.FieldByName("STATUS")->SetAsInteger(0);
        else if (codigo == srProcessando)
            ds.FieldByName("STATUS")->SetAsInteger(1);
    };

    declararColunasFila(adqryItensEnvioNFe);
    adqryItensEnvioNFe.AddField(campoFila("NUMERO_DOC", ftString, "NF-e"));
    adqryItensEnvioNFe.AddField(campoFila("STATUS", ftInteger));

    adqryGetRetornoTransmissao.SQL()->SetText(SqlFila().SQL("SQL_RETORNO_TRANSMISSAO"));
    adqryGetRetornoTransmissao.AddField(campoFila("DATA", ftDateTime));

    adqryLogNFe.SQL()->SetText(SqlFila().SQL("SQL_LOG_NFE"));
    adqryLogNFe.AddField(campoFila("NUMERO_DOC", ftString, "NF-e"));
    adqryLogNFe.AddField(dataFila("Data", "dd/mm/yy hh:nn"));
    adqryLogNFe.AddField(campoFila("DES_NOME", ftString, "Nome"));
    adqryLogNFe.AddField(campoFila("CPF_CNPJ", ftString, "CPF/CNPJ"));
    adqryLogNFe.AddField(campoFila("STATUS", ftInteger, "Status"));
    adqryLogNFe.AddField(campoFila("DES_OBSERVACAO", ftMemo, "Mensagem"));
}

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
        const auto q = m_conexao.ExecutarConsulta(
            SqlFila().SQLFormat("SQL_REQUISICOES_MANTIDAS", {aCodMovimento, requisicao}));
        for (q->First(); !q->Eof(); q->Next())
            mantidas.push_back({Dbutil::getInt(*q, "COD_MOVIMENTO"), Dbutil::getString(*q, "NUMERO_DOC"),
                                Dbutil::getInt(*q, "STATUS_ENVIO_NFE")});
        m_conexao.ExecutarComando(
            SqlFila().SQLFormat("SQL_ADICIONAR_REQUISICAO", {requisicao, aJustificava, aCodMovimento, requisicao}),
            true);
        con.CommitTrans();
    } catch (...) {
        con.RollbackTrans();
        throw;
    }
    return mantidas;
}

void TdtmdlNFe::ListarMensagemRetorno(int aCodMovimento)
{
    reabrir(adqryGetRetornoTransmissao, aCodMovimento);
}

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
    SqlFila().SQLFormat("SQL_ITENS_ENVIO_NFE", std::vector<SqlArg>{SqlArg(codigos)}).Aplicar(adqryItensEnvioNFe);
    adqryItensEnvioNFe.Open();
}

void TdtmdlNFe::ListarLogNFe(int aCodMovimento)
{
    reabrir(adqryLogNFe, aCodMovimento);
}
