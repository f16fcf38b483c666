#pragma once
#include "fiscal/WebServices.h"
#include "host/config/Vistro.Tipos.h"
#include "host/data/Currency.h"
#include "nfe/screens/Nfe.Status.h"
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <vector>

class QAction;
class TClientDataSet;
class TdtmdlNFe;
class TdtmdlNfeInutiliza;

// Entry point of the NF-e module: the host and every NF-e screen reach the module through the
// single instance. It creates the NF-e engine once, binds the engine's events to itself,
// forwards operations to it and opens the module's screens and dialogs.
class TNfe {
public:
    static TNfe* getInstance();

    // The module's menu entries for the host.
    QList<QAction*> Acoes();

    QString Arquivo() const { return getArquivo(); }
    // The engine, once an engine-creating operation ran (null before).
    TdtmdlNFe* DataModulo() const { return dtmdlNfe; }
    // The voiding engine, once an engine-creating operation ran (null before).
    TdtmdlNfeInutiliza* DataModuloInutiliza() const;
    // The voiding list while it is open.
    QWidget* ConsultaInutilizacao() const { return frmInutilizacaoConsulta; }
    // The NF-e list while it is open.
    QWidget* Consulta() const { return frmNfeConsulta; }
    // The NF-e editing screen while it is open.
    QWidget* Cadastro() const { return frmNfeCadastro; }

    // ---- screens -------------------------------------------------------------------
    void ExibirConsulta();
    void ExibirConsultaInutilizacao();
    void ExibirCadastro(int aCodMovimento);
    void ExibirCadastro(int aCodMovimento, int aCodMovimentoItem);
    void ExibirDetalhes();
    void ExibirDetalhesItem(int aCodProduto);

    // ---- SEFAZ operations and status ----------------------------------------------
    void ValidarNfe();
    void TransmitirNfe(int aLote, bool aImprimir);
    void StatusServico();
    void RecuperarNFe();
    void CancelarNfe(int aCodMovimento);
    void AlterarStatus(TStatusNFe aStatus);
    void AlterarStatus(int aStatus, int aCodMovimento);
    TStatusNFe RetornarStatusNFe(int aCodMovimento);

    // ---- numbering, deletion, searches ------------------------------------------------
    void AlterarNumeroNFe(int aCodMovimento);
    void ObterNumeroNF();
    bool ExcluirNFe(const std::vector<int>& aCodMovimento);
    void PesquisarNfe(int aCodMovimento);
    void PesquisarNfe(int aTipo, int aCodEmpresa, const QVariantList& aValores);
    void PesquisarEndereco(int aCodCliente);

    // ---- import and return -------------------------------------------------------------
    void PesquisarItensImportacao(const QString& aDocumento, int aCodPessoa, int aTipo);
    void PesquisarItensImportacao(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int aTipo);
    void PesquisarItensDevolucao(int aCodPessoa, const QDateTime& aInicio, const QDateTime& aFim, int aTipo);
    int QtdeItensSelecionados();
    void ProcessarImportacao();
    bool IntegrarMovimento();
    void ImportarEspelho();

    // ---- items, totals, instalments ------------------------------------------------------
    bool ValidarCFOP(const QString& aCFOP);
    RProdutoConfig GetConfigProduto(int aCodProduto);
    void AtualizarCFOP(const QStringList& aItens);
    void AtualizarDescontoItens();
    void AtualizarConfiguracoesItens();
    void DescontoItemPorPorcentagem(const QStringList& aItens);
    void EfetuarAcrescimoItens();
    void GerarParcelasValidacao();
    void GerarMovimentoFinanceiro(TClientDataSet& aDataSet);
    void ProcessarEstoque(int aCodMovimento);
    // The invoicing wizard for one NF-e; its processing step writes the instalments, cheques and
    // boleto options and invoices the NF-e in one transaction. True when it was invoiced.
    bool ExibirFaturamento(int aCodMovimento);
    bool ValidarNFeFaturamento(TClientDataSet& aDataSet);

    // ---- printing, export, e-mail ----------------------------------------------------------
    void ImprimirDANFE();
    void ImprimirDANFE(const QString& aCodNFes);
    void ImprimirNFe(const QString& aCodNFes);
    void ExportarNfe(const QString& aCodNFes);
    void ExportarNfe();
    void EnviarEmail(int aCodMovimento, int aCodPessoa);

    // ---- XML attachment, return, correction letters ---------------------------------------
    void AdicionarNFe(int aCodMovimento);
    void AdicionarXmlNFe(int aCodMovimento, bool aCarregarNFe);
    void AdicionarCancelamento(int aCodMovimento);
    void ExibirDevolucao();
    void ExibirCartaCorrecao(int aCodMovimento);
    void ImprimirCartaCorrecao(int aCodMovimento);

    // ---- voiding ---------------------------------------------------------------------------
    void InutilizarNumeracao();
    void InutilizacaoManual();
    void InutilizacaoGerarXml();
    void ImportarInutilizacao();
    void ExportarInutilizacao(const QStringList& aListaGruposDocumento);
    void ListarInutilizacao(int aCodEmpresa, const QDateTime& aDataInicio, const QDateTime& aDataFim);
    void ListarInutilizacao(int aCodEmpresa, int aNumeroInicio, int NumeroFim);
    void SelecionarItensInutilizacao(bool aSelecionar);

    // ---- validation report and status window -------------------------------------------
    void ExibirValidacao(int aSequencia);
    void CriarStatusEnvioLocal();
    void AlterarStatusEnvioLocal(NFeStatus aStatus);
    void LiberarStatusEnvioLocal();
    TfrmStatusNfe* StatusEnvio() const { return frmStatusNfe; }

    // ---- server-mode queue -------------------------------------------------------------------
    // Queues the request for every listed NF-e and does not wait.
    void AdicionarRequisicao(TStatusRequisicao aRequisicao, const std::vector<int>& aCodMovimento,
                             const QString& aJustificativa);
    // Queues the request for one NF-e, waits for the answer when the request kind asks for it,
    // then re-reads the NF-e.
    void AdicionarRequisicao(TStatusRequisicao aRequisicao, int aCodMovimento, const QString& aJustificativa);
    // Shows the waiting window until the NF-e has left the queue, then its answer.
    void AguardarRequisicao(TStatusNFe aStatusDesejado, int aCodMovimento, bool aExibirRetorno);
    void ListarEnvioNFe();
    void ExibirLog(int aCodMovimento);
    void ExibirAguardaEnvioNFeServidor(const std::vector<int>& aCodMovimento);
    // The waiting window while it is shown.
    QDialog* AguardaEnvio() const { return frmAguardaEnvio; }

private:
    TNfe() = default;
    static TNfe* FNfe;

    void CriarDataModulo();
    void Estornado();
    void ExibirRetornoInutilizacao();
    QString getArquivo() const { return QString(); }
    void MonitoraStatusNfe();
    // The supervisor's authorisation of a hidden shortcut; a refusal ends the operation unseen.
    void ExigirSupervisor(const QString& aFormulario, const QString& aAcao);

    QList<QAction*> FAcoes;
    QPointer<TfrmStatusNfe> frmStatusNfe;
    QPointer<QWidget> frmNfeCadastro;
    QPointer<QWidget> frmNfeConsulta;
    TdtmdlNFe* dtmdlNfe = nullptr;
    // Owned by the application object, like the NF-e engine.
    QPointer<TdtmdlNfeInutiliza> dtmdlNfeInutiliza;
    QPointer<QWidget> frmInutilizacaoConsulta;
    QPointer<QWidget> frmNfeValidador;
    QString FJustificativa; // the cancellation prompt shows the previous entry

    // Server mode: the operation goes to the queue instead (true: it was queued or has
    // nothing to queue).
    bool RequisitarAoServidor(TStatusRequisicao aRequisicao);
    // Queues and tells the user which NF-e kept an earlier request; false when one did.
    bool enfileirar(TStatusRequisicao aRequisicao, const std::vector<int>& aCodMovimento,
                    const QString& aJustificativa);
    void aguardarResposta(int aCodMovimento, bool aExibirRetorno, int aRespostaAnterior);
    QPointer<QDialog> frmAguardaEnvio;
    QPointer<QDialog> frmLogRequisicao;
    QPointer<QDialog> frmAguardaEnvioLote;
};
