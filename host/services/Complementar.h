#pragma once
#include <QString>

class TdtmdlConexao;

// The host's fiscal complements: the CFOP of an item.
class TDComplementar {
public:
    static TDComplementar& getInstace();
    explicit TDComplementar(TdtmdlConexao* aConexao = nullptr) : m_conexao(aConexao) {}

    // The CFOP text (as CFOP.CFOP keeps it, "5.102") of an item of the nature of operation:
    // the CFOPs of the nature for the ICMS CST where NATUREZA_CFOP_CST has them, else the
    // nature's own; the internal one when the company and the destination (the delivery
    // address when aCodEndereco names one, else the person's address) are in the same state
    // or the destination has none, the interstate one otherwise. A nature without an
    // interstate CFOP gives the internal one with its first digit moved to the interstate
    // group (5→6, 1→2), and a destination abroad (state "EX") to the foreign group (5→7,
    // 1→3), when the CFOP table has that code. Empty when nothing applies.
    QString getCfop(int aCodEmpresa, int aCodPessoa, const QString& aCstIcms, int aCodNatureza, int aCodEndereco);

private:
    TdtmdlConexao* m_conexao;
};
