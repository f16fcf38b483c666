#pragma once
#include <QString>
#include <optional>

class DbSession;

// The payment form whose description is the given text (trimmed, any case), if any.
std::optional<int> ProcurarFormaPagamento(DbSession& aSessao, const QString& aDescricao);
// The same; raises EVistroError "Forma de pagamento "X" não cadastrada." when there is none.
int CodigoFormaPagamento(DbSession& aSessao, const QString& aDescricao);
