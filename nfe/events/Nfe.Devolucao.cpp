/*
 * Collects what a return needs before its items are chosen. The pop-ups leave their picked values
 * in Cliente and Natureza, the search hands person, period and Tipo to the OnPesquisar callback,
 * and OK copies CODIGO from the current row of m_origens into CodMovimento. The source list
 * belongs to the caller and is shared with the grid, so it must outlive the dialog. Tipo and
 * OnPesquisar have to be set before use: FormShow chooses the list of natures by Tipo, and the
 * search does nothing without the callback.
 */
#include "nfe/events/Nfe.Devolucao.h"
#include "host/config/Configuracao.h"
#include "host/data/DataSet.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/Popup.h"
#include "host/util/Dialogs.h"
#include <QAction>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A date editor that may be left empty: its minimum stands for "no date".
QDateEdit* editorData(QWidget* parent, const QString& nome)
{
    auto* e = new QDateEdit(parent);
    e->setObjectName(nome);
    e->setCalendarPopup(true);
    e->setDisplayFormat("dd/MM/yyyy");
    e->setMinimumDate(QDate(1900, 1, 1));
    // Qt shows this text instead of the date while the editor stands at its minimum. It is a blank
    // and not an empty string, because an empty one switches the feature off.
    e->setSpecialValueText(" ");
    e->setDate(e->minimumDate());
    return e;
}

// Turns the editor's minimum back into a null date, so callers can test isValid(): 01/01/1900
// gives an invalid QDate, 15/03/2024 comes back unchanged.
QDate dataDe(const QDateEdit* e)
{
    return e->date() == e->minimumDate() ? QDate() : e->date();
}

} // namespace

TfrmNfeDevolucao::TfrmNfeDevolucao(TDataSet& aOrigens, DbSession& aSessao, QWidget* parent)
    : TfrmDialogPadrao(parent), m_origens(aOrigens), m_sessao(aSessao)
{
    setObjectName("frmNfeDevolucao");
    SetTitulo("Informe os itens a serem importados");
    setWindowTitle("Tipo do Movimento");

    auto* form = new QFormLayout();
    cxplstCliente = new TListaPopup(this);
    cxplstCliente->setObjectName("cxplstCliente");
    cxplstCliente->SetFonte(FontePopup(plPessoa, m_sessao));
    cxplstCliente->OnSetValues = [this](const QVariantList& v) { Cliente = v; };
    form->addRow("Informe o nome do cliente", cxplstCliente);

    auto* periodo = new QHBoxLayout();
    cxdtdtInicio = editorData(this, "cxdtdtInicio");
    cxdtdtFim = editorData(this, "cxdtdtFim");
    actnPesquisar = CriarAcao(this, "actnPesquisar", "Pesquisar", [this] { actnPesquisarExecute(); });
    cxbtnPesquisar = new QPushButton(actnPesquisar->text(), this);
    cxbtnPesquisar->setObjectName("cxbtnPesquisar");
    // Enter may press an auto-default button in a dialog; switching this off keeps Enter from
    // starting the search through this button.
    cxbtnPesquisar->setAutoDefault(false);
    connect(cxbtnPesquisar, &QPushButton::clicked, actnPesquisar, &QAction::trigger);
    periodo->addWidget(cxdtdtInicio);
    periodo->addWidget(new QLabel("a", this));
    periodo->addWidget(cxdtdtFim);
    periodo->addWidget(cxbtnPesquisar);
    periodo->addStretch();
    form->addRow("De", periodo);
    Corpo()->addLayout(form);

    cxgrdTitulos = new TGrade(this);
    cxgrdTitulos->setObjectName("cxgrdTitulos");
    cxgrdTitulos->View()->setObjectName("tvTitulos");
    cxgrdTitulos->SetDataSet(&m_origens);
    std::vector<TColunaGrade> colunas;
    for (auto [campo, titulo] : {std::pair{"DOCUMENTO", "Documento"}, {"DATA_EMISSAO", "Emissão"}, {"VAL_TOTAL", "Valor"}})
        colunas.push_back(ColunaGrade(campo, QString::fromUtf8(titulo)));
    // Hidden columns are added only for fields the list really has, so a source list without UF,
    // for example, still gets a valid set of columns.
    for (const char* oculto : {"NUMERO_DOC", "COD_PESSOA", "COD_FUNCIONARIO", "TIPO", "VAL_DESCONTO", "DES_NOME", "UF",
                               "SELECIONADO", "CODIGO"})
        if (m_origens.FindField(oculto)) {
            TColunaGrade c;
            c.Campo = oculto;
            c.Visivel = false;
            colunas.push_back(c);
        }
    cxgrdTitulos->SetColunas(colunas);
    cxgrdTitulos->Rodape()->SetRodape("DOCUMENTO", trContagem);
    cxgrdTitulos->Rodape()->SetRodape("VAL_TOTAL", trSoma, ",0.00");
    Corpo()->addWidget(cxgrdTitulos, 1);

    auto* natureza = new QFormLayout();
    // This pop-up gets no source here, because its list depends on Tipo, which the caller sets
    // after construction; FormShow supplies it.
    cxdblkpcmbxNatureza = new TListaPopup(this);
    cxdblkpcmbxNatureza->setObjectName("cxdblkpcmbxNatureza");
    cxdblkpcmbxNatureza->OnSetValues = [this](const QVariantList& v) { Natureza = v; };
    natureza->addRow("Natureza", cxdblkpcmbxNatureza);
    Corpo()->addLayout(natureza);
    resize(720, 480);
}

int TfrmNfeDevolucao::CodNatureza() const { return Natureza.isEmpty() ? 0 : Natureza.value(0).toInt(); }
// value(1) on an empty list yields a default QVariant, so the text is empty when nothing was
// chosen.
QString TfrmNfeDevolucao::DesNatureza() const { return Natureza.value(1).toString(); }

void TfrmNfeDevolucao::FormShow()
{
    TfrmDialogPadrao::FormShow();
    // A purchase return leaves the shop, a sale return comes into it.
    cxdblkpcmbxNatureza->SetFonte(FontePopup(Tipo == 0 ? plNaturezaSaida : plNaturezaEntrada, m_sessao,
                                             TConfiguracao::GetInstance().CodEmpresa));
    const QDate hoje = QDate::currentDate();
    // Each showing resets the period to the whole current month: in February 2024 it runs from
    // 01/02/2024 to 29/02/2024.
    cxdtdtInicio->setDate(QDate(hoje.year(), hoje.month(), 1));
    cxdtdtFim->setDate(QDate(hoje.year(), hoje.month(), hoje.daysInMonth()));
}

void TfrmNfeDevolucao::actnPesquisarExecute()
{
    // Only the end date is compulsory. When it is empty the method returns without a message and
    // the list keeps its present rows.
    const QDate fim = dataDe(cxdtdtFim);
    if (!fim.isValid() || !OnPesquisar)
        return;
    // Without a chosen person the search asks for person 0, which lists nothing.
    const int codPessoa = Cliente.isEmpty() ? 0 : Cliente.value(0).toInt();
    // An empty start is the editor's minimum: from the beginning.
    OnPesquisar(codPessoa, QDateTime(cxdtdtInicio->date(), QTime(0, 0)), QDateTime(fim, QTime(0, 0)), Tipo);
    // Must follow the callback, so that the grid rereads the list the search has just filled.
    cxgrdTitulos->Model()->Recarregar();
}

void TfrmNfeDevolucao::cxbtnOKClick()
{
    if (!m_origens.Active() || m_origens.IsEmpty()) {
        Util::MensagemDlg("Porfavor, selecione o item antes de prosseguir.", Util::mtWarning, {Util::mbOK}, 0);
        cxgrdTitulos->View()->setFocus();
        return;
    }
    // Both the stored choice and the visible text are tested, so a nature whose text was cleared
    // in the editor is not accepted even if its values are still held in Natureza.
    if (Natureza.isEmpty() || cxdblkpcmbxNatureza->Texto().trimmed().isEmpty()) {
        Util::MensagemDlg("Por favor, selecione a natureza.", Util::mtWarning, {Util::mbOK}, 0);
        cxdblkpcmbxNatureza->Editor()->setFocus();
        return;
    }
    // Taken before the base handler runs, so the result is already in place when the dialog ends.
    CodMovimento = m_origens.FieldByName("CODIGO")->AsInteger();
    TfrmDialogPadrao::cxbtnOKClick();
}
