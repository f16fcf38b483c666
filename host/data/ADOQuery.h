#pragma once
// TADOQuery: SQL with named :PARAM parameters on a DbSession. Open reads every result row into
// memory (read-only rows, the dataset's navigation, Locate, filters); ExecSQL runs a statement.
// Parameters are bound values, never text pasted into the SQL. The SQL text may be replaced at
// run time (SQL()->SetText); parameters keep the values of names that stay.
#include "host/data/DataSet.h"
#include <QSqlQuery>
#include <QStringList>
#include <map>
#include <memory>

class DbSession;

class TParam {
public:
    explicit TParam(const QString& name) : m_name(name) {}
    const QString& Name() const { return m_name; }
    QVariant Value() const { return m_value; }
    void SetValue(const QVariant& v) { m_value = v; }
    void SetAsInteger(qint64 v) { m_value = QVariant(v); }
    void SetAsString(const QString& v) { m_value = QVariant(v); }
    void SetAsCurrency(Currency v) { m_value = QVariant::fromValue(v); }
    void SetAsDateTime(const QDateTime& v) { m_value = QVariant(v); }
    void Clear() { m_value = QVariant(); }
    bool IsNull() const { return m_value.isNull(); }
    int AsInteger() const;
    QString AsString() const { return m_value.toString(); }
private:
    QString m_name;
    QVariant m_value;
};

class TParams {
public:
    int Count() const { return int(m_items.size()); }
    TParam* Items(int i) const { return m_items.at(size_t(i)).get(); }
    TParam* FindParam(const QString& name) const;
    TParam* ParamByName(const QString& name) const; // raises when missing
    TParam* CreateParam(const QString& name);      // returns the existing one when present
    void Clear() { m_items.clear(); }
    // Keeps the values of names in both lists; drops the others.
    void Rebuild(const QStringList& names);
    void AssignValues(const TParams& from); // values of the names both hold
private:
    std::vector<std::unique_ptr<TParam>> m_items;
};

// The SQL text of a query, as the framework's string list.
class TStrings {
public:
    QString Text() const { return m_lines.join('\n'); }
    void SetText(const QString& t);
    void Add(const QString& line);
    void Clear();
    int Count() const { return int(m_lines.size()); }
    std::function<void()> OnChange;
private:
    QStringList m_lines;
};

class TADOQuery : public TDataSet {
public:
    explicit TADOQuery(DbSession& session, const QString& name = {});
    ~TADOQuery() override;

    DbSession& Session() const { return m_session; }
    TStrings* SQL() { return &m_sql; }
    TParams* Params() { return &m_params; }
    TParams* Parameters() { return &m_params; }
    void ExecSQL();
    int RowsAffected() const { return m_rowsAffected; }

    // The SQL with :NAME turned into "?" and the names in binding order (repeats included).
    static QString ParseParams(const QString& sql, QStringList* order);

protected:
    void InternalOpen() override;

private:
    friend class TDataSetProvider;
    QVariantList boundValues() const;
    QSqlQuery run(const QString& sql);
    void sqlChanged();

    DbSession& m_session;
    TStrings m_sql;
    TParams m_params;
    QString m_parsedSql;
    QStringList m_order;
    int m_rowsAffected = -1;
};
