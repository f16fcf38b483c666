#pragma once
#include "host/config/Vistro.Tipos.h"
#include <vector>

class TdtmdlConexao;

// The host's invoicing: a movement's instalments become financial titles and the movement is
// marked invoiced.
class TFaturamento {
public:
    static TFaturamento& GetInstance();
    explicit TFaturamento(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    // Invoices one movement in one transaction: one title per instalment (MOVIMENTO_FINANCEIRO;
    // a movement without instalments gets one title of its whole value due at emission),
    // receivable for an exit, payable for an entry NF-e; then PROCESSADO 'S' and
    // DATA_FATURAMENTO now. Titles of an authorised NF-e are fiscal at once. tofConsultar
    // writes nothing. Raises "Erro ao faturar: ..." (already invoiced, no value, unknown
    // movement); nothing is written then. Returns the number of titles written.
    int Finalizar(int aCodMovimento, TTipoFaturamento aTipo, TTipoOperacaoFaturamento aOperacao);

    // Invoices several movements in one transaction: all or none. aConfirmar asks the user
    // first ("Deseja faturar ..."); No writes nothing and returns 0.
    int Faturar(const std::vector<int>& aCodMovimentos, bool aConfirmar, TTipoFaturamento aTipo);

private:
    int faturarUm(int aCodMovimento, TTipoFaturamento aTipo);
    TdtmdlConexao* m_conexao;
};
