#pragma once
// TDataSet: the common part of the query and client datasets. Rows live in memory with a cursor
// (First/Next/Prior/Last/Eof/Bof/RecNo), a state (inactive, browse, edit, insert; dsSetKey is
// never entered), filters on simple expressions, Locate, bookmarks, aggregates, events in the
// framework's order and a listener list for data sources. Editing is allowed only where
// CanModify() says so (client datasets); queries are read-only.
//
// Event order: Edit → BeforeEdit, AfterEdit (on entering edit, before any value changes);
// Insert/Append → BeforeInsert, defaults (no rules), OnNewRecord, AfterInsert;
// Post → BeforePost, required check (OnPostError on failure), store + change log, AfterPost;
// Delete → BeforeDelete, AfterDelete; Open → AfterOpen, AfterScroll.
// Edit on an empty dataset appends; Edit while editing does nothing; moving the cursor while
// editing posts first. The read-only flag (the lock) may be set at any time: set while editing
// it posts the pending row first, and if that post fails it cancels the row and locks anyway.
#include "host/data/Field.h"
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

struct TRecordData;
struct TRowStore;
class FilterExpr;

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey };
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TUpdateKind { ukModify, ukInsert, ukDelete };

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

// A saved cursor position; survives posts, filters and other cursors' changes.
struct TBookmark {
    quint64 id = 0;
    bool isValid() const { return id != 0; }
    friend bool operator==(const TBookmark&, const TBookmark&) = default;
};

using TDataSetNotifyEvent = std::function<void(TDataSet& DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet& DataSet, const std::exception& E)>;

// What bound controls hear. Data notifications are held while controls are disabled and
// resumed with one DataSetChanged; state changes and focus requests always pass.
class IDataSetListener {
public:
    virtual ~IDataSetListener() = default;
    virtual void DataSetChanged(TDataSet&) {}             // opened, closed, refilled, filtered
    virtual void CurrentChanged(TDataSet&) {}             // the cursor moved to another row
    virtual void RecordChanged(TDataSet&, TField*) {}     // a field of the current row changed
    virtual void StateChanged(TDataSet&) {}
    virtual void FocusRequested(TDataSet&, TField&) {}
    virtual void DataSetDestroyed(TDataSet&) {}
};

class TDataSet {
public:
    explicit TDataSet(const QString& name = {});
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    QString Name() const { return m_name; }
    void SetName(const QString& n) { m_name = n; }
    int Tag() const { return m_tag; }
    void SetTag(int t) { m_tag = t; }

    // Structure. Declared fields persist (with their rules) across Close/Open.
    TField* AddField(const TFieldDef& def);
    int FieldCount() const { return int(m_fields.size()); }
    TField* Fields(int i) const { return m_fields.at(size_t(i)); }
    TField* FindField(const QString& name) const;
    TField* FieldByName(const QString& name) const; // raises when missing
    QStringList FieldNames() const;

    // Opening.
    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool a) { a ? Open() : Close(); }
    void Open();
    void Close();

    // The lock.
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool ro);
    virtual bool CanModify() const { return false; }

    // Navigation (over the rows under the filter).
    bool IsEmpty() const;
    int RecordCount() const;
    int RecNo() const;          // 1-based; 0 when empty or inserting
    void SetRecNo(int recNo);
    bool Eof() const;
    bool Bof() const;
    void First();
    void Next();
    void Prior();
    void Last();
    int MoveBy(int distance);
    // keyFields "A;B", keyValues one value or a QVariantList. No match keeps the cursor;
    // null matches only null.
    bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = 0);
    // The value of resultFields on the first matching row, without moving.
    QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultField);
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& b);
    bool BookmarkValid(const TBookmark& b) const;

    // Filters: "ORDEM = 3", "SELECAO = 'S'", "A = 1 AND (B <> 'x' OR C IS NULL)".
    QString Filter() const { return m_filterText; }
    void SetFilter(const QString& text);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool f);

    // Editing.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode(); // posts a pending edit
    bool Modified() const;  // the pending row differs from the stored one
    void CheckRequiredFields() const;
    TUpdateStatus UpdateStatus() const;

    // Aggregates over the rows under the filter: "SUM(VAL_TOTAL)", "MAX(SEQUENCIA)",
    // "COUNT(*)", "SUM(QUANTIDADE * VAL_UNITARIO)". Null when no row takes part.
    QVariant Aggregate(const QString& expression) const;

    // Bound controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    void AddListener(IDataSetListener* l);
    void RemoveListener(IDataSetListener* l);
    void FocusField(TField& f);

    // Events (assign, clear or swap at run time; see THandlerDetach).
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeEdit, AfterEdit, BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, OnCalcFields;
    TDataSetErrorEvent OnPostError;

protected:
    friend class TField;
    friend class TClientDataSet;
    friend class TDataSetProvider;

    // Subclasses fill the store (and the field layout) when the dataset opens.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() {}
    // Hooks for client datasets.
    virtual void CurrentRecordChanged() {}
    virtual void BeforeModify() {}   // before a row enters edit/insert or is deleted
    virtual void AfterRecordPosted(bool nestedOnly) {}
    virtual void PostNestedDetails() {}
    // A new row's values after the defaults (nested stores, master link values).
    virtual void InitRecord(TRecordData&) {}
    // The row the fields show: the one being inserted, else the one under the cursor.
    TRecordData* activeRecord() const;

    // Field layout built by InternalOpen: existing fields are reused by name.
    void BeginLayout();
    TField* LayoutField(const TFieldDef& def, bool fromQuery, const QString& originTable = {},
                        const QString& originColumn = {});
    void EndLayout();

    TRowStore& store() const;
    void setStore(std::shared_ptr<TRowStore> s);
    std::shared_ptr<TRowStore> sharedStore() const { return m_store; }
    TRecordData* currentRecord() const;
    TRecordData* pendingRecord() const { return m_pending.get(); } // row being inserted/edited
    const QVector<QVariant>* activeValues() const;
    void setState(TDataSetState s);
    void checkActive() const;
    void notifyDataSetChanged();
    void notifyCurrentChanged();
    void notifyRecordChanged(TField* f);
    void resetCursor();
    void refreshView() const;
    void calcRecord(QVector<QVariant>& values);
    bool passesFilter(const QVector<QVariant>& values) const;
    void markNestedDirty() { m_nestedDirty = true; }
    QVariant valueAt(const QVector<QVariant>& values, const TField* f) const;

    std::vector<TField*> m_fields;
    std::vector<std::unique_ptr<TField>> m_ownedFields; // every field ever created, never freed early

private:
    void storeFieldValue(TField& f, const QVariant& v);
    void doInsert(bool append);
    void internalPost();
    void internalCancel();
    void moveTo(int viewIndex, bool fireScroll);
    void applyDefaults(QVector<QVariant>& values);
    int viewIndexOf(const TRecordData* r) const;
    bool readOnlyBlocks() const;
    void checkCanModify() const;
    bool matches(const QVector<QVariant>& values, const std::vector<TField*>& fields,
                 const QVariantList& keys, TLocateOptions options) const;

    QString m_name;
    int m_tag = 0;
    TDataSetState m_state = dsInactive;
    bool m_readOnly = false;
    std::shared_ptr<TRowStore> m_store;
    mutable std::vector<TRecordData*> m_view;
    mutable quint64 m_viewVersion = ~0ull;
    mutable int m_cursor = -1;          // index into m_view
    mutable quint64 m_cursorId = 0;     // record id under the cursor, to survive view rebuilds
    bool m_eof = true, m_bof = true;
    std::shared_ptr<TRecordData> m_pending; // edit: the stored row; insert: the new row
    QVector<QVariant> m_buffer;             // values being edited
    bool m_bufferModified = false;
    bool m_nestedDirty = false;
    bool m_insertAppend = false;
    quint64 m_insertBeforeId = 0;
    QString m_filterText;
    bool m_filtered = false;
    std::shared_ptr<FilterExpr> m_filterExpr;
    int m_disableCount = 0;
    bool m_pendingResume = false;
    bool m_calculating = false;
    QVector<QVariant>* m_calcTarget = nullptr; // row being calculated by OnCalcFields
    std::vector<IDataSetListener*> m_listeners;
    std::vector<TField*> m_layoutNew;
    // Name lookups and parsed aggregates for the current field layout, built on first use.
    struct LayoutCache;
    mutable std::unique_ptr<LayoutCache> m_layoutCache;
    void layoutChanged();
    LayoutCache& layoutCache() const;
    // Columns written since the row entered edit, so a post compares only those.
    QVector<QVariant> m_editBase; // the stored values the edit started from (shared, not copied)
    std::vector<int> m_written;
    std::vector<char> m_writtenMask;
    void clearWritten();
};

// Detaches an event handler or field rule for a scope and restores it on exit, also when an
// exception unwinds: THandlerDetach off(ds.BeforePost); THandlerDetach off(field->OnValidate).
template <class F>
class THandlerDetach {
public:
    explicit THandlerDetach(F& slot) : m_slot(slot), m_saved(std::move(slot)) { m_slot = nullptr; }
    THandlerDetach(F& slot, F replacement) : m_slot(slot), m_saved(std::move(slot)) { m_slot = std::move(replacement); }
    ~THandlerDetach() { m_slot = std::move(m_saved); }
    THandlerDetach(const THandlerDetach&) = delete;
    THandlerDetach& operator=(const THandlerDetach&) = delete;
private:
    F& m_slot;
    F m_saved;
};

// DisableControls for a scope; EnableControls also on exceptions.
class TControlsGuard {
public:
    explicit TControlsGuard(TDataSet& ds) : m_ds(ds) { m_ds.DisableControls(); }
    ~TControlsGuard() { m_ds.EnableControls(); }
    TControlsGuard(const TControlsGuard&) = delete;
    TControlsGuard& operator=(const TControlsGuard&) = delete;
private:
    TDataSet& m_ds;
};
