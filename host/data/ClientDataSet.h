#pragma once
// TClientDataSet: in-memory rows with a change log. With a provider it opens through the
// provider's query (its Params are forwarded) and ApplyUpdates writes the log back; without one
// it is built from its declared fields (CreateDataSet) and never applied.
//
// Change log: inserted rows, modified rows (original and current values) and deleted rows since
// open or the last merge; kept across posts, dropped on close. ApplyUpdates(0) posts a pending
// edit, then writes the whole log in one transaction of the DbSession (nested inside an outer
// one when open). On the first failure it rolls back, calls OnReconcileError with the error and
// the update kind, and raises; the log is kept for a retry. After the commit the log is merged.
//
// Nested details: a provider with AddDetail gives the master an ftDataSet field; a client
// dataset bound to it (SetDataSetField) shows the current master row's detail rows. Changing
// the detail puts the master into edit (on an empty master this appends); applying the master
// writes master and detail rows in one call, a master insert before its details.
//
// CloneCursor: a second cursor over the same rows and change log with its own filter.
#include "host/data/ADOQuery.h"
#include "host/data/DataSet.h"
#include "host/data/Exceptions.h"
#include "host/data/Provider.h"
#include <functional>
#include <memory>

class TClientDataSet : public TDataSet {
public:
    explicit TClientDataSet(const QString& name = {});
    ~TClientDataSet() override;

    void SetProvider(TDataSetProvider* p);
    TDataSetProvider* Provider() const { return m_provider; }
    TParams* Params();

    bool CanModify() const override { return true; }

    // Opens with the declared fields and no rows (no provider needed).
    void CreateDataSet();
    // Drops every row and the change log; the dataset stays open.
    void EmptyDataSet();
    // Close, then open again with the current params (pending changes are dropped).
    void Refresh();

    // Change log.
    int ChangeCount() const;
    bool HasStoredChanges() const; // a change that would write SQL, nested details included
    void MergeChangeLog();
    void CancelUpdates();
    int ApplyUpdates(int maxErrors);
    std::function<void(TClientDataSet& DataSet, const EDatabaseError& E, TUpdateKind UpdateKind)> OnReconcileError;

    void CloneCursor(TClientDataSet& source, bool reset = true);

    // Nested detail binding.
    void SetDataSetField(TField* masterField);
    TField* DataSetField() const { return m_masterField; }
    TClientDataSet* MasterDataSet() const { return m_master; }

    // Internal: the apply steps of ApplyUpdates, for saving several datasets in one transaction.
    DbSession& ApplySession() const;
    // Writes the log (nested details included) without a transaction of its own and without
    // merging; raises the first failure after noting which dataset and kind it belongs to.
    void WriteChangeLog();
    // Calls the reconcile handler for the last WriteChangeLog failure (after the rollback).
    void ReportFailure(const EDatabaseError& e);
    std::function<void()> MergeAction(); // merges exactly this log, whatever happens to the cursor

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void CurrentRecordChanged() override;
    void BeforeModify() override;
    void AfterRecordPosted(bool nestedOnly) override;
    void PostNestedDetails() override;
    void InitRecord(TRecordData& rec) override;

private:
    struct NestedSlot { TField* field; TDataSetProvider::Detail detail; TClientDataSet* bound = nullptr; };
    void loadFromProvider();
    void buildNested(TRecordData& rec, bool loadRows);
    void rebindToMaster();
    int nestedIndex(const TField* f) const;
    std::shared_ptr<TRowStore> nestedStoreFor(int slot) const;
    void applyStore(TRowStore& st, TDataSetProvider& prov, TDataSet& layout, TClientDataSet& reporter);
    void applyNested(TRecordData& rec);
    bool storeHasStoredChanges(const TRowStore& st, const TDataSet& layout) const;
    TDataSet* nestedLayout(int slot) const;
    TClientDataSet* rootMaster();

    TDataSetProvider* m_provider = nullptr;
    TParams m_params;
    std::vector<NestedSlot> m_nested;
    TClientDataSet* m_master = nullptr;
    TField* m_masterField = nullptr;
    std::shared_ptr<TRowStore> m_detachedStore; // a detail's rows while its master has no row
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    TClientDataSet* m_cloneSource = nullptr;
    bool m_createOnly = false;                // CreateDataSet: declared fields, no provider
    TClientDataSet* m_failReporter = nullptr; // where the last apply failure belongs
    TUpdateKind m_failKind = ukModify;
};

// The base editing form's save: posts every pending edit, then applies the datasets' logs in
// the order given (header first) inside one database transaction and merges every log only
// after the commit. Any failure rolls the whole save back and leaves every log intact.
void ApplyUpdatesTogether(const std::vector<TClientDataSet*>& dataSets);
