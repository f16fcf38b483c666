/*
 * Keeps rows in a shared TRowStore and gives a cursor, filter, edit buffer and change events over
 * them. Reads pass through refreshView, which rebuilds the filtered view when the store's version
 * numbers move and finds the current row again by its id. Edit and Insert copy values into
 * m_buffer; field writes go there until internalPost compares them with the stored row, records
 * the change for the log and bumps the versions. Moving the cursor first settles a pending edit
 * through CheckBrowseMode. Listeners hear of changes through the notify methods, which
 * DisableControls holds back.
 */
#include "host/data/DataSet.h"
#include "host/data/DataSetPrivate.h"
#include "host/data/Exceptions.h"
#include <QHash>
#include <algorithm>

namespace {

// Runs a handler held in a slot through a copy, so a handler that detaches or replaces
// itself keeps running safely.
template <class F, class... A>
void fire(const F& slot, A&&... args)
{
    if (slot) {
        const F h = slot;
        h(std::forward<A>(args)...);
    }
}

// Drops a reference to shared row values; clear() would allocate a fresh block for a
// vector still shared with the stored row.
void release(QVector<QVariant>& v) { QVector<QVariant>().swap(v); }

bool asciiName(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7f) return false;
    return true;
}

// For ASCII names a case-insensitive match is a match of the upper-case forms; most names
// are upper case already and come back shared, without a copy.
QString upperAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 'a' && c.unicode() <= 'z') return s.toUpper();
    return s;
}

} // namespace

// Lookup data derived from m_fields. It holds raw field pointers and expressions parsed against
// the current layout, so a change to the field list or a definition must call layoutChanged() to
// drop it.
struct TDataSet::LayoutCache {
    bool indexed = false;              // every field name is ASCII: the map answers exactly
    QHash<QString, TField*> byName;    // upper-case name -> the first field of that name
    QHash<QString, AggregateExpr> aggregates;
};

TDataSet::TDataSet(const QString& name) : m_name(name) {}

TDataSet::~TDataSet()
{
    // The list is copied because a listener may call RemoveListener from inside the callback,
    // which would invalidate the iteration. The other notification loops copy it for the same
    // reason.
    const auto listeners = m_listeners;
    for (IDataSetListener* l : listeners) l->DataSetDestroyed(*this);
}

// ---- structure ----

TField* TDataSet::AddField(const TFieldDef& def)
{
    // Row values are found by field position, so fields are declared while no rows are loaded.
    if (Active())
        throw EVistroError(QString("Não é possível incluir o campo \"%1\" com \"%2\" aberto.").arg(def.Name, m_name));
    if (def.Name.trimmed().isEmpty()) throw EVistroError("Campo sem nome.");
    for (const auto& f : m_ownedFields)
        if (f->m_persistent && f->FieldName().compare(def.Name, Qt::CaseInsensitive) == 0)
            throw EVistroError(QString("Campo \"%1\" duplicado em \"%2\".").arg(def.Name, m_name));
    // A field created by an earlier open of the same name becomes the declared one.
    for (auto& f : m_ownedFields) {
        if (!f->m_persistent && f->FieldName().compare(def.Name, Qt::CaseInsensitive) == 0) {
            // The definition is replaced inside the existing TField, so pointers to that field
            // taken after an earlier open remain valid.
            f->m_def = def;
            f->m_persistent = true;
            // The field may be owned yet absent from the latest layout; it then gets the next free
            // position.
            if (std::find(m_fields.begin(), m_fields.end(), f.get()) == m_fields.end()) {
                f->m_index = int(m_fields.size());
                m_fields.push_back(f.get());
            }
            layoutChanged();
            return f.get();
        }
    }
    auto f = std::make_unique<TField>(this, def);
    f->m_persistent = true;
    f->m_index = int(m_fields.size());
    m_fields.push_back(f.get());
    m_ownedFields.push_back(std::move(f));
    layoutChanged();
    return m_ownedFields.back().get();
}

TField* TDataSet::FindField(const QString& name) const
{
    const LayoutCache& c = layoutCache();
    // With ASCII names on both sides the map settles hits and misses alike. Otherwise the linear
    // scan below does the case-insensitive comparison; both return the first field of a repeated
    // name.
    if (c.indexed && asciiName(name)) return c.byName.value(upperAscii(name), nullptr);
    for (TField* f : m_fields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f;
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const
{
    TField* f = FindField(name);
    if (!f) throw EVistroError(QString("Campo \"%1\" não encontrado em \"%2\".").arg(name, m_name));
    return f;
}

void TDataSet::layoutChanged() { m_layoutCache.reset(); }

TDataSet::LayoutCache& TDataSet::layoutCache() const
{
    if (!m_layoutCache) {
        auto c = std::make_unique<LayoutCache>();
        c->indexed = std::all_of(m_fields.begin(), m_fields.end(), [](const TField* f) { return asciiName(f->FieldName()); });
        if (c->indexed) {
            c->byName.reserve(qsizetype(m_fields.size()));
            for (TField* f : m_fields) {
                const QString key = upperAscii(f->FieldName());
                // Skipping a key already present keeps the first field of that name, matching the
                // scan in FindField.
                if (!c->byName.contains(key)) c->byName.insert(key, f);
            }
        }
        m_layoutCache = std::move(c);
    }
    return *m_layoutCache;
}

QStringList TDataSet::FieldNames() const
{
    QStringList out;
    for (TField* f : m_fields) out << f->FieldName();
    return out;
}

// A layout is built by BeginLayout, one LayoutField call per column in column order, then
// EndLayout. m_fields keeps the old list until EndLayout swaps it.
void TDataSet::BeginLayout() { m_layoutNew.clear(); }

TField* TDataSet::LayoutField(const TFieldDef& def, bool fromQuery, const QString& originTable,
                              const QString& originColumn)
{
    QString name = def.Name;
    auto taken = [this](const QString& n) {
        for (TField* f : m_layoutNew)
            if (f->FieldName().compare(n, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    // Repeated column names get a suffix, as the framework does ("COD", "COD_1").
    for (int k = 1; taken(name); ++k) name = def.Name + "_" + QString::number(k);
    TField* found = nullptr;
    for (auto& f : m_ownedFields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) { found = f.get(); break; }
    if (!found) {
        TFieldDef d = def;
        d.Name = name;
        m_ownedFields.push_back(std::make_unique<TField>(this, d));
        found = m_ownedFields.back().get();
    } else if (!found->m_persistent) {
        // A field left from an earlier open takes the new column's definition but keeps its
        // display format and label, so settings made on it survive a reopen. A declared field
        // keeps its whole definition.
        const TFieldDef keep = found->m_def;
        found->m_def = def;
        found->m_def.Name = name;
        found->m_def.DisplayFormat = keep.DisplayFormat;
        found->m_def.DisplayLabel = keep.DisplayLabel;
    }
    // Origin table and column are recorded for declared fields too, since their definition alone
    // does not say where the query got them.
    if (fromQuery) {
        found->m_originTable = originTable;
        found->m_originColumn = originColumn;
    }
    m_layoutNew.push_back(found);
    return found;
}

void TDataSet::EndLayout()
{
    // Declared fields the query did not return, such as calculated ones, go after the query's
    // columns. Undeclared fields that were not returned stay owned but leave m_fields.
    for (auto& f : m_ownedFields)
        if (f->m_persistent && std::find(m_layoutNew.begin(), m_layoutNew.end(), f.get()) == m_layoutNew.end())
            m_layoutNew.push_back(f.get());
    m_fields = std::move(m_layoutNew);
    m_layoutNew.clear();
    for (size_t i = 0; i < m_fields.size(); ++i) m_fields[i]->m_index = int(i);
    layoutChanged();
}

// ---- store and cursor ----

TRowStore& TDataSet::store() const
{
    if (!m_store) throw EVistroError(QString("\"%1\" está fechado.").arg(m_name));
    return *m_store;
}

void TDataSet::setStore(std::shared_ptr<TRowStore> s)
{
    m_store = std::move(s);
    // Another store may carry the same version number, so the stamp is set to a value that forces
    // refreshView to rebuild.
    m_viewVersion = ~0ull;
}

void TDataSet::refreshView() const
{
    if (!m_store) {
        m_view.clear();
        m_cursor = -1;
        return;
    }
    const bool filtered = m_filtered && m_filterExpr;
    // Without a filter only changes to the row list matter. With one, a changed value can move a
    // row in or out of the view, so valuesVersion is mixed in: version 2 and valuesVersion 5 give
    // 0x200000005.
    const quint64 stamp = filtered ? (m_store->version << 32) ^ m_store->valuesVersion : m_store->version;
    const int count = filtered ? int(m_view.size()) : int(m_store->rows.size());
    auto at = [&](int i) -> TRecordData* { return filtered ? m_view[size_t(i)] : m_store->rows[size_t(i)].get(); };
    // Quick exit for the usual case of an unchanged store with the cursor still on the row it
    // remembers. m_cursorId identifies the row; m_cursor is just its last known position.
    if (stamp == m_viewVersion && m_cursor >= 0 && m_cursor < count && at(m_cursor)->id == m_cursorId) return;
    if (stamp != m_viewVersion) {
        // m_view is filled only under a filter. Otherwise it stays empty and rows are read
        // straight from the store.
        m_view.clear();
        if (filtered)
            for (const auto& r : m_store->rows)
                if (passesFilter(r->values)) m_view.push_back(r.get());
        m_viewVersion = stamp;
    }
    const int n = filtered ? int(m_view.size()) : int(m_store->rows.size());
    if (n == 0) { m_cursor = -1; m_cursorId = 0; return; }
    if (m_cursor >= 0 && m_cursor < n && at(m_cursor)->id == m_cursorId) return;
    // The row may have shifted because others were inserted, removed or filtered, so it is looked
    // up by id.
    for (int i = 0; i < n; ++i)
        if (at(i)->id == m_cursorId) { m_cursor = i; return; }
    // The remembered row has left the view, so the cursor stays at the same position where it can:
    // position 4 in a view cut to three rows becomes 2, and -1 becomes 0.
    m_cursor = std::clamp(m_cursor, 0, n - 1);
    m_cursorId = at(m_cursor)->id;
}

namespace {
// A short-lived window on the visible rows that hides whether they come from m_view or the store.
// It refers to m_view rather than copying it, so take a new one after rows or the filter change.
struct ViewAccess {
    const std::vector<TRecordData*>& view;
    const TRowStore* store;
    bool filtered;
    int size() const { return store ? (filtered ? int(view.size()) : int(store->rows.size())) : 0; }
    TRecordData* at(int i) const { return filtered ? view[size_t(i)] : store->rows[size_t(i)].get(); }
};
} // namespace

// The comma expression refreshes first, so the view, the store pointer and the cursor agree when
// ViewAccess is built.
#define VIEW() (refreshView(), ViewAccess{m_view, m_store.get(), m_filtered && bool(m_filterExpr)})

int TDataSet::viewIndexOf(const TRecordData* r) const
{
    const auto v = VIEW();
    for (int i = 0; i < v.size(); ++i)
        if (v.at(i) == r) return i;
    return -1;
}

TRecordData* TDataSet::currentRecord() const
{
    const auto v = VIEW();
    return m_cursor >= 0 && m_cursor < v.size() ? v.at(m_cursor) : nullptr;
}

TRecordData* TDataSet::activeRecord() const
{
    // A row being inserted is not in the store yet, so it is reached through m_pending;
    // currentRecord() would give the stored row under the cursor.
    if (m_state == dsInsert) return m_pending.get();
    return currentRecord();
}

const QVector<QVariant>* TDataSet::activeValues() const
{
    // The calculation target comes first: internalPost recalculates the stored row while the state
    // is still dsEdit or dsInsert, and the handler must then read that row and not the buffer.
    if (m_calcTarget) return m_calcTarget;
    if (m_state == dsEdit || m_state == dsInsert) return &m_buffer;
    const TRecordData* r = currentRecord();
    return r ? &r->values : nullptr;
}

QVariant TDataSet::valueAt(const QVector<QVariant>& values, const TField* f) const
{
    const int i = f->m_index;
    // A row can hold fewer values than there are fields; the missing ones read as null.
    return i >= 0 && i < values.size() ? values[i] : QVariant();
}

void TDataSet::resetCursor()
{
    const auto v = VIEW();
    m_cursor = v.size() > 0 ? 0 : -1;
    m_cursorId = v.size() > 0 ? v.at(0)->id : 0;
    m_bof = true;
    // An empty view is at both ends at once; otherwise the cursor starts on the first row with
    // m_bof alone set.
    m_eof = v.size() == 0;
}

bool TDataSet::passesFilter(const QVector<QVariant>& values) const
{
    return !m_filterExpr || m_filterExpr->Test(values);
}

void TDataSet::calcRecord(QVector<QVariant>& values)
{
    if (!OnCalcFields) return;
    if (values.size() < FieldCount()) values.resize(FieldCount());
    // Each calculation starts from empty calculated columns.
    for (TField* f : m_fields)
        if (f->FieldKind() == fkCalculated) values[f->m_index] = QVariant();
    // Field reads inside the handler are redirected to values through m_calcTarget. The previous
    // target is restored afterwards, also on an exception, so a calculation started within another
    // returns to the outer row.
    QVector<QVariant>* saved = m_calcTarget;
    m_calcTarget = &values;
    m_calculating = true;
    try {
        fire(OnCalcFields, *this);
    } catch (...) {
        m_calcTarget = saved;
        m_calculating = saved != nullptr;
        throw;
    }
    m_calcTarget = saved;
    m_calculating = saved != nullptr;
}

// ---- notifications ----

void TDataSet::notifyDataSetChanged()
{
    // While controls are disabled the notification is reduced to a flag, and EnableControls later
    // sends a single DataSetChanged for however many were held back.
    if (m_disableCount > 0) { m_pendingResume = true; return; }
    if (m_listeners.empty()) return;
    const auto ls = m_listeners;
    for (IDataSetListener* l : ls) l->DataSetChanged(*this);
}

void TDataSet::notifyCurrentChanged()
{
    if (m_disableCount > 0) { m_pendingResume = true; return; }
    if (m_listeners.empty()) return;
    const auto ls = m_listeners;
    for (IDataSetListener* l : ls) l->CurrentChanged(*this);
}

void TDataSet::notifyRecordChanged(TField* f)
{
    if (m_disableCount > 0) { m_pendingResume = true; return; }
    if (m_listeners.empty()) return;
    const auto ls = m_listeners;
    for (IDataSetListener* l : ls) l->RecordChanged(*this, f);
}

void TDataSet::setState(TDataSetState s)
{
    // State changes are sent even while controls are disabled. m_state is set first, so listeners
    // that query the dataset see the new state.
    if (s == m_state) return;
    m_state = s;
    if (m_listeners.empty()) return;
    const auto ls = m_listeners;
    for (IDataSetListener* l : ls) l->StateChanged(*this);
}

void TDataSet::FocusField(TField& f)
{
    const auto ls = m_listeners;
    for (IDataSetListener* l : ls) l->FocusRequested(*this, f);
}

void TDataSet::DisableControls() { ++m_disableCount; }

void TDataSet::EnableControls()
{
    // Calls nest, and a surplus EnableControls is ignored so the count cannot go negative.
    if (m_disableCount == 0) return;
    if (--m_disableCount == 0 && m_pendingResume) {
        m_pendingResume = false;
        notifyDataSetChanged();
    }
}

void TDataSet::AddListener(IDataSetListener* l)
{
    if (l && std::find(m_listeners.begin(), m_listeners.end(), l) == m_listeners.end()) m_listeners.push_back(l);
}

void TDataSet::RemoveListener(IDataSetListener* l)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), l), m_listeners.end());
}

// ---- open / close ----

void TDataSet::checkActive() const
{
    if (!Active()) throw EVistroError(QString("Operação não permitida: \"%1\" está fechado.").arg(m_name));
}

bool TDataSet::readOnlyBlocks() const { return m_readOnly || !CanModify(); }

void TDataSet::checkCanModify() const
{
    if (readOnlyBlocks())
        throw EVistroError(QString("Não é possível modificar \"%1\": somente leitura.").arg(m_name));
}

void TDataSet::Open()
{
    if (Active()) return;
    fire(BeforeOpen, *this);
    try {
        // InternalOpen must come before the filter is parsed, because Parse resolves field names
        // against this dataset's layout. The old expression is dropped since it was parsed for an
        // earlier one.
        InternalOpen();
        m_filterExpr.reset();
        if (m_filtered && !m_filterText.trimmed().isEmpty()) m_filterExpr = FilterExpr::Parse(m_filterText, *this);
    } catch (...) {
        // A failed load or an invalid filter discards the rows already read; the state has not
        // left dsInactive at this point.
        m_store.reset();
        m_view.clear();
        throw;
    }
    m_viewVersion = ~0ull;
    m_pending.reset();
    release(m_buffer);
    m_nestedDirty = false;
    // Calculated columns are filled before resetCursor evaluates the filter, which may refer to
    // them.
    if (OnCalcFields && m_store)
        for (auto& r : m_store->rows) calcRecord(r->values);
    resetCursor();
    setState(dsBrowse);
    notifyDataSetChanged();
    CurrentRecordChanged();
    fire(AfterOpen, *this);
    fire(AfterScroll, *this);
}

void TDataSet::Close()
{
    if (!Active()) return;
    // The handler runs while rows and any pending edit still exist. What is still pending
    // afterwards is discarded, not posted.
    fire(BeforeClose, *this);
    m_pending.reset();
    release(m_buffer);
    release(m_editBase);
    clearWritten();
    m_bufferModified = m_nestedDirty = false;
    // InternalClose runs before the store is released, so an override can still reach the rows.
    InternalClose();
    m_store.reset();
    m_view.clear();
    m_cursor = -1;
    m_cursorId = 0;
    m_eof = m_bof = true;
    setState(dsInactive);
    notifyDataSetChanged();
    CurrentRecordChanged();
    fire(AfterClose, *this);
}

void TDataSet::SetReadOnly(bool ro)
{
    if (ro && (m_state == dsEdit || m_state == dsInsert)) {
        // The lock is never skipped: a pending row that cannot be posted is dropped.
        try {
            Post();
        } catch (...) {
            // Cancel can fail in an event handler; internalCancel then drops the edit without
            // raising events, so the lock below still takes effect.
            try { Cancel(); } catch (...) { internalCancel(); setState(dsBrowse); }
        }
    }
    if (m_readOnly == ro) return;
    m_readOnly = ro;
    // m_state is unchanged here, but listeners are told because whether the data can be edited has
    // changed.
    const auto ls = m_listeners;
    for (IDataSetListener* l : ls) l->StateChanged(*this);
}

// ---- navigation ----

bool TDataSet::IsEmpty() const
{
    // A row being inserted counts as content here, although RecordCount leaves it out until it is
    // posted and RecNo reports 0.
    if (m_state == dsInsert) return false;
    if (!Active()) return true;
    return VIEW().size() == 0;
}

int TDataSet::RecordCount() const { return Active() ? VIEW().size() : 0; }

int TDataSet::RecNo() const
{
    if (!Active() || m_state == dsInsert) return 0;
    return currentRecord() ? m_cursor + 1 : 0;
}

bool TDataSet::Eof() const
{
    if (!Active()) return true;
    if (VIEW().size() == 0) return true;
    // m_eof means a move past the last row was tried, not that the cursor is on it. A loop that
    // runs until Eof therefore still handles the last row.
    return m_eof;
}

bool TDataSet::Bof() const
{
    if (!Active()) return true;
    if (VIEW().size() == 0) return true;
    return m_bof;
}

void TDataSet::moveTo(int viewIndex, bool fireScroll)
{
    if (fireScroll) fire(BeforeScroll, *this);
    // The view is taken after BeforeScroll, whose handler may change the rows. m_bof and m_eof are
    // left to the callers, which set them once this returns.
    const auto v = VIEW();
    if (v.size() == 0) {
        m_cursor = -1;
        m_cursorId = 0;
    } else {
        m_cursor = std::clamp(viewIndex, 0, v.size() - 1);
        m_cursorId = v.at(m_cursor)->id;
    }
    CurrentRecordChanged();
    notifyCurrentChanged();
    if (fireScroll) fire(AfterScroll, *this);
}

void TDataSet::First()
{
    checkActive();
    CheckBrowseMode();
    moveTo(0, true);
    m_bof = true;
    m_eof = VIEW().size() == 0;
}

void TDataSet::Last()
{
    checkActive();
    CheckBrowseMode();
    moveTo(VIEW().size() - 1, true);
    m_eof = true;
    m_bof = VIEW().size() == 0;
}

void TDataSet::Next()
{
    checkActive();
    CheckBrowseMode();
    // Counted after CheckBrowseMode, because posting may add a row or move one out of the filter.
    // With three rows, the third Next from the top finds the cursor at 2 and just sets m_eof,
    // without scroll events.
    const int n = VIEW().size();
    if (n == 0 || m_cursor >= n - 1) { m_eof = true; return; }
    moveTo(m_cursor + 1, true);
    m_bof = m_eof = false;
}

void TDataSet::Prior()
{
    checkActive();
    CheckBrowseMode();
    if (VIEW().size() == 0 || m_cursor <= 0) { m_bof = true; return; }
    moveTo(m_cursor - 1, true);
    m_bof = m_eof = false;
}

int TDataSet::MoveBy(int distance)
{
    int moved = 0;
    while (distance > 0 && !Eof()) {
        const int before = m_cursor;
        Next();
        // A step that only set the end flag is not counted. From the second of four rows,
        // MoveBy(5) moves two rows and returns 2; backward moves return a negative count.
        if (m_cursor == before) break;
        ++moved; --distance;
    }
    while (distance < 0 && !Bof()) {
        const int before = m_cursor;
        Prior();
        if (m_cursor == before) break;
        --moved; ++distance;
    }
    return moved;
}

void TDataSet::SetRecNo(int recNo)
{
    checkActive();
    CheckBrowseMode();
    const int n = VIEW().size();
    if (n == 0) return;
    // Record numbers start at 1 and are clamped, so SetRecNo(9) on four rows goes to the fourth.
    moveTo(std::clamp(recNo, 1, n) - 1, true);
    m_bof = m_cursor == 0;
    m_eof = false;
}

bool TDataSet::matches(const QVector<QVariant>& values, const std::vector<TField*>& fields,
                       const QVariantList& keys, TLocateOptions options) const
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const TField* f = fields[i];
        // A key list shorter than the field list is filled up with nulls.
        const QVariant key = i < size_t(keys.size()) ? keys[int(i)] : QVariant();
        const QVariant v = valueAt(values, f);
        const bool text = f->DataType() == ftString || f->DataType() == ftMemo || f->DataType() == ftBoolean;
        // For text fields an empty string counts as null on both sides, and null matches nothing
        // but null. Partial and case-insensitive matching apply to text fields alone.
        const bool keyNull = !key.isValid() || key.isNull() || (text && key.toString().isEmpty());
        const bool valNull = !v.isValid() || v.isNull() || (text && v.toString().isEmpty());
        if (keyNull || valNull) {
            if (keyNull != valNull) return false;
            continue;
        }
        if (text) {
            const QString a = v.toString(), b = key.toString();
            const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if ((options & loPartialKey) ? !a.startsWith(b, cs) : a.compare(b, cs) != 0) return false;
            continue;
        }
        QVariant k;
        try {
            // The key is converted to the field's type before comparing, so a number given as text
            // can match a numeric field. A key that cannot be converted means no match rather than
            // an error.
            k = coerceFieldValue(f->Def(), key, true);
        } catch (const std::exception&) {
            return false;
        }
        if (!fieldValuesEqual(f->DataType(), v, k)) return false;
    }
    return true;
}

namespace {
QVariantList keyList(const QVariant& keyValues, int fieldCount)
{
    // A single value is wrapped in a list, so a search on one field need not pass one.
    if (keyValues.typeId() == QMetaType::QVariantList) return keyValues.toList();
    QVariantList l;
    l << keyValues;
    Q_UNUSED(fieldCount);
    return l;
}
} // namespace

bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options)
{
    checkActive();
    // Searching settles a pending edit first, so its values take part. Rows hidden by the filter
    // are not searched, and a failed search leaves the cursor on its row.
    CheckBrowseMode();
    std::vector<TField*> fields;
    for (const QString& n : keyFields.split(';', Qt::SkipEmptyParts)) fields.push_back(FieldByName(n.trimmed()));
    const QVariantList keys = keyList(keyValues, int(fields.size()));
    const auto v = VIEW();
    for (int i = 0; i < v.size(); ++i) {
        if (matches(v.at(i)->values, fields, keys, options)) {
            // No scroll events are raised when the match is already the current row.
            if (i != m_cursor) moveTo(i, true);
            m_bof = m_eof = false;
            return true;
        }
    }
    return false;
}

QVariant TDataSet::Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultField)
{
    // Unlike Locate, this neither settles a pending edit nor moves the cursor; it reads stored
    // values, so unposted changes are not seen. Without a match the result is an invalid QVariant.
    checkActive();
    std::vector<TField*> fields;
    for (const QString& n : keyFields.split(';', Qt::SkipEmptyParts)) fields.push_back(FieldByName(n.trimmed()));
    TField* result = FieldByName(resultField);
    const QVariantList keys = keyList(keyValues, int(fields.size()));
    const auto v = VIEW();
    for (int i = 0; i < v.size(); ++i)
        if (matches(v.at(i)->values, fields, keys, 0)) return valueAt(v.at(i)->values, result);
    return {};
}

TBookmark TDataSet::GetBookmark() const
{
    const TRecordData* r = Active() ? currentRecord() : nullptr;
    // A bookmark is the row's id, so it survives changes of position; 0 means there was no row.
    return TBookmark{r ? r->id : 0};
}

bool TDataSet::BookmarkValid(const TBookmark& b) const
{
    if (!b.isValid() || !Active()) return false;
    const auto v = VIEW();
    for (int i = 0; i < v.size(); ++i)
        if (v.at(i)->id == b.id) return true;
    return false;
}

void TDataSet::GotoBookmark(const TBookmark& b)
{
    checkActive();
    CheckBrowseMode();
    const auto v = VIEW();
    for (int i = 0; i < v.size(); ++i) {
        if (v.at(i)->id == b.id) {
            moveTo(i, true);
            m_bof = m_eof = false;
            return;
        }
    }
    // Reached when the row was deleted or is hidden by the current filter; BookmarkValid tests
    // this without raising.
    throw EVistroError(QString("Registro não encontrado em \"%1\".").arg(m_name));
}

// ---- filters ----

void TDataSet::SetFilter(const QString& text)
{
    if (text == m_filterText) return;
    if (m_filtered && Active()) {
        CheckBrowseMode();
        // Parsed before m_filterText is replaced, so an invalid text raises with the old filter
        // still in force. With filtering off the text is stored unparsed until SetFiltered or Open
        // needs it.
        m_filterExpr = text.trimmed().isEmpty() ? nullptr : FilterExpr::Parse(text, *this);
    }
    m_filterText = text;
    if (m_filtered && Active()) {
        m_viewVersion = ~0ull;
        resetCursor();
        notifyDataSetChanged();
        CurrentRecordChanged();
    }
}

void TDataSet::SetFiltered(bool f)
{
    if (f == m_filtered) return;
    if (Active()) {
        CheckBrowseMode();
        // m_filtered changes only after the parse succeeds, so a bad filter text cannot leave the
        // dataset half switched.
        m_filterExpr = f && !m_filterText.trimmed().isEmpty() ? FilterExpr::Parse(m_filterText, *this) : nullptr;
    }
    m_filtered = f;
    if (Active()) {
        m_viewVersion = ~0ull;
        resetCursor();
        notifyDataSetChanged();
        CurrentRecordChanged();
    }
}

// ---- editing ----

void TDataSet::applyDefaults(QVector<QVariant>& values)
{
    if (values.size() < FieldCount()) values.resize(FieldCount());
    for (TField* f : m_fields) {
        const QVariant d = f->DefaultValue();
        // Calculated and aggregate fields are skipped because their values are not entered as
        // data.
        if (!d.isValid() || f->FieldKind() == fkCalculated || f->FieldKind() == fkAggregate) continue;
        values[f->m_index] = coerceFieldValue(f->Def(), d, false);
    }
}

void TDataSet::Edit()
{
    checkActive();
    if (m_state == dsEdit || m_state == dsInsert) return;
    checkCanModify();
    // With no row to edit, Edit turns into Append, so a form over an empty dataset can start
    // typing.
    if (!currentRecord()) {
        Append();
        return;
    }
    BeforeModify();
    // BeforeModify is a virtual hook and may itself have started an edit on this dataset, so the
    // state is tested again.
    if (m_state == dsEdit || m_state == dsInsert) return;
    fire(BeforeEdit, *this);
    // Read again because the hook and BeforeEdit may have moved the cursor or removed the row.
    TRecordData* r = currentRecord();
    if (!r) throw EVistroError(QString("Não há registro para editar em \"%1\".").arg(m_name));
    // Shared ownership keeps the record alive while it is edited, even if it leaves the store
    // meanwhile.
    m_pending = r->shared_from_this();
    m_buffer = r->values;
    // Besides keeping the starting values, this shares the row's data block. A write to the stored
    // row must then detach to a new block, which lets internalPost detect it by comparing
    // pointers.
    m_editBase = r->values;
    clearWritten();
    if (m_buffer.size() < FieldCount()) m_buffer.resize(FieldCount());
    m_bufferModified = false;
    m_nestedDirty = false;
    setState(dsEdit);
    notifyRecordChanged(nullptr);
    fire(AfterEdit, *this);
}

void TDataSet::Insert() { doInsert(false); }
void TDataSet::Append() { doInsert(true); }

void TDataSet::doInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    checkCanModify();
    BeforeModify();
    fire(BeforeInsert, *this);
    fire(BeforeScroll, *this);
    const TRecordData* cur = currentRecord();
    auto rec = store().newRecord(FieldCount());
    // Defaults enter the record before it is copied to the buffer, so they do not count as
    // modifications. An insert left untouched is cancelled by CheckBrowseMode instead of posted.
    applyDefaults(rec->values);
    InitRecord(*rec);
    m_insertAppend = append || !cur;
    // The target place is remembered by row id, since positions may shift before the post. The new
    // record itself joins the store in internalPost.
    m_insertBeforeId = m_insertAppend ? 0 : cur->id;
    m_pending = rec;
    m_buffer = rec->values;
    release(m_editBase);
    clearWritten();
    m_bufferModified = false;
    m_nestedDirty = false;
    setState(dsInsert);
    CurrentRecordChanged();
    notifyCurrentChanged();
    // The state is already dsInsert, so the handler can write fields into the buffer. If it fails,
    // the insert is withdrawn and the dataset returns to browsing.
    try {
        fire(OnNewRecord, *this);
    } catch (...) {
        internalCancel();
        setState(dsBrowse);
        CurrentRecordChanged();
        notifyCurrentChanged();
        throw;
    }
    fire(AfterInsert, *this);
    fire(AfterScroll, *this);
}

void TDataSet::storeFieldValue(TField& f, const QVariant& v)
{
    if (m_buffer.size() < FieldCount()) m_buffer.resize(FieldCount());
    m_buffer[f.m_index] = v;
    m_bufferModified = true;
    const size_t i = size_t(f.m_index);
    if (m_writtenMask.size() <= i) m_writtenMask.resize(std::max(i + 1, size_t(FieldCount())), 0);
    // The mask lets a column enter m_written once, however often it is written during the edit.
    if (!m_writtenMask[i]) {
        m_writtenMask[i] = 1;
        m_written.push_back(f.m_index);
    }
    // Calculated columns are refreshed before listeners are told, so they read values that match
    // the new one.
    calcRecord(m_buffer);
    notifyRecordChanged(&f);
}

bool TDataSet::Modified() const
{
    return (m_state == dsEdit || m_state == dsInsert) && (m_bufferModified || m_nestedDirty);
}

void TDataSet::CheckBrowseMode()
{
    if (m_state != dsEdit && m_state != dsInsert) return;
    // Moving off a changed row saves it and can fail with the errors of Post; an unchanged edit or
    // insert is cancelled.
    if (Modified()) Post();
    else Cancel();
}

void TDataSet::CheckRequiredFields() const
{
    for (TField* f : m_fields) {
        if (!f->Required() || f->FieldKind() == fkCalculated || f->FieldKind() == fkAggregate) continue;
        if (f->IsNull()) {
            // Focus is requested before raising, so the control for the first missing field can
            // take it.
            const_cast<TDataSet*>(this)->FocusField(*f);
            throw EVistroError(QString("O campo \"%1\" deve ser preenchido.").arg(f->DisplayLabel()));
        }
    }
}

void TDataSet::Post()
{
    checkActive();
    if (m_state != dsEdit && m_state != dsInsert) return;
    // Detail rows are settled before BeforePost, so its handler sees them posted.
    PostNestedDetails();
    fire(BeforePost, *this);
    // The BeforePost handler may have posted or cancelled the edit itself; then nothing is left to
    // do.
    if (m_state != dsEdit && m_state != dsInsert) return;
    try {
        CheckRequiredFields();
        internalPost();
    } catch (const ESilentAbort&) {
        // A silent abort skips OnPostError. On this and other failures before internalPost clears
        // the buffer, the edit stays open for correction.
        throw;
    } catch (const std::exception& e) {
        fire(OnPostError, *this, e);
        throw;
    }
    fire(AfterPost, *this);
}

void TDataSet::internalPost()
{
    TRowStore& st = store();
    // A local reference keeps the record alive after m_pending is reset further down.
    const std::shared_ptr<TRecordData> rec = m_pending;
    if (m_state == dsEdit) {
        auto differs = [&](const TField* f) {
            // Calculated, aggregate and nested dataset fields do not make a row count as modified.
            if (f->FieldKind() == fkCalculated || f->FieldKind() == fkAggregate || f->DataType() == ftDataSet) return false;
            return !fieldValuesEqual(f->DataType(), valueAt(m_buffer, f), valueAt(rec->values, f));
        };
        bool changed = false;
        // Same block and size mean the stored values have not been replaced since Edit; otherwise
        // the comparison covers all fields.
        if (rec->values.constData() == m_editBase.constData() && rec->values.size() == m_editBase.size()) {
            // The stored row is the one the edit copied: only the columns written can differ.
            for (int i : m_written)
                if (i < FieldCount() && differs(m_fields[size_t(i)])) { changed = true; break; }
        } else {
            for (TField* f : m_fields)
                if (differs(f)) { changed = true; break; }
        }
        if (changed) {
            // The original values are saved on the first change alone: 10 posted as 20 and later
            // as 30 keeps 10 as the original. An inserted row stays inserted, so later edits do
            // not turn it into an update.
            if (rec->status == usUnmodified) {
                rec->original = rec->values;
                rec->original.resize(FieldCount());
                rec->status = usModified;
                rec->changeSeq = st.nextSeq++;
            }
            rec->values = m_buffer;
            // Makes filtered views test the rows again, including those of other cursors on the
            // same store.
            ++st.valuesVersion;
        }
    } else {
        rec->values = m_buffer;
        rec->status = usInserted;
        rec->changeSeq = st.nextSeq++;
        // If the row to insert before is gone, indexOf finds no position and the new row goes to
        // the end.
        const int before = m_insertAppend ? -1 : st.indexOf(m_insertBeforeId);
        if (before < 0) st.rows.push_back(rec);
        else st.rows.insert(st.rows.begin() + before, rec);
        st.touch();
        m_cursorId = rec->id;
        // The invalid position makes refreshView search for the new id. If the filter hides the
        // new row, the cursor lands on the first visible one.
        m_cursor = -1;
    }
    calcRecord(rec->values);
    // Taken before the flags are cleared, so AfterRecordPosted can tell a change in the detail
    // rows from one in the master's own fields.
    const bool nestedOnly = m_nestedDirty && !m_bufferModified;
    m_pending.reset();
    release(m_buffer);
    release(m_editBase);
    clearWritten();
    m_bufferModified = false;
    m_nestedDirty = false;
    m_bof = m_eof = false;
    setState(dsBrowse);
    AfterRecordPosted(nestedOnly);
    CurrentRecordChanged();
    notifyCurrentChanged();
}

void TDataSet::clearWritten()
{
    // Clearing just the listed entries costs as much as the columns written, not the whole field
    // count.
    for (int i : m_written) m_writtenMask[size_t(i)] = 0;
    m_written.clear();
}

void TDataSet::internalCancel()
{
    // A cancelled insert needs no removal, because its record never reached the store. State and
    // notifications are left to the caller.
    m_pending.reset();
    release(m_buffer);
    release(m_editBase);
    clearWritten();
    m_bufferModified = false;
    m_nestedDirty = false;
}

void TDataSet::Cancel()
{
    if (m_state != dsEdit && m_state != dsInsert) return;
    fire(BeforeCancel, *this);
    internalCancel();
    setState(dsBrowse);
    CurrentRecordChanged();
    notifyCurrentChanged();
    fire(AfterCancel, *this);
}

void TDataSet::Delete()
{
    checkActive();
    // An unposted insert has nothing stored to delete, so it is simply cancelled.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    checkCanModify();
    if (!currentRecord()) throw EVistroError(QString("Não há registro para excluir em \"%1\".").arg(m_name));
    BeforeModify();
    fire(BeforeDelete, *this);
    fire(BeforeScroll, *this);
    // A pending edit is dropped only after the Before handlers, which may still read it.
    if (m_state == dsEdit) {
        internalCancel();
        setState(dsBrowse);
    }
    // Read again because the handlers above may have moved the cursor or removed the row.
    TRecordData* cur = currentRecord();
    if (!cur) throw EVistroError(QString("Não há registro para excluir em \"%1\".").arg(m_name));
    // Position and last-row test are taken before the removal, which shifts the rows behind it.
    const int at = m_cursor;
    const bool wasLast = at >= VIEW().size() - 1;
    store().remove(cur->shared_from_this());
    const auto v = VIEW();
    if (v.size() > 0) {
        // The following row slides into the freed place: deleting position 1 of four stays at 1,
        // while deleting position 3 steps back to 2.
        m_cursor = std::clamp(at, 0, v.size() - 1);
        m_cursorId = v.at(m_cursor)->id;
    } else {
        m_cursor = -1;
        m_cursorId = 0;
    }
    // Set after deleting the last row, so a loop that deletes until Eof comes to an end.
    m_eof = wasLast;
    m_bof = m_cursor <= 0;
    AfterRecordPosted(false);
    CurrentRecordChanged();
    notifyDataSetChanged();
    fire(AfterDelete, *this);
    fire(AfterScroll, *this);
}

TUpdateStatus TDataSet::UpdateStatus() const
{
    if (m_state == dsInsert) return usInserted;
    const TRecordData* r = Active() ? currentRecord() : nullptr;
    return r ? r->status : usUnmodified;
}

// ---- aggregates ----

QVariant TDataSet::Aggregate(const QString& expression) const
{
    checkActive();
    // Totals are asked for after every post: parse each expression once per field layout.
    auto& parsed = layoutCache().aggregates;
    auto found = parsed.constFind(expression);
    if (found == parsed.constEnd()) found = parsed.insert(expression, AggregateExpr::Parse(expression, *this));
    // Copied out of the cache so the loop does not depend on an entry that a layout change would
    // discard. The totals cover stored rows that pass the filter, not unposted edits.
    const AggregateExpr a = *found;
    const auto v = VIEW();
    qint64 count = 0;
    Currency sum;
    QVariant best;
    TFieldType type = ftString;
    const int column = a.arg ? a.arg->SimpleField(&type) : -1;
    // A plain money column sums without building a value per row.
    const bool plainMoney = column >= 0 && type == ftCurrency && (a.func == AggregateExpr::Sum || a.func == AggregateExpr::Avg);
    for (int i = 0; i < v.size(); ++i) {
        const QVector<QVariant>& values = v.at(i)->values;
        if (plainMoney) {
            if (column >= values.size() || !values[column].isValid() || values[column].isNull()) continue;
            ++count;
            sum += Currency::fromVariant(values[column]);
            continue;
        }
        // Count without an argument counts rows; with one, it counts the rows where the argument
        // is not null.
        if (a.func == AggregateExpr::Count && !a.arg) { ++count; continue; }
        const QVariant x = a.arg->Evaluate(values);
        if (!x.isValid() || x.isNull()) continue;
        ++count;
        const bool cur = x.userType() == qMetaTypeId<Currency>();
        switch (a.func) {
        case AggregateExpr::Sum:
        case AggregateExpr::Avg:
            if (cur) sum += x.value<Currency>();
            break;
        case AggregateExpr::Max:
        case AggregateExpr::Min: {
            // The first non-null value becomes the starting point for both Max and Min.
            if (!best.isValid()) { best = x; break; }
            int c = 0;
            if (cur && best.userType() == qMetaTypeId<Currency>()) c = x.value<Currency>() < best.value<Currency>() ? -1 : (x.value<Currency>() > best.value<Currency>() ? 1 : 0);
            else if (x.typeId() == QMetaType::QDateTime) c = x.toDateTime() < best.toDateTime() ? -1 : (x.toDateTime() > best.toDateTime() ? 1 : 0);
            else c = QString::compare(x.toString(), best.toString());
            if ((a.func == AggregateExpr::Max && c > 0) || (a.func == AggregateExpr::Min && c < 0)) best = x;
            break;
        }
        case AggregateExpr::Count:
            break;
        }
    }
    switch (a.func) {
    case AggregateExpr::Count: return QVariant(count);
    // Without non-null values Sum and Avg return null rather than 0. Nulls do not lower an
    // average: 10, null and 20 give 30 / 2 = 15.
    case AggregateExpr::Sum: return count ? QVariant::fromValue(sum) : QVariant();
    case AggregateExpr::Avg: return count ? QVariant::fromValue(sum / Currency((long long)count)) : QVariant();
    default: return best;
    }
}
