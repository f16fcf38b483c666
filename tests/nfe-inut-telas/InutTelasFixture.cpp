/*
 * Builds and removes what the screen tests need on top of the voiding fixture: a supervisor
 * account, the controller's engine and the list screen. consulta() calls motor() first, so the
 * engine has its settings before the screen searches. numerosListados() goes through consulta()
 * and therefore opens the list when it is not open yet.
 */
#include "host/util/Senha.h"
#include "tests/nfe-inut-telas/InutTelasFixture.h"

#include "host/forms/Grade.h"
#include "host/services/Login.h"
#include "nfe/events/Nfe.Inutiliza.Consulta.h"

#include <QAction>
#include <QLineEdit>

void InutTelasTest::SetUp()
{
    InutTest::SetUp();
    const QString sal = Util::NovoSalt();
    exec("INSERT INTO USUARIO (COD_USUARIO, LOGIN, NOME, SENHA_HASH, SENHA_SALT, SUPERVISOR, ATIVO)"
         " VALUES (1, 'sup', 'Supervisor', :H, :S, 'S', 'S')",
         {{"H", Util::HashSenha("segredo", sal)}, {"S", sal}});
    TLogin::GetInstance().SetBanco(&db->session());
}

void InutTelasTest::TearDown()
{
    // The screens and the engine belong to this test's database: the next test starts anew.
    delete c.ConsultaInutilizacao();
    // Deleted after the list that works with it and before the base class takes down its part.
    // Deleting null does nothing, which covers tests that opened neither.
    delete c.DataModuloInutiliza();
    // The login is a single shared instance, so it must not keep a pointer to a session that ends
    // with this test.
    TLogin::GetInstance().SetBanco(nullptr);
    InutTest::TearDown();
}

TdtmdlNfeInutiliza& InutTelasTest::motor()
{
    if (!c.DataModuloInutiliza()) {
        // Listing numbers 0 to 0 serves only to make the controller create its engine.
        c.ListarInutilizacao(1, 0, 0);
        // The same folders (one data folder per test) and the way to the local SEFAZ.
        c.DataModuloInutiliza()->acbrnfNfe.configuracoes() = inu->acbrnfNfe.configuracoes();
    }
    return *c.DataModuloInutiliza();
}

TfrmInutilizacaoConsulta& InutTelasTest::consulta()
{
    motor();
    if (!c.ConsultaInutilizacao()) {
        c.ExibirConsultaInutilizacao();
        auto* f = qobject_cast<TfrmInutilizacaoConsulta*>(c.ConsultaInutilizacao());
        if (!f)
            throw std::logic_error("a consulta não abriu");
        f->actnPesquisar->trigger();
    }
    return *qobject_cast<TfrmInutilizacaoConsulta*>(c.ConsultaInutilizacao());
}

void InutTelasTest::loginSupervisor(const QString& senha)
{
    // The handler runs later, when the window opens, so it holds its own copy of the password.
    dialogs->QueueWindow("frmLogin", [senha](QObject* j) {
        j->findChild<QLineEdit*>("edtUsuario")->setText("sup");
        j->findChild<QLineEdit*>("edtSenha")->setText(senha);
        return Util::mrOk;
    });
}

std::vector<std::pair<QString, Util::TMsgDlgType>> InutTelasTest::avisos() const
{
    std::vector<std::pair<QString, Util::TMsgDlgType>> r;
    for (const auto& m : dialogs->messages())
        r.emplace_back(m.texto, m.tipo);
    return r;
}

QList<int> InutTelasTest::numerosListados()
{
    TDataSetModel* m = consulta().dbtvConsulta->Model();
    QList<int> r;
    for (int i = 0; i < m->rowCount(); ++i)
        r << m->Valor(i, "NUMERO").toInt();
    return r;
}
