#pragma once

class TdtmdlConexao;

// The host's sale writer, as far as the NF-e module calls it: the reversal of the sale behind
// an NF-e that was cancelled.
class TVenda {
public:
    explicit TVenda(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}
    virtual ~TVenda() = default;

    // Recording a sale is the point of sale's business, not this host's.
    virtual int Gravar(bool aTransacao);

    // Reverses the movement's sale in one transaction: a stock exit already applied is put
    // back (an opposite transaction), its open titles are cancelled. A title already paid
    // stops the reversal with a message and nothing changes. aMotivo and aOrigem are kept
    // for the callers' sake (the NF-e module passes 0 and 1).
    virtual void Estornar(int aCodMovimento, int aMotivo, int aOrigem);

private:
    TdtmdlConexao* m_conexao;
};
