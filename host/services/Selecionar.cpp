/*
 * Chooses the stock place and image-list value that other code works with, asking the user only
 * when there is a real choice. The stock place comes from two queries on the given or host
 * connection, one for the configured default and one for the company's places. Nothing is written
 * to the database.
 */
#include "host/services/Selecionar.h"
#include "host/forms/Repositorio.h"
#include "host/services/Servicos.Comum.h"
#include "host/util/Dialogs.h"

using namespace Servicos;

int TSelecionar::RetornaLocalEstoque(int aCodEmpresa)
{
    DbSession& s = Conexao(m_conexao).adcnctnConexao();
    const int padrao = s.Scalar("SELECT COD_LOCAL_ESTOQUE FROM EMPRESA_CONFIGURACAO WHERE COD_EMPRESA = :E",
                                {{"E", aCodEmpresa}}).toInt();
    QSqlQuery q = s.Exec("SELECT COD_LOCAL_ESTOQUE, DES_LOCAL_ESTOQUE FROM LOCAL_ESTOQUE WHERE COD_EMPRESA = :E "
                         "ORDER BY COD_LOCAL_ESTOQUE", {{"E", aCodEmpresa}});
    std::vector<Util::TOpcao> opcoes;
    while (q.next())
        opcoes.push_back({q.value(1).toString(), q.value(0).toInt()});
    if (opcoes.empty())
        return 0;
    if (opcoes.size() == 1)
        return opcoes.front().valor;
    // The configured default counts only if it is among the places just read. With places 3 and 7,
    // a default of 7 is proposed, while a default of 9 falls back to 3, the lowest code.
    const bool temPadrao = std::any_of(opcoes.begin(), opcoes.end(), [&](const auto& o) { return o.valor == padrao; });
    const auto escolha = Util::SelecionarOpcao("Selecione o local de estoque", opcoes,
                                               temPadrao ? padrao : opcoes.front().valor);
    return escolha.value_or(0);
}

QVariant TSelecionar::SelecionarImageCbx(const TItemRepositorio& aItem, const QString& aCaption, QVariant& aValor)
{
    // The leading :: calls the free function; without it the method would call itself. On refusal
    // the caller's own aValor is cleared too.
    if (!::SelecionarImageCbx(aItem, aCaption, aValor))
        aValor = QVariant();
    return aValor;
}
