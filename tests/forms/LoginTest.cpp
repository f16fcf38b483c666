/*
 * Checks the credentials of stored users, the login at program start and the login that authorises
 * a single action. The login service is a singleton, so the fixture hands it this test's database
 * and takes it away at the end. Each login window is answered by a reply queued beforehand, so the
 * replies have to be queued in the order and number of the expected tries.
 */
#include "host/util/Senha.h"
#include "host/services/Login.h"
#include "host/data/Exceptions.h"
#include "tests/forms/FormsFixture.h"
#include <QLineEdit>

namespace {

class LoginTest : public FormsFixture {
protected:
    void SetUp() override
    {
        FormsFixture::SetUp();
        db = &Banco().adcnctnConexao();
        TLogin::GetInstance().SetBanco(db);
        // Employee 7 goes in before the user admin that refers to it.
        db->Exec("INSERT INTO FUNCIONARIO (COD_FUNCIONARIO, DES_NOME) VALUES (7, 'Maria Souza')");
        // Three kinds of user: an active supervisor linked to an employee, an active user without
        // special rights, and an inactive supervisor.
        usuario(1, "admin", "segredo", "S", "S", 7);
        usuario(2, "caixa", "1234", "N", "S", 0);
        usuario(3, "antigo", "velha", "S", "N", 0);
    }
    // The singleton outlives the fixture, so it must not keep a pointer to a database that is
    // about to go.
    void TearDown() override { TLogin::GetInstance().SetBanco(nullptr); }

    void usuario(int cod, const QString& login, const QString& senha, const char* supervisor, const char* ativo, int func)
    {
        // Each user gets a new salt, stored next to the hash because checking a password needs
        // both.
        const QString salt = Util::NovoSalt();
        // An employee code of 0 is bound as NULL, so such a user has no employee instead of a link
        // to code 0.
        db->Exec("INSERT INTO USUARIO (COD_USUARIO, LOGIN, NOME, SENHA_HASH, SENHA_SALT, SUPERVISOR, ATIVO, COD_FUNCIONARIO) "
                 "VALUES (:C, :L, :N, :H, :S, :SUP, :A, :F)",
                 {{"C", cod}, {"L", login}, {"N", login.toUpper()}, {"H", Util::HashSenha(senha, salt)}, {"S", salt},
                  {"SUP", supervisor}, {"A", ativo}, {"F", func > 0 ? QVariant(func) : QVariant()}});
    }

    // The login window, filled and confirmed as the user would.
    void responder(const QString& login, const QString& senha, int resultado = Util::mrOk)
    {
        // The lambda runs later, when the window opens, so it copies its values; references to the
        // parameters would be dangling by then.
        dlg->QueueWindow("frmLogin", [=](QObject* janela) {
            auto* w = qobject_cast<QWidget*>(janela);
            w->findChild<QLineEdit*>("edtUsuario")->setText(login);
            w->findChild<QLineEdit*>("edtSenha")->setText(senha);
            return resultado;
        });
    }

    DbSession* db = nullptr;
};

} // namespace

TEST_F(LoginTest, CredentialsAreCheckedAgainstTheSaltedHash)
{
    struct Caso { const char* login; const char* senha; bool aceito; const char* erro; };
    // The login ignores case and the password does not. A wrong password and an unknown user give
    // the same text, while the inactive user gets a message of its own.
    const Caso casos[] = {
        {"admin", "segredo", true, ""},
        {"ADMIN", "segredo", true, ""},
        {"admin", "Segredo", false, "Usuário ou senha inválidos."},
        {"ninguem", "segredo", false, "Usuário ou senha inválidos."},
        {"antigo", "velha", false, "O usuário antigo está inativo."},
        {"admin", "", false, "Informe o usuário e a senha."},
    };
    for (const Caso& c : casos) {
        QString erro;
        const auto u = TLogin::GetInstance().Autenticar(c.login, c.senha, &erro);
        EXPECT_EQ(u.has_value(), c.aceito) << c.login << "/" << c.senha;
        EXPECT_EQ(erro, QString::fromUtf8(c.erro)) << c.login << "/" << c.senha;
    }
    // The stored hash is never the password itself.
    EXPECT_NE(db->Scalar("SELECT SENHA_HASH FROM USUARIO WHERE COD_USUARIO = 1").toString(), "segredo");
}

TEST_F(LoginTest, StartLoginGivesTheUserAndEmployee)
{
    // Two tries are expected: the first reply fails with one message, and the window comes up
    // again for the second.
    responder("admin", "errada");
    responder("admin", "segredo");
    RUsuario u;
    RFuncionario f;
    ASSERT_TRUE(TLogin::GetInstance().LoginInicial(u, f));
    EXPECT_EQ(u.CodUsuario, 1);
    EXPECT_TRUE(u.Supervisor);
    // The employee comes from the user's COD_FUNCIONARIO, here 7.
    EXPECT_EQ(f.CodFuncionario, 7);
    EXPECT_EQ(f.Nome, "Maria Souza");
    ASSERT_EQ(dlg->messages().size(), 1u);
    EXPECT_EQ(dlg->messages()[0].texto, "Usuário ou senha inválidos.");
}

TEST_F(LoginTest, SupervisorLoginForAnAction)
{
    RUsuario u;
    RFuncionario f;
    // A user without the right is refused each time, then the tries run out.
    for (int i = 0; i < TLogin::cTentativas; ++i)
        responder("caixa", "1234");
    // The password of caixa is right; it is the missing permission that refuses each of the
    // cTentativas tries.
    EXPECT_FALSE(TLogin::GetInstance().FazerLogin("frmNfeCadastro", "actnDesbloquear", u, f, ""));
    EXPECT_EQ(dlg->messages().front().texto, "O usuário caixa não tem permissão para esta operação.");
    EXPECT_EQ(dlg->messages().back().texto, "Acesso negado: número de tentativas esgotado.");

    // Drops the messages of the refused run, so that later checks see new ones only.
    dlg->clearRecords();
    responder("admin", "segredo");
    // admin has no row in USUARIO_PERMISSAO: being a supervisor is enough.
    EXPECT_TRUE(TLogin::GetInstance().FazerLogin("frmNfeCadastro", "actnDesbloquear", u, f, ""));
    EXPECT_EQ(u.Login, "admin");

    // Granted the action, the same user is accepted; cancelling refuses without a message.
    db->Exec("INSERT INTO USUARIO_PERMISSAO (COD_USUARIO, FORMULARIO, ACAO, PERMITIDO) "
             "VALUES (2, 'frmNfeCadastro', 'actnDesbloquear', 'S')");
    // The row just inserted grants user 2 this action on this form, so the reply that was refused
    // before is now accepted.
    responder("caixa", "1234");
    EXPECT_TRUE(TLogin::GetInstance().FazerLogin("frmNfeCadastro", "actnDesbloquear", u, f, ""));
    dlg->clearRecords();
    responder("", "", Util::mrCancel);
    EXPECT_FALSE(TLogin::GetInstance().FazerLogin("frmNfeCadastro", "actnDesbloquear", u, f, ""));
    EXPECT_TRUE(dlg->messages().empty());
}
