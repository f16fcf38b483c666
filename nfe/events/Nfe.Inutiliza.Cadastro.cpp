/*
 * Shows the gap list in a grid grouped by SERIE and carries marks and justifications back to
 * clntdtstInutilizacao. Data runs both ways: dataset signals lead to Atualizar, which rebuilds the
 * grid, and a changed cell leads through itemChanged to celulaAlterada, which edits the dataset
 * row. Two flags keep the paths apart: m_atualizando mutes cell changes during a rebuild, and
 * m_gravando keeps field changes from starting a rebuild during a write. An edit stays pending in
 * its row, so OK and the two marking actions call CheckBrowseMode before going on. The module and
 * the command object are held by reference and must outlive the dialog.
 */
#include "nfe/events/Nfe.Inutiliza.Cadastro.h"
#include "host/data/DataSource.h"
#include "host/forms/Grade.h"
#include "host/forms/Guard.h"
#include "host/forms/Navegador.h"
#include "nfe/events/Nfe.Inutiliza.Data.h"
#include "nfe/events/Nfe.Inutiliza.Telas.h"
#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <functional>

namespace {

// These values are grid column positions and also index kCampos, so both must keep the order of
// the columns that Atualizar passes to Configurar.
enum Coluna { cSelecionado, cNumero, cObservacao };
const char* const kCampos[] = {"SELECIONADO", "NUMERO", "DES_OBSERVACAO"};

// Every data cell of the grouped model, with its dataset row.
void paraCadaCelula(QStandardItemModel* m, const std::function<void(QStandardItem*, int coluna)>& fn)
{
    // A std::function, because the lambda has to call itself to walk down the tree.
    std::function<void(const QModelIndex&)> visitar = [&](const QModelIndex& pai) {
        for (int r = 0; r < m->rowCount(pai); ++r) {
            for (int c = 0; c < m->columnCount(pai); ++c) {
                QStandardItem* it = m->itemFromIndex(m->index(r, c, pai));
                // UserRole + 1 holds the zero-based dataset row. Cells without it, such as group
                // captions, are passed over, and so are cells whose UserRole + 2 is true.
                if (it && it->data(Qt::UserRole + 1).isValid() && !it->data(Qt::UserRole + 2).toBool())
                    fn(it, c);
            }
            // Child rows hang on column 0 of their parent, so descending through that column alone
            // reaches every level.
            visitar(m->index(r, 0, pai));
        }
    };
    visitar(QModelIndex());
}

QPushButton* botao(QWidget* pai, const QString& nome, QAction* acao)
{
    // Text and tooltip are copied once, so a later change to the action does not reach the button.
    auto* b = new QPushButton(acao->text(), pai);
    b->setObjectName(nome);
    b->setToolTip(acao->toolTip());
    QObject::connect(b, &QPushButton::clicked, acao, &QAction::trigger);
    return b;
}

} // namespace

TfrmNfeInutiliza::TfrmNfeInutiliza(TdtmdlNfeInutiliza& aModulo, IComandosInutilizacao& aComandos, QWidget* parent)
    : TfrmDialogPadrao(parent), m_modulo(aModulo), m_comandos(aComandos)
{
    setObjectName("frmNfeInutiliza");
    resize(560, 460);
    SetTitulo(QString::fromUtf8("NF-e Inutilização"));
    cxgrpbxDialogPadrao->setTitle(QString::fromUtf8("NF-e Inutilização"));

    actnMarcar = CriarAcao(this, "actnMarcar", "Marcar", [this] { actnMarcarExecute(); });
    actnMarcar->setToolTip(QString::fromUtf8("Seleciona todas as inutilizações."));
    actnDesmarcar = CriarAcao(this, "actnDesmarcar", "Desmarcar", [this] { actnDesmarcarExecute(); });
    actnDesmarcar->setToolTip(QString::fromUtf8("Desmarca todas as inutilizações"));

    auto* botoes = new QHBoxLayout();
    cxbtnMarcar = botao(cxgrpbxDialogPadrao, "cxbtnMarcar", actnMarcar);
    cxbtnDesmarcar = botao(cxgrpbxDialogPadrao, "cxbtnDesmarcar", actnDesmarcar);
    botoes->addWidget(cxbtnMarcar);
    botoes->addWidget(cxbtnDesmarcar);
    botoes->addStretch();
    Corpo()->addLayout(botoes);

    cxgrdInutilizacao = new TGradeAgrupada(cxgrpbxDialogPadrao);
    cxgrdInutilizacao->setObjectName("cxgrdInutilizacao");
    cxgrdInutilizacao->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                       | QAbstractItemView::SelectedClicked);
    Corpo()->addWidget(cxgrdInutilizacao, 1);

    auto* rodape = new QHBoxLayout();
    dbnvgInutilizacao = new TNavegador(cxgrpbxDialogPadrao);
    dbnvgInutilizacao->setObjectName("dbnvgInutilizacao");
    // The gaps come from the detection only: no rows are added or removed here.
    dbnvgInutilizacao->Acao(TNavegador::nbInserir)->setVisible(false);
    dbnvgInutilizacao->Acao(TNavegador::nbExcluir)->setVisible(false);
    dbnvgInutilizacao->SetDataSet(&m_modulo.clntdtstInutilizacao);
    lblTotal = new QLabel(cxgrpbxDialogPadrao);
    lblTotal->setObjectName("lblTotal");
    rodape->addWidget(dbnvgInutilizacao);
    rodape->addStretch();
    rodape->addWidget(lblTotal);
    Corpo()->addLayout(rodape);

    dtsrcInutilizacao = new TDataSource(&m_modulo.clntdtstInutilizacao, this);
    dtsrcInutilizacao->setObjectName("dtsrcInutilizacao");
    connect(dtsrcInutilizacao, &TDataSource::dataSetChanged, this, GuardedSlot([this] { Atualizar(); }));
    // celulaAlterada sets a field while the user is still working in that row; without this test
    // its own write would rebuild the grid under the edited cell.
    connect(dtsrcInutilizacao, &TDataSource::fieldChanged, this, GuardedSlot([this] {
                if (!m_gravando)
                    Atualizar();
            }));
    connect(cxgrdInutilizacao->Modelo(), &QStandardItemModel::itemChanged, this,
            GuardedSlot([this](QStandardItem* it) { celulaAlterada(it); }));
    Atualizar();
}

// The child objects are deleted only after this body has run. Letting go of the dataset first
// keeps its notifications from reaching a dialog that is already being taken down.
TfrmNfeInutiliza::~TfrmNfeInutiliza()
{
    dbnvgInutilizacao->SetDataSet(nullptr);
    dtsrcInutilizacao->SetDataSet(nullptr);
}

void TfrmNfeInutiliza::Atualizar()
{
    // Reading the rows for the grid notifies the grid again when it ends.
    if (m_atualizando)
        return;
    // The flag is restored on leaving, also by an exception. While it is set, celulaAlterada
    // ignores the itemChanged signals that the setText and setCheckState calls below give off.
    const QScopedValueRollback<bool> atualizando(m_atualizando, true);
    QStandardItemModel* m = cxgrdInutilizacao->Modelo();
    cxgrdInutilizacao->Configurar(&m_modulo.clntdtstInutilizacao,
                                  {ColunaGrade("SELECIONADO", QString()),
                                   ColunaGrade("NUMERO", QString::fromUtf8("Nº")),
                                   ColunaGrade("DES_OBSERVACAO", "Justificativa")},
                                  "SERIE");
    // Group rows are captions only.
    for (int r = 0; r < m->rowCount(); ++r)
        if (QStandardItem* g = m->item(r))
            if (!g->data(Qt::UserRole + 1).isValid())
                g->setEditable(false);
    paraCadaCelula(m, [](QStandardItem* it, int coluna) {
        if (coluna == cSelecionado) {
            // The cell arrives with the field's text: "1" becomes a ticked box, anything else an
            // empty one. The text is then removed so that only the box shows.
            const bool marcado = it->text().trimmed() == "1";
            it->setText(QString());
            it->setEditable(false);
            it->setCheckable(true);
            it->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
        } else {
            // Of the remaining columns only the justification can be typed in; the number stays
            // read-only.
            it->setEditable(coluna == cObservacao);
        }
    });
    const TDataSet& ds = m_modulo.clntdtstInutilizacao;
    lblTotal->setText(QString::number(ds.Active() ? ds.RecordCount() : 0));
}

// Walks all groups and compares the stored dataset row, not the position on screen: Celula(2,
// "numero") finds the NUMERO cell of the third dataset row in whichever series it lies. Fetch the
// cell again after Atualizar, since that rebuilds the grid.
QStandardItem* TfrmNfeInutiliza::Celula(int aLinha, const QString& aCampo) const
{
    QStandardItem* achado = nullptr;
    paraCadaCelula(cxgrdInutilizacao->Modelo(), [&](QStandardItem* it, int coluna) {
        if (it->data(Qt::UserRole + 1).toInt() == aLinha && aCampo.compare(kCampos[coluna], Qt::CaseInsensitive) == 0)
            achado = it;
    });
    return achado;
}

void TfrmNfeInutiliza::celulaAlterada(QStandardItem* aItem)
{
    if (m_atualizando || !aItem || !aItem->data(Qt::UserRole + 1).isValid() || aItem->column() == cNumero)
        return;
    TClientDataSet& ds = m_modulo.clntdtstInutilizacao;
    const int linha = aItem->data(Qt::UserRole + 1).toInt();
    // A tick is stored as 1 and a cleared box as 0, the same values Atualizar reads back.
    const QVariant valor = aItem->column() == cSelecionado ? QVariant(aItem->checkState() == Qt::Checked ? 1 : 0)
                                                           : QVariant(aItem->text());
    // Like a data-aware grid: the row goes into edit and is posted on a move, by the
    // navigator or by OK.
    m_gravando = true;
    try {
        // RecNo counts from 1 and the model row from 0, so row 4 is record 5. The move is skipped
        // when the cursor is already there, because moving would post the pending edit; two
        // changes in one row thus stay in the same edit.
        if (ds.RecNo() != linha + 1)
            ds.SetRecNo(linha + 1);
        ds.Edit();
        ds.FieldByName(kCampos[aItem->column()])->SetValue(valor);
    } catch (...) {
        m_gravando = false;
        // After a failed write the grid is rebuilt from the dataset, so the cell does not keep a
        // value that was not taken; the exception then goes on to the guarded slot.
        Atualizar();
        throw;
    }
    m_gravando = false;
}

void TfrmNfeInutiliza::cxbtnOKClick()
{
    // Comes first so that a justification still in edit is part of the result. If this throws, the
    // base handler is not reached.
    m_modulo.clntdtstInutilizacao.CheckBrowseMode();
    TfrmDialogPadrao::cxbtnOKClick();
}

void TfrmNfeInutiliza::actnMarcarExecute()
{
    // Settles the row in edit before the command changes marks across the list. The grid is not
    // refreshed here; it follows the dataset's signals through dtsrcInutilizacao.
    m_modulo.clntdtstInutilizacao.CheckBrowseMode();
    m_comandos.SelecionarItensInutilizacao(true);
}

void TfrmNfeInutiliza::actnDesmarcarExecute()
{
    m_modulo.clntdtstInutilizacao.CheckBrowseMode();
    m_comandos.SelecionarItensInutilizacao(false);
}
