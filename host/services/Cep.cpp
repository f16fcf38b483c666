/*
 * Finds an address by postal code in the local database: it reduces the input to digits, refuses
 * other lengths before querying, and copies the first row found.
 */
#include "host/services/Cep.h"
#include "host/services/Servicos.Comum.h"

using namespace Servicos;

TCep& TCep::GetInstance()
{
    static TCep instancia;
    return instancia;
}

std::optional<RCep> TCep::ConsultarPorCep(const QString& aCep)
{
    QString digitos;
    for (QChar c : aCep)
        if (c.isDigit())
            digitos += c;
    if (digitos.size() != 8)
        return std::nullopt;
    // The LEFT JOIN keeps an address whose city is missing from CIDADE; Cidade and UF then come
    // back empty.
    QSqlQuery q = Conexao(m_conexao).adcnctnConexao().Exec(
        "SELECT C.DES_ENDERECO, C.DES_BAIRRO, C.DES_COMPLEMENTO, C.COD_CIDADE, CI.DES_CIDADE, CI.UF FROM CEP C "
        "LEFT JOIN CIDADE CI ON CI.COD_CIDADE = C.COD_CIDADE WHERE C.CEP = :C", {{"C", digitos}});
    if (!q.next())
        return std::nullopt;
    RCep r;
    r.Cep = digitos;
    r.Endereco = q.value(0).toString();
    r.Bairro = q.value(1).toString();
    r.Complemento = q.value(2).toString();
    r.CodCidade = q.value(3).toInt();
    r.Cidade = q.value(4).toString();
    r.UF = q.value(5).toString();
    return r;
}
