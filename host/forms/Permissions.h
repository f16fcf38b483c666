#pragma once
#include <QHash>
#include <QString>
#include <memory>

class DbSession;
class QWidget;

// The permission store: may the logged-in user run (form name, action name)? The names are the
// objectNames of the screen and its action, as the users table keeps them. Base forms fill their
// tag-1 actions' flags from it; the permission-only actions and the supervisor login ask it too.
class IPermissoes {
public:
    virtual ~IPermissoes() = default;
    virtual bool Permitido(const QString& formulario, const QString& acao) const = 0;
};

// One user's rights from USUARIO / USUARIO_PERMISSAO. A supervisor may do everything; anyone
// else only what a row marks 'S' (no row: not allowed, so a new action is closed until granted).
class TPermissoesUsuario : public IPermissoes {
public:
    static std::unique_ptr<TPermissoesUsuario> Carregar(DbSession& db, int codUsuario);
    bool Permitido(const QString& formulario, const QString& acao) const override;
    bool Supervisor() const { return m_supervisor; }

private:
    bool m_supervisor = false;
    QHash<QString, bool> m_regras;  // "FORM|ACTION" → allowed
};

// Everything allowed or everything refused; tests and the start before a login.
class TPermissoesFixas : public IPermissoes {
public:
    explicit TPermissoesFixas(bool permitido) : m_permitido(permitido) {}
    bool Permitido(const QString&, const QString&) const override { return m_permitido; }
private:
    bool m_permitido;
};

// The store the host installed at login. Before any login nothing is allowed.
void SetPermissoes(std::shared_ptr<IPermissoes> permissoes);
const IPermissoes& GetPermissoes();

// Sets the flag of every tag-1 action owned by the form from the store, keyed on the form's
// and the action's objectNames.
void AplicarPermissoes(QWidget* formulario);
