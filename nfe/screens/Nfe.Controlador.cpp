/*
 * Carries the commands of the NF-e screens and menu to one engine object, asking the user or a
 * supervisor first where an operation needs it. The operations that use the engine call
 * CriarDataModulo, which builds it on first use and binds its events back to this controller.
 * Validation, transmission, service status, recovery and cancellation can go to the server queue
 * instead of running locally. The current NF-e is not kept here: it is whatever record the
 * engine's clntdtstCadastro holds, so a screen has to load one before calling an operation that
 * takes no code. Engine status changes come back through MonitoraStatusNfe to a small status
 * window that is created and destroyed around the work.
 */
#include "nfe/screens/Nfe.Controlador.h"
#include "host/config/Configuracao.h"
#include "host/connection/Conexao.h"
#include "host/forms/Popup.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/forms/Mdi.h"
#include "host/forms/VistroModule.h"
#include "host/services/Login.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/events/Nfe.Inutiliza.Data.h"
#include "nfe/events/Nfe.Devolucao.Data.h"
#include "nfe/events/Nfe.Devolucao.Produtos.h"
#include "nfe/events/Nfe.Devolucao.h"
#include "nfe/screens/Nfe.ImportaMovimentoTipo.h"
#include "nfe/screens/Nfe.Consulta.h"
#include "nfe/screens/Nfe.Cadastro.h"
#include "nfe/screens/Nfe.Resumo.h"
#include <QAction>
#include <algorithm>
#include <QCoreApplication>

namespace {

// Operations whose engine side or screen comes with a later part of the module.
[[noreturn, maybe_unused]] void NaoDisponivel(const QString& aOperacao)
{
    throw EVistroError(QString("%1: operação ainda não disponível nesta versão.").arg(aOperacao));
}

// Both limits are inclusive and apply to the trimmed text: 14 characters are refused, 15 and 255
// pass, 256 are refused. The warnings in Estornado spell the numbers out, so a change here needs
// the same change there.
constexpr int cTamanhoMinimoJustificativa = 15;
constexpr int cTamanhoMaximoJustificativa = 255; // the standard's limit for the justification

} // namespace

TNfe* TNfe::FNfe = nullptr;

TNfe* TNfe::getInstance()
{
    if (!FNfe)
        FNfe = new TNfe(); // lives until the process ends
    return FNfe;
}

QList<QAction*> TNfe::Acoes()
{
    // A filled list means the actions already exist. Later calls hand out the same QAction
    // pointers, so the host never gets a second action for the same entry.
    if (FAcoes.isEmpty()) {
        QAction* consulta = CriarAcao(nullptr, "actnConsultaNfe", "Notas Fiscais Eletrônicas",
                                      [this] { ExibirConsulta(); });
        consulta->setProperty(cPropMenu, "NF-e");
        consulta->setProperty(cPropToolbar, true);
        FAcoes << consulta;
        QAction* inutilizacao = CriarAcao(nullptr, "actnConsultaInutilizacao", "Inutilização de numeração",
                                          [this] { ExibirConsultaInutilizacao(); });
        inutilizacao->setProperty(cPropMenu, "NF-e");
        FAcoes << inutilizacao;
    }
    return FAcoes;
}

void TNfe::CriarDataModulo()
{
    // The engine is parented to the application object, which deletes it at the end. The event
    // handlers are bound before LerConfiguracao, so they are already in place while the
    // configuration is read.
    if (!dtmdlNfe) {
        dtmdlNfe = new TdtmdlNFe(QCoreApplication::instance());
        // TNfe is not a QObject, so the component serves as its own context object and the
        // connection goes away with it. The status argument is dropped because MonitoraStatusNfe
        // reads the current value from the component.
        QObject::connect(&dtmdlNfe->ACBrNFe, &NFeComponent::statusMudou, &dtmdlNfe->ACBrNFe,
                         [this](NFeStatus) { MonitoraStatusNfe(); });
        dtmdlNfe->ArquivoConfiguracao = Arquivo();
        dtmdlNfe->OnCriarStatusEnvioNFe = [this] { CriarStatusEnvioLocal(); };
        dtmdlNfe->OnLiberarStatusEnvioNFe = [this] { LiberarStatusEnvioLocal(); };
        dtmdlNfe->LerConfiguracao();
    }
    // Kept outside the creation block on purpose of order: each call binds the handler again, so
    // one that a screen put in its place lasts only until the next operation that passes through
    // here.
    dtmdlNfe->OnExibirValidacao = [this](int aSequencia) { ExibirValidacao(aSequencia); };
    if (!dtmdlNfeInutiliza)
        dtmdlNfeInutiliza = new TdtmdlNfeInutiliza(QCoreApplication::instance());
}

void TNfe::ExigirSupervisor(const QString& aFormulario, const QString& aAcao)
{
    // The login fills these two, but only its yes or no counts here and they are discarded. A
    // refusal leaves through Abort, so callers must ask before they change anything and need no
    // result to test.
    RUsuario usuario;
    RFuncionario funcionario;
    if (!TLogin::GetInstance().FazerLogin(aFormulario, aAcao, usuario, funcionario, {}))
        Abort();
}

// ---------------------------------------------------------------------------- screens

void TNfe::ExibirConsulta()
{
    CriarDataModulo();
    // The factory lambda captures this local pointer by value, so it depends on the engine and not
    // on the controller.
    TdtmdlNFe* engine = dtmdlNfe;
    ExibirFormularioMDI<QWidget>(frmNfeConsulta, [engine] { return new TfrmNfeConsulta(*engine); });
}


void TNfe::ExibirCadastro(int aCodMovimento)
{
    CriarDataModulo();
    // This is the same search ExcluirNFe runs after deleting the NF-e open in the editor. It has
    // to come before the search for the wanted code, which must be the last one so that its record
    // is what the screen shows.
    dtmdlNfe->PesquisarMovimento(-1000, 0);
    dtmdlNfe->PesquisarMovimento(aCodMovimento, 0);
    TdtmdlNFe* engine = dtmdlNfe;
    QWidget* tela = ExibirFormularioMDI<QWidget>(frmNfeCadastro, [engine] { return new TfrmNfeCadastro(*engine); });
    // The cast gives null when no screen came back or it is of another type, and the problems
    // panel is then left alone.
    if (auto* cadastro = qobject_cast<TfrmNfeCadastro*>(tela))
        cadastro->ExibirProblemas(false);
}

void TNfe::ExibirCadastro(int aCodMovimento, int aCodMovimentoItem)
{
    // The NF-e must be loaded first: both the item lookup and the status below read the engine's
    // datasets, which would otherwise still hold the previous NF-e. The result of Locate is not
    // tested, so an item code that is not found still opens the NF-e.
    ExibirCadastro(aCodMovimento);
    dtmdlNfe->clntdtstItens.Locate("COD_MOVIMENTO_ITEM", aCodMovimentoItem);
    // An authorised or cancelled NF-e stays locked: an edit would send a cancelled one back to
    // typing.
    const int status = Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "STATUS");
    if (status != snfeAutorizada && status != snfeCancelada)
        dtmdlNfe->ModificarStatusDataset(false);
}

// The details dialogs are in Nfe.Controlador.Dialogos.cpp.

// ---------------------------------------------------------------------------- SEFAZ

void TNfe::ValidarNfe()
{
    CriarDataModulo();
    // True also covers the case of nothing to queue, so it must end the operation here and never
    // fall through to the local engine.
    if (RequisitarAoServidor(srValidar))
        return;
    TCursorEspera espera;
    dtmdlNfe->ValidarNfe();
}

void TNfe::TransmitirNfe(int aLote, bool aImprimir)
{
    CriarDataModulo();
    if (RequisitarAoServidor(srTransmitir))
        return;
    TCursorEspera espera;
    dtmdlNfe->TransmitirNfe(aLote, aImprimir);
}

void TNfe::StatusServico()
{
    if (RequisitarAoServidor(srStatus))
        return;
    TCursorEspera espera;
    CriarStatusEnvioLocal();
    // The destructor takes the status window down on a normal return and also when the engine
    // throws; without it a failed query would leave the window on screen.
    struct Liberar {
        TNfe* c;
        ~Liberar() { c->LiberarStatusEnvioLocal(); }
    } liberar{this};
    CriarDataModulo();
    dtmdlNfe->StatusServico();
}

void TNfe::RecuperarNFe()
{
    CriarDataModulo();
    if (RequisitarAoServidor(srRecuperacaoNFe))
        return;
    dtmdlNfe->RecuperarNFe();
}

void TNfe::CancelarNfe(int)
{
    // The code passed in is not used: the cancellation acts on the NF-e loaded in the engine, so
    // the caller must have loaded the right one.
    CriarDataModulo();
    Estornado();
}

void TNfe::Estornado()
{
    QString justificativa;
    for (;;) {
        // Each round starts from the last text entered, so a refused justification comes back for
        // correction instead of having to be typed again.
        justificativa = FJustificativa;
        if (!Util::InputQuery("Cancelando a NFe", "Informe a justificativa do cancelamento", justificativa))
            Abort();
        // Stored before the length check, and untrimmed, so that even a refused text is offered
        // again. Leaving the prompt skips this line and keeps the earlier entry.
        FJustificativa = justificativa;
        // Outer spaces do not count towards the minimum: 10 letters followed by 8 spaces measure
        // 10 and are refused.
        const int tamanho = justificativa.trimmed().size();
        if (tamanho < cTamanhoMinimoJustificativa)
            Util::MensagemDlg("A justificativa deve conter no mínimo 15 caracteres.", Util::mtWarning, {Util::mbOK}, 0);
        else if (tamanho > cTamanhoMaximoJustificativa)
            Util::MensagemDlg("A justificativa deve conter no máximo 255 caracteres.", Util::mtWarning, {Util::mbOK}, 0);
        else
            break;
    }
    // Texts sent to SEFAZ go trimmed.
    justificativa = justificativa.trimmed();
    TCursorEspera espera;
    // Mode 0 cancels at once through the engine. Mode 1 queues the request under the code of the
    // loaded NF-e, since the queue identifies it by COD_MOVIMENTO. With another value nothing is
    // sent.
    switch (TConfiguracao::GetInstance().ModoEnvioNFe) {
    case 0:
        dtmdlNfe->CancelarNfe(justificativa);
        break;
    case 1:
        AdicionarRequisicao(srCancelar, Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "COD_MOVIMENTO"), justificativa);
        break;
    default:
        break;
    }
}

void TNfe::AlterarStatus(TStatusNFe aStatus)
{
    CriarDataModulo();
    // Asked before the engine is touched, so a refusal leaves the status as it was.
    ExigirSupervisor("frmNfeCadastro", "actnAlterarStatus");
    dtmdlNfe->AlterarStatus(aStatus);
}

void TNfe::AlterarStatus(int aStatus, int aCodMovimento)
{
    CriarDataModulo();
    dtmdlNfe->AlterarStatus(aStatus, aCodMovimento);
}

TStatusNFe TNfe::RetornarStatusNFe(int aCodMovimento)
{
    CriarDataModulo();
    return dtmdlNfe->RetornarStatusNFe(aCodMovimento);
}

// ---------------------------------------------------------------------------- numbering

void TNfe::AlterarNumeroNFe(int aCodMovimento)
{
    CriarDataModulo();
    ExigirSupervisor("frmNfeCadastro", "actnAlterarNumero");
    int numero = 0;
    // The engine is called only when the dialog is confirmed; the zero above is just the starting
    // value of the prompt.
    if (Util::getDialogInt("Alterar Número NF-e", "Informe o novo número", numero))
        dtmdlNfe->AlterarNumeroNFe(numero, aCodMovimento);
}

void TNfe::ObterNumeroNF()
{
    CriarDataModulo();
    dtmdlNfe->ObterNumeroNF();
}

bool TNfe::ExcluirNFe(const std::vector<int>& aCodMovimento)
{
    CriarDataModulo();
    // Deleting other NF-e from the list leaves the one open in the editor alone.
    const int aberta = dtmdlNfe->clntdtstCadastro.Active() ? Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "COD_MOVIMENTO") : 0;
    // The open code has to be read before this call, while the editor's dataset still holds it. It
    // is 0 when that dataset is closed.
    const bool excluiu = dtmdlNfe->ExcluirNFe(aCodMovimento);
    // Only a successful deletion that includes the open NF-e resets the editor. With 42 open,
    // deleting 40 and 42 runs the search, while deleting 40 and 41 leaves the editor as it is.
    if (excluiu && std::find(aCodMovimento.begin(), aCodMovimento.end(), aberta) != aCodMovimento.end())
        dtmdlNfe->PesquisarMovimento(-1000, 0);
    return excluiu;
}

void TNfe::PesquisarNfe(int aCodMovimento)
{
    CriarDataModulo();
    dtmdlNfe->PesquisarNFe(aCodMovimento);
}

void TNfe::PesquisarNfe(int aTipo, int aCodEmpresa, const QVariantList& aValores)
{
    CriarDataModulo();
    dtmdlNfe->PesquisarNFe(aTipo, aCodEmpresa, aValores);
}

void TNfe::PesquisarEndereco(int aCodCliente)
{
    CriarDataModulo();
    dtmdlNfe->PesquisarEndereco(aCodCliente);
}

// ---------------------------------------------------------------------------- import and return

void TNfe::PesquisarItensImportacao(const QString& aDocumento, int aCodPessoa, int aTipo)
{
    CriarDataModulo();
    dtmdlNfe->PesquisarItensImportacao(aDocumento, aCodPessoa, aTipo);
}

void TNfe::PesquisarItensImportacao(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int aTipo)
{
    CriarDataModulo();
    dtmdlNfe->PesquisarItensImportacao(aCodPessoa, aInicio, aFim, aTipo);
}

void TNfe::PesquisarItensDevolucao(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int aTipo)
{
    CriarDataModulo();
    dtmdlNfe->PesquisarItensDevolucao(aCodPessoa, aInicio, aFim, aTipo);
}

int TNfe::QtdeItensSelecionados()
{
    CriarDataModulo();
    return dtmdlNfe->QtdeItensSelecionados();
}

void TNfe::ProcessarImportacao()
{
    CriarDataModulo();
    dtmdlNfe->ProcessarImportacao();
}

bool TNfe::IntegrarMovimento()
{
    CriarDataModulo();
    TClientDataSet& origens = dtmdlNfe->clntdtstImportador;
    // ExibirDevolucao fills this same dataset, so rows left by a return are dropped before the
    // dialog binds to it.
    origens.Close();
    // The list is closed again on every road out, so no stale marks reach a later import.
    struct TFecharOrigens {
        // Declared before the dialog and therefore destroyed after it: the list closes once the
        // dialog is gone, and it is still open while ImportarMovimento runs below.
        TClientDataSet& l;
        ~TFecharOrigens() { l.Close(); }
    } fechar{origens};
    TfrmNfeImportaMovimento dialogo(origens, dtmdlNfe->Conexao().adcnctnConexao());
    dialogo.OnPesquisarPeriodo = [this](int p, const QDateTime& i, const QDateTime& f, int t) {
        PesquisarItensImportacao(p, i, f, t);
    };
    dialogo.OnPesquisarNumero = [this](const QString& d, int p, int t) { PesquisarItensImportacao(d, p, t); };
    dialogo.OnQtdeSelecionados = [this] { return QtdeItensSelecionados(); };
    if (Util::ExibirModal(dialogo) != Util::mrOk)
        return false;
    const QVariantList& destino = dialogo.ClienteDestino;
    // Another destination customer counts only when its field is enabled and holds a choice.
    // Otherwise the import receives code 0 and empty texts. QVariantList::value returns an empty
    // value past the end, so a short list does not fail.
    const bool outro = dialogo.cxpplstClienteDestino->isEnabled() && !destino.isEmpty();
    dtmdlNfe->ImportarMovimento(dialogo.Natureza.value(0).toInt(), dialogo.Natureza.value(1).toString(),
                                outro ? destino.value(0).toInt() : 0, outro ? destino.value(1).toString() : QString(),
                                outro ? destino.value(2).toString() : QString(), true);
    return true;
}

// ImportarEspelho and the invoicing wizard: Nfe.Controlador.Faturamento.cpp

// ---------------------------------------------------------------------------- items

bool TNfe::ValidarCFOP(const QString& aCFOP)
{
    CriarDataModulo();
    if (dtmdlNfe->ValidarCFOP(aCFOP))
        return true;
    // The message is shown here, so callers only need the result. AtualizarCFOP asks the engine
    // directly instead, because it repeats its own prompt with its own warning.
    Util::MensagemDlg("\"CFOP\" não encontrado.", Util::mtError, {Util::mbOK}, 0);
    return false;
}

void TNfe::AtualizarDescontoItens()
{
    CriarDataModulo();
    dtmdlNfe->AtualizarDescontoItens();
}

// AtualizarCFOP, AtualizarConfiguracoesItens and DescontoItemPorPorcentagem:
// Nfe.Controlador.Operacoes.cpp


void TNfe::GerarParcelasValidacao()
{
    CriarDataModulo();
    dtmdlNfe->GerarParcelasValidacao();
}

void TNfe::GerarMovimentoFinanceiro(TClientDataSet& aDataSet)
{
    CriarDataModulo();
    dtmdlNfe->GerarMovimentoFinanceiro(aDataSet);
}

void TNfe::ProcessarEstoque(int aCodMovimento)
{
    // Asked first, so answering no ends the operation before the engine is created.
    if (Util::MensagemDlg("Deseja efetuar o processamento do estoque?", Util::mtConfirmation,
                          {Util::mbYes, Util::mbNo}, 0) != Util::mrYes)
        return;
    CriarDataModulo();
    dtmdlNfe->ProcessarEstoque(aCodMovimento);
    // Searched again after the processing so that the NF-e is read in its new state.
    dtmdlNfe->PesquisarNFe(aCodMovimento);
}


// ---------------------------------------------------------------------------- printing

// The printing roads, the list export and the e-mail: Nfe.Controlador.Operacoes.cpp

void TNfe::ExportarNfe()
{
    CriarDataModulo();
    const int cod = Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "COD_MOVIMENTO");
    // A code of 0 or less means there is no saved NF-e to export. Otherwise the single code goes
    // as text to the overload that takes a list, 42 as "42".
    if (cod > 0)
        ExportarNfe(QString::number(cod));
}


// ---------------------------------------------------------------------------- XML, return, letters


void TNfe::AdicionarXmlNFe(int aCodMovimento, bool aCarregarNFe)
{
    CriarDataModulo();
    ExigirSupervisor("frmNfeConsulta", "actnAdicionarNFe");
    const QString arquivo = Util::AbrirArquivo(dtmdlNfe->opndlgXML);
    // An empty path means no file was chosen, and nothing is attached.
    if (!arquivo.isEmpty())
        dtmdlNfe->AdicionarXmlNFe(aCodMovimento, arquivo, aCarregarNFe);
}

void TNfe::AdicionarCancelamento(int aCodMovimento)
{
    CriarDataModulo();
    ExigirSupervisor("frmNfeConsulta", "actnAdicionarXmlCancelamento");
    dtmdlNfe->AdicionarCancelamento(aCodMovimento, QString());
}

void TNfe::ExibirDevolucao()
{
    CriarDataModulo();
    if (!dtmdlNfe->prptnsDevolucao.Selecionar())
        return;
    // The chosen type is used twice, for the search in the dialog and for generating the return,
    // so both work on the same kind.
    const int tipo = dtmdlNfe->prptnsDevolucao.Valor();
    // Created for this return and freed on every road out.
    TdtmdlDevolucao dados(nullptr, &dtmdlNfe->Conexao());
    TClientDataSet& origens = dtmdlNfe->clntdtstImportador;
    origens.Close();
    TfrmNfeDevolucao dialogo(origens, dtmdlNfe->Conexao().adcnctnConexao());
    dialogo.Tipo = tipo;
    dialogo.OnPesquisar = [this](int p, const QDateTime& i, const QDateTime& f, int t) {
        PesquisarItensDevolucao(p, i, f, t);
    };
    if (Util::ExibirModal(dialogo) != Util::mrOk)
        return;
    // The products depend on the movement picked in the first dialog, so they are listed after it
    // is accepted and before the second dialog binds to them.
    dados.ListarPodutos(dialogo.CodMovimento);
    TfrmNfeProdutosDevolucao produtos(dados);
    if (Util::ExibirModal(produtos) != Util::mrOk)
        return;
    // Reached only when both dialogs were accepted. The products are read from dados, which must
    // therefore outlive the second dialog.
    dtmdlNfe->GerarDevolucao(dialogo.CodMovimento, tipo, dados.clntdtstProdutos, dialogo.CodNatureza(),
                             dialogo.DesNatureza());
}

// The correction letters: Nfe.Controlador.Operacoes.cpp

// ---------------------------------------------------------------------------- voiding

// The voiding operations and screens are in Nfe.Controlador.Inutiliza.cpp.

// ---------------------------------------------------------------------------- report and status window


void TNfe::CriarStatusEnvioLocal()
{
    // An existing window is reused, so StatusServico and the engine's own event can both ask for
    // it without opening two.
    if (!frmStatusNfe)
        frmStatusNfe = new TfrmStatusNfe();
    frmStatusNfe->show();
    frmStatusNfe->raise();
}

void TNfe::MonitoraStatusNfe()
{
    if (dtmdlNfe)
        AlterarStatusEnvioLocal(dtmdlNfe->ACBrNFe.status());
}

void TNfe::AlterarStatusEnvioLocal(NFeStatus aStatus)
{
    // Status changes also arrive when no window is open; they are ignored and do not create one.
    if (!frmStatusNfe)
        return;
    frmStatusNfe->ExibirStatus(int(aStatus));
    // Shown again after every step, so an idle status leaves the last caption visible.
    frmStatusNfe->show();
    frmStatusNfe->raise();
    // The engine's work holds this thread, so the window would not repaint without this call. User
    // input is excluded so that a click cannot start another operation in the middle of this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TNfe::LiberarStatusEnvioLocal()
{
    // Deleting a null pointer does nothing, so a second release is harmless, as when the engine's
    // event has already removed the window before the guard in StatusServico runs.
    delete frmStatusNfe.data();
    frmStatusNfe.clear();
}

// The server-mode queue lives in Nfe.Controlador.Fila.cpp.
