/*
 * Keeps an editable set of rows in memory, logs the changes and writes them back in one
 * transaction. Opening takes the rows from a cloned dataset, the current master record, an empty
 * layout or the provider's query. Detail rows live inside their master's record, so a bound detail
 * dataset swaps its store as the master moves, and saving, cancelling and merging go up to the
 * root master. Applying writes the log first and merges it after the commit, so a failed save
 * keeps its changes.
 */
#include "host/data/ClientDataSet.h"
#include "host/data/DataSetPrivate.h"
#include "host/data/DbSession.h"
#include <algorithm>

TClientDataSet::TClientDataSet(const QString& name) : TDataSet(name) {}

TClientDataSet::~TClientDataSet()
{
    *m_alive = false;
    // Master and detail hold raw pointers to each other, so both directions are cleared here.
    // Otherwise the master's next move would call rebindToMaster on a destroyed detail.
    if (m_master)
        for (auto& s : m_master->m_nested)
            if (s.bound == this) s.bound = nullptr;
    for (auto& s : m_nested)
        if (s.bound) { s.bound->m_master = nullptr; s.bound->m_masterField = nullptr; }
}

void TClientDataSet::SetProvider(TDataSetProvider* p)
{
    // Setting the same provider again leaves the dataset open with its edits; a different one
    // closes it, since layout and rows came from the old query.
    if (p == m_provider) return;
    Close();
    m_provider = p;
}

TParams* TClientDataSet::Params()
{
    // The client carries the query's parameters, as fetched from the provider.
    if (m_provider && m_provider->DataSet()) {
        QStringList names;
        TADOQuery::ParseParams(m_provider->DataSet()->SQL()->Text(), &names);
        // CreateParam leaves an existing parameter alone, so values set earlier survive. Names
        // that have left the SQL stay here too, but AssignValues passes on only those the query
        // still has.
        for (const QString& n : names) m_params.CreateParam(n);
    }
    return &m_params;
}

TClientDataSet* TClientDataSet::rootMaster()
{
    TClientDataSet* r = this;
    while (r->m_master) r = r->m_master;
    return r;
}

// Finds the slot by the field's address, -1 when there is none. The same number indexes
// TRecordData::nested, so m_nested and each record's nested list must keep the same order.
int TClientDataSet::nestedIndex(const TField* f) const
{
    for (size_t i = 0; i < m_nested.size(); ++i)
        if (m_nested[i].field == f) return int(i);
    return -1;
}

// ---- opening ----

void TClientDataSet::CreateDataSet()
{
    Close();
    // Makes InternalOpen build an empty layout even when a provider is set. It is reset on failure
    // as well, or the next Open would skip the provider's query.
    m_createOnly = true;
    try {
        Open();
    } catch (...) {
        m_createOnly = false;
        throw;
    }
    m_createOnly = false;
}

// The cases are tested in this order: clone, detail, empty layout, provider. A clone or a detail
// therefore does not run the provider's query, even though CloneCursor copies the provider.
void TClientDataSet::InternalOpen()
{
    m_detachedStore.reset();
    if (m_cloneSource) {
        TClientDataSet& src = *m_cloneSource;
        if (!src.Active()) throw EVistroError(QString("\"%1\" está fechado.").arg(src.Name()));
        BeginLayout();
        for (int i = 0; i < src.FieldCount(); ++i) {
            const TField* sf = src.Fields(i);
            TField* f = LayoutField(sf->Def(), true, sf->OriginTable(), sf->OriginColumn());
            // The clone does not call ResolveFieldFlags, so the update flags are copied from the
            // source's fields.
            f->m_autoFlags = sf->m_autoFlags;
        }
        EndLayout();
        // This is the source's own store, not a copy: both datasets work on the same rows and one
        // change log, each with its own cursor and filter.
        setStore(src.sharedStore());
        return;
    }
    if (m_master) {
        if (!m_master->Active()) throw EVistroError(QString("\"%1\" está fechado.").arg(m_master->Name()));
        const int slot = m_master->nestedIndex(m_masterField);
        if (slot < 0 || !m_master->m_nested[size_t(slot)].detail.provider)
            throw EVistroError(QString("\"%1\" não tem detalhe \"%2\".").arg(m_master->Name(), m_masterField->FieldName()));
        TDataSetProvider& dp = *m_master->m_nested[size_t(slot)].detail.provider;
        TADOQuery& dq = *dp.DataSet();
        BeginLayout();
        // Relies on the fields the detail query keeps from its last run, though it is closed again
        // by now. loadFromProvider runs it at least once for this reason.
        for (int i = 0; i < dq.FieldCount(); ++i) {
            const TField* qf = dq.Fields(i);
            TFieldDef d;
            d.Name = qf->FieldName(); d.DataType = qf->DataType(); d.Size = qf->Size(); d.Scale = qf->Scale();
            LayoutField(d, true, qf->OriginTable(), qf->OriginColumn());
        }
        EndLayout();
        dp.ResolveFieldFlags(*this);
        setStore(nestedStoreFor(slot));
        return;
    }
    if (!m_provider || m_createOnly) {
        BeginLayout();
        for (auto& f : m_ownedFields)
            if (f->m_persistent) LayoutField(f->Def(), false);
        EndLayout();
        for (TField* f : m_fields) {
            const bool data = f->FieldKind() == fkData && f->DataType() != ftDataSet;
            // With no query to resolve flags from, each plain data field goes into updates and
            // WHERE, and key fields into the key as well. Calculated and detail fields get 0 and
            // stay out.
            f->m_autoFlags = data ? (pfInUpdate | pfInWhere | (f->Def().Key ? pfInKey : 0)) : 0;
        }
        setStore(std::make_shared<TRowStore>());
        return;
    }
    loadFromProvider();
}

void TClientDataSet::loadFromProvider()
{
    TADOQuery& q = *m_provider->DataSet();
    // The query must be closed first: an Open on an active query would not run it with the new
    // parameter values.
    q.Close();
    q.Params()->AssignValues(m_params);
    q.Open();
    BeginLayout();
    const int n = q.FieldCount();
    for (int i = 0; i < n; ++i) {
        const TField* qf = q.Fields(i);
        TFieldDef d;
        d.Name = qf->FieldName(); d.DataType = qf->DataType(); d.Size = qf->Size(); d.Scale = qf->Scale();
        LayoutField(d, true, qf->OriginTable(), qf->OriginColumn());
    }
    std::vector<NestedSlot> newSlots;
    for (const auto& d : m_provider->Details()) {
        TFieldDef fd;
        fd.Name = d.fieldName;
        fd.DataType = ftDataSet;
        TField* f = LayoutField(fd, false);
        // SetDataSetField may have made a slot without a provider before this open. The new slot
        // takes over its bound dataset and adds the provider's detail.
        NestedSlot s{f, d, nullptr};
        for (const auto& old : m_nested)
            if (old.field == f) s.bound = old.bound;
        newSlots.push_back(s);
    }
    EndLayout();
    m_nested = std::move(newSlots);
    // The store is taken before q closes, so the rows outlive the query's use of them and are not
    // copied.
    std::shared_ptr<TRowStore> st = q.sharedStore();
    q.Close();
    // Rows take the whole layout now, so edits and the change log share them instead of
    // growing a copy of each row.
    const int width = FieldCount();
    for (auto& r : st->rows)
        if (r->values.size() < width) r->values.resize(width);
    // Declared types win over the query's: convert those columns once.
    for (int i = 0; i < n; ++i) {
        TField* f = Fields(i);
        if (f->DataType() == q.Fields(i)->DataType()) continue;
        for (auto& r : st->rows)
            if (i < r->values.size()) r->values[i] = coerceFieldValue(f->Def(), r->values[i], true);
    }
    m_provider->ResolveFieldFlags(*this);
    if (!m_nested.empty()) {
        // Runs one query per master row and detail: 50 master rows with 2 details make 100
        // queries.
        for (auto& r : st->rows) buildNested(*r, true);
        if (st->rows.empty()) {
            // The details' layout comes from their queries: run them once even with no master row.
            for (auto& s : m_nested) {
                TADOQuery& dq = *s.detail.provider->DataSet();
                dq.Close();
                // A null parameter matches nothing in an "=" comparison, so this run serves for
                // its columns, not its rows.
                if (TParam* p = dq.Params()->FindParam(s.detail.detailParam)) p->Clear();
                dq.Open();
                dq.Close();
            }
        }
    }
    setStore(st);
}

// Gives the record one store per slot. With loadRows false they are empty stores for a new record;
// otherwise each detail query runs with the record's link value as its parameter.
void TClientDataSet::buildNested(TRecordData& rec, bool loadRows)
{
    rec.nested.resize(m_nested.size());
    for (size_t k = 0; k < m_nested.size(); ++k) {
        if (!loadRows) { rec.nested[k] = std::make_shared<TRowStore>(); continue; }
        const NestedSlot& s = m_nested[k];
        TADOQuery& dq = *s.detail.provider->DataSet();
        dq.Close();
        const TField* mf = FieldByName(s.detail.masterField);
        if (TParam* p = dq.Params()->FindParam(s.detail.detailParam)) p->SetValue(valueAt(rec.values, mf));
        dq.Open();
        // Each open of the query makes a new store, so those already given to earlier records are
        // not touched by the next run.
        rec.nested[k] = dq.sharedStore();
        dq.Close();
    }
}

std::shared_ptr<TRowStore> TClientDataSet::nestedStoreFor(int slot) const
{
    TRecordData* rec = m_master ? m_master->activeRecord() : nullptr;
    if (rec && slot >= 0 && size_t(slot) < rec->nested.size() && rec->nested[size_t(slot)])
        return rec->nested[size_t(slot)];
    auto* self = const_cast<TClientDataSet*>(this);
    // Without a master record the detail still needs a store to stay open, so it gets an empty
    // one. It is kept, so repeated calls return the same pointer and rebindToMaster sees no
    // change.
    if (!self->m_detachedStore) self->m_detachedStore = std::make_shared<TRowStore>();
    return m_detachedStore;
}

void TClientDataSet::InitRecord(TRecordData& rec)
{
    if (!m_nested.empty()) buildNested(rec, false);
    if (m_master) {
        // A new detail row carries its master's link value.
        const int slot = m_master->nestedIndex(m_masterField);
        if (slot >= 0) {
            const auto& d = m_master->m_nested[size_t(slot)].detail;
            // The same name is looked up in detail and master, so the link column must be called
            // alike in both. A value already present is left alone.
            TField* link = FindField(d.masterField);
            const TField* mf = m_master->FindField(d.masterField);
            const QVector<QVariant>* mv = m_master->activeValues();
            if (link && mf && mv && link->Index() < rec.values.size() && rec.values[link->Index()].isNull())
                rec.values[link->Index()] = coerceFieldValue(link->Def(), valueAt(*mv, mf), true);
        }
    }
}

void TClientDataSet::InternalClose()
{
    // The details' rows live in this dataset's records, so they close along with it.
    for (auto& s : m_nested)
        if (s.bound) s.bound->Close();
    m_detachedStore.reset();
}

void TClientDataSet::EmptyDataSet()
{
    checkActive();
    Cancel();
    TRowStore& st = store();
    st.rows.clear();
    // The deleted list goes too, so these rows leave nothing to write: the database keeps them.
    st.deleted.clear();
    st.touch();
    resetCursor();
    notifyDataSetChanged();
    CurrentRecordChanged();
}

// With a provider this runs the query again, and pending changes go with the old store. A detail
// just takes its master's nested store again, without a query.
void TClientDataSet::Refresh()
{
    Close();
    Open();
}

void TClientDataSet::CloneCursor(TClientDataSet& source, bool reset)
{
    Close();
    // A raw pointer: the source must outlive this dataset's use of it, and InternalOpen raises
    // when the source is closed.
    m_cloneSource = &source;
    m_provider = source.m_provider;
    if (reset) {
        SetFiltered(false);
        SetFilter({});
    } else {
        SetFilter(source.Filter());
        SetFiltered(source.Filtered());
    }
    Open();
}

// ---- master and details ----

void TClientDataSet::SetDataSetField(TField* masterField)
{
    Close();
    if (m_master)
        for (auto& s : m_master->m_nested)
            if (s.bound == this) s.bound = nullptr;
    m_master = nullptr;
    m_masterField = masterField;
    // A null field only unbinds; the dataset stays closed.
    if (!masterField) return;
    m_master = dynamic_cast<TClientDataSet*>(masterField->DataSet());
    if (!m_master) throw EVistroError(QString("\"%1\" não é um campo de detalhe.").arg(masterField->FieldName()));
    const int slot = m_master->nestedIndex(masterField);
    if (slot < 0)
        m_master->m_nested.push_back({masterField, {masterField->FieldName(), nullptr, {}, {}}, this});
    else
        m_master->m_nested[size_t(slot)].bound = this;
    // A slot made just above has no provider yet, and InternalOpen would raise on it. Such a
    // detail opens later, through CurrentRecordChanged.
    if (m_master->Active() && slot >= 0) Open();
}

// Passes a move of the cursor down; rebindToMaster calls this again on the detail, so deeper
// levels follow one by one.
void TClientDataSet::CurrentRecordChanged()
{
    for (auto& s : m_nested)
        if (s.bound) s.bound->rebindToMaster();
}

void TClientDataSet::rebindToMaster()
{
    if (!m_master) return;
    if (!m_master->Active()) { Close(); return; }
    if (!Active()) { Open(); return; }
    const auto st = nestedStoreFor(m_master->nestedIndex(m_masterField));
    // The same store means the same master record, so the detail keeps its cursor and any edit in
    // progress. Past this point that edit is cancelled.
    if (st == sharedStore()) return;
    Cancel();
    setStore(st);
    resetCursor();
    notifyDataSetChanged();
    CurrentRecordChanged();
}

void TClientDataSet::BeforeModify()
{
    // Changing a detail changes its master's row: the master goes into edit (or appends).
    if (m_master && m_master->State() == dsBrowse) {
        m_master->Edit();
        // The active master record may now be a different one, such as a row appended to an empty
        // master, so the store is looked up again before the detail changes.
        rebindToMaster();
    }
}

void TClientDataSet::AfterRecordPosted(bool)
{
    if (m_master) {
        m_master->markNestedDirty();
        m_master->notifyRecordChanged(m_masterField);
    }
}

void TClientDataSet::PostNestedDetails()
{
    for (auto& s : m_nested)
        if (s.bound && (s.bound->State() == dsEdit || s.bound->State() == dsInsert)) s.bound->Post();
}

// ---- change log ----

int TClientDataSet::ChangeCount() const
{
    if (!Active()) return 0;
    // A std::function, because the lambda calls itself for nested stores. A store with 1 change
    // whose records hold a nested store with 2 counts 3; details under deleted records count as
    // well.
    std::function<int(const TRowStore&)> count = [&](const TRowStore& st) {
        int n = st.changeCount();
        for (const auto* list : {&st.rows, &st.deleted})
            for (const auto& r : *list)
                for (const auto& ns : r->nested)
                    if (ns) n += count(*ns);
        return n;
    };
    return count(store());
}

// Prefers the bound dataset's fields and falls back to the detail query's. Null when the slot has
// neither, which callers must expect.
TDataSet* TClientDataSet::nestedLayout(int slot) const
{
    const NestedSlot& s = m_nested[size_t(slot)];
    if (s.bound) return s.bound;
    return s.detail.provider ? s.detail.provider->DataSet() : nullptr;
}

bool TClientDataSet::storeHasStoredChanges(const TRowStore& st, const TDataSet& layout) const
{
    if (!st.deleted.empty()) return true;
    for (const auto& r : st.rows) {
        if (r->status == usInserted) return true;
        if (r->status != usModified) continue;
        // A modified row counts only when a stored field differs from its original: a value
        // changed from 5 to 7 and back to 5 is no change, nor is an edit to a field that is not
        // stored. Cells past the end of a short row compare as null.
        for (int i = 0; i < layout.FieldCount(); ++i) {
            const TField* f = layout.Fields(i);
            if (!f->IsStored()) continue;
            const QVariant a = i < r->values.size() ? r->values[i] : QVariant();
            const QVariant b = i < r->original.size() ? r->original[i] : QVariant();
            if (!fieldValuesEqual(f->DataType(), a, b)) return true;
        }
    }
    // m_nested describes this dataset's own records, so with a detail's layout the search stops
    // here.
    if (&layout != this) return false;
    for (const auto* list : {&st.rows, &st.deleted})
        for (const auto& r : *list)
            for (size_t k = 0; k < r->nested.size() && k < m_nested.size(); ++k) {
                const TDataSet* lay = nestedLayout(int(k));
                if (r->nested[k] && lay && storeHasStoredChanges(*r->nested[k], *lay)) return true;
            }
    return false;
}

bool TClientDataSet::HasStoredChanges() const
{
    if (!Active()) return false;
    const TClientDataSet* root = this;
    while (root->m_master) root = root->m_master;
    if (root != this) return root->HasStoredChanges();
    return storeHasStoredChanges(store(), *this);
}

void TClientDataSet::MergeChangeLog()
{
    if (m_master) { rootMaster()->MergeChangeLog(); return; }
    if (Active()) store().merge();
}

void TClientDataSet::CancelUpdates()
{
    if (!Active()) return;
    // Ends this dataset's own edit before the call goes to the root, which cancels only its own.
    Cancel();
    if (m_master) { rootMaster()->CancelUpdates(); return; }
    store().cancelUpdates();
    resetCursor();
    notifyDataSetChanged();
    CurrentRecordChanged();
}

// The returned function holds the store, not the dataset, so it still works when the dataset is
// closed or destroyed before it runs.
std::function<void()> TClientDataSet::MergeAction()
{
    if (m_master) return rootMaster()->MergeAction();
    std::shared_ptr<TRowStore> st = sharedStore();
    return [st] { if (st) st->merge(); };
}

DbSession& TClientDataSet::ApplySession() const
{
    const TClientDataSet* root = this;
    while (root->m_master) root = root->m_master;
    if (!root->m_provider || !root->m_provider->DataSet())
        throw EVistroError(QString("\"%1\" não tem provedor para gravar as alterações.").arg(root->Name()));
    return root->m_provider->DataSet()->Session();
}

void TClientDataSet::applyNested(TRecordData& rec)
{
    for (size_t k = 0; k < rec.nested.size() && k < m_nested.size(); ++k) {
        if (!rec.nested[k]) continue;
        NestedSlot& s = m_nested[k];
        if (!s.detail.provider) continue;
        TRowStore& ns = *rec.nested[k];
        // Skipping untouched stores matters, because applyStore also calls this for unmodified
        // master rows.
        if (ns.changeCount() == 0) continue;
        TDataSet* lay = nestedLayout(int(k));
        // New detail rows take their master's link value when none was set.
        TField* link = lay->FindField(s.detail.masterField);
        const TField* mf = FindField(s.detail.masterField);
        if (link && mf)
            for (auto& r : ns.rows)
                if (r->status == usInserted && link->Index() < r->values.size() && r->values[link->Index()].isNull())
                    r->values[link->Index()] = valueAt(rec.values, mf);
        applyStore(ns, *s.detail.provider, *lay, s.bound ? *s.bound : *this);
    }
}

// Writes one store's log. It runs for this dataset's own rows, where top is true, and again
// through applyNested for each changed detail store, where top is false and no deeper level is
// followed.
void TClientDataSet::applyStore(TRowStore& st, TDataSetProvider& prov, TDataSet& layout, TClientDataSet& reporter)
{
    const bool top = &layout == this;
    std::vector<TRecordData*> entries;
    for (const auto& r : st.rows)
        if (r->status != usUnmodified) entries.push_back(r.get());
    for (const auto& r : st.deleted) entries.push_back(r.get());
    // Statements go out in the order the changes were made. If the row with key 7 is deleted and a
    // new 7 inserted, the unsorted list would put the insert first and hit a duplicate key.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->changeSeq < b->changeSeq; });
    for (TRecordData* r : entries) {
        const TUpdateKind kind = r->status == usDeleted ? ukDelete : (r->status == usInserted ? ukInsert : ukModify);
        if (kind == ukDelete && top) applyNested(*r); // details go before their master
        try {
            prov.ApplyRecord(layout, kind, kind == ukDelete ? r->original : r->values, r->original);
        } catch (const EDatabaseError&) {
            // Remembered for ReportFailure, which runs later in the caller's catch block. The
            // rethrow stops at the first failing record.
            m_failReporter = &reporter;
            m_failKind = kind;
            throw;
        }
        if (kind != ukDelete && top) applyNested(*r); // a master insert goes before its details
    }
    // An unmodified master row is not among the entries, but its details may have changes.
    if (top)
        for (const auto& r : st.rows)
            if (r->status == usUnmodified && !r->nested.empty()) applyNested(*r);
}

// Opens no transaction and merges nothing. The caller must wrap it in one and merge after the
// commit, as ApplyUpdates does.
void TClientDataSet::WriteChangeLog()
{
    if (m_master) { rootMaster()->WriteChangeLog(); return; }
    if (!m_provider) throw EVistroError(QString("\"%1\" não tem provedor para gravar as alterações.").arg(Name()));
    m_failReporter = this;
    m_failKind = ukModify;
    applyStore(store(), *m_provider, *this, *this);
}

void TClientDataSet::ReportFailure(const EDatabaseError& e)
{
    if (m_master) { rootMaster()->ReportFailure(e); return; }
    TClientDataSet* reporter = m_failReporter ? m_failReporter : this;
    const auto& handler = reporter->OnReconcileError ? reporter->OnReconcileError : OnReconcileError;
    if (handler) {
        // Calls a copy, so the function stays alive even if the handler assigns a new
        // OnReconcileError while it runs.
        const auto h = handler;
        h(*reporter, e, m_failKind);
    }
}

int TClientDataSet::ApplyUpdates(int maxErrors)
{
    Q_UNUSED(maxErrors); // one error stops the apply: every caller passes 0
    if (m_master) return rootMaster()->ApplyUpdates(maxErrors);
    if (!Active()) return 0;
    // Comes before the count, so whatever it does with an edit in progress is included.
    CheckBrowseMode();
    DbSession& session = ApplySession();
    if (ChangeCount() == 0) return 0;
    // Defaults for errors raised outside applyStore, such as a failing commit: they are reported
    // against this dataset as ukModify.
    m_failReporter = this;
    m_failKind = ukModify;
    const auto merge = MergeAction();
    try {
        TransactionGuard tx(session);
        WriteChangeLog();
        tx.Commit();
    } catch (const EDatabaseError& e) {
        // The guard has left its scope by now, so the handler does not run inside the transaction.
        ReportFailure(e);
        throw;
    }
    merge();
    notifyDataSetChanged();
    // Failures leave as exceptions, so the result is 0 whenever the call returns.
    return 0;
}

// Saves several datasets in one transaction, all or none. Null and closed entries are skipped, and
// a detail stands for its whole master tree.
void ApplyUpdatesTogether(const std::vector<TClientDataSet*>& dataSets)
{
    std::vector<TClientDataSet*> roots;
    for (TClientDataSet* ds : dataSets) {
        if (!ds || !ds->Active()) continue;
        ds->CheckBrowseMode();
        TClientDataSet* r = ds;
        while (r->MasterDataSet()) r = r->MasterDataSet();
        // Two details of one master lead to the same root, which must be written only once.
        if (std::find(roots.begin(), roots.end(), r) == roots.end()) roots.push_back(r);
    }
    std::vector<TClientDataSet*> pending;
    for (TClientDataSet* r : roots)
        if (r->ChangeCount() > 0) pending.push_back(r);
    if (pending.empty()) return;
    DbSession& session = pending.front()->ApplySession();
    // One transaction covers one connection, so this is checked before anything is written.
    for (TClientDataSet* r : pending)
        if (&r->ApplySession() != &session)
            throw EVistroError("Os conjuntos de dados gravados juntos devem usar a mesma conexão.");
    std::vector<std::function<void()>> merges;
    for (TClientDataSet* r : pending) merges.push_back(r->MergeAction());
    TClientDataSet* failing = nullptr;
    try {
        TransactionGuard tx(session);
        for (TClientDataSet* r : pending) {
            failing = r;
            r->WriteChangeLog();
        }
        // From here an error comes from the commit and belongs to no single dataset, so the first
        // pending one reports it.
        failing = nullptr;
        tx.Commit();
    } catch (const EDatabaseError& e) {
        (failing ? failing : pending.front())->ReportFailure(e);
        throw;
    }
    // Only after the commit: a rollback leaves every log intact for a retry.
    for (auto& m : merges) m();
}
