/*
 * Starts the application: reads the options, opens the database, logs the user in, publishes
 * company and permissions, then loads the modules and shows the main window. The order matters,
 * because modules start only once connection, session and permissions are in place. Listing the
 * modules ends the run before the window is shown, while a screenshot ends it from a timer inside
 * the event loop.
 */
#include "host/app/Inicio.h"
#include "host/app/Principal.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/forms/ModuleLoader.h"
#include "host/forms/Permissions.h"
#include "host/forms/QtDialogs.h"
#include "host/services/Login.h"
#include <QAction>
#include <QApplication>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

// Reports a startup error and returns the exit code for main. The text goes to stderr first, so it
// is not lost if the dialog itself throws.
static int falhar(const QString& texto)
{
    std::fprintf(stderr, "%s\n", qPrintable(texto));
    try {
        Util::MensagemDlg(texto, Util::mtError, {Util::mbOK}, 0);
    } catch (...) {
    }
    return 1;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Vistro");
    QApplication::setApplicationName("Vistro");
    // Installed before the try block, since falhar shows its message through these dialogs.
    Util::SetDialogs(std::make_shared<TQtDialogs>());

    TOpcoesInicio inicio;
    // Declared before modulos and principal, so it is destroyed after them and the connection
    // outlives both.
    std::unique_ptr<TdtmdlConexao> conexao;
    RUsuario usuario;
    RFuncionario funcionario;
    QString empresa;
    try {
        inicio = LerOpcoesInicio(app.arguments());
        const TConexaoOpcoes opcoes = OpcoesConexao(inicio);
        conexao = std::make_unique<TdtmdlConexao>(opcoes);
        // Only a raw pointer is published; conexao stays the owner. The pointer is therefore reset
        // to null before main returns from a started session.
        SetDtmdlConexao(conexao.get());

        TLogin& login = TLogin::GetInstance();
        if (inicio.SenhaEntrada) {
            // Scripts and tests: no dialog; a refused login ends the process.
            QTextStream entrada(stdin);
            const QString senha = entrada.readLine();
            QString erro;
            const auto u = login.Autenticar(inicio.Usuario, senha, &erro);
            if (!u) {
                std::fprintf(stderr, "%s\n", qPrintable(erro));
                return 1;
            }
            usuario = *u;
            funcionario = login.Funcionario(usuario);
        } else if (!login.LoginInicial(usuario, funcionario, inicio.Usuario)) {
            return 1;
        }
        DbSession& db = conexao->adcnctnConexao();
        empresa = PublicarSessao(db, funcionario.CodFuncionario, funcionario.Nome);
        SetPermissoes(std::shared_ptr<IPermissoes>(TPermissoesUsuario::Carregar(db, usuario.CodUsuario)));
    } catch (const std::exception& e) {
        return falhar(QString::fromUtf8(e.what()));
    }

    // Loaded only after a successful login, so a refused user never gets as far as the modules.
    TCarregadorModulos modulos;
    modulos.CarregarDe(QCoreApplication::applicationDirPath());
    for (const auto& m : modulos.Modulos())
        Guarded([&] { m.modulo->Iniciar(); });

    TfrmPrincipal principal;
    principal.RegistrarModulos(modulos);
    // Needs the login and module start above, but not the event loop. The exit code is 0 when all
    // modules loaded and 2 when there are load errors, which are printed after the list.
    if (inicio.ListarModulos) {
        // One line per module: its name and its entries, as the main window placed them.
        QTextStream saida(stdout);
        for (const auto& m : modulos.Modulos()) {
            QStringList acoes;
            for (QAction* a : m.modulo->Acoes())
                acoes << a->objectName();
            saida << m.modulo->NomeModulo() << ": " << acoes.join(',') << '\n';
        }
        for (const QString& e : modulos.Erros())
            saida << "erro: " << e << '\n';
        saida.flush();
        SetDtmdlConexao(nullptr);
        return modulos.Erros().isEmpty() ? 0 : 2;
    }
    const TConexaoOpcoes& op = conexao->Opcoes();
    principal.SetSessao(usuario.Nome.isEmpty() ? usuario.Login : usuario.Nome, empresa,
                        op.Dialeto == DbDialect::SQLite ? op.Arquivo : op.Banco);
    principal.show();
    if (!inicio.Captura.isEmpty()) {
        // Armed before anything modal can open, so the capture never waits on a dialog.
        QTimer::singleShot(1200, &principal, [&] {
            const bool ok = principal.grab().save(inicio.Captura);
            std::fprintf(stderr, ok ? "Janela salva em %s\n" : "Falha ao salvar %s\n",
                         qPrintable(inicio.Captura));
            QApplication::exit(ok ? 0 : 1);
        });
        // With a capture pending, load errors go to stderr, so no message box gets in front of the
        // window; otherwise they are shown in one warning.
        for (const QString& e : modulos.Erros())
            std::fprintf(stderr, "%s\n", qPrintable(e));
    } else if (!modulos.Erros().isEmpty())
        Guarded([&] {
            Util::MensagemDlg(modulos.Erros().join("\r"), Util::mtWarning, {Util::mbOK}, 0);
        });

    // Entries run one after another before the main event loop starts. An unknown name is only
    // reported on stderr and the start goes on.
    for (const QString& nome : inicio.Abrir) {
        QAction* acao = nullptr;
        for (const auto& m : modulos.Modulos())
            for (QAction* a : m.modulo->Acoes())
                if (a->objectName() == nome)
                    acao = a;
        if (acao)
            acao->trigger();
        else
            std::fprintf(stderr, "Ação desconhecida: %s\n", qPrintable(nome));
    }

    const int rc = app.exec();
    // Done while principal and modulos still exist, so whatever their destructors run no longer
    // finds the connection through the global pointer.
    SetDtmdlConexao(nullptr);
    return rc;
}
