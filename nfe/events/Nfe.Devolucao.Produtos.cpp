/*
 * Shows the product list of a return as a grid in which the user marks rows and types quantities.
 * Grid row n stands for record n + 1 of the data module's clntdtstProdutos, and the two positions
 * are kept in step both ways: a row change moves the list's cursor, and a cursor change moves the
 * grid. Marks are posted at once, while a typed quantity waits in the edited record until the
 * cursor moves, a mark is set or OK is pressed; the data module's check may then refuse it.
 */
#include "nfe/events/Nfe.Devolucao.Produtos.h"
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/util/Dialogs.h"
#include "nfe/events/Nfe.Devolucao.Data.h"
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableView>

namespace {

const QString kSelecao = QStringLiteral("SELECAO");
const QString kQtdeDevolucao = QStringLiteral("QTDE_DEVOLUCAO");

// What the user typed in the quantity cell: "2", "2,5", "1.234,5" or "2.5".
Currency quantidadeDigitada(const QString& texto)
{
    QString t = texto.trimmed();
    // With a comma present, points are thousands marks and are dropped: "1.234,5" becomes
    // "1234,5". Without a comma a point is kept, so "2.5" stays as typed.
    if (t.contains(','))
        t.remove('.');
    bool ok = false;
    const Currency c = Currency::fromString(t, &ok);
    if (!ok)
        throw EVistroError(QString("'%1' não é uma quantidade válida.").arg(texto.trimmed()));
    return c;
}

} // namespace

// ---------------------------------------------------------------------------- grid model

TModeloProdutosDevolucao::TModeloProdutosDevolucao(TdtmdlDevolucao& aDados, QTableView* aView, QObject* parent)
    : TDataSetModel(&aDados.clntdtstProdutos, parent), m_dados(aDados), m_view(aView)
{
    std::vector<TColunaGrade> colunas;
    for (const QString& campo : {kSelecao, QString("SEQUENCIA"), QString("DES_PRODUTO"), QString("UNIDADE"),
                                 QString("VAL_UNITARIO"), QString("QUANTIDADE"), QString("QTDE_DEVOLVIDA"),
                                 QString("VAL_DESCONTO"), QString("VAL_ACRESCIMO"), QString("VAL_TOTAL"), kQtdeDevolucao}) {
        TColunaGrade c;
        c.Campo = campo;
        if (campo == kSelecao)
            c.Titulo = " ";
        colunas.push_back(c);
    }
    SetColunas(colunas);
}

bool TModeloProdutosDevolucao::marcada(int linha) const
{
    return Valor(linha, kSelecao).toString() == "S";
}

Qt::ItemFlags TModeloProdutosDevolucao::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const QString campo = Colunas().at(size_t(index.column())).Campo;
    if (campo == kSelecao)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    if (campo == kQtdeDevolucao)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant TModeloProdutosDevolucao::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QString campo = Colunas().at(size_t(index.column())).Campo;
    if (campo == kSelecao) {
        if (role == Qt::CheckStateRole)
            return marcada(index.row()) ? Qt::Checked : Qt::Unchecked;
        // The letter stored in SELECAO is held back, so the cell shows its check box alone.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return {};
    }
    if (campo == kQtdeDevolucao && role == Qt::BackgroundRole)
        return m_view->palette().color(QPalette::ToolTipBase);
    if (role == Qt::ForegroundRole || role == Qt::FontRole) {
        const bool selecionada = m_view->currentIndex().isValid() && m_view->currentIndex().row() == index.row();
        const bool foco = m_view->hasFocus();
        const bool marca = marcada(index.row());
        // Only the focused current row keeps the look of the base class. For the others the mark
        // decides: marked rows get WindowText at 12 points, unmarked ones Dark at 11.
        bool destaque;
        if (!selecionada)
            destaque = marca;
        else if (!foco && marca)
            destaque = true;
        else if (!foco)
            destaque = false; // the unfocused selected row: button-shadow text
        else
            return TDataSetModel::data(index, role);
        if (role == Qt::ForegroundRole)
            return m_view->palette().color(destaque ? QPalette::WindowText : QPalette::Dark);
        QFont f = m_view->font();
        f.setPointSize(destaque ? 12 : 11);
        return f;
    }
    return TDataSetModel::data(index, role);
}

bool TModeloProdutosDevolucao::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    const QString campo = Colunas().at(size_t(index.column())).Campo;
    TDataSet& ds = m_dados.clntdtstProdutos;
    // Moving the cursor may first post another row's pending quantity, which can be refused, so
    // the move has to happen inside Guarded together with the write.
    return Guarded([&] {
        if (ds.RecNo() != index.row() + 1)
            ds.SetRecNo(index.row() + 1);
        if (campo == kSelecao && role == Qt::CheckStateRole) {
            m_dados.AlterarSelecaoItem(value.toInt() == Qt::Checked);
        } else if (campo == kQtdeDevolucao && role == Qt::EditRole) {
            // Parsed before Edit, so unreadable text does not put the row into edit state. The
            // limits are not checked here but when the record is posted.
            const Currency qtde = quantidadeDigitada(value.toString());
            ds.Edit();
            ds.FieldByName(kQtdeDevolucao)->SetAsCurrency(qtde);
        } else {
            // Abort makes Guarded report false, so a write to another column or role counts as
            // refused.
            Abort();
        }
    });
}

QVariant TModeloProdutosDevolucao::headerData(int section, Qt::Orientation o, int role) const
{
    // The range test has to come before at(), which throws for a section that has no column.
    if (o == Qt::Horizontal && role == Qt::FontRole && section >= 0 && section < columnCount()
        && Colunas().at(size_t(section)).Campo == kQtdeDevolucao) {
        QFont f = m_view->font();
        f.setBold(true);
        return f;
    }
    return TDataSetModel::headerData(section, o, role);
}

// ---------------------------------------------------------------------------- dialog

TfrmNfeProdutosDevolucao::TfrmNfeProdutosDevolucao(TdtmdlDevolucao& aDados, QWidget* parent)
    : TfrmDialogPadrao(parent), m_dados(aDados)
{
    setObjectName("frmNfeProdutosDevolucao");
    SetTitulo("Selecione os produtos a serem devolvidos");
    setWindowTitle("Vistro Tresko");

    tvProdutos = new QTableView(this);
    tvProdutos->setObjectName("tvProdutos");
    modelo = new TModeloProdutosDevolucao(aDados, tvProdutos, tvProdutos);
    tvProdutos->setModel(modelo);
    tvProdutos->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvProdutos->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows must stay in the list's order, because setData and the row handler below turn a row
    // number straight into a record number.
    tvProdutos->setSortingEnabled(false);
    tvProdutos->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                | QAbstractItemView::AnyKeyPressed);
    tvProdutos->verticalHeader()->hide();
    tvProdutos->horizontalHeader()->setSectionResizeMode(modelo->ColunaDoCampo("DES_PRODUTO"), QHeaderView::Stretch);
    tvProdutos->installEventFilter(this);
    Corpo()->addWidget(tvProdutos, 1);

    lblLegenda = new QLabel("Pressione + para selecionar e - para remover a seleção.", this);
    lblLegenda->setObjectName("lblLegenda");
    Corpo()->addWidget(lblLegenda);

    actnTodos = CriarAcao(this, "actnTodos", "F3 -Todos", [this] { m_dados.SelecionarProduto(true); },
                          QKeySequence(Qt::Key_F3));
    actnNenhum = CriarAcao(this, "actnNenhum", "F4 - Nenhum", [this] { m_dados.SelecionarProduto(false); },
                           QKeySequence(Qt::Key_F4));
    auto* botoes = new QHBoxLayout();
    for (QAction* a : {actnTodos, actnNenhum}) {
        auto* b = new QPushButton(a->text(), this);
        b->setObjectName(a == actnTodos ? "cxbtnTodos" : "cxbtnNenhum");
        // Auto-default buttons in a dialog react to Enter when focused; these two should not take
        // that key from the dialog.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        botoes->addWidget(b);
    }
    botoes->addStretch();
    Corpo()->addLayout(botoes);

    // The grid's row and the list's cursor follow each other; a refused post keeps the row.
    connect(tvProdutos->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& atual, const QModelIndex&) {
                // The flag is set while irParaLinha moves the grid, so a move that came from the
                // list is not sent back to it.
                if (m_sincronizando || !atual.isValid())
                    return;
                TDataSet& ds = m_dados.clntdtstProdutos;
                if (ds.RecNo() == atual.row() + 1)
                    return;
                // Leaving a row posts its pending quantity. If BeforePost refuses it, the list's
                // cursor has not moved, and the grid is brought back to that row.
                if (!Guarded([&] { ds.SetRecNo(atual.row() + 1); }))
                    irParaLinha(modelo->LinhaAtual());
                // The text style in data depends on which row is current, so the row left and the
                // row entered both need repainting.
                tvProdutos->viewport()->update();
            });
    connect(modelo, &TDataSetModel::cursorMudou, this, [this](int linha) { irParaLinha(linha); });
    // Answers the FocusControl call the data module makes on a refused quantity. A null field, or
    // one without a column in the grid, gives -1 and is ignored.
    connect(&m_dados.dtsrcProdutos, &TDataSource::focusRequested, this, [this](TField* f) {
        const int coluna = f ? modelo->ColunaDoCampo(f->FieldName()) : -1;
        if (coluna < 0)
            return;
        // The row is set first, under the flag, so the setCurrentIndex below changes only the
        // column and leaves the list's cursor alone.
        irParaLinha(modelo->LinhaAtual());
        tvProdutos->setFocus();
        tvProdutos->setCurrentIndex(modelo->index(modelo->LinhaAtual(), coluna));
    });
    irParaLinha(modelo->LinhaAtual());
    resize(900, 420);
}

// Keeps the current column, or takes the first when there is none. A line outside the grid, as
// with an empty list, changes nothing.
void TfrmNfeProdutosDevolucao::irParaLinha(int linha)
{
    if (linha < 0 || linha >= modelo->rowCount())
        return;
    m_sincronizando = true;
    const int coluna = tvProdutos->currentIndex().isValid() ? tvProdutos->currentIndex().column() : 0;
    tvProdutos->setCurrentIndex(modelo->index(linha, coluna));
    m_sincronizando = false;
}

bool TfrmNfeProdutosDevolucao::eventFilter(QObject* o, QEvent* e)
{
    // The drawing rule depends on whether the grid has the focus.
    if (o == tvProdutos && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        tvProdutos->viewport()->update();
    return TfrmDialogPadrao::eventFilter(o, e);
}

// While a quantity is being typed the cell editor has the focus, not the grid, so "+" and "-" are
// left to the editor.
bool TfrmNfeProdutosDevolucao::FormKeyPress(QKeyEvent* e)
{
    if (!tvProdutos->hasFocus())
        return false;
    if (e->text() == "+") {
        m_dados.AlterarSelecaoItem(true);
        return true;
    }
    if (e->text() == "-") {
        m_dados.AlterarSelecaoItem(false);
        return true;
    }
    return false;
}

// A refused quantity raises before the marks are counted, so the dialog is not confirmed with a
// value over the limit. With nothing marked it stays open and the grid gets the focus back.
void TfrmNfeProdutosDevolucao::cxbtnOKClick()
{
    // A quantity still being typed is posted (and checked) first.
    m_dados.clntdtstProdutos.CheckBrowseMode();
    if (m_dados.QtdeSelecionados() == 0) {
        Util::MensagemDlg("Por favor, selecione os produtos a serem devolvidos.", Util::mtWarning, {Util::mbOK}, 0);
        tvProdutos->setFocus();
        return;
    }
    TfrmDialogPadrao::cxbtnOKClick();
}
