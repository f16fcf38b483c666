#pragma once
#include "host/data/DataSource.h"
#include "host/forms/WizardPadrao.h"
#include <QString>
#include <cstdint>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TBinder;
class TGrade;
class TListaPopup;
class TNavegador;
class TdtmdlNFe;

using TOnValidar = std::function<void(const QString& aAcao, const QString& aFormulario, bool& aValido)>;
using TOnAlterarAba = std::function<void(uint8_t aIndiceAba)>;
using TOnEfetuar = std::function<void(bool aEfetuar)>;

// The invoicing of one NF-e, step by step: its instalments (with the customer's credit checks),
// the cheques of its cheque instalments and the options of its boleto. The processing step runs
// OnProcessar; the conclusion is reached only when it succeeded.
class TfrmNfeWizard : public TfrmWizardPadrao {
    Q_OBJECT
public:
    enum TPasso : int { pParcelamento = 0, pCheque = 1, pBoleto = 2, pProcessamento = 3, pConclusao = 4 };

    // The datasets are the engine's, filled by PrepararFaturamento.
    explicit TfrmNfeWizard(TdtmdlNFe& aDados, QWidget* parent = nullptr);

    int CodMovimento = 0;
    TOnValidar OnValidarLimiteCredito;
    TOnValidar OnValidarTitulosAtraso;
    TOnAlterarAba OnAlterarAba;
    std::function<void()> OnResequenciarParcelas;
    // The processing step's work; an error keeps the user on that step.
    std::function<void()> OnProcessar;

    void ValidarAvancar();
    void ValidarVoltar();
    void ExibirCheque();
    void ExibirBoleto();
    bool PassoHabilitado(int aPasso) const { return m_habilitado[aPasso]; }
    int QuantidadeCheque() const { return FQuantidadeCheque; }

    // ---- handlers ----
    void FormShow();
    void cxbtnAvancarClick();
    void cxbtnVoltarClick();
    void cxpgctrlConfigurarChange(int aPasso);
    void dtsrcChequeDataChange();
    void actnIncluirChequeExecute();
    void actnSalvarChequeExecute();
    void actnCancelarChequeExecute();
    void cxdbplstBancoEditValues(const QVariantList& aValores);
    void cxdbplstPessoaEditValues(const QVariantList& aValores);
    void tvParcelamentoVALORPropertiesEditValueChanged();

    TDataSource dtsrcNotaFiscal, dtsrcParcelamento, dtsrcCheque, dtsrcBoleto;

    QWidget *cxtbshtInicio, *cxtbshtCheques, *cxtbshtBoleto, *cxtbshtProcessamento, *cxtbshtConclusao;
    QLabel *lblNumero, *lblCliente, *lblValor, *lblProcessamento, *lblConclusao;
    QPushButton* cxbtnConcluir;
    // Instalments.
    TGrade* tvParcelamento;
    TNavegador* nvgParcelamento;
    QComboBox* cbxFormaPagamento;
    QDateEdit* edtVencimento;
    QDoubleSpinBox* edtValorParcela;
    QCheckBox* cxchckbxCalcularParcelas;
    // Cheques.
    TListaPopup *cxdbplstBanco, *cxdbplstPessoa;
    QLineEdit *edtAgencia, *edtConta;
    QSpinBox* edtNumeroCheque;
    TGrade* tvCheque;
    QPushButton *btnIncluirCheque, *btnSalvarCheque, *btnCancelarCheque;
    QAction *actnIncluirCheque, *actnSalvarCheque, *actnCancelarCheque;
    // Boleto.
    QRadioButton *rdbImprimirSim, *rdbImprimirNao;
    QPlainTextEdit* edtInstrucao;
    QSpinBox* edtDiasProtesto;
    QDoubleSpinBox* edtMulta;
    QComboBox* cbxContaCarteira;
    // Permissions (tag 1).
    QAction *actnNovoPlano, *actnAlterarPlano, *actnVendeEmTodoPlano, *actnEfetuarVendaMaiorLimiteCredito,
        *actnEfetuarVendaTitulosEmAtraso, *actnVendeAprazoClienteInativo, *actnIncluir;

protected:
    void showEvent(QShowEvent* e) override;
    void PaginaMostrada(int aPasso) override { cxpgctrlConfigurarChange(aPasso); }

private:
    void criarParcelamento();
    void criarCheques();
    void criarBoleto();
    void validarCredito();
    void validarPermissao(QAction* aAcao, const TOnValidar& aEvento, const QString& aRecusa);
    int passoVizinho(int aPasso, int aDirecao) const;
    void irPara(int aPasso);
    // Counts the instalments matching a payment-form test; the instalment with the payment form
    // focused before is focused again.
    int contarParcelas(const std::function<bool(int aForma)>& aTeste);

    TdtmdlNFe& m_dados;
    TBinder* m_binder;
    int FQuantidadeCheque = 0;
    bool m_habilitado[5] = {true, false, false, true, true};
    bool m_mostrado = false;
};
