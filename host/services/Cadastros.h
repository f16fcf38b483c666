#pragma once

class TdtmdlConexao;

// The customer editor: the person's main data (PESSOA).
class TCliente {
public:
    explicit TCliente(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}
    // True when saved. CPF/CNPJ and e-mail are checked before saving.
    bool ExibirCadastro(int aCodCliente);
private:
    TdtmdlConexao* m_conexao;
};

// The product editor (PRODUTO_SERVICO).
class TProdutoServico {
public:
    explicit TProdutoServico(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}
    // True when saved. The description is required; the NCM has 8 digits when given.
    bool ExibirCadastro(int aCodProduto);
private:
    TdtmdlConexao* m_conexao;
};
