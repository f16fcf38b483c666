#pragma once
#include "host/config/Vistro.Tipos.h"
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class DbSession;
class QLabel;
class QLineEdit;

// The login dialog: user, password and the reason it is asked.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(const QString& aMensagem, QWidget* parent = nullptr);
    QLineEdit* edtUsuario;
    QLineEdit* edtSenha;
    QLabel* lblMensagem;
};

// Logins over the users table (salted PBKDF2 hashes): the start of a session and the
// supervisor's authorisation of one action.
class TLogin {
public:
    static TLogin& GetInstance();

    // A supervisor's login for the form's action: True when a user who may run it (a
    // supervisor, or one granted the action) gave the right password. The user and employee
    // that authorised come back in the arguments. Three tries, then refused.
    bool FazerLogin(const QString& aFormulario, const QString& aAcao, RUsuario& aUsuario,
                    RFuncionario& aFuncionario, const QString& aMensagem);

    // The session's login at start-up: True when an active user gave the right password.
    bool LoginInicial(RUsuario& aUsuario, RFuncionario& aFuncionario,
                      const QString& aUsuarioSugerido = {});

    // Checks one login; on refusal aErro gets the text for the user (one text for an unknown
    // user and a wrong password, so the dialog never tells which logins exist).
    std::optional<RUsuario> Autenticar(const QString& aLogin, const QString& aSenha,
                                       QString* aErro = nullptr);
    RFuncionario Funcionario(const RUsuario& aUsuario);

    // Tests and tools point it at another database; by default the host connection's.
    void SetBanco(DbSession* aBanco) { m_banco = aBanco; }

    static constexpr int cTentativas = 3;

private:
    TLogin() = default;
    DbSession& banco();
    bool executarDialogo(const QString& aMensagem, const QString& aUsuarioSugerido,
                         const std::function<bool(const RUsuario&, QString&)>& aAutorizar,
                         RUsuario& aUsuario);
    DbSession* m_banco = nullptr;
};
