#pragma once
#include "host/data/Currency.h"
#include <QDateTime>
#include <QString>

class TdtmdlConexao;

// Writer of one instalment (MOVIMENTO_FINANCEIRO) of a movement.
class TMovimentoFinanceiro {
public:
    explicit TMovimentoFinanceiro(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    Currency Valor;
    Currency ValorNominal;
    int Sequencia = 1;

    void SetDoc(const QString& aDoc) { m_doc = aDoc; }
    void SetDataPrevista(const QString& aData);
    // The payment form by its description (FORMA_PAGAMENTO.DES_FORMA_PAGAMENTO, any case);
    // an unknown description is refused when the row is inserted.
    void SetFormadePagamento(const QString& aDescricao) { m_forma = aDescricao; }

    // Inserts the row for the movement and returns its code. Amounts are stored with four
    // decimals. Raises "Erro ao gravar parcela: ...".
    int Inserir(int aCodMovimento);

private:
    TdtmdlConexao* m_conexao;
    QString m_doc;
    QDateTime m_data;
    QString m_forma;
};
