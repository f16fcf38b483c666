#pragma once
#include "host/config/Vistro.Tipos.h"
#include "host/forms/CadastroPadrao.h"
#include <QHash>
#include <QPointer>
#include <QVariantList>
#include <functional>

class QAction;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QToolButton;
class TDataSet;
class TField;
class TGrade;
class TListaPopup;
class TNavegador;
class TdtmdlNFe;

// The NF-e editing window: one NF-e's header, items with their taxes, totals, and the actions
// that validate, transmit, invoice, print, export, e-mail, cancel and re-read it. It holds no
// NF-e state of its own: every decision reads the engine's datasets when the event comes, and
// every business operation goes to the controller.
class TfrmNfeCadastro : public TfrmCadastroPadrao {
    Q_OBJECT
public:
    explicit TfrmNfeCadastro(TdtmdlNFe& aEngine, QWidget* parent = nullptr);
    ~TfrmNfeCadastro() override;

    // Data sources of the engine's datasets other than the header (dtsrcCadastro).
    TDataSource* dtsrcNfe;
    TDataSource* dtsrcItens;
    TDataSource* dtsrcMovimentoFinanceiro;
    TDataSource* dtsrcNFeRef;
    TDataSource* dtsrcNFeOrigem;

    // Header.
    QLineEdit* cxdbtxtdtNumeroDoc;
    QComboBox* cxdbmgcmbxOperacao;
    TListaPopup* cxdbplstNome;
    QDateEdit* cxdbdtdtEmissao;
    QComboBox* cxdbmgcmbxStatus;
    QDateTimeEdit* cxdbdtdtEntradaSaida;
    QComboBox* cxdbmgcmbxPagamento;
    QSpinBox* cxdbspndtSerie;
    TListaPopup* cxdblkpcmbxNatureza;
    TListaPopup* cxdbplstVendedor;
    TListaPopup* cxdbplstEndereco;
    TListaPopup* cxdbplstPlanoParcelamento;
    QComboBox* cxdbmgcmbxFinalidade;
    QComboBox* cxdbmgcmbxDestino;
    QComboBox* cxdbmgcmbxTipoIEDest;
    QComboBox* cxdbmgcmbxPresenca;
    QComboBox* cxdbmgcmbxConsumidorFinal;

    // Totals.
    QDoubleSpinBox* cxdbcrncydtFrete;
    QDoubleSpinBox* cxdbcrncydtOutrasDespesas;
    QDoubleSpinBox* cxdbcrncydtSeguro;
    QDoubleSpinBox* cxdbcrncydtDesconto;

    // Item entry.
    TListaPopup* cxdbplstProduto;
    QDoubleSpinBox* cxdbcrncydtQuantidade;
    QDoubleSpinBox* cxdbcrncydtValor;
    QDoubleSpinBox* cxdbcrncydtDescontoItem;
    QDoubleSpinBox* cxdbcrncydtPerIPI;
    QDoubleSpinBox* cxdbcrncydtPerICMS;
    QComboBox* cxdblkpcmbxUnidade;
    QDoubleSpinBox* cxdbspndtConversor;
    QToolButton* btnIncluirItem;

    // Items grid.
    TGrade* tvItens = nullptr;
    TNavegador* dxdbnvgdrItens;
    QToolButton* dxbrlrgbtnOpcoes;
    QMenu* pmOpcoes;

    QAction *actnValidar, *actnTransmitir, *actnFaturar, *actnAcrescimo, *actnDetalhes, *actnStatusNFe,
        *actnImprimirDanfe, *actnEnviarEmail, *actnCancelarNfe, *actnExportarNfe, *actnImportar, *actnDevolucao,
        *actnProcessarEstoque, *actnAdicionarNFe, *actnImportarEspelho, *actnRecuperarNFe, *actnIncluirItem,
        *actnSalvarItem, *actnCancelarItem, *actnRemoverItem, *actnDetalheItem, *actnAtualizarItem,
        *actnAtualizarCFOP, *actnAlterarCSTItens, *actnDescontoPorcItem, *actnCorrigirErroXml, *actnAlterarStatus,
        *actnAlterarNumero, *actnAlteraValorUnitario, *actnEfetuaDesconto, *actnEfetuaVendaEstoqueNegativo;

    // Called first by validarEstoqueNegativo when set.
    std::function<void(TField& Sender)> FValidaQuantidade;
    // The stock check of a quantity, with the supervisor's authorisation when the user may not
    // sell below stock; a refusal ends the assignment silently.
    void validarEstoqueNegativo(TField& Sender);

    // Lets go of the engine's rows (the application is ending).
    void SoltarDados();

    // The items' problems column (shown after a validation that found something).
    void ExibirProblemas(bool aExibir);
    bool ProblemasVisiveis() const;

    // Handlers.
    void FormShow() override;
    // The action state machine: the base's step, then this screen's rules.
    void dtsrcCadastroDataChange(TField* field) override;
    void AtualizarAcoes() override;
    void actnNovoExecute() override;
    void actnSalvarExecute() override;
    void actnCancelarExecute() override;
    void actnExcluirExecute() override;
    void actnValidarExecute();
    void actnTransmitirExecute();
    void actnFaturarExecute();
    void actnAcrescimoExecute();
    void actnDetalhesExecute();
    void actnStatusNFeExecute();
    void actnImprimirDanfeExecute();
    void actnEnviarEmailExecute();
    void actnCancelarNfeExecute();
    void actnExportarNfeExecute();
    void actnImportarExecute();
    void actnDevolucaoExecute();
    void actnProcessarEstoqueExecute();
    void actnAdicionarNFeExecute();
    void actnImportarEspelhoExecute();
    void actnRecuperarNFeExecute();
    void actnIncluirItemExecute();
    void actnSalvarItemExecute();
    void actnCancelarItemExecute();
    void actnRemoverItemExecute();
    void actnDetalheItemExecute();
    void actnAtualizarItemExecute();
    void actnAtualizarCFOPExecute();
    void actnAlterarCSTItensExecute();
    void actnDescontoPorcItemExecute();
    void actnCorrigirErroXmlExecute();
    void actnAlterarStatusExecute();
    void actnAlterarNumeroExecute();
    void cxdbplstNomeEditValues(const QVariantList& aValores);
    void cxdblkpcmbxNaturezaEditValues(const QVariantList& aValores);
    void cxdbplstVendedorEditValues(const QVariantList& aValores);
    void cxdbplstEnderecoEditValues(const QVariantList& aValores);
    void cxdbplstPlanoParcelamentoEditValues(const QVariantList& aValores);
    void cxdbplstPlanoParcelamentoExit();
    void cxdbplstProdutoEditValues(const QVariantList& aValores);
    // The "%" key in the sub-total discount: true when the key was taken.
    bool cxdbcrncydtDescontoKeyPress(const QString& aTexto);
    void tvItensCellDblClick(int aLinha, const QString& aCampo);
    QString tvItensPROBLEMASGetCellHint(int aLinha, const QString& aCampo) const;
    void tvItensDES_PRODUTOPropertiesButtonClick();
    void dxbrlrgbtnOpcoesClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void criarCabecalho(QWidget* pai);
    void criarTotais(QWidget* pai);
    void criarItens(QWidget* pai);
    void criarAcoes();
    // The pop-up texts and the enabling of the editors the binder does not lock.
    void atualizarEditores(TField* field);
    // Item keys of the selected rows (selection order), or of the focused row.
    QStringList itensSelecionados() const;
    void ligarEstoqueNegativo();
    int codMovimento() const;
    // Queues a request for the open NF-e (server mode) and waits for its answer.
    void requisitar(TStatusRequisicao aRequisicao);
    int status() const;

    TdtmdlNFe& m_engine;
    // Which pop-up shows which field, for the display and the engine's focus requests.
    struct RPopup { TListaPopup* popup; TDataSet* dataSet; QString campo; };
    std::vector<RPopup> m_popups;
    // The quantity rule the stock check was put in front of (restored on close).
    std::function<void(TField&)> m_regraQuantidade;
    bool m_estoqueLigado = false;
};
