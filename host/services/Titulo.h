#pragma once
#include "host/data/Currency.h"
#include <QDateTime>
#include <QString>

class TdtmdlConexao;

// Kind of a financial title as the callers create it.
enum TTipoTitulo : int {
    ttPagar = 0,    // payable (TITULO.TIPO 1)
    ttReceber = 1,  // receivable (TITULO.TIPO 0)
};

// Writer of one financial title (TITULO).
class TTitulo {
public:
    explicit TTitulo(TTipoTitulo aTipo = ttPagar, TdtmdlConexao* aConexao = nullptr)
        : m_tipo(aTipo), m_conexao(aConexao) {}
    virtual ~TTitulo() = default;

    // Records the title; returns its code. aTransacao: in a transaction of its own (nested in
    // the caller's when one is open). Raises "Erro ao gravar título: ...".
    virtual int Gravar(bool aTransacao = true);

    void SetDoc(const QString& aDoc) { m_doc = aDoc; }
    void SetCodEmpresa(int aCodEmpresa) { m_empresa = aCodEmpresa; }
    // The nature of operation by its description (NATUREZA_LANCAMENTO.DES_NATUREZA).
    void SetNatureza(const QString& aNatureza) { m_natureza = aNatureza; }
    void SetEmissao(const QString& aData);
    void SetVencimento(const QString& aData);
    void SetFormaPagamento(const QString& aDescricao) { m_forma = aDescricao; }
    void SetValorNominal(Currency aValor) { m_valor = aValor; }
    void SetCodPessoa(int aCodPessoa) { m_pessoa = aCodPessoa; }
    void SetObservacao(const QString& aObservacao) { m_observacao = aObservacao; }
    // Links the title to the movement it comes from (TITULO_MOVIMENTO).
    void SetCodMovimento(int aCodMovimento) { m_movimento = aCodMovimento; }

private:
    TTipoTitulo m_tipo;
    TdtmdlConexao* m_conexao;
    QString m_doc, m_natureza, m_forma, m_observacao;
    QDateTime m_emissao, m_vencimento;
    Currency m_valor;
    int m_empresa = 0, m_pessoa = 0, m_movimento = 0;
};
