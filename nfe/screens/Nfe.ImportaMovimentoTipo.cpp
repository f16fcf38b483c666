/*
 * Lets the user search for source documents, mark the ones to import and choose the nature of
 * operation and, when required, the destination customer. The searches and the count of marked
 * rows are callbacks set by the owner; the searches are expected to fill m_origens, which the grid
 * displays and marcar edits in place. Pop-up choices land in the public lists Cliente, ClienteDoc,
 * Natureza and ClienteDestino, to be read after the dialog closes with OK. OK goes through only
 * when the checks in cxbtnOKClick pass.
 */
#include "nfe/screens/Nfe.ImportaMovimentoTipo.h"
#include "host/config/Configuracao.h"
#include "host/data/DataSet.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/Popup.h"
#include "host/util/Dialogs.h"
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>

namespace {

// The type code travels as item data and does not follow the list order: "Pedido" is at index 0
// but carries 2. Callers must therefore read currentData, not currentIndex.
QComboBox* caixaTipo(QWidget* parent, const QString& nome)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(nome);
    for (auto [texto, tipo] : {std::pair{"Pedido", 2}, {"Ordem de Serviço", 3}, {"Faturado", 1}, {"Pré-Venda", 4},
                               {"Todos", 5}})
        c->addItem(QString::fromUtf8(texto), tipo);
    c->setCurrentIndex(4);
    return c;
}

// Marked sources stand out in green.
class TDelegadoMarcados : public QStyledItemDelegate {
public:
    TDelegadoMarcados(TDataSetModel* aModelo, QObject* parent) : QStyledItemDelegate(parent), m_modelo(aModelo) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call comes first because it fills the option from the model and could overwrite
        // a brush set earlier.
        QStyledItemDelegate::initStyleOption(option, index);
        // The test reads the row's SELECIONADO whatever column is being painted, so the whole row
        // turns green and not just one cell.
        if (m_modelo->Valor(index.row(), "SELECIONADO").toInt() == 1)
            option->backgroundBrush = QColor(0, 225, 0);
    }

private:
    // Not owned; it is the grid's own model.
    TDataSetModel* m_modelo;
};

} // namespace

TfrmNfeImportaMovimento::TfrmNfeImportaMovimento(TDataSet& aOrigens, DbSession& aSessao, QWidget* parent)
    : TfrmDialogPadrao(parent), m_origens(aOrigens), m_sessao(aSessao)
{
    setObjectName("frmNfeImportaMovimento");
    SetTitulo("Informe os itens a serem importados");
    setWindowTitle("Tipo do Movimento");

    // Creates a customer pop-up that writes its choice into the given list. The callback keeps a
    // reference to that list and runs long after the constructor, so only members of the dialog
    // may be passed, never a local.
    auto pessoa = [this](const QString& nome, QVariantList& destino) {
        auto* p = new TListaPopup(this);
        p->setObjectName(nome);
        p->SetFonte(FontePopup(plPessoa, m_sessao));
        p->OnSetValues = [&destino](const QVariantList& v) { destino = v; };
        return p;
    };

    cxpgcntrlConsulta = new QTabWidget(this);
    cxpgcntrlConsulta->setObjectName("cxpgcntrlConsulta");
    cxtbshtData = new QWidget(cxpgcntrlConsulta);
    cxtbshtData->setObjectName("cxtbshtData");
    {
        auto* f = new QFormLayout(cxtbshtData);
        cxplstCliente = pessoa("cxplstCliente", Cliente);
        f->addRow("Informe o nome do cliente", cxplstCliente);
        auto* periodo = new QHBoxLayout();
        cxdtdtInicio = new QDateEdit(cxtbshtData);
        cxdtdtInicio->setObjectName("cxdtdtInicio");
        cxdtdtFim = new QDateEdit(cxtbshtData);
        cxdtdtFim->setObjectName("cxdtdtFim");
        for (QDateEdit* e : {cxdtdtInicio, cxdtdtFim}) {
            e->setCalendarPopup(true);
            e->setDisplayFormat("dd/MM/yyyy");
            // The minimum stands for "no date".
            e->setMinimumDate(QDate(1900, 1, 1));
            // Qt displays this text in place of the minimum date, so 01/01/1900 appears blank.
            e->setSpecialValueText(" ");
        }
        cxmgcmbxTipo = caixaTipo(cxtbshtData, "cxmgcmbxTipo");
        periodo->addWidget(cxdtdtInicio);
        periodo->addWidget(new QLabel("a", cxtbshtData));
        periodo->addWidget(cxdtdtFim);
        periodo->addWidget(cxmgcmbxTipo);
        f->addRow("De", periodo);
    }
    cxpgcntrlConsulta->addTab(cxtbshtData, "Período");
    cxtbshtDocumento = new QWidget(cxpgcntrlConsulta);
    cxtbshtDocumento->setObjectName("cxtbshtDocumento");
    {
        auto* f = new QFormLayout(cxtbshtDocumento);
        cxplstClienteDoc = pessoa("cxplstClienteDoc", ClienteDoc);
        f->addRow("Informe o nome do cliente", cxplstClienteDoc);
        auto* linha = new QHBoxLayout();
        cxtxtdtConsultaNumero = new QLineEdit(cxtbshtDocumento);
        cxtxtdtConsultaNumero->setObjectName("cxtxtdtConsultaNumero");
        cxmgcmbxTipoDoc = caixaTipo(cxtbshtDocumento, "cxmgcmbxTipoDoc");
        linha->addWidget(cxtxtdtConsultaNumero);
        linha->addWidget(cxmgcmbxTipoDoc);
        f->addRow("Nº Documento", linha);
    }
    cxpgcntrlConsulta->addTab(cxtbshtDocumento, "Documento");
    // Connected after both tabs are in place: adding the first tab already emits currentChanged,
    // and the handler would then move the focus in a half-built dialog.
    connect(cxpgcntrlConsulta, &QTabWidget::currentChanged, this, [this] {
        Guarded([this] { cxpgcntrlConsultaChange(); });
    });
    Corpo()->addWidget(cxpgcntrlConsulta);

    actnPesquisar = CriarAcao(this, "actnPesquisar", "Pesquisar", [this] { actnPesquisarExecute(); });
    cxbtnPesquisar = new QPushButton(actnPesquisar->text(), this);
    cxbtnPesquisar->setObjectName("cxbtnPesquisar");
    // Keeps the search button from becoming the dialog's default button when it gets the focus, so
    // that Enter does not start a search by that route.
    cxbtnPesquisar->setAutoDefault(false);
    connect(cxbtnPesquisar, &QPushButton::clicked, actnPesquisar, &QAction::trigger);
    auto* barra = new QHBoxLayout();
    barra->addWidget(cxbtnPesquisar);
    barra->addWidget(new QLabel("Pressione <b><font color=red size=+2>+</font></b> para selecionar, e "
                                "<b><font color=red size=+2>-</font></b> para desmarcar.",
                                this));
    barra->addStretch();
    Corpo()->addLayout(barra);

    tvTitulos = new TGrade(this);
    tvTitulos->setObjectName("cxgrdTitulos");
    tvTitulos->View()->setObjectName("tvTitulos");
    tvTitulos->SetDataSet(&m_origens);
    std::vector<TColunaGrade> colunas;
    for (auto [campo, titulo] : {std::pair{"DOCUMENTO", "Documento"}, {"TIPO", "Tipo"}, {"DATA_EMISSAO", "Emissão"},
                                 {"VAL_TOTAL", "Valor"}, {"NUMERO_ALTERNATIVO", "Nº Alternativo"}})
        colunas.push_back(ColunaGrade(campo, QString::fromUtf8(titulo)));
    tvTitulos->SetColunas(colunas);
    tvTitulos->Rodape()->SetRodape("DOCUMENTO", trContagem);
    tvTitulos->Rodape()->SetRodape("VAL_TOTAL", trSoma, ",0.00");
    // The view does not take ownership of a delegate, so the view is also passed as its parent to
    // have it deleted.
    tvTitulos->View()->setItemDelegate(new TDelegadoMarcados(tvTitulos->Model(), tvTitulos->View()));
    // Each cursor move re-evaluates whether the destination customer is needed for the focused
    // row.
    connect(tvTitulos->Model(), &TDataSetModel::cursorMudou, this, [this] {
        Guarded([this] { dtsrcItensDataChange(); });
    });
    Corpo()->addWidget(tvTitulos, 1);

    auto* rodape = new QFormLayout();
    cxdblkpcmbxNatureza = new TListaPopup(this);
    cxdblkpcmbxNatureza->setObjectName("cxdblkpcmbxNatureza");
    // Unlike the customer pop-ups, this source also takes the configured company's code.
    cxdblkpcmbxNatureza->SetFonte(FontePopup(plNaturezaSaida, m_sessao, TConfiguracao::GetInstance().CodEmpresa));
    cxdblkpcmbxNatureza->OnSetValues = [this](const QVariantList& v) { Natureza = v; };
    rodape->addRow("Natureza", cxdblkpcmbxNatureza);
    cxpplstClienteDestino = pessoa("cxpplstClienteDestino", ClienteDestino);
    // Stays disabled until dtsrcItensDataChange finds a focused row of the reserved customer.
    cxpplstClienteDestino->setEnabled(false);
    rodape->addRow("Cliente", cxpplstClienteDestino);
    Corpo()->addLayout(rodape);
    resize(760, 520);
}

void TfrmNfeImportaMovimento::FormShow()
{
    TfrmDialogPadrao::FormShow();
    const QDate hoje = QDate::currentDate();
    // The period is reset to the whole current month at each showing: in February 2024 it runs
    // from 01/02/2024 to 29/02/2024.
    cxdtdtInicio->setDate(QDate(hoje.year(), hoje.month(), 1));
    cxdtdtFim->setDate(QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));
}

void TfrmNfeImportaMovimento::cxpgcntrlConsultaChange()
{
    (cxpgcntrlConsulta->currentWidget() == cxtbshtData ? cxplstCliente : cxplstClienteDoc)->Editor()->setFocus();
}

void TfrmNfeImportaMovimento::actnPesquisarExecute()
{
    if (cxpgcntrlConsulta->currentWidget() == cxtbshtData) {
        // A blank end date stops the search silently, before the list is touched. A blank start
        // date is accepted and is passed on as 01/01/1900.
        if (cxdtdtFim->date() == cxdtdtFim->minimumDate() || !OnPesquisarPeriodo)
            return;
        // Customer code 0 means that no customer was chosen; otherwise the code is the first value
        // of the pop-up entry.
        OnPesquisarPeriodo(Cliente.isEmpty() ? 0 : Cliente.value(0).toInt(), QDateTime(cxdtdtInicio->date(), QTime(0, 0)),
                           QDateTime(cxdtdtFim->date(), QTime(0, 0)), cxmgcmbxTipo->currentData().toInt());
    } else if (OnPesquisarNumero) {
        OnPesquisarNumero(cxtxtdtConsultaNumero->text(), ClienteDoc.isEmpty() ? 0 : ClienteDoc.value(0).toInt(),
                          cxmgcmbxTipoDoc->currentData().toInt());
    }
    // The search changes the dataset behind the model's back, so the model is reloaded and the
    // destination field is then brought in line with the row now focused.
    tvTitulos->Model()->Recarregar();
    dtsrcItensDataChange();
}

void TfrmNfeImportaMovimento::dtsrcItensDataChange()
{
    // Customer -1 is the reserved one, for which the real recipient has to be named. The answer
    // depends on the focused row alone, and a closed or empty list counts as not reserved.
    const bool reservado = m_origens.Active() && !m_origens.IsEmpty() &&
                           m_origens.FieldByName("COD_PESSOA")->AsInteger() == -1;
    cxpplstClienteDestino->setEnabled(reservado);
}

// Writes 1 (marked) or 0 (unmarked) to the focused row only and leaves the cursor where it is.
// Without a row there is nothing to edit, so the call does nothing.
void TfrmNfeImportaMovimento::marcar(int aValor)
{
    if (!m_origens.Active() || m_origens.IsEmpty())
        return;
    m_origens.Edit();
    m_origens.FieldByName("SELECIONADO")->SetAsInteger(aValor);
    m_origens.Post();
}

bool TfrmNfeImportaMovimento::FormKeyPress(QKeyEvent* e)
{
    // The base dialog has the first say; a key it has handled never reaches the marking.
    if (TfrmDialogPadrao::FormKeyPress(e))
        return true;
    if (e->text() == "+" || e->text() == "-") {
        Guarded([this, e] { marcar(e->text() == "+" ? 1 : 0); });
        // The key counts as handled even when the list is empty or the marking failed, in which
        // case the guard has dealt with the error.
        return true;
    }
    return false;
}

void TfrmNfeImportaMovimento::cxbtnOKClick()
{
    // Without the callback the count is 0, so the dialog cannot be confirmed.
    const int marcados = OnQtdeSelecionados ? OnQtdeSelecionados() : 0;
    // Warns and then puts the focus on the field to complete. Each caller returns right after it,
    // so the base click is not reached and the dialog stays open.
    auto aviso = [](const char* texto, QWidget* foco) {
        Util::MensagemDlg(QString::fromUtf8(texto), Util::mtWarning, {Util::mbOK}, 0);
        foco->setFocus();
    };
    if (marcados == 0)
        return aviso("Por favor, selecione os itens antes de prosseguir.", tvTitulos->View());
    // Both the stored choice and the visible text are checked, so an entry whose text was wiped
    // afterwards counts as not chosen even if the list still holds its values.
    if (Natureza.isEmpty() || cxdblkpcmbxNatureza->Texto().trimmed().isEmpty())
        return aviso("Por favor, selecione a natureza.", cxdblkpcmbxNatureza->Editor());
    if (cxpplstClienteDestino->isEnabled() &&
        (ClienteDestino.isEmpty() || cxpplstClienteDestino->Texto().trimmed().isEmpty()))
        return aviso("Por favor, selecione o cliente.", cxpplstClienteDestino->Editor());
    // For information only: the import goes on afterwards. With a single marked item no message
    // appears.
    if (marcados > 1)
        Util::MensagemDlg("Em importações com mais de 1 item selecionado os descontos serão incluídos no valor unitário.",
                          Util::mtInformation, {Util::mbOK}, 0);
    TfrmDialogPadrao::cxbtnOKClick();
}
