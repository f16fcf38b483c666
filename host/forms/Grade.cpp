/*
 * Shows dataset rows in grids. The table model keeps a copy of the rows, takes cell values from it
 * and refreshes it on dataset notifications; its cursorMudou signal carries the current row to the
 * grid. In the other direction a focus change in the grid moves the dataset's cursor, and
 * m_sincronizando and m_atualizacoes keep the two from echoing. The footer asks the dataset for
 * totals and lines its labels up with the columns. The grouped tree fills its own item model by
 * walking the dataset, and both kinds of grid can be turned into an HTML table.
 */
#include "host/forms/Grade.h"
#include <QCoreApplication>
#include "host/data/Exceptions.h"
#include "host/forms/Guard.h"
#include "host/forms/Repositorio.h"
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

// --- TDataSetModel ---------------------------------------------------------------------

TDataSetModel::TDataSetModel(TDataSet* dataSet, QObject* parent) : QAbstractTableModel(parent)
{
    SetDataSet(dataSet);
}

TDataSetModel::~TDataSetModel()
{
    if (m_dataSet)
        m_dataSet->RemoveListener(this);
}

void TDataSetModel::SetDataSet(TDataSet* ds)
{
    // Setting the same dataset again must neither register the listener twice nor reload.
    if (m_dataSet == ds)
        return;
    if (m_dataSet)
        m_dataSet->RemoveListener(this);
    m_dataSet = ds;
    if (m_dataSet)
        m_dataSet->AddListener(this);
    Recarregar();
}

void TDataSetModel::DataSetDestroyed(TDataSet&)
{
    m_dataSet = nullptr;
    // Data modules of the controllers live until the process ends, after the application
    // object: by then the views must not be touched.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
        // Cleared without reset signals, because a signal would reach the views.
        m_linhas.clear();
        return;
    }
    Recarregar();
}

void TDataSetModel::SetColunas(const std::vector<TColunaGrade>& colunas)
{
    // An empty list asks for automatic columns: Recarregar then builds one for each field of the
    // open dataset.
    m_colunasAutomaticas = colunas.empty();
    beginResetModel();
    m_colunas = colunas;
    endResetModel();
    // Stored rows hold their values by column position, so a new column list needs the rows read
    // again.
    Recarregar();
}

int TDataSetModel::ColunaDoCampo(const QString& campo) const
{
    for (size_t i = 0; i < m_colunas.size(); ++i)
        if (m_colunas[i].Campo.compare(campo, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

std::vector<TField*> TDataSetModel::camposColunas() const
{
    std::vector<TField*> r;
    // A column without a matching field keeps a null entry, so positions stay equal to those in
    // m_colunas; lerLinhaAtual stores a null value there.
    for (const TColunaGrade& c : m_colunas)
        r.push_back(m_dataSet ? m_dataSet->FindField(c.Campo) : nullptr);
    return r;
}

QVector<QVariant> TDataSetModel::lerLinhaAtual() const
{
    QVector<QVariant> v;
    for (TField* f : camposColunas())
        v << (f ? f->Value() : QVariant());
    return v;
}

int TDataSetModel::LinhaAtual() const
{
    // -1 means that no copied row is current. A row being inserted is not in the copy yet, so it
    // has no position either.
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->State() == dsInsert || m_dataSet->IsEmpty())
        return -1;
    // RecNo counts from 1 and model rows from 0.
    return m_dataSet->RecNo() - 1;
}

void TDataSetModel::Recarregar()
{
    // The walk below moves the cursor; a notification raised by it must not start another walk.
    if (m_lendo)
        return;
    std::vector<QVector<QVariant>> linhas;
    const bool ativo = m_dataSet && m_dataSet->Active();
    // Checked by the number of fields, so automatic columns are built when the dataset opens and
    // again when that number changes. The old rows are dropped in the same reset because their
    // values follow the old columns.
    if (ativo && m_colunasAutomaticas && int(m_colunas.size()) != m_dataSet->FieldCount()) {
        beginResetModel();
        m_colunas.clear();
        for (int i = 0; i < m_dataSet->FieldCount(); ++i)
        {
            TColunaGrade c;
            c.Campo = m_dataSet->Fields(i)->FieldName();
            m_colunas.push_back(c);
        }
        m_linhas.clear();
        endResetModel();
    }
    if (ativo && !m_dataSet->IsEmpty()) {
        if (m_dataSet->State() == dsBrowse) {
            // Walk the rows with the scroll events detached and the controls held, then go
            // back: a grid reading its rows is not the user moving the cursor.
            m_lendo = true;
            try {
                // These guards last to the end of the try block, so the return to the bookmark is
                // also made with the events detached and the controls held.
                THandlerDetach antes(m_dataSet->BeforeScroll), depois(m_dataSet->AfterScroll);
                TControlsGuard suspenso(*m_dataSet);
                const TBookmark marca = m_dataSet->GetBookmark();
                for (m_dataSet->First(); !m_dataSet->Eof(); m_dataSet->Next())
                    linhas.push_back(lerLinhaAtual());
                if (m_dataSet->BookmarkValid(marca))
                    m_dataSet->GotoBookmark(marca);
            } catch (...) {
                // Left set, this flag would make the model ignore later notifications.
                m_lendo = false;
                throw;
            }
            m_lendo = false;
        } else {
            // Editing: the other rows cannot be visited without posting; keep them.
            linhas = m_linhas;
            // During an insert this is -1 and the copied rows stay as they are; during an edit
            // just the current row is read again.
            const int atual = LinhaAtual();
            if (atual >= 0 && atual < int(linhas.size()))
                linhas[size_t(atual)] = lerLinhaAtual();
        }
    }
    // The test is on the number of rows alone. Five rows replaced by five others go out as changed
    // data, while going from five to six resets the model, which clears the view's selection. An
    // empty result always takes the reset, as there are no cells to report as changed.
    if (linhas.size() == m_linhas.size() && !linhas.empty()) {
        // Same rows: keep the view's selection and focus.
        m_linhas = std::move(linhas);
        emit dataChanged(index(0, 0), index(rowCount() - 1, qMax(0, columnCount() - 1)));
    } else {
        beginResetModel();
        m_linhas = std::move(linhas);
        endResetModel();
    }
    // Announced after the rows are in place, because the grid checks the row against rowCount()
    // before focusing it.
    m_ultimaLinha = LinhaAtual();
    emit cursorMudou(m_ultimaLinha);
}

void TDataSetModel::CurrentChanged(TDataSet&)
{
    if (m_lendo)
        return;
    // A count that differs from the copy means that rows came or went, so moving the indicator is
    // not enough. Outside browse the rows cannot be walked, and only the cursor is announced.
    if (m_dataSet->State() == dsBrowse && m_dataSet->RecordCount() != int(m_linhas.size())) {
        Recarregar();
        return;
    }
    m_ultimaLinha = LinhaAtual();
    emit cursorMudou(m_ultimaLinha);
}

void TDataSetModel::RecordChanged(TDataSet&, TField*)
{
    if (m_lendo)
        return;
    // A field change touches the current row, so one row is read and repainted. An inserted row
    // has no place in the copy and is picked up by the reload on returning to browse.
    const int atual = LinhaAtual();
    if (atual < 0 || atual >= int(m_linhas.size()))
        return;
    m_linhas[size_t(atual)] = lerLinhaAtual();
    emit dataChanged(index(atual, 0), index(atual, qMax(0, columnCount() - 1)));
}

void TDataSetModel::StateChanged(TDataSet&)
{
    if (m_lendo || !m_dataSet)
        return;
    // Back in browse: a post, cancel or delete may have added, moved or removed rows.
    if (m_dataSet->State() == dsBrowse || m_dataSet->State() == dsInactive)
        Recarregar();
}

int TDataSetModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets zero, as Qt expects of a flat model.
    return parent.isValid() ? 0 : int(m_linhas.size());
}

int TDataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_colunas.size());
}

QVariant TDataSetModel::Valor(int linha, const QString& campo) const
{
    const int c = ColunaDoCampo(campo);
    // A row out of range, an unknown field or a row shorter than the column list gives a null
    // value instead of an error.
    if (linha < 0 || linha >= int(m_linhas.size()) || c < 0 || c >= m_linhas[size_t(linha)].size())
        return {};
    return m_linhas[size_t(linha)][c];
}

QString TDataSetModel::texto(int linha, int coluna) const
{
    const QVariant& v = m_linhas[size_t(linha)][coluna];
    TField* f = m_dataSet ? m_dataSet->FindField(m_colunas[size_t(coluna)].Campo) : nullptr;
    if (!f)
        return v.toString();
    // The field object stands for the dataset's current row, so the text is made from the copied
    // value, with the field lending its type and format.
    return FormatFieldValue(v, f->DataType(), f->DisplayFormat());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const
{
    // The last test matters between a change of columns and the reload after it, when a stored row
    // can hold fewer values than there are columns.
    if (!index.isValid() || index.row() >= int(m_linhas.size()) || index.column() >= int(m_colunas.size())
        || index.column() >= m_linhas[size_t(index.row())].size())
        return {};
    const TColunaGrade& c = m_colunas[size_t(index.column())];
    const QVariant& v = m_linhas[size_t(index.row())][index.column()];
    switch (role) {
    case Qt::DisplayRole:
        // With images alone the cell shows no text; the same text stays available as the tooltip.
        if (c.Imagens)
            return c.SomenteImagem ? QVariant() : QVariant(c.Imagens->Texto(v));
        return texto(index.row(), index.column());
    case Qt::DecorationRole:
        return c.Imagens ? QVariant(c.Imagens->Icone(v)) : QVariant();
    case Qt::ToolTipRole:
        return c.Imagens ? QVariant(c.Imagens->Texto(v)) : QVariant();
    case Qt::EditRole:
        return v;
    case Qt::TextAlignmentRole: {
        TField* f = m_dataSet ? m_dataSet->FindField(c.Campo) : nullptr;
        // HtmlListagem takes any valid answer here as right-aligned, so other columns must go on
        // returning an empty value.
        if (f && (f->DataType() == ftCurrency || f->DataType() == ftFloat || f->DataType() == ftInteger))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    default:
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Vertical) {
        // The indicator column: the dataset's current row.
        if (role == Qt::DisplayRole)
            return section == m_ultimaLinha ? QStringLiteral("▶") : QString();
        return {};
    }
    if (role != Qt::DisplayRole || section < 0 || section >= int(m_colunas.size()))
        return {};
    const TColunaGrade& c = m_colunas[size_t(section)];
    // The heading falls back from the column's own title to the field's label, and to the field
    // name when the dataset has no such field.
    if (!c.Titulo.isEmpty())
        return c.Titulo;
    TField* f = m_dataSet ? m_dataSet->FindField(c.Campo) : nullptr;
    return f ? f->DisplayLabel() : c.Campo;
}

// --- footer ----------------------------------------------------------------------------

TRodapeGrade::TRodapeGrade(QTableView* view, TDataSetModel* model, QWidget* parent)
    : QWidget(parent), m_view(view), m_model(model)
{
    setObjectName("rodape");
    setFixedHeight(fontMetrics().height() + 8);
    auto* h = view->horizontalHeader();
    // The labels are in no layout, so they are placed again whenever a column is resized or moved
    // or the view scrolls sideways.
    connect(h, &QHeaderView::sectionResized, this, [this] { posicionar(); });
    connect(h, &QHeaderView::sectionMoved, this, [this] { posicionar(); });
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { posicionar(); });
    // Totals follow the model rather than the dataset, so they are computed again once the copied
    // rows have been refreshed.
    connect(model, &QAbstractItemModel::modelReset, this, &TRodapeGrade::Atualizar);
    connect(model, &QAbstractItemModel::dataChanged, this, &TRodapeGrade::Atualizar);
    hide();
}

void TRodapeGrade::SetRodape(const QString& campo, TTipoRodape tipo, const QString& formato)
{
    // A column has one footer at most: an earlier one is removed first, and trNenhum stops there.
    // The loop ends right after erase, which invalidates its iterator.
    for (auto it = m_itens.begin(); it != m_itens.end(); ++it)
        if (it->campo.compare(campo, Qt::CaseInsensitive) == 0) {
            delete it->rotulo;
            m_itens.erase(it);
            break;
        }
    if (tipo != trNenhum) {
        auto* l = new QLabel(this);
        l->setObjectName("rdp" + campo);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setFrameShape(QFrame::StyledPanel);
        m_itens.push_back({campo, tipo, formato, l});
    }
    // The footer takes up space only while it has an item.
    setVisible(!m_itens.empty());
    Atualizar();
}

QString TRodapeGrade::Texto(const QString& campo) const
{
    for (const Item& i : m_itens)
        if (i.campo.compare(campo, Qt::CaseInsensitive) == 0)
            return i.rotulo->text();
    return {};
}

void TRodapeGrade::Atualizar()
{
    TDataSet* ds = m_model->DataSet();
    const bool ativo = ds && ds->Active();
    for (Item& i : m_itens) {
        QString t;
        // A count shows 0 without an open dataset, while a sum is left blank.
        if (i.tipo == trContagem) {
            t = QString::number(ativo ? ds->RecordCount() : 0);
        } else if (ativo) {
            TField* f = ds->FindField(i.campo);
            QVariant soma;
            // Run in the guard so that a failing sum does not stop the other labels; soma then
            // stays null and is shown as zero.
            Guarded([&] { soma = ds->Aggregate(QStringLiteral("SUM(%1)").arg(i.campo)); });
            const QString formato = !i.formato.isEmpty() ? i.formato : (f ? f->DisplayFormat() : QString());
            const TFieldType tipo = f ? f->DataType() : ftFloat;
            // Integer fields are formatted as floats. The format is the item's own, then the
            // field's, then ",0.00".
            t = FormatFieldValue(soma.isNull() ? QVariant(0) : soma, tipo == ftInteger ? ftFloat : tipo,
                                 formato.isEmpty() ? QStringLiteral(",0.00") : formato);
        }
        i.rotulo->setText(t);
    }
    posicionar();
}

void TRodapeGrade::posicionar()
{
    // The footer starts at the grid's left edge but column positions count from the viewport, so
    // the row header and the frame are added. With a header of 20, a frame of 1 and a column at
    // 100, the label starts at 121.
    const int desloc = m_view->verticalHeader()->isVisible() ? m_view->verticalHeader()->width() : 0;
    for (Item& i : m_itens) {
        const int c = m_model->ColunaDoCampo(i.campo);
        // Hidden columns hide their label too; the label keeps its text, so Texto still answers
        // for them.
        if (c < 0 || m_view->isColumnHidden(c)) {
            i.rotulo->hide();
            continue;
        }
        const int x = m_view->columnViewportPosition(c) + desloc + m_view->frameWidth();
        i.rotulo->setGeometry(x, 0, m_view->columnWidth(c), height());
        i.rotulo->show();
    }
}

// --- TGrade ----------------------------------------------------------------------------

namespace {
// Draws a small "…" button at the right of the cell and reports a click on it.
class TDelegateBotao : public QStyledItemDelegate {
public:
    TDelegateBotao(QObject* parent, std::function<void(const QModelIndex&)> clique)
        : QStyledItemDelegate(parent), m_clique(std::move(clique)) {}

    static QRect areaBotao(const QRect& celula)
    {
        // A square button, at most 22 pixels wide. In a cell 30 high whose right edge is 199 it is
        // 22 wide and starts at 178, covering 178 to 199, since QRect's right edge is inclusive.
        const int w = qMin(celula.height(), 22);
        return QRect(celula.right() - w + 1, celula.top(), w, celula.height());
    }

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& i) const override
    {
        QStyleOptionViewItem texto = opt;
        // The text stops just before the button, so a long value is not painted under it.
        texto.rect.setRight(areaBotao(opt.rect).left() - 1);
        QStyledItemDelegate::paint(p, texto, i);
        QStyleOptionButton b;
        b.rect = areaBotao(opt.rect);
        b.text = QStringLiteral("…");
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &b, p);
    }

    bool editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& opt, const QModelIndex& i) override
    {
        // The same rectangle is used for painting and for the hit test. Returning true ends the
        // event here; clicks elsewhere in the cell get the default handling.
        if (e->type() == QEvent::MouseButtonRelease
            && areaBotao(opt.rect).contains(static_cast<QMouseEvent*>(e)->position().toPoint())) {
            m_clique(i);
            return true;
        }
        return QStyledItemDelegate::editorEvent(e, m, opt, i);
    }

private:
    std::function<void(const QModelIndex&)> m_clique;
};
} // namespace

TGrade::TGrade(QWidget* parent) : QWidget(parent)
{
    m_view = new QTableView(this);
    m_view->setObjectName("view");
    m_model = new TDataSetModel(nullptr, this);
    m_view->setModel(m_model);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setAlternatingRowColors(true);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    m_rodape = new TRodapeGrade(m_view, m_model, this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(m_view);
    l->addWidget(m_rodape);

    // setModel creates the selection model, so these connections have to come after it.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TGrade::focoMudou);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TGrade::selecaoMudou);
    connect(m_model, &TDataSetModel::cursorMudou, this, &TGrade::cursorMudou);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset clears the selection without selectionChanged, so the pick order is emptied by
        // hand. Visibility is then applied to the columns as they now are.
        m_ordem.clear();
        aplicarVisibilidade();
    });
    connect(m_view->horizontalHeader(), &QWidget::customContextMenuRequested, this, &TGrade::menuCabecalho);
    // Tooltip events for the cells arrive at the viewport, not at the view.
    m_view->viewport()->installEventFilter(this);
    connect(m_view, &QAbstractItemView::doubleClicked, this, GuardedSlot([this](const QModelIndex& i) {
        if (i.isValid())
            emit celulaDuploClique(i.row(), m_model->Colunas().at(size_t(i.column())).Campo);
    }));
}

void TGrade::SetBotaoColuna(const QString& campo, bool botao)
{
    const int c = m_model->ColunaDoCampo(campo);
    // An unknown column is an error here and in SetColunaVisivel, while SetColunaPersonalizavel
    // ignores it.
    if (c < 0)
        throw EVistroError(QStringLiteral("Coluna %1 não existe na grade.").arg(campo));
    if (!botao) {
        m_view->setItemDelegateForColumn(c, nullptr);
        return;
    }
    // Parented to the view, because setting a column delegate does not hand over its ownership.
    m_view->setItemDelegateForColumn(c, new TDelegateBotao(m_view, [this](const QModelIndex& i) {
        Guarded([&] {
            // The button acts on its row: the cursor goes there first.
            m_view->setCurrentIndex(i);
            emit botaoCelula(i.row(), m_model->Colunas().at(size_t(i.column())).Campo);
        });
    }));
}

bool TGrade::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_view->viewport() && e->type() == QEvent::ToolTip && OnDica) {
        auto* h = static_cast<QHelpEvent*>(e);
        const QModelIndex i = m_view->indexAt(h->pos());
        QString texto;
        if (i.isValid())
            Guarded([&] { texto = OnDica(i.row(), m_model->Colunas().at(size_t(i.column())).Campo); });
        if (texto.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(h->globalPos() + QPoint(20, 20), texto, m_view->viewport());
        // Consumed even when there is no text, so with OnDica set the model's own tooltips are not
        // shown.
        return true;
    }
    return QWidget::eventFilter(o, e);
}

void TGrade::SetColunas(const std::vector<TColunaGrade>& colunas)
{
    // The model needs its columns before widths can be set by position. A width of zero leaves the
    // column's width as it is.
    m_model->SetColunas(colunas);
    for (size_t i = 0; i < colunas.size(); ++i)
        if (colunas[i].Largura > 0)
            m_view->setColumnWidth(int(i), colunas[i].Largura);
    aplicarVisibilidade();
}

void TGrade::aplicarVisibilidade()
{
    const auto& cols = m_model->Colunas();
    // The column's own flag and its band's state are kept apart, so showing a band again does not
    // bring back a column that was switched off by itself. A band never mentioned counts as
    // visible.
    for (size_t i = 0; i < cols.size(); ++i)
        m_view->setColumnHidden(int(i), !cols[i].Visivel || m_bandasOcultas.value(cols[i].Banda, false));
    m_rodape->Atualizar();
}

void TGrade::SetColunaVisivel(const QString& campo, bool visivel)
{
    const int c = m_model->ColunaDoCampo(campo);
    if (c < 0)
        throw EVistroError(QStringLiteral("Coluna %1 não existe na grade.").arg(campo));
    m_model->Coluna(c).Visivel = visivel;
    aplicarVisibilidade();
}

bool TGrade::ColunaVisivel(const QString& campo) const
{
    // Gives the combined result: a column whose flag is on still answers false while its band is
    // hidden.
    const int c = m_model->ColunaDoCampo(campo);
    return c >= 0 && !m_view->isColumnHidden(c);
}

void TGrade::SetColunaPersonalizavel(const QString& campo, bool personalizavel)
{
    // This only decides whether the header menu offers the column; its visibility does not change.
    const int c = m_model->ColunaDoCampo(campo);
    if (c >= 0)
        m_model->Coluna(c).Personalizavel = personalizavel;
}

void TGrade::SetBandaVisivel(const QString& banda, bool visivel)
{
    m_bandasOcultas[banda] = !visivel;
    aplicarVisibilidade();
}

void TGrade::menuCabecalho(const QPoint& pos)
{
    QMenu menu(this);
    const auto& cols = m_model->Colunas();
    for (size_t i = 0; i < cols.size(); ++i) {
        // Columns of a hidden band are left out, since ticking them would show nothing.
        if (!cols[i].Personalizavel || m_bandasOcultas.value(cols[i].Banda, false))
            continue;
        QAction* a = menu.addAction(m_model->headerData(int(i), Qt::Horizontal, Qt::DisplayRole).toString());
        a->setCheckable(true);
        a->setChecked(cols[i].Visivel);
        // Copied by value, so the slot looks the column up by field name rather than by position.
        const QString campo = cols[i].Campo;
        connect(a, &QAction::toggled, this, [this, campo](bool on) { Guarded([&] { SetColunaVisivel(campo, on); }); });
    }
    if (!menu.isEmpty())
        menu.exec(m_view->horizontalHeader()->mapToGlobal(pos));
}

int TGrade::LinhaFocada() const
{
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

QVariant TGrade::ValorSelecionado(int i, const QString& campo) const
{
    // The index counts the picks, not the grid's rows: with row 7 picked before row 2, index 0
    // reads row 7.
    if (i < 0 || i >= m_ordem.size())
        throw EVistroError(QStringLiteral("Linha selecionada %1 inexistente.").arg(i));
    return m_model->Valor(m_ordem[i], campo);
}

void TGrade::focoMudou(const QModelIndex& atual, const QModelIndex&)
{
    // Focus changes made by cursorMudou itself or inside BeginUpdate/EndUpdate must not move the
    // dataset.
    if (m_sincronizando || m_atualizacoes > 0 || !atual.isValid())
        return;
    TDataSet* ds = m_model->DataSet();
    // Already on that row: setting the record number again would be a needless move, and a move
    // posts a pending edit.
    if (!ds || !ds->Active() || atual.row() == m_model->LinhaAtual())
        return;
    // Moving the cursor posts a pending edit; if that fails the focus goes back to the row
    // the dataset is still on.
    Guarded([&] { ds->SetRecNo(atual.row() + 1); });
    if (m_model->LinhaAtual() != atual.row())
        cursorMudou(m_model->LinhaAtual());
}

void TGrade::cursorMudou(int linha)
{
    // Moves made during a batch are not followed one by one; EndUpdate calls this again with the
    // final row.
    if (m_atualizacoes > 0)
        return;
    m_sincronizando = true;
    QItemSelectionModel* sm = m_view->selectionModel();
    // No current row, as during an insert or with no data: the focus is removed and the selection
    // is left alone.
    if (linha < 0 || linha >= m_model->rowCount()) {
        sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        // Keeps the column the user was in; without a current index the column is -1, and 0 is
        // used.
        const int coluna = qMax(0, m_view->currentIndex().column());
        const QModelIndex i = m_model->index(linha, coluna);
        // With several rows picked the selection stays; otherwise it follows the cursor.
        if (m_ordem.size() > 1)
            sm->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
        else
            sm->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(i);
    }
    // The row indicator comes from headerData, and nothing else tells the header that it moved.
    m_view->verticalHeader()->viewport()->update();
    m_sincronizando = false;
}

void TGrade::selecaoMudou()
{
    QItemSelectionModel* sm = m_view->selectionModel();
    QList<int> agora;
    for (const QModelIndex& i : sm->selectedRows())
        agora << i.row();
    // The binary search below needs sorted rows, and the new picks are added in this order.
    std::sort(agora.begin(), agora.end());
    // Keep the rows still selected in their order, then add the new ones in view order.
    QList<int> ordem;
    for (int r : m_ordem)
        if (std::binary_search(agora.begin(), agora.end(), r))
            ordem << r;
    for (int r : agora)
        if (!ordem.contains(r))
            ordem << r;
    // With 5 and then 2 picked, adding 3 turns [5, 2] into [5, 2, 3]. ValorSelecionado counts in
    // this order, and cursorMudou uses the length to tell a multiple selection.
    m_ordem = ordem;
}

void TGrade::BeginUpdate()
{
    // Calls may nest; the outermost one alone switches repainting off.
    if (m_atualizacoes++ == 0)
        m_view->setUpdatesEnabled(false);
}

void TGrade::EndUpdate()
{
    // An EndUpdate without its BeginUpdate is ignored, and inner ones only lower the count.
    if (m_atualizacoes == 0 || --m_atualizacoes > 0)
        return;
    m_view->setUpdatesEnabled(true);
    // Catches up with the cursor moves that were skipped meanwhile.
    cursorMudou(m_model->LinhaAtual());
}

// --- TGradeAgrupada --------------------------------------------------------------------

TGradeAgrupada::TGradeAgrupada(QWidget* parent) : QTreeView(parent)
{
    m_modelo = new QStandardItemModel(this);
    setModel(m_modelo);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(true);
    setUniformRowHeights(false);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            GuardedSlot([this](const QModelIndex& atual, const QModelIndex&) {
                // A row's position in the dataset sits in its first column, counted from 0. Group
                // headings have none, so selecting one leaves the cursor alone; a preview line
                // carries its row's number and leads to that row.
                const QVariant linha = atual.sibling(atual.row(), 0).data(Qt::UserRole + 1);
                if (m_dataSet && m_dataSet->Active() && linha.isValid() && m_dataSet->RecNo() != linha.toInt() + 1)
                    m_dataSet->SetRecNo(linha.toInt() + 1);
            }));
}

// An empty group field gives a flat list and an empty preview field gives no preview lines. No
// listener is registered here, so Atualizar has to run again to show later changes.
void TGradeAgrupada::Configurar(TDataSet* ds, const std::vector<TColunaGrade>& colunas,
                                const QString& campoGrupo, const QString& campoPrevia)
{
    m_dataSet = ds;
    m_colunas = colunas;
    m_campoGrupo = campoGrupo;
    m_campoPrevia = campoPrevia;
    Atualizar();
}

void TGradeAgrupada::Atualizar()
{
    // clear() drops the headings as well, so they are set again before the check for an empty
    // dataset.
    m_modelo->clear();
    QStringList titulos;
    for (const TColunaGrade& c : m_colunas)
        titulos << c.Titulo;
    m_modelo->setHorizontalHeaderLabels(titulos);
    if (!m_dataSet || !m_dataSet->Active() || m_dataSet->IsEmpty())
        return;
    QHash<QString, QStandardItem*> grupos;
    std::vector<std::pair<QStandardItem*, int>> previas;
    {
        THandlerDetach antes(m_dataSet->BeforeScroll), depois(m_dataSet->AfterScroll);
        TControlsGuard suspenso(*m_dataSet);
        // Comes before the bookmark, so that both the bookmark and the walk start from browse
        // state.
        m_dataSet->CheckBrowseMode();
        const TBookmark marca = m_dataSet->GetBookmark();
        // Counts with the walk and so equals RecNo - 1, which is what the selection handler adds 1
        // to.
        int linha = 0;
        for (m_dataSet->First(); !m_dataSet->Eof(); m_dataSet->Next(), ++linha) {
            QStandardItem* pai = m_modelo->invisibleRootItem();
            if (!m_campoGrupo.isEmpty()) {
                TField* g = m_dataSet->FieldByName(m_campoGrupo);
                const QString chave = g->DisplayText();
                // A reference into the hash: an unseen key yields null, and the new heading is
                // stored through it. Groups appear in the order first met, and rows of one group
                // are gathered even when they are not adjacent in the dataset.
                QStandardItem*& grupo = grupos[chave];
                if (!grupo) {
                    grupo = new QStandardItem(QStringLiteral("%1: %2").arg(g->DisplayLabel(), chave));
                    QFont f = grupo->font();
                    f.setBold(true);
                    grupo->setFont(f);
                    m_modelo->appendRow(grupo);
                }
                pai = grupo;
            }
            QList<QStandardItem*> itens;
            for (const TColunaGrade& c : m_colunas) {
                TField* f = m_dataSet->FindField(c.Campo);
                auto* it = new QStandardItem(f ? f->DisplayText() : QString());
                if (c.Imagens && f) {
                    it->setIcon(c.Imagens->Icone(f->Value()));
                    if (c.SomenteImagem)
                        it->setText({});
                }
                it->setData(linha, Qt::UserRole + 1);
                itens << it;
            }
            pai->appendRow(itens);
            if (!m_campoPrevia.isEmpty()) {
                const QString previa = m_dataSet->FieldByName(m_campoPrevia)->AsString();
                if (!previa.isEmpty()) {
                    // Added as a child of the row's first cell, so it appears beneath its row. It
                    // carries the row's number plus a mark that Html and the spanning step below
                    // look for.
                    auto* p = new QStandardItem(previa);
                    p->setForeground(QColor("#2e7d32"));
                    p->setData(linha, Qt::UserRole + 1);
                    p->setData(true, Qt::UserRole + 2);  // a preview line
                    itens.first()->appendRow(p);
                    previas.emplace_back(itens.first(), 0);
                }
            }
        }
        // Puts the dataset back on the row it was on while the scroll events are still detached.
        if (m_dataSet->BookmarkValid(marca))
            m_dataSet->GotoBookmark(marca);
    }
    expandAll();
    // Preview lines span the whole row.
    std::function<void(const QModelIndex&)> espalhar = [&](const QModelIndex& pai) {
        for (int r = 0; r < m_modelo->rowCount(pai); ++r) {
            const QModelIndex i = m_modelo->index(r, 0, pai);
            if (i.data(Qt::UserRole + 2).toBool())
                setFirstColumnSpanned(r, pai, true);
            // Goes down through groups and rows, since preview lines sit one level below their
            // row.
            espalhar(i);
        }
    };
    espalhar(QModelIndex());
}

QString TGradeAgrupada::Html(const QString& titulo, int maxLinhasPrevia) const
{
    QString h = QStringLiteral("<html><body><h3>%1</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\"><tr>")
                    .arg(titulo.toHtmlEscaped());
    for (const TColunaGrade& c : m_colunas)
        h += "<th>" + c.Titulo.toHtmlEscaped() + "</th>";
    h += "</tr>";
    const int n = int(m_colunas.size());
    std::function<void(const QModelIndex&)> linhas = [&](const QModelIndex& pai) {
        for (int r = 0; r < m_modelo->rowCount(pai); ++r) {
            const QModelIndex i = m_modelo->index(r, 0, pai);
            // The stored roles tell three kinds of line apart: a preview has the mark, a group
            // heading has no row number, and the rest are data rows. The mark is tested first
            // because previews carry a row number too.
            if (i.data(Qt::UserRole + 2).toBool()) {
                QStringList partes = i.data().toString().split('\n');
                // With a limit of 3, a preview of 10 lines keeps its first 3.
                if (partes.size() > maxLinhasPrevia)
                    partes = partes.mid(0, maxLinhasPrevia);
                // Escaped before the line breaks become tags, otherwise the tags would be escaped
                // as well.
                h += QStringLiteral("<tr><td colspan=\"%1\"><font color=\"#2e7d32\">%2</font></td></tr>")
                         .arg(n).arg(partes.join("\n").toHtmlEscaped().replace("\n", "<br/>"));
            } else if (!i.data(Qt::UserRole + 1).isValid()) {
                h += QStringLiteral("<tr><td colspan=\"%1\"><b>%2</b></td></tr>").arg(n).arg(i.data().toString().toHtmlEscaped());
            } else {
                h += "<tr>";
                for (int c = 0; c < n; ++c)
                    h += "<td>" + m_modelo->index(r, c, pai).data().toString().toHtmlEscaped() + "</td>";
                h += "</tr>";
            }
            // Children follow their own line, so a heading is followed by its rows and a row by
            // its preview.
            linhas(i);
        }
    };
    linhas(QModelIndex());
    return h + "</table></body></html>";
}

QString HtmlListagem(const TGrade& grade, const QString& titulo)
{
    const TDataSetModel* m = grade.Model();
    QString h = QStringLiteral("<html><body><h3>%1</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\"><tr>")
                    .arg(titulo.toHtmlEscaped());
    std::vector<int> cols;
    // Headings, rows and footer use this one list, so their cells line up. Hidden columns and
    // image columns are left out.
    for (int c = 0; c < m->columnCount(); ++c)
        if (!grade.View()->isColumnHidden(c) && !m->Colunas()[size_t(c)].Imagens)
            cols.push_back(c);
    for (int c : cols)
        h += "<th>" + m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toHtmlEscaped() + "</th>";
    h += "</tr>";
    for (int r = 0; r < m->rowCount(); ++r) {
        h += "<tr>";
        for (int c : cols) {
            // The model gives an alignment just for numeric columns, so a valid answer means
            // right-aligned.
            const bool direita = m->data(m->index(r, c), Qt::TextAlignmentRole).isValid();
            h += QStringLiteral("<td%1>").arg(direita ? " align=\"right\"" : "")
                + m->data(m->index(r, c), Qt::DisplayRole).toString().toHtmlEscaped() + "</td>";
        }
        h += "</tr>";
    }
    bool temRodape = false;
    // Built aside and added only if some listed column has a footer text, so a grid without totals
    // gets no empty last row.
    QString rodape = "<tr>";
    for (int c : cols) {
        const QString t = grade.Rodape()->Texto(m->Colunas()[size_t(c)].Campo);
        temRodape = temRodape || !t.isEmpty();
        rodape += "<td align=\"right\"><b>" + t.toHtmlEscaped() + "</b></td>";
    }
    if (temRodape)
        h += rodape + "</tr>";
    return h + "</table></body></html>";
}
