/*
 * Answers whether the user may run a form's action, from rules read once and kept in a
 * process-wide store. AplicarPermissoes copies the answers into a form's actions, so a form
 * already open keeps its old flags until it is applied again.
 */
#include "host/forms/Permissions.h"
#include "host/data/DbSession.h"
#include "host/forms/Guard.h"
#include <QAction>
#include <QWidget>

// Upper-cased on both load and look-up, so "frmX" with "actY" finds a row stored as "FRMX" and
// "ACTY".
static QString chave(const QString& f, const QString& a) { return f.toUpper() + '|' + a.toUpper(); }

std::unique_ptr<TPermissoesUsuario> TPermissoesUsuario::Carregar(DbSession& db, int codUsuario)
{
    auto p = std::make_unique<TPermissoesUsuario>();
    p->m_supervisor = db.Scalar("SELECT SUPERVISOR FROM USUARIO WHERE COD_USUARIO = :COD",
                                {{"COD", codUsuario}}).toString() == "S";
    QSqlQuery q = db.Exec("SELECT FORMULARIO, ACAO, PERMITIDO FROM USUARIO_PERMISSAO "
                          "WHERE COD_USUARIO = :COD", {{"COD", codUsuario}});
    while (q.next())
        p->m_regras.insert(chave(q.value(0).toString(), q.value(1).toString()),
                           q.value(2).toString() == "S");
    return p;
}

bool TPermissoesUsuario::Permitido(const QString& formulario, const QString& acao) const
{
    return m_supervisor || m_regras.value(chave(formulario, acao), false);
}

static std::shared_ptr<IPermissoes>& store()
{
    static std::shared_ptr<IPermissoes> s = std::make_shared<TPermissoesFixas>(false);
    return s;
}

void SetPermissoes(std::shared_ptr<IPermissoes> permissoes)
{
    // Null installs the refuse-all store, so GetPermissoes has an object to dereference.
    store() = permissoes ? std::move(permissoes) : std::make_shared<TPermissoesFixas>(false);
}

const IPermissoes& GetPermissoes() { return *store(); }

void AplicarPermissoes(QWidget* formulario)
{
    // The search is recursive, so actions under nested widgets are covered too.
    const auto acoes = formulario->findChildren<QAction*>();
    for (QAction* a : acoes)
        if (TagAcao(a) == 1)
            SetPermitido(a, GetPermissoes().Permitido(formulario->objectName(), a->objectName()));
}
