#pragma once
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

enum class DbDialect { SQLite, PostgreSQL };

// One database connection as the datasets and the host connection share it. Transactions
// nest by depth: only the outermost Begin/Commit reach the database, and a rollback at any
// depth rolls the whole transaction back (inner commits after it raise).
class DbSession {
public:
    explicit DbSession(QSqlDatabase db);
    ~DbSession();
    DbSession(const DbSession&) = delete;
    DbSession& operator=(const DbSession&) = delete;

    QSqlDatabase& db() { return m_db; }
    DbDialect dialect() const { return m_dialect; }
    QString connectionName() const { return m_db.connectionName(); }

    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_depth > 0; }
    int Depth() const { return m_depth; }

    // Runs one statement with named (":NAME") or positional ("?") bound values.
    // A failure raises EDatabaseError with the database's message.
    QSqlQuery Exec(const QString& sql, const QVariantMap& named = {});
    QSqlQuery ExecPositional(const QString& sql, const QVariantList& values);
    // First column of the first row, or a null QVariant when there is no row.
    QVariant Scalar(const QString& sql, const QVariantMap& named = {});

private:
    QSqlDatabase m_db;
    DbDialect m_dialect;
    int m_depth = 0;
    bool m_failed = false;
};

// Begins on construction; rolls back on destruction unless Commit() was called.
class TransactionGuard {
public:
    explicit TransactionGuard(DbSession& s) : m_s(s) { m_s.Begin(); }
    ~TransactionGuard();
    void Commit();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;
private:
    DbSession& m_s;
    bool m_done = false;
};

// Binds a Currency, QDate, QDateTime or plain value the way both databases accept it.
QVariant toDbValue(const QVariant& v);
