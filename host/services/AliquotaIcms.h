#pragma once
#include "host/data/Currency.h"
#include <QString>

class TdtmdlConexao;

// ICMS rates from the rate tables: the internal rate of each state (ALIQUOTA_ICMS_UF) and the
// interstate rate of each pair of states (ALIQUOTA_ICMS_INTERESTADUAL).
class TAliquotaICMS {
public:
    static TAliquotaICMS& GetInstance();
    explicit TAliquotaICMS(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    // The rate in percent of an operation from aUFOrigem to aUFDestino; the internal rate of
    // the state when both are the same; 0 when a state is empty or "EX" (abroad). Raises
    // "Alíquota de ICMS não cadastrada ..." for a state or pair the tables do not hold.
    Currency getAliquotaIcms(const QString& aUFOrigem, const QString& aUFDestino);

private:
    TdtmdlConexao* m_conexao;
};
