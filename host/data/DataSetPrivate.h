#pragma once
// Internals shared by the dataset classes: the row store and the expression evaluator.
#include "host/data/DataSet.h"
#include <QVector>
#include <memory>
#include <vector>

struct TRowStore;

struct TRecordData : std::enable_shared_from_this<TRecordData> {
    QVector<QVariant> values;
    QVector<QVariant> original; // values before the first logged change (modified, deleted)
    TUpdateStatus status = usUnmodified;
    quint64 id = 0;
    quint64 changeSeq = 0;      // position in the change log
    std::vector<std::shared_ptr<TRowStore>> nested; // one per nested detail field
};

struct TRowStore {
    std::vector<std::shared_ptr<TRecordData>> rows;
    std::vector<std::shared_ptr<TRecordData>> deleted;
    quint64 version = 1;       // rows added, removed or reordered
    quint64 valuesVersion = 1; // any value changed (filtered views re-test their rows)
    quint64 nextSeq = 1;
    void touch() { ++version; ++valuesVersion; }
    static quint64 newId();
    std::shared_ptr<TRecordData> newRecord(int fieldCount) const;
    int changeCount() const;       // this store's entries only
    bool hasNestedChanges() const; // any change inside nested stores
    void merge();                  // originals := current, also nested
    void cancelUpdates();
    // Moves a row out of the rows into the change log's deletions (an inserted row just goes),
    // its nested rows with it.
    void remove(const std::shared_ptr<TRecordData>& rec);
    int indexOf(quint64 id) const;
};

// Values compare as the field type does (null text equals "").
bool fieldValuesEqual(TFieldType t, const QVariant& a, const QVariant& b);
// Loading keeps the database's exact text; assignment also checks sizes and turns "" into null.
QVariant coerceFieldValue(const TFieldDef& def, const QVariant& v, bool loading);

// Filter and aggregate expressions over a row's values.
class FilterExpr {
public:
    struct Node;
    // Raises EVistroError on a malformed expression or an unknown field.
    static std::shared_ptr<FilterExpr> Parse(const QString& text, const TDataSet& ds);
    // Three-valued: true only when the expression is true (null is false).
    bool Test(const QVector<QVariant>& values) const;
    QVariant Evaluate(const QVector<QVariant>& values) const;
    // The column index when the expression is one field alone (with its type), else -1.
    int SimpleField(TFieldType* type) const;
    ~FilterExpr();
private:
    std::shared_ptr<Node> m_root;
};

// "SUM(expr)" and its kin.
struct AggregateExpr {
    enum Func { Sum, Max, Min, Count, Avg } func = Sum;
    std::shared_ptr<FilterExpr> arg; // null for COUNT(*)
    static AggregateExpr Parse(const QString& text, const TDataSet& ds);
};
