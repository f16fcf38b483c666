#pragma once
// TDataSetProvider: reads rows for a client dataset through its query and turns the client's
// change log into SQL against one target table. Only stored columns (pfInUpdate) are written;
// an UPDATE writes only the columns that changed and finds its row by key (upWhereKeyOnly), or
// by every original stored value (upWhereAll), where a row changed or removed meanwhile is an
// error for the reconcile handler, never overwritten. A row whose changes are all in columns
// that are not stored produces no SQL. Nested details (AddDetail) are read with the master.
#include "host/data/DataSet.h"
#include <functional>

class TADOQuery;
class TClientDataSet;

enum TUpdateMode { upWhereAll, upWhereKeyOnly };

class TDataSetProvider {
public:
    explicit TDataSetProvider(TADOQuery* query, const QString& name = {});

    TADOQuery* DataSet() const { return m_query; }
    QString Name() const { return m_name; }

    // Target table: the explicit name, else OnGetTableName, else the first table after FROM.
    void SetTableName(const QString& t) { m_tableName = t; }
    QString TableName();
    std::function<void(TDataSetProvider& Sender, TDataSet& DataSet, QString& TableName)> OnGetTableName;

    TUpdateMode UpdateMode() const { return m_updateMode; }
    void SetUpdateMode(TUpdateMode m) { m_updateMode = m; }

    // A nested detail: every master row carries the rows of detail's query with its parameter
    // detailParam set to the master row's masterField. The master gets a field fieldName.
    void AddDetail(const QString& fieldName, TDataSetProvider* detail, const QString& masterField,
                   const QString& detailParam = {});
    struct Detail { QString fieldName; TDataSetProvider* provider; QString masterField, detailParam; };
    const std::vector<Detail>& Details() const { return m_details; }

    // Trace of every statement the provider runs while applying (diagnostics, tests).
    std::function<void(TUpdateKind Kind, const QString& Sql, const QVariantList& Values)> OnExecuteSQL;

    // Used by TClientDataSet: writes one change (already ordered) and raises on failure.
    // ds gives the field layout of the values.
    void ApplyRecord(TDataSet& ds, TUpdateKind kind, const QVector<QVariant>& current,
                     const QVector<QVariant>& original);
    // Stored-ness of the query columns, by target table and column origin.
    void ResolveFieldFlags(TDataSet& ds);

private:
    TADOQuery* m_query;
    QString m_name;
    QString m_tableName;
    TUpdateMode m_updateMode = upWhereKeyOnly;
    std::vector<Detail> m_details;
    QString m_metaTable;
    QStringList m_tableColumns, m_tableKeys;
    void loadTableMeta(const QString& table);
};
