#include "nfe/screens/Nfe.Controlador.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/forms/Mdi.h"
#include "host/forms/VistroModule.h"
#include "host/services/Login.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/Nfe.Lista.h"
#include "nfe/screens/Nfe.Resumo.h"
#include <QAction>
#include <QCoreApplication>

namespace {

// Operations whose engine side or screen comes with a later part of the module.
[[noreturn]] void NaoDisponivel(const QString& aOperacao)
{
    throw EVistroError(QString("%1: operação ainda não disponível nesta versão.").arg(aOperacao));
}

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
    if (FAcoes.isEmpty()) {
        QAction* consulta = CriarAcao(nullptr, "actnConsultaNfe", "Notas Fiscais Eletrônicas",
                                      [this] { ExibirConsulta(); });
        consulta->setProperty(cPropMenu, "NF-e");
        consulta->setProperty(cPropToolbar, true);
        FAcoes << consulta;
    }
    return FAcoes;
}

void TNfe::CriarDataModulo()
{
    if (!dtmdlNfe) {
        dtmdlNfe = new TdtmdlNFe(QCoreApplication::instance());
        QObject::connect(&dtmdlNfe->ACBrNFe, &NFeComponent::statusMudou, &dtmdlNfe->ACBrNFe,
                         [this](NFeStatus) { MonitoraStatusNfe(); });
        dtmdlNfe->ArquivoConfiguracao = Arquivo();
        dtmdlNfe->OnCriarStatusEnvioNFe = [this] { CriarStatusEnvioLocal(); };
        dtmdlNfe->OnLiberarStatusEnvioNFe = [this] { LiberarStatusEnvioLocal(); };
        dtmdlNfe->LerConfiguracao();
    }
    dtmdlNfe->OnExibirValidacao = [this](int aSequencia) { ExibirValidacao(aSequencia); };
    // The voiding engine joins here once it exists.
}

void TNfe::ExigirSupervisor(const QString& aFormulario, const QString& aAcao)
{
    RUsuario usuario;
    RFuncionario funcionario;
    if (!TLogin::GetInstance().FazerLogin(aFormulario, aAcao, usuario, funcionario, {}))
        Abort();
}

// ---------------------------------------------------------------------------- screens

void TNfe::ExibirConsulta()
{
    CriarDataModulo();
    ExibirFormularioMDI<QWidget>(frmNfeConsulta, [] { return new TfrmNfeLista(); });
}

void TNfe::ExibirConsultaInutilizacao() { NaoDisponivel("Consulta de inutilizações"); }

void TNfe::ExibirCadastro(int aCodMovimento)
{
    CriarDataModulo();
    dtmdlNfe->PesquisarMovimento(-1000, 0);
    dtmdlNfe->PesquisarMovimento(aCodMovimento, 0);
    TdtmdlNFe* engine = dtmdlNfe;
    QWidget* tela = ExibirFormularioMDI<QWidget>(frmNfeCadastro, [engine] { return new TfrmNfeResumo(*engine); });
    if (auto* resumo = qobject_cast<TfrmNfeResumo*>(tela))
        resumo->Atualizar();
}

void TNfe::ExibirCadastro(int aCodMovimento, int aCodMovimentoItem)
{
    ExibirCadastro(aCodMovimento);
    dtmdlNfe->clntdtstItens.Locate("COD_MOVIMENTO_ITEM", aCodMovimentoItem);
    // An authorised or cancelled NF-e stays locked: an edit would send a cancelled one back to
    // typing.
    const int status = Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "STATUS");
    if (status != snfeAutorizada && status != snfeCancelada)
        dtmdlNfe->ModificarStatusDataset(false);
}

void TNfe::ExibirDetalhes() { NaoDisponivel("Detalhes da NF-e"); }
void TNfe::ExibirDetalhesItem(int) { NaoDisponivel("Detalhes do item"); }

// ---------------------------------------------------------------------------- SEFAZ

void TNfe::ValidarNfe()
{
    CriarDataModulo();
    if (RequisitarAoServidor(srValidar))
        return;
    TCursorEspera espera;
    NaoDisponivel("Validação da NF-e");
}

void TNfe::TransmitirNfe(int, bool)
{
    CriarDataModulo();
    if (RequisitarAoServidor(srTransmitir))
        return;
    TCursorEspera espera;
    NaoDisponivel("Transmissão da NF-e");
}

void TNfe::StatusServico()
{
    if (RequisitarAoServidor(srStatus))
        return;
    TCursorEspera espera;
    CriarStatusEnvioLocal();
    struct Liberar {
        TNfe* c;
        ~Liberar() { c->LiberarStatusEnvioLocal(); }
    } liberar{this};
    CriarDataModulo();
    NaoDisponivel("Status do serviço da SEFAZ");
}

void TNfe::RecuperarNFe()
{
    CriarDataModulo();
    if (RequisitarAoServidor(srRecuperacaoNFe))
        return;
    NaoDisponivel("Recuperação da NF-e");
}

void TNfe::CancelarNfe(int)
{
    CriarDataModulo();
    Estornado();
}

void TNfe::Estornado()
{
    QString justificativa;
    for (;;) {
        justificativa = FJustificativa;
        if (!Util::InputQuery("Cancelando a NFe", "Informe a justificativa do cancelamento", justificativa))
            Abort();
        FJustificativa = justificativa;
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
    switch (TConfiguracao::GetInstance().ModoEnvioNFe) {
    case 0:
        NaoDisponivel("Cancelamento da NF-e");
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
    const bool excluiu = dtmdlNfe->ExcluirNFe(aCodMovimento);
    if (excluiu)
        dtmdlNfe->PesquisarMovimento(-1000, 0);
    return excluiu;
}

void TNfe::PesquisarNfe(int aCodMovimento)
{
    CriarDataModulo();
    dtmdlNfe->PesquisarNFe(aCodMovimento);
}

void TNfe::PesquisarNfe(int, int, const QVariantList&)
{
    CriarDataModulo();
    NaoDisponivel("Pesquisa de NF-e");
}

void TNfe::PesquisarEndereco(int aCodCliente)
{
    CriarDataModulo();
    dtmdlNfe->PesquisarEndereco(aCodCliente);
}

// ---------------------------------------------------------------------------- import and return

void TNfe::PesquisarItensImportacao(const QString&, int, int)
{
    CriarDataModulo();
    NaoDisponivel("Importação de movimentos");
}

void TNfe::PesquisarItensImportacao(int, const QDateTime&, const QDateTime&, int)
{
    CriarDataModulo();
    NaoDisponivel("Importação de movimentos");
}

void TNfe::PesquisarItensDevolucao(int, const QDateTime&, const QDateTime&, int)
{
    CriarDataModulo();
    NaoDisponivel("Devolução");
}

int TNfe::QtdeItensSelecionados()
{
    CriarDataModulo();
    NaoDisponivel("Importação de movimentos");
}

void TNfe::ProcessarImportacao()
{
    CriarDataModulo();
    NaoDisponivel("Importação de movimentos");
}

bool TNfe::IntegrarMovimento() { NaoDisponivel("Importação de movimentos"); }
void TNfe::ImportarEspelho() { NaoDisponivel("Importação de XML de NF-e"); }

// ---------------------------------------------------------------------------- items

bool TNfe::ValidarCFOP(const QString&) { NaoDisponivel("Validação de CFOP"); }
void TNfe::AtualizarCFOP(const QStringList&) { NaoDisponivel("Atualização de CFOP"); }

void TNfe::AtualizarDescontoItens()
{
    CriarDataModulo();
    NaoDisponivel("Desconto dos itens");
}

void TNfe::AtualizarConfiguracoesItens()
{
    CriarDataModulo();
    TCursorEspera espera;
    NaoDisponivel("Configuração dos itens");
}

void TNfe::DescontoItemPorPorcentagem(const QStringList&)
{
    Currency percentual(0);
    if (!Util::getDialogCurrency("Desconto Por %", "Informe a %", percentual) || percentual <= Currency(0))
        return;
    if (percentual > Currency(100))
        throw EVistroError("A Porcentagem não pode ser superior a 100 %");
    NaoDisponivel("Desconto por porcentagem");
}

void TNfe::EfetuarAcrescimoItens()
{
    CriarDataModulo();
    if (Dbutil::getCurrency(dtmdlNfe->clntdtstItens, "TTL_VAL_BRUTO") <= Currency(0))
        return;
    NaoDisponivel("Acréscimo nos itens");
}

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
    if (Util::MensagemDlg("Deseja efetuar o processamento do estoque?", Util::mtConfirmation,
                          {Util::mbYes, Util::mbNo}, 0) != Util::mrYes)
        return;
    CriarDataModulo();
    dtmdlNfe->ProcessarEstoque(aCodMovimento);
    dtmdlNfe->PesquisarNFe(aCodMovimento);
}

bool TNfe::ValidarNFeFaturamento(TClientDataSet& aDataSet)
{
    CriarDataModulo();
    if (dtmdlNfe->ValidarNFeFaturamento(aDataSet))
        return true;
    // The customers with problems are listed by the validator window.
    NaoDisponivel("Validador de clientes");
}

// ---------------------------------------------------------------------------- printing

void TNfe::ImprimirDANFE()
{
    CriarDataModulo();
    NaoDisponivel("Impressão do DANFE");
}

void TNfe::ImprimirDANFE(const QString&) { NaoDisponivel("Impressão do DANFE"); }
void TNfe::ImprimirNFe(const QString&) { NaoDisponivel("Impressão da NF-e"); }
void TNfe::ExportarNfe(const QString&) { NaoDisponivel("Exportação da NF-e"); }

void TNfe::ExportarNfe()
{
    CriarDataModulo();
    const int cod = Dbutil::getInt(dtmdlNfe->clntdtstCadastro, "COD_MOVIMENTO");
    if (cod > 0)
        ExportarNfe(QString::number(cod));
}

void TNfe::EnviarEmail(int, int) { NaoDisponivel("Envio da NF-e por e-mail"); }

// ---------------------------------------------------------------------------- XML, return, letters

void TNfe::AdicionarNFe(int)
{
    CriarDataModulo();
    ExigirSupervisor("frmNfeConsulta", "actnAdicionarNFe");
    NaoDisponivel("Adição de XML de NF-e");
}

void TNfe::AdicionarXmlNFe(int aCodMovimento, bool aCarregarNFe)
{
    CriarDataModulo();
    ExigirSupervisor("frmNfeConsulta", "actnAdicionarNFe");
    const QString arquivo = Util::AbrirArquivo(dtmdlNfe->opndlgXML);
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
    NaoDisponivel("Devolução");
}

void TNfe::ExibirCartaCorrecao(int) { NaoDisponivel("Carta de correção"); }
void TNfe::ImprimirCartaCorrecao(int) { NaoDisponivel("Impressão da carta de correção"); }

// ---------------------------------------------------------------------------- voiding

void TNfe::InutilizarNumeracao()
{
    CriarDataModulo();
    NaoDisponivel("Inutilização de numeração");
}

void TNfe::InutilizacaoManual() { NaoDisponivel("Inutilização de numeração"); }
void TNfe::InutilizacaoGerarXml() { NaoDisponivel("Inutilização de numeração"); }

void TNfe::ImportarInutilizacao()
{
    CriarDataModulo();
    NaoDisponivel("Importação de inutilização");
}

void TNfe::ExportarInutilizacao(const QStringList&)
{
    CriarDataModulo();
    NaoDisponivel("Exportação de inutilização");
}

void TNfe::ListarInutilizacao(int, const QDateTime&, const QDateTime&)
{
    CriarDataModulo();
    NaoDisponivel("Inutilização de numeração");
}

void TNfe::ListarInutilizacao(int, int, int)
{
    CriarDataModulo();
    NaoDisponivel("Inutilização de numeração");
}

void TNfe::SelecionarItensInutilizacao(bool)
{
    CriarDataModulo();
    NaoDisponivel("Inutilização de numeração");
}

void TNfe::ExibirRetornoInutilizacao() { NaoDisponivel("Retorno da inutilização"); }

// ---------------------------------------------------------------------------- report and status window

void TNfe::ExibirValidacao(int)
{
    if (!dtmdlNfe || !dtmdlNfe->clntdtstAvisosNFe.Active() || dtmdlNfe->clntdtstAvisosNFe.IsEmpty())
        return;
    NaoDisponivel("Relatório de validação");
}

void TNfe::CriarStatusEnvioLocal()
{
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
    if (!frmStatusNfe)
        return;
    frmStatusNfe->ExibirStatus(int(aStatus));
    // Shown again after every step, so an idle status leaves the last caption visible.
    frmStatusNfe->show();
    frmStatusNfe->raise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TNfe::LiberarStatusEnvioLocal()
{
    delete frmStatusNfe.data();
    frmStatusNfe.clear();
}

// The server-mode queue lives in Nfe.Controlador.Fila.cpp.
