/*
 * Drives the invoicing of an NF-e through instalments, cheques, boleto, processing and conclusion,
 * over datasets that belong to the data module. Bound editors write to the current record of those
 * datasets, while the bank and issuer pop-ups copy the chosen row by hand. Avançar validates the
 * page, then looks for the next enabled one, then moves; validating the instalments is what
 * decides whether the cheque and boleto pages are visited. A refusal leaves through Abort, so the
 * page stays. The processing hook runs on leaving the processing page, and from the conclusion
 * there is no way back.
 */
#include "nfe/screens/Nfe.Faturamento.h"
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/forms/FieldLink.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/Navegador.h"
#include "host/forms/Permissions.h"
#include "host/forms/Popup.h"
#include "host/services/CalculoPreco.h"
#include "host/services/Login.h"
#include "host/util/Conversions.h"
#include "host/util/Dbutil.h"
#include "host/util/Dialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString cFormulario = QStringLiteral("frmNfeWizard");

// Ties a button to an action in both directions: a click triggers the action, and a change of the
// action updates the button's enabled state. The text is copied once, so a later change of the
// action's text does not reach the button.
QPushButton* botaoDe(QAction* acao, QWidget* pai, const char* nome)
{
    auto* b = new QPushButton(acao->text(), pai);
    b->setObjectName(nome);
    QObject::connect(b, &QPushButton::clicked, acao, &QAction::trigger);
    // With b as the context object, Qt drops this connection when the button is destroyed, so the
    // lambda cannot run on a dead pointer.
    QObject::connect(acao, &QAction::changed, b, [b, acao] { b->setEnabled(acao->isEnabled()); });
    return b;
}

// Loads a combo from a dataset, with the description as the text and the code as the item data.
// With vazio a first blank item carries a null code, for fields that may stay unset. A closed
// dataset leaves the combo empty but for that blank, and an open one ends at Eof, with its cursor
// moved.
void preencherCombo(QComboBox* c, TDataSet& d, const QString& codigo, const QString& texto, bool vazio)
{
    c->clear();
    if (vazio)
        c->addItem(QString(), QVariant());
    if (!d.Active())
        return;
    for (d.First(); !d.Eof(); d.Next())
        c->addItem(Dbutil::getString(d, texto), d.FieldByName(codigo)->Value());
}

} // namespace

TfrmNfeWizard::TfrmNfeWizard(TdtmdlNFe& aDados, QWidget* parent) : TfrmWizardPadrao(parent), m_dados(aDados)
{
    setObjectName(cFormulario);
    setWindowTitle("Faturamento NF-e");
    m_binder = new TBinder(this);
    pgcntrlWizard->setObjectName("cxpgctrlConfigurar");
    // The same widget under a second name: whatever is done to cxbtnConcluir is done to the base
    // wizard's cxbtnFinalizar.
    cxbtnConcluir = cxbtnFinalizar;
    cxbtnConcluir->setObjectName("cxbtnConcluir");
    cxbtnConcluir->setText("&Concluir");
    // The moves skip the steps the instalments left disabled.
    QObject::disconnect(cxbtnAvancar, &QPushButton::clicked, this, nullptr);
    QObject::disconnect(cxbtnVoltar, &QPushButton::clicked, this, nullptr);
    // The disconnects have to come first: they drop the links from these two clicks to this
    // object, whoever made them, and would drop the new ones too if they ran later.
    connect(cxbtnAvancar, &QPushButton::clicked, this, GuardedSlot([this] { cxbtnAvancarClick(); }));
    connect(cxbtnVoltar, &QPushButton::clicked, this, GuardedSlot([this] { cxbtnVoltarClick(); }));

    // The sources only point at datasets held by aDados, which therefore has to outlive the
    // wizard.
    dtsrcNotaFiscal.SetDataSet(&m_dados.adqryNotaFiscal);
    dtsrcParcelamento.SetDataSet(&m_dados.clntdtstParcelamento);
    dtsrcCheque.SetDataSet(&m_dados.clntdtstCheque);
    dtsrcBoleto.SetDataSet(&m_dados.clntdtstBoleto);

    // The header band: number, customer, value.
    auto* cabecalho = new QFrame(this);
    cabecalho->setObjectName("cxhdrFaturamentoNfe");
    cabecalho->setFrameShape(QFrame::StyledPanel);
    auto* lc = new QHBoxLayout(cabecalho);
    lblNumero = new QLabel(cabecalho);
    lblNumero->setObjectName("lblNumero");
    lblNumero->setFixedWidth(100);
    lblCliente = new QLabel(cabecalho);
    lblCliente->setObjectName("lblCliente");
    lblValor = new QLabel(cabecalho);
    lblValor->setObjectName("lblValor");
    lblValor->setFixedWidth(150);
    lc->addWidget(lblNumero);
    lc->addWidget(lblCliente, 1);
    lc->addWidget(lblValor);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, cabecalho);

    // These actions do nothing when triggered. They exist as named rights: AplicarPermissoes is
    // given the form that holds them, and the credit checks ask Permitido about some of them.
    auto permissao = [this](const char* nome, const char* texto) {
        return CriarAcao(this, nome, QString::fromUtf8(texto), [] {}, {}, 1);
    };
    actnNovoPlano = permissao("actnNovoPlano", "Novo Plano");
    actnNovoPlano->setVisible(false);
    actnAlterarPlano = permissao("actnAlterarPlano", "Alterar Plano");
    actnVendeEmTodoPlano = permissao("actnVendeEmTodoPlano", "Efetivar venda com forma de pagamento restrita para o cliente");
    actnEfetuarVendaMaiorLimiteCredito =
        permissao("actnEfetuarVendaMaiorLimiteCredito", "Efetuar venda maior que o limite de crédito disponível");
    actnEfetuarVendaTitulosEmAtraso =
        permissao("actnEfetuarVendaTitulosEmAtraso", "Efetuar venda para cliente com títulos em atraso");
    // Not granted until the host says so.
    actnVendeAprazoClienteInativo = permissao("actnVendeAprazoClienteInativo", "Vende a prazo para clientes Inativos");
    actnIncluir = CriarAcao(this, "actnIncluir", "Incluir", [] {});

    // The pages are added in step order, because PaginaAtual is compared with the step constants
    // and passoVizinho walks them by adding 1 or -1. A new page has to be added in the position
    // its constant names.
    criarParcelamento();
    criarCheques();
    criarBoleto();
    cxtbshtProcessamento = new QWidget(this);
    cxtbshtProcessamento->setObjectName("cxtbshtProcessamento");
    lblProcessamento = new QLabel("Clique em Avançar para faturar a NF-e.", cxtbshtProcessamento);
    (new QVBoxLayout(cxtbshtProcessamento))->addWidget(lblProcessamento);
    AdicionarPagina(cxtbshtProcessamento, "Processamento");
    cxtbshtConclusao = new QWidget(this);
    cxtbshtConclusao->setObjectName("cxtbshtConclusao");
    lblConclusao = new QLabel("NF-e faturada com sucesso.", cxtbshtConclusao);
    lblConclusao->setObjectName("lblConclusao");
    (new QVBoxLayout(cxtbshtConclusao))->addWidget(lblConclusao);
    AdicionarPagina(cxtbshtConclusao, "Conclusão");

    // Runs once the actions have been created, as those made later would not be there for it to
    // find.
    AplicarPermissoes(this);
    // Sets the starting state of the cheque buttons and pop-up texts, which otherwise waits for
    // the first signal of the cheque source.
    dtsrcChequeDataChange();
}

void TfrmNfeWizard::criarParcelamento()
{
    cxtbshtInicio = new QWidget(this);
    cxtbshtInicio->setObjectName("cxtbshtInicio");
    auto* l = new QVBoxLayout(cxtbshtInicio);
    cxchckbxCalcularParcelas = new QCheckBox(" Reajustar Parcelas", cxtbshtInicio);
    cxchckbxCalcularParcelas->setObjectName("cxchckbxCalcularParcelas");
    l->addWidget(cxchckbxCalcularParcelas);

    auto* f = new QFormLayout();
    cbxFormaPagamento = new QComboBox(cxtbshtInicio);
    cbxFormaPagamento->setObjectName("cbxFormaPagamento");
    // No blank item here: an instalment's payment form is picked from the codes in the dataset.
    preencherCombo(cbxFormaPagamento, m_dados.adqryFormaPagamento, "COD_FORMA_PAGAMENTO", "DES_FORMA_PAGAMENTO", false);
    edtVencimento = new QDateEdit(cxtbshtInicio);
    edtVencimento->setObjectName("edtVencimento");
    edtVencimento->setCalendarPopup(true);
    edtValorParcela = new QDoubleSpinBox(cxtbshtInicio);
    edtValorParcela->setObjectName("edtValorParcela");
    edtValorParcela->setDecimals(2);
    // The lower bound of 0 keeps a negative instalment from being typed.
    edtValorParcela->setRange(0, 999999999.99);
    edtValorParcela->setButtonSymbols(QAbstractSpinBox::NoButtons);
    f->addRow("Forma de Pagamento:", cbxFormaPagamento);
    f->addRow("Vencimento:", edtVencimento);
    f->addRow("Valor:", edtValorParcela);
    l->addLayout(f);
    m_binder->Vincular(cbxFormaPagamento, dtsrcParcelamento, "COD_FORMA_PAGAMENTO");
    m_binder->Vincular(edtVencimento, dtsrcParcelamento, "DATA_VENCIMENTO");
    TFieldLink* valor = m_binder->Vincular(edtValorParcela, dtsrcParcelamento, "VALOR");
    // gravado belongs to the link and not to the spin box, so the readjustment starts from the
    // value in the dataset and not from each keystroke.
    connect(valor, &TFieldLink::gravado, this, GuardedSlot([this] { tvParcelamentoVALORPropertiesEditValueChanged(); }));

    nvgParcelamento = new TNavegador(cxtbshtInicio);
    nvgParcelamento->setObjectName("nvgParcelamento");
    for (auto b : {TNavegador::nbPrimeiro, TNavegador::nbAnterior, TNavegador::nbProximo, TNavegador::nbUltimo})
        nvgParcelamento->Acao(b)->setVisible(false);
    nvgParcelamento->SetDataSet(&m_dados.clntdtstParcelamento);
    l->addWidget(nvgParcelamento);

    tvParcelamento = new TGrade(cxtbshtInicio);
    tvParcelamento->setObjectName("tvParcelamento");
    tvParcelamento->SetDataSet(&m_dados.clntdtstParcelamento);
    tvParcelamento->SetColunas({{"DES_FORMA_PAGAMENTO", "Forma de Pagamento"}, {"DIA_SEMANA", "Dia"},
                                {"DATA_VENCIMENTO", "Vencimento"}, {"VALOR", "Valor"}});
    tvParcelamento->Rodape()->SetRodape("VALOR", trSoma, ",0.00");
    tvParcelamento->Rodape()->SetRodape("DATA_VENCIMENTO", trContagem);
    l->addWidget(tvParcelamento, 1);
    AdicionarPagina(cxtbshtInicio, "Parcelamento");
}

void TfrmNfeWizard::criarCheques()
{
    cxtbshtCheques = new QWidget(this);
    cxtbshtCheques->setObjectName("cxtbshtCheques");
    auto* l = new QVBoxLayout(cxtbshtCheques);
    auto* f = new QFormLayout();
    DbSession& sessao = m_dados.Conexao().adcnctnConexao();
    cxdbplstBanco = new TListaPopup(cxtbshtCheques);
    cxdbplstBanco->setObjectName("cxdbplstBanco");
    cxdbplstBanco->SetFonte(FonteConsulta({"Código", "Banco", "Banco"},
                                          TdtmdlNFe::SqlFaturamento().SQL("SQL_FATURAMENTO_BANCO"), sessao));
    // This pop-up is not bound through m_binder. The handler writes the chosen row to the cheque,
    // and dtsrcChequeDataChange brings the name back as text.
    cxdbplstBanco->OnEditValues = [this](const QVariantList& v) { Guarded([&] { cxdbplstBancoEditValues(v); }); };
    edtAgencia = new QLineEdit(cxtbshtCheques);
    edtAgencia->setObjectName("edtAgencia");
    edtConta = new QLineEdit(cxtbshtCheques);
    edtConta->setObjectName("edtConta");
    edtNumeroCheque = new QSpinBox(cxtbshtCheques);
    edtNumeroCheque->setObjectName("edtNumeroCheque");
    edtNumeroCheque->setRange(0, 999999999);
    edtNumeroCheque->setButtonSymbols(QAbstractSpinBox::NoButtons);
    cxdbplstPessoa = new TListaPopup(cxtbshtCheques);
    cxdbplstPessoa->setObjectName("cxdbplstPessoa");
    cxdbplstPessoa->SetFonte(FontePopup(plPessoa, sessao));
    cxdbplstPessoa->OnEditValues = [this](const QVariantList& v) { Guarded([&] { cxdbplstPessoaEditValues(v); }); };
    f->addRow("Banco:", cxdbplstBanco);
    f->addRow("Agência:", edtAgencia);
    f->addRow("Conta:", edtConta);
    f->addRow("Nº Cheque:", edtNumeroCheque);
    f->addRow("Emitente:", cxdbplstPessoa);
    l->addLayout(f);
    m_binder->Vincular(edtAgencia, dtsrcCheque, "DES_AGENCIA");
    m_binder->Vincular(edtConta, dtsrcCheque, "DES_NUMERO_CC");
    m_binder->Vincular(edtNumeroCheque, dtsrcCheque, "NUMERO");

    actnIncluirCheque = CriarAcao(this, "actnIncluirCheque", "&Incluir", [this] { actnIncluirChequeExecute(); });
    actnSalvarCheque = CriarAcao(this, "actnSalvarCheque", "&Salvar", [this] { actnSalvarChequeExecute(); });
    actnCancelarCheque = CriarAcao(this, "actnCancelarCheque", "Cance&lar", [this] { actnCancelarChequeExecute(); });
    auto* b = new QHBoxLayout();
    btnIncluirCheque = botaoDe(actnIncluirCheque, cxtbshtCheques, "btnIncluirCheque");
    btnSalvarCheque = botaoDe(actnSalvarCheque, cxtbshtCheques, "btnSalvarCheque");
    btnCancelarCheque = botaoDe(actnCancelarCheque, cxtbshtCheques, "btnCancelarCheque");
    b->addWidget(btnIncluirCheque);
    b->addWidget(btnSalvarCheque);
    b->addWidget(btnCancelarCheque);
    b->addStretch();
    l->addLayout(b);

    tvCheque = new TGrade(cxtbshtCheques);
    tvCheque->setObjectName("tvCheque");
    tvCheque->SetDataSet(&m_dados.clntdtstCheque);
    tvCheque->SetColunas({{"PARCELA", "Parcela"}, {"COD_BANCO"}, {"DES_BANCO"}, {"DES_AGENCIA"}, {"DES_NUMERO_CC"},
                          {"NUMERO"}, {"VALOR"}, {"COD_PESSOA"}, {"DES_NOME"}, {"DATA_PREVISTA"}});
    tvCheque->Rodape()->SetRodape("VALOR", trSoma, ",0.00");
    tvCheque->Rodape()->SetRodape("PARCELA", trContagem);
    l->addWidget(tvCheque, 1);
    AdicionarPagina(cxtbshtCheques, "Lançamentos de cheque");

    // The three signals share one signature, which lets them sit in one list; dataChanged carries
    // a field and is connected on its own. State changes matter for the buttons, and record or
    // field changes for the pop-up texts.
    for (auto sinal : {&TDataSource::stateChanged, &TDataSource::dataSetChanged, &TDataSource::currentChanged})
        connect(&dtsrcCheque, sinal, this, [this] { dtsrcChequeDataChange(); });
    connect(&dtsrcCheque, &TDataSource::dataChanged, this, [this](TField*) { dtsrcChequeDataChange(); });
}

void TfrmNfeWizard::criarBoleto()
{
    cxtbshtBoleto = new QWidget(this);
    cxtbshtBoleto->setObjectName("cxtbshtBoleto");
    auto* l = new QVBoxLayout(cxtbshtBoleto);
    // Read by no code: what it would print is not defined.
    auto* imprimir = new QGroupBox("Imprimir Boleto", cxtbshtBoleto);
    imprimir->setObjectName("rdgrpImprimirBoleto");
    auto* li = new QHBoxLayout(imprimir);
    rdbImprimirSim = new QRadioButton("Sim", imprimir);
    rdbImprimirSim->setChecked(true);
    rdbImprimirNao = new QRadioButton("Não", imprimir);
    li->addWidget(rdbImprimirSim);
    li->addWidget(rdbImprimirNao);
    l->addWidget(imprimir);
    auto* f = new QFormLayout();
    edtInstrucao = new QPlainTextEdit(cxtbshtBoleto);
    edtInstrucao->setObjectName("edtInstrucao");
    edtDiasProtesto = new QSpinBox(cxtbshtBoleto);
    edtDiasProtesto->setObjectName("edtDiasProtesto");
    edtDiasProtesto->setRange(0, 999);
    edtMulta = new QDoubleSpinBox(cxtbshtBoleto);
    edtMulta->setObjectName("edtMulta");
    edtMulta->setDecimals(2);
    edtMulta->setRange(0, 100);
    edtMulta->setPrefix("% ");
    cbxContaCarteira = new QComboBox(cxtbshtBoleto);
    cbxContaCarteira->setObjectName("cbxContaCarteira");
    // The blank item lets the account and wallet stay unset.
    preencherCombo(cbxContaCarteira, m_dados.adqryContaCarteira, "COD_CONTA_CARTEIRA", "DES_CONTA_CARTEIRA", true);
    f->addRow("Instrução de Caixa:", edtInstrucao);
    f->addRow("Dias Protesto:", edtDiasProtesto);
    f->addRow("% Multa:", edtMulta);
    f->addRow("Conta/Carteira:", cbxContaCarteira);
    l->addLayout(f);
    m_binder->Vincular(edtInstrucao, dtsrcBoleto, "DES_INSTRUCAO");
    m_binder->Vincular(edtDiasProtesto, dtsrcBoleto, "DIAS_PROTESTO");
    m_binder->Vincular(edtMulta, dtsrcBoleto, "PER_MULTA_ATRAZO");
    m_binder->Vincular(cbxContaCarteira, dtsrcBoleto, "COD_CONTA_CARTEIRA");
    AdicionarPagina(cxtbshtBoleto, "Configuração do boleto");
}

// Fills the header on the first show only. The flag is set before FormShow runs, so a failure
// there is not repeated each time the window is shown again.
void TfrmNfeWizard::showEvent(QShowEvent* e)
{
    TfrmWizardPadrao::showEvent(e);
    if (!m_mostrado) {
        m_mostrado = true;
        Guarded([this] { FormShow(); });
    }
}

// The header labels are plain text copied from the NF-e and not bound, so a later change of the
// record does not show in them.
void TfrmNfeWizard::FormShow()
{
    TDataSet& nf = m_dados.adqryNotaFiscal;
    lblNumero->setText(Dbutil::getString(nf, "NUMERO_DOC"));
    lblCliente->setText(Dbutil::getString(nf, "DES_NOME"));
    lblValor->setText(Util::FormatoMoeda(nf.FieldByName("VAL_MOVIMENTO")->AsCurrency()));
}

// Finds the next step in the given direction (+1 or -1), passing over disabled ones. The loop
// stops at the first and the last step whatever their flags say, so it cannot run off the wizard.
// With cheques disabled and boleto enabled, a move on from the instalments lands on the boleto
// page; with both disabled, it goes on to the processing page if that one is enabled.
int TfrmNfeWizard::passoVizinho(int aPasso, int aDirecao) const
{
    int p = aPasso + aDirecao;
    while (p > pParcelamento && p < pConclusao && !m_habilitado[p])
        p += aDirecao;
    return p;
}

void TfrmNfeWizard::irPara(int aPasso)
{
    IrPara(aPasso);
    // The NF-e is invoiced once the conclusion shows: only "Concluir" is left.
    if (aPasso == pConclusao) {
        cxbtnVoltar->setEnabled(false);
        cxbtnCancelar->setEnabled(false);
    }
}

void TfrmNfeWizard::cxbtnAvancarClick()
{
    if (PaginaAtual() >= pConclusao)
        return;
    // Has to run before passoVizinho, because on the instalment page it refreshes the m_habilitado
    // flags that the search reads. It is also what calls OnProcessar when leaving the processing
    // page, so an exception there keeps the wizard from reaching the conclusion.
    ValidarAvancar();
    const int proximo = passoVizinho(PaginaAtual(), +1);
    // Told the target step before the page changes, so an exception from the hook leaves the
    // wizard where it was.
    if (OnAlterarAba)
        OnAlterarAba(uint8_t(proximo));
    irPara(proximo);
    if (PaginaAtual() == pProcessamento)
        m_dados.clntdtstBoleto.Edit();
}

void TfrmNfeWizard::cxbtnVoltarClick()
{
    // There is nothing before the first step, and after the conclusion the invoicing is done and
    // cannot be stepped back from.
    if (PaginaAtual() <= pParcelamento || PaginaAtual() >= pConclusao)
        return;
    ValidarVoltar();
    irPara(passoVizinho(PaginaAtual(), -1));
}

void TfrmNfeWizard::cxpgctrlConfigurarChange(int aPasso)
{
    if (aPasso == pCheque)
        cxdbplstBanco->Editor()->setFocus();
    else if (aPasso == pBoleto)
        cbxContaCarteira->setFocus();
}

// Only the step back from the cheque page asks anything. No cheques means no question; a refusal
// aborts before irPara, so both the page and the cheques stay.
void TfrmNfeWizard::ValidarVoltar()
{
    if (PaginaAtual() != pCheque)
        return;
    TClientDataSet& cheques = m_dados.clntdtstCheque;
    // Settles a cheque still being edited first, so that IsEmpty judges the stored records.
    cheques.CheckBrowseMode();
    if (cheques.IsEmpty())
        return;
    if (Util::MensagemDlg("As informações dos cheques serão perdidas. Deseja continuar?", Util::mtConfirmation,
                          {Util::mbYes, Util::mbNo}, 0) != Util::mrYes)
        Abort();
    // As the question says: cheques of instalments that may now change are not kept.
    cheques.EmptyDataSet();
}

// Lets the move go on when the user holds the right; otherwise the event decides, given the names
// of the action and of this form. The aRecusa message shows only when no event is set, so an event
// that refuses has to tell the user why itself.
void TfrmNfeWizard::validarPermissao(QAction* aAcao, const TOnValidar& aEvento, const QString& aRecusa)
{
    if (Permitido(aAcao))
        return;
    // Without a check to ask, the user's missing right refuses.
    if (!aEvento) {
        Util::MensagemDlg(aRecusa, Util::mtWarning, {Util::mbOK}, 0);
        Abort();
    }
    // Starts as false, so an event that leaves it untouched counts as a refusal.
    bool valido = false;
    aEvento(aAcao->objectName(), objectName(), valido);
    if (!valido)
        Abort();
}

// Runs the credit checks in order: limit, overdue titles, then inactive customer. The amounts are
// not compared here; a user without the right is passed to the matching event, which gives the
// verdict.
void TfrmNfeWizard::validarCredito()
{
    TClientDataSet& parcelas = m_dados.clntdtstParcelamento;
    // A single instalment of type 0 skips all the checks. Two instalments of type 0 do not, and
    // neither does a single one of another type.
    if (parcelas.RecordCount() <= 1 && Dbutil::getInt(parcelas, "TIPO_FORMA_PAGAMENTO") == 0)
        return;
    validarPermissao(actnEfetuarVendaMaiorLimiteCredito, OnValidarLimiteCredito,
                     "Você não está habilitado a efetuar venda maior que o limite de crédito disponível.");
    validarPermissao(actnEfetuarVendaTitulosEmAtraso, OnValidarTitulosAtraso,
                     "Você não está habilitado a efetuar venda para cliente com títulos em atraso.");
    if (Dbutil::getInt(m_dados.adqryNotaFiscal, "STATUS_CL") != 1)
        return;
    const Util::TMsgDlgButtons simNao{Util::mbYes, Util::mbNo};
    if (Util::MensagemDlg("O cliente selecionado está inativo. Deseja continuar?", Util::mtConfirmation, simNao, 0,
                          Util::mbNo) != Util::mrYes)
        Abort();
    // The right is asked only after the user has agreed to go on with an inactive customer, so
    // holding it removes the release step but not the question.
    if (Permitido(actnVendeAprazoClienteInativo))
        return;
    if (Util::MensagemDlg("Você não está habilitado a efetuar venda aprazo para este cliente. Deseja solicitar liberação?",
                          Util::mtConfirmation, simNao, 0, Util::mbNo) != Util::mrYes)
        Abort();
    RUsuario usuario;
    RFuncionario funcionario;
    // The release is a login made for this form and this action's name. A false result stops the
    // move just as answering No does.
    if (!TLogin::GetInstance().FazerLogin(objectName(), actnVendeAprazoClienteInativo->objectName(), usuario,
                                          funcionario, {}))
        Abort();
}

// Checks the current page before the wizard leaves it, and also does the work tied to leaving it.
// Returning normally allows the move; Abort or another exception prevents it.
void TfrmNfeWizard::ValidarAvancar()
{
    switch (PaginaAtual()) {
    case pParcelamento: {
        TClientDataSet& parcelas = m_dados.clntdtstParcelamento;
        // Settles an instalment still being edited, so that the emptiness test and TOTAL below
        // work on stored rows.
        parcelas.CheckBrowseMode();
        if (parcelas.IsEmpty()) {
            Util::MensagemDlg("Informe ao menos uma parcela.", Util::mtWarning, {Util::mbOK}, 0);
            Abort();
        }
        validarCredito();
        const Currency total = parcelas.FieldByName("TOTAL")->AsCurrency();
        const Currency valor = m_dados.adqryNotaFiscal.FieldByName("VAL_MOVIMENTO")->AsCurrency();
        // Together with the test below this demands equality: for an NF-e of 100.00, instalments
        // adding up to 99.99 are refused here and 100.01 there.
        if (total < valor) {
            Util::MensagemDlg("O valor total das parcelas não pode ser menor que o valor total.", Util::mtWarning,
                              {Util::mbOK}, 0);
            Abort();
        }
        // Instalments must add up to the NF-e: a larger sum is refused as a smaller one is.
        if (total > valor) {
            Util::MensagemDlg(QString("O valor total das parcelas é maior que o valor total.\n\n"
                                      "Valor Total das Parcelas: %1\nValor Total: %2")
                                  .arg(parcelas.FieldByName("TOTAL")->DisplayText(),
                                       m_dados.adqryNotaFiscal.FieldByName("VAL_MOVIMENTO")->DisplayText()),
                              Util::mtWarning, {Util::mbOK}, 0);
            Abort();
        }
        // Recomputed on each pass, since the user may have come back and changed payment forms. It
        // comes after the checks, so refused instalments do not alter which pages are enabled.
        ExibirCheque();
        ExibirBoleto();
        if (OnResequenciarParcelas)
            OnResequenciarParcelas();
        break;
    }
    case pCheque: {
        TClientDataSet& cheques = m_dados.clntdtstCheque;
        cheques.CheckBrowseMode();
        // The count has to match exactly, one cheque for each instalment paid by cheque, so
        // surplus cheques are refused as missing ones are.
        if (cheques.RecordCount() != FQuantidadeCheque) {
            Util::MensagemDlg("Todos os cheques devem ser lançados.", Util::mtWarning, {Util::mbOK}, 0);
            cxdbplstBanco->Editor()->setFocus();
            Abort();
        }
        break;
    }
    case pBoleto:
        // Edit comes first because Post needs a record in edit state, and the user may have
        // changed nothing on the page.
        m_dados.clntdtstBoleto.Edit();
        m_dados.clntdtstBoleto.Post();
        break;
    case pProcessamento:
        if (OnProcessar)
            OnProcessar();
        break;
    default:
        break;
    }
}

// Counts the instalments whose payment form passes the test. The grid is held by congelada
// meanwhile, so that walking the rows does not show.
int TfrmNfeWizard::contarParcelas(const std::function<bool(int aForma)>& aTeste)
{
    TClientDataSet& parcelas = m_dados.clntdtstParcelamento;
    // Read before the rows are walked, while the current row is still the user's; afterwards
    // Locate uses it to go to a row with that payment form. When it is null there is nothing to
    // look for.
    const QVariant forma = parcelas.FieldByName("COD_FORMA_PAGAMENTO")->Value();
    TAtualizacaoGrade congelada(*tvParcelamento);
    int n = 0;
    for (const QVariantMap& p : TdtmdlNFe::Linhas(parcelas))
        n += aTeste(p.value("COD_FORMA_PAGAMENTO").toInt()) ? 1 : 0;
    if (!forma.isNull())
        parcelas.Locate("COD_FORMA_PAGAMENTO", forma);
    return n;
}

void TfrmNfeWizard::ExibirCheque()
{
    // This count does three jobs: it enables the cheque page, caps how many cheques can be
    // included, and is the number demanded on leaving the page. The buttons depend on it, hence
    // the refresh below.
    FQuantidadeCheque = contarParcelas(&TdtmdlNFe::FormaCheque);
    m_habilitado[pCheque] = FQuantidadeCheque > 0;
    dtsrcChequeDataChange();
}

void TfrmNfeWizard::ExibirBoleto()
{
    // Only whether there is a boleto instalment matters here; the number is not kept, as the
    // boleto page edits one set of settings.
    m_habilitado[pBoleto] = contarParcelas([](int f) { return f == TdtmdlNFe::cFormaBoleto; }) > 0;
}

// Brings the cheque buttons and pop-up texts in line with the dataset. Salvar and Cancelar work
// only during an edit or insert, Incluir only outside one.
void TfrmNfeWizard::dtsrcChequeDataChange()
{
    const TDataSetState estado = m_dados.clntdtstCheque.State();
    const bool editando = estado == dsEdit || estado == dsInsert;
    actnSalvarCheque->setEnabled(editando);
    actnCancelarCheque->setEnabled(editando);
    // With three cheque instalments, Incluir stays available while zero to two cheques are
    // recorded and goes off at the third.
    actnIncluirCheque->setEnabled(!editando && m_dados.clntdtstCheque.RecordCount() < FQuantidadeCheque);
    // A pop-up that has the focus is left alone, or the text being typed would be overwritten by
    // the stored name.
    if (!cxdbplstBanco->Editor()->hasFocus())
        cxdbplstBanco->SetTexto(Dbutil::getString(m_dados.clntdtstCheque, "DES_BANCO"));
    if (!cxdbplstPessoa->Editor()->hasFocus())
        cxdbplstPessoa->SetTexto(Dbutil::getString(m_dados.clntdtstCheque, "DES_NOME"));
}

void TfrmNfeWizard::actnIncluirChequeExecute()
{
    m_dados.clntdtstCheque.Append();
    cxdbplstBanco->Editor()->setFocus();
}

void TfrmNfeWizard::actnSalvarChequeExecute()
{
    // Brings values still waiting in the editors into the record before it is posted; otherwise
    // the last field typed could be missing from the cheque.
    m_binder->GravarPendentes();
    m_dados.clntdtstCheque.Post();
    if (m_dados.clntdtstCheque.RecordCount() < FQuantidadeCheque) {
        // A disabled button cannot take the focus, so the action is enabled first; the link made
        // in botaoDe passes that on to the button at once.
        actnIncluirCheque->setEnabled(true);
        btnIncluirCheque->setFocus();
    }
}

void TfrmNfeWizard::actnCancelarChequeExecute() { m_dados.clntdtstCheque.Cancel(); }

void TfrmNfeWizard::cxdbplstBancoEditValues(const QVariantList& aValores)
{
    TClientDataSet& c = m_dados.clntdtstCheque;
    c.Edit();
    // The positions follow the columns of the bank query: 0 is the code and 2 the name that is
    // stored. Changing the column order in SQL_FATURAMENTO_BANCO means changing these indexes.
    c.FieldByName("COD_BANCO")->SetAsInteger(Util::VarToInt(aValores.value(0)));
    c.FieldByName("DES_BANCO")->SetAsString(aValores.value(2).toString());
}

void TfrmNfeWizard::cxdbplstPessoaEditValues(const QVariantList& aValores)
{
    TClientDataSet& c = m_dados.clntdtstCheque;
    c.Edit();
    // Unlike the bank list, the name is taken from position 1 here.
    c.FieldByName("COD_PESSOA")->SetAsInteger(Util::VarToInt(aValores.value(0)));
    c.FieldByName("DES_NOME")->SetAsString(aValores.value(1).toString());
}

// After one instalment's value is edited, spreads the rest of the NF-e value over the others, if
// the user asked for readjustment and there is another instalment to take it. The edited row keeps
// its value: with an NF-e of 100.00, three instalments and 40.00 typed, the other two share 60.00.
void TfrmNfeWizard::tvParcelamentoVALORPropertiesEditValueChanged()
{
    TClientDataSet& parcelas = m_dados.clntdtstParcelamento;
    if (!cxchckbxCalcularParcelas->isChecked() || parcelas.RecordCount() <= 1)
        return;
    // The edited row has to be settled before the cursor moves; its number is read afterwards,
    // from the stored position.
    parcelas.CheckBrowseMode();
    const int editada = parcelas.RecNo();
    const int quantidade = parcelas.RecordCount();
    // Puts the cursor back on the edited row when the method ends, including when an exception
    // from Edit or Post cuts the loop short.
    struct TVoltar {
        TClientDataSet& d;
        int linha;
        ~TVoltar() { d.SetRecNo(linha); }
    } voltar{parcelas, editada};
    TAtualizacaoGrade congelada(*tvParcelamento);
    Currency cada, resto;
    // Divides among quantidade - 1 rows, as the edited one is left out; the early return for a
    // single row keeps this divisor at 1 or more.
    TCalculoPreco::GetInstance().CalcularParcelas(m_dados.adqryNotaFiscal.FieldByName("VAL_MOVIMENTO")->AsCurrency(),
                                                  parcelas.FieldByName("VALOR")->AsCurrency(), quantidade - 1, cada,
                                                  resto);
    for (int linha = 1; linha <= quantidade; ++linha) {
        if (linha == editada)
            continue;
        parcelas.SetRecNo(linha);
        parcelas.Edit();
        parcelas.FieldByName("VALOR")->SetAsCurrency(cada);
        parcelas.Post();
    }
    // The rounding remainder goes to the last row, or to the one before it when the last was the
    // one edited. If cada comes back as 33.33 and resto as 0.01 for four rows with row 4 edited,
    // rows 1 and 2 keep 33.33 and row 3 becomes 33.34.
    parcelas.SetRecNo(editada == quantidade ? quantidade - 1 : quantidade);
    parcelas.Edit();
    parcelas.FieldByName("VALOR")->SetAsCurrency(parcelas.FieldByName("VALOR")->AsCurrency() + resto);
    parcelas.Post();
}
