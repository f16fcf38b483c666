/*
 * Gives the host one controller for the settings module. It creates the data store on first need
 * and forwards each operation to it, so callers need no set-up call. ExibirConfiguracao loads the
 * data, runs the modal window and publishes the result to the running program on OK. Freeing the
 * store is allowed between operations, as the next one creates it again.
 */
#include "settings/Ajustes.Controlador.h"
#include "host/config/Configuracao.h"
#include "settings/Ajustes.Data.h"
#include "host/forms/Guard.h"
#include "host/forms/VistroModule.h"
#include "host/util/Dialogs.h"
#include "settings/Ajustes.Dialogos.h"
#include "settings/Ajustes.Janela.h"
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <memory>

TAjustes* TAjustes::FAjustes = nullptr;

TAjustes::TAjustes(QObject* owner) : QObject(owner) {}

TAjustes* TAjustes::GetInstance()
{
    // The instance is created on the first call and owned by the application object, so the
    // application must exist by then.
    if (!FAjustes)
        FAjustes = new TAjustes(QCoreApplication::instance());
    return FAjustes;
}

QList<QAction*> TAjustes::Acoes()
{
    // The actions are built once and the same pointers are returned afterwards, so repeated calls
    // add no second menu entry.
    if (FAcoes.isEmpty()) {
        QAction* config = CriarAcao(nullptr, "actnConfiguracao", "Configurações",
                                    [this] { ExibirConfiguracao(); });
        config->setParent(this);
        config->setProperty(cPropMenu, "Configurações");
        config->setProperty(cPropToolbar, true);
        FAcoes << config;
    }
    return FAcoes;
}

void TAjustes::ExibirConfiguracao()
{
    // The data is loaded before the window is built. If loading throws, no window is shown and
    // nothing is published.
    CriarDataModulo();
    FdtmdlAjustes->ListarInformacoes();
    if (ExecutarJanela() == Util::mrOk)
        AtualizarConfiguracoes();
}

// The window lives only while it is shown; it is freed on every road out.
int TAjustes::ExecutarJanela()
{
    const std::unique_ptr<TfrmAjustes> janela = std::make_unique<TfrmAjustes>(*this);
    return Util::ExibirModal(*janela);
}

void TAjustes::CriarDataModulo()
{
    if (!FdtmdlAjustes) {
        FdtmdlAjustes = new TdtmdlAjustes(this);
        // A new company's data comes from the user, whoever asks for the creation.
        TdtmdlAjustes* store = FdtmdlAjustes;
        // The handler is stored in the very object it points to, so the captured pointer is valid
        // for as long as the handler exists. The connection is asked for at the time of the call.
        FdtmdlAjustes->OnObterDadosEmpresa = [store] {
            return ObterDadosNovaEmpresa(store->Conexao(), QApplication::activeWindow());
        };
    }
}

void TAjustes::LiberarDataModulo()
{
    // The pointer must go back to null, because CriarDataModulo tests it to decide whether to
    // build a store. A pointer obtained earlier from dtmdlAjustes() is dead after this.
    delete FdtmdlAjustes;
    FdtmdlAjustes = nullptr;
}

// Like the forwards below, this goes through dtmdlAjustes(), which creates the store when there is
// none.
void TAjustes::AtualizarConfiguracaoGlobal() { dtmdlAjustes()->AtualizarConfiguracaoGlobal(); }

void TAjustes::AtualizarConfiguracaoLocal() { dtmdlAjustes()->AtualizarConfiguracaoLocal(); }

void TAjustes::AtualizarConfiguracoes() { dtmdlAjustes()->AtualizarConfiguracoes(); }

int TAjustes::InicializarEmpresa() { return dtmdlAjustes()->InicializarEmpresa(); }

void TAjustes::ListarInformacoesEmpresa(int aCodEmpresa) { dtmdlAjustes()->ListarInformacoesEmpresa(aCodEmpresa); }

void TAjustes::ListarCarne() { dtmdlAjustes()->ListarCarne(TConfiguracao::GetInstance().CodEmpresa); }

void TAjustes::ListarEtiquetas() { dtmdlAjustes()->ListarEtiquetas(TConfiguracao::GetInstance().CodEmpresa); }

void TAjustes::SalvarAlteracoes() { dtmdlAjustes()->SalvarAlteracoes(); }

// Creates the store as well: the host may call it before anything else opened the store.
void TAjustes::SincronizarPrecoLoja(int aCodEmpresa) { dtmdlAjustes()->SincronizarPrecoLoja(aCodEmpresa); }
