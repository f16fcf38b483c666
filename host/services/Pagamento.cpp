/*
 * Turns a payment form's description into its code, as an optional or with an exception.
 */
#include "host/services/Pagamento.h"
#include "host/data/DbSession.h"
#include "host/data/Exceptions.h"

std::optional<int> ProcurarFormaPagamento(DbSession& aSessao, const QString& aDescricao)
{
    // When several forms share a description, the lowest code wins, so the answer is the same each
    // time.
    const QVariant v = aSessao.Scalar(
        "SELECT COD_FORMA_PAGAMENTO FROM FORMA_PAGAMENTO WHERE UPPER(DES_FORMA_PAGAMENTO) = UPPER(:D) "
        "ORDER BY COD_FORMA_PAGAMENTO LIMIT 1", {{"D", aDescricao.trimmed()}});
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toInt();
}

int CodigoFormaPagamento(DbSession& aSessao, const QString& aDescricao)
{
    if (auto c = ProcurarFormaPagamento(aSessao, aDescricao))
        return *c;
    throw EVistroError(QString("Forma de pagamento \"%1\" não cadastrada.").arg(aDescricao.trimmed()));
}
