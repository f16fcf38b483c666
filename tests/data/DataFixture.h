#pragma once
#include "host/data/ClientDataSet.h"
#include "host/data/DbSession.h"
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace datatest {

// SQLite always; PostgreSQL too when the throwaway server runs (VISTRO_TEST_PG).
std::vector<std::string> backends();

// A fresh database with a tiny schema of movements, people, items and document groups:
// a file in a temporary folder on SQLite, a schema of its own on PostgreSQL.
class TestDb {
public:
    explicit TestDb(const std::string& backend = "sqlite");
    ~TestDb();
    DbSession& session() { return *m_session; }
    void exec(const QString& sql, const QVariantMap& values = {}) { m_session->Exec(sql, values); }
    QVariant scalar(const QString& sql, const QVariantMap& values = {}) { return m_session->Scalar(sql, values); }
    bool postgres() const { return m_pg; }

private:
    QTemporaryDir m_dir;
    QString m_name, m_schema;
    bool m_pg = false;
    std::unique_ptr<DbSession> m_session;
};

// query → provider → client dataset, as a data module keeps them.
struct Chain {
    TADOQuery query;
    TDataSetProvider provider;
    TClientDataSet cds;
    QStringList trace; // statements the provider ran
    Chain(DbSession& s, const QString& sql, const QString& table = {})
        : query(s, "adqry"), provider(&query, "dtstprvdr"), cds("clntdtst")
    {
        query.SQL()->SetText(sql);
        if (!table.isEmpty()) provider.SetTableName(table);
        provider.OnExecuteSQL = [this](TUpdateKind, const QString& sql, const QVariantList&) { trace << sql; };
        cds.SetProvider(&provider);
    }
};

// An in-memory dataset with a declared field list.
void addField(TDataSet& ds, const QString& name, TFieldType type, int size = 0);

} // namespace datatest
