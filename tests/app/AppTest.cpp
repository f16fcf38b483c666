/*
 * Starts the built vistro program as a child process and judges it by its exit code and by what it
 * prints. SetUp first fills a database file in a temporary folder, then executar runs the program
 * on that file with the password sent through standard input. The runs check that the plug-in
 * modules are listed, that a bad login stops the program, and that the main window can be saved as
 * a picture. The loader test alone stays in this process and works on the module loader and main
 * window directly.
 */
#include "host/util/Senha.h"
#include "host/app/Principal.h"
#include "host/connection/Conexao.h"
#include "host/forms/ModuleLoader.h"
#include "host/services/Login.h"
#include "tests/common/TestSupport.h"
#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QStringList cModulos{"vstNfe", "vstAjustes", "vstComissao"};

// A station whose database is a fresh SQLite file with the schema, the demo data and one
// known user; the application-data folder is private to the test.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        banco = dir.filePath("loja.db");
        TConexaoOpcoes o = TConexaoOpcoes::SQLite(banco);
        o.DadosDemonstracao = true;
        // This connection is local to SetUp, so it is gone before a test starts the program on the
        // same file.
        TdtmdlConexao c(o);
        DbSession& db = c.adcnctnConexao();
        const QString salt = Util::NovoSalt();
        db.Exec("DELETE FROM USUARIO WHERE LOGIN = 'teste'");
        // The stored hash is made with the same salt that goes into SENHA_SALT; a login check
        // needs the two to match.
        db.Exec("INSERT INTO USUARIO (COD_USUARIO, LOGIN, NOME, SENHA_HASH, SENHA_SALT, SUPERVISOR, ATIVO) "
                "VALUES (900, 'teste', 'Teste', :H, :S, 'S', 'S')",
                {{"H", Util::HashSenha("senha-teste", salt)}, {"S", salt}});
    }

    struct Saida { int codigo; QString texto; };
    // Negative codes belong to this helper: -1 when the program did not start within 10 seconds,
    // -2 when it was still running after 60 and was killed.
    Saida executar(const QStringList& argumentos, const QString& senha, const QString& usuario = "teste")
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.path());
        env.insert("XDG_DATA_HOME", dir.filePath("dados"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        p.setProcessEnvironment(env);
        p.start(testsupport::binDir() + "/vistro",
                QStringList{"--database=" + banco, "--usuario=" + usuario, "--senha-stdin"} + argumentos);
        if (!p.waitForStarted(10000))
            return {-1, p.errorString()};
        p.write((senha + "\n").toUtf8());
        // Closing the channel gives the program an end of input after the password line, so it
        // cannot wait for more.
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) {
            p.kill();
            return {-2, "tempo esgotado"};
        }
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }

    QTemporaryDir dir;
    QString banco;
};

} // namespace

TEST_F(AppTest, LoaderFindsTheThreeModulesAndTheirEntries)
{
    // Declared before the window, so the loader is destroyed after the window that shows the
    // modules' actions.
    TCarregadorModulos modulos;
    EXPECT_EQ(modulos.CarregarDe(testsupport::binDir()), 3) << modulos.Erros().join("\n").toStdString();
    EXPECT_TRUE(modulos.Erros().isEmpty());
    TfrmPrincipal principal;
    principal.RegistrarModulos(modulos);
    for (const QString& nome : cModulos) {
        IVistroModule* m = modulos.PorNome(nome);
        ASSERT_NE(m, nullptr) << nome.toStdString();
        ASSERT_FALSE(m->Acoes().isEmpty()) << nome.toStdString();
        for (QAction* a : m->Acoes()) {
            EXPECT_FALSE(a->objectName().isEmpty());
            // Each entry is on the main window's menus.
            EXPECT_FALSE(a->associatedObjects().isEmpty()) << a->objectName().toStdString();
        }
    }
}

TEST_F(AppTest, StartsOnAFreshDatabaseAndLoadsThePlugins)
{
    const Saida s = executar({"--listar-modulos"}, "senha-teste");
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    for (const QString& nome : cModulos)
        EXPECT_TRUE(s.texto.contains(nome + ": actn")) << s.texto.toStdString();
}

TEST_F(AppTest, LoginDecidesWhetherTheApplicationStarts)
{
    struct Caso { const char* usuario; const char* senha; bool entra; };
    // The demo database's supervisor, a wrong password, an unknown user.
    for (const Caso& c : {Caso{"admin", "admin", true}, Caso{"teste", "errada", false}, Caso{"ninguem", "admin", false}}) {
        // The password comes before the user here, the reverse of the field order in Caso.
        const Saida s = executar({"--listar-modulos"}, c.senha, c.usuario);
        EXPECT_EQ(s.texto.contains("vstAjustes: actn"), c.entra) << c.usuario << ": " << s.texto.toStdString();
        if (!c.entra) {
            EXPECT_EQ(s.codigo, 1);
            EXPECT_TRUE(s.texto.contains("Usuário ou senha inválidos.")) << s.texto.toStdString();
        }
    }
}

TEST_F(AppTest, MainWindowScreenshot)
{
    const QString png = testsupport::binDir() + "/../vistro-principal.png";
    // Without this, a picture left by an earlier run would satisfy the checks below.
    QFile::remove(png);
    const Saida s = executar({"--screenshot=" + png}, "senha-teste");
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    const QImage imagem(png);
    ASSERT_FALSE(imagem.isNull());
    EXPECT_GE(imagem.width(), 800);
}
