#pragma once
#include "host/config/Vistro.Tipos.h"
#include "host/data/Currency.h"
#include <QDateTime>
#include <QString>
#include <deque>
#include <optional>

class TdtmdlConexao;

// One product line of a stock transaction.
class TDTransacaoEstoqueItem {
public:
    int CodProdutoServico = 0;
    void SetQuantidade(Currency aQuantidade) { m_quantidade = aQuantidade.roundTo(4); }
    Currency Quantidade() const { return m_quantidade; }
private:
    Currency m_quantidade;
};

// Writer of a stock transaction (TRANSACAO_ESTOQUE and its items) and its application to the
// balances of the stock place (PRODUTO_ESTOQUE.SALDO).
class TDTransacaoEstoque {
public:
    explicit TDTransacaoEstoque(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    int CodLocalEstoque = 0;
    int CodMovimento = 0;

    void SetTipo(TTipoTransacaoEstoque aTipo) { m_tipo = aTipo; }
    void SetDataHora(const QString& aDataHora);
    void SetDescricao(const QString& aDescricao) { m_descricao = aDescricao; }
    void SetCodEmpresa(int aCodEmpresa) { m_empresa = aCodEmpresa; }

    // A new item; fill its product and quantity.
    TDTransacaoEstoqueItem& AddItem() { return m_itens.emplace_back(); }
    const std::deque<TDTransacaoEstoqueItem>& Itens() const { return m_itens; }

    // Writes the transaction and its items in one transaction and returns its code. Refuses a
    // transaction without type, company, a stock place of that company or items, and items
    // without product or with a quantity not above zero. Raises "Erro ao gravar transação de
    // estoque: ...".
    int Inserir();

    // Applies the written transaction to stock: an entry adds, an exit subtracts each
    // quantity at the stock place; the transaction is then marked processed. All in one
    // database transaction; a transaction already processed is not applied again.
    // aValidarSaldo: an exit that would leave a negative balance is refused.
    void AtualizarEstoque(bool aValidarSaldo);

    int CodTransacao() const { return m_codigo; }

private:
    TdtmdlConexao* m_conexao;
    std::optional<TTipoTransacaoEstoque> m_tipo;
    QDateTime m_dataHora;
    QString m_descricao;
    int m_empresa = 0;
    int m_codigo = 0;
    std::deque<TDTransacaoEstoqueItem> m_itens;
};
