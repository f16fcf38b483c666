/*
 * Writes one instalment row from the values set beforehand on the object, checking movement and
 * payment form inside the same transaction as the insert.
 */
#include "host/services/MovimentoFinanceiro.h"
#include "host/services/Servicos.Comum.h"
#include "host/services/Pagamento.h"

using namespace Servicos;

void TMovimentoFinanceiro::SetDataPrevista(const QString& aData)
{
    m_data = LerDataHora(aData);
}

int TMovimentoFinanceiro::Inserir(int aCodMovimento)
{
    const QString prefixo = "Erro ao gravar parcela: ";
    TdtmdlConexao& cx = Conexao(m_conexao);
    DbSession& s = cx.adcnctnConexao();
    try {
        TransactionGuard t(s);
        if (!s.Scalar("SELECT 1 FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", aCodMovimento}}).isValid())
            throw EVistroError(QString("movimento %1 não encontrado.").arg(aCodMovimento));
        // A blank form is stored as NULL; a text that matches no form raises here, before a code
        // is generated.
        const QVariant forma = m_forma.trimmed().isEmpty() ? QVariant() : QVariant(CodigoFormaPagamento(s, m_forma));
        const int codigo = cx.GerarCodigo("COD_MOVIMENTO_FINANCEIRO");
        s.Exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, SEQUENCIA, "
               "DES_DOCUMENTO, COD_FORMA_PAGAMENTO, DATA_PREVISAO, VALOR_NOMINAL, VALOR) "
               "VALUES (:C, :M, :S, :DOC, :F, :D, :VN, :V)",
               {{"C", codigo}, {"M", aCodMovimento}, {"S", Sequencia}, {"DOC", m_doc.left(60)},
                {"F", forma}, {"D", m_data.isValid() ? QVariant(m_data) : QVariant()},
                {"VN", QVariant::fromValue(ValorNominal)}, {"V", QVariant::fromValue(Valor)}});
        t.Commit();
        return codigo;
    } catch (const EVistroError& e) {
        // Puts the context before the inner message, for example "Erro ao gravar parcela:
        // movimento 7 não encontrado."
        throw EVistroError(prefixo + e.message());
    }
}
