/*
 * Writes one row for a voided NF-e number: the caller sets the fields, then Inserir checks company
 * and number, takes a new code and inserts in a transaction.
 */
#include "host/services/Inutilizacao.h"
#include "host/services/Servicos.Comum.h"

using namespace Servicos;

void TDInutilizacao::SetDataSaida(const QString& aData)
{
    m_data = LerDataHora(aData);
}

int TDInutilizacao::Inserir()
{
    const QString prefixo = "Erro ao gravar inutilização: ";
    // These two throws lie outside the try block below, so they add the prefix themselves.
    if (CodEmpresa <= 0)
        throw EVistroError(prefixo + "empresa não informada.");
    if (Numero <= 0)
        throw EVistroError(prefixo + "número não informado.");
    TdtmdlConexao& cx = Conexao(m_conexao);
    DbSession& s = cx.adcnctnConexao();
    try {
        TransactionGuard t(s);
        const int codigo = cx.GerarCodigo("COD_NFE_INUTILIZACAO");
        // An unset or invalid date becomes the current time, group 0 is stored as NULL, and the
        // observation is cut to 255 characters.
        s.Exec("INSERT INTO NFE_INUTILIZACAO (COD_NFE_INUTILIZACAO, COD_EMPRESA, NUMERO, SERIE, TIPO_DOC, "
               "DES_OBSERVACAO, DATA, STATUS, COD_GPR_DOCUMENTO) VALUES (:C, :E, :N, :S, :M, :O, :D, :ST, :G)",
               {{"C", codigo}, {"E", CodEmpresa}, {"N", Numero}, {"S", m_serie}, {"M", Modelo},
                {"O", m_observacao.left(255)},
                {"D", m_data.isValid() ? m_data : QDateTime::currentDateTime()}, {"ST", Status},
                {"G", CodGprDocumento > 0 ? QVariant(CodGprDocumento) : QVariant()}});
        t.Commit();
        return codigo;
    } catch (const EVistroError& e) {
        throw EVistroError(prefixo + e.message());
    }
}
