#pragma once
#include <QString>
#include <optional>

class TdtmdlConexao;

// An address found by its postal code.
struct RCep {
    QString Cep;          // 8 digits
    QString Endereco;
    QString Bairro;
    QString Complemento;
    QString Cidade;
    QString UF;
    int CodCidade = 0;
};

// The postal-code look-up over the local table CEP.
class TCep {
public:
    static TCep& GetInstance();
    explicit TCep(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    // The address of the code (punctuation ignored); nothing when the code is not 8 digits or
    // the table does not know it.
    std::optional<RCep> ConsultarPorCep(const QString& aCep);

private:
    TdtmdlConexao* m_conexao;
};
