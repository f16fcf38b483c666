/*
 * Runs SQL on one connection and nests transactions on it with a counter. Begin, Commit and
 * Rollback share m_depth, the number of open levels, and m_failed, which stays set from the first
 * rollback until the outermost level ends. Statements go through Exec or ExecPositional, which
 * convert each bound value with toDbValue and raise EDatabaseError on failure. TransactionGuard
 * ties one level to a scope, so an exception unwinds it.
 */
#include "host/data/DbSession.h"
#include "host/data/Currency.h"
#include "host/data/Exceptions.h"
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

DbSession::DbSession(QSqlDatabase db)
    : m_db(std::move(db))
    , m_dialect(m_db.driverName().startsWith("QPSQL") ? DbDialect::PostgreSQL : DbDialect::SQLite)
{
}

DbSession::~DbSession()
{
    // Levels still open at destruction are abandoned, not committed.
    if (m_depth > 0 && m_db.isOpen())
        m_db.rollback();
}

static QString dbMessage(const QSqlError& e)
{
    QString m = e.databaseText().trimmed();
    if (m.isEmpty())
        m = e.text().trimmed();
    return m;
}

void DbSession::Begin()
{
    if (m_depth == 0) {
        if (m_dialect == DbDialect::SQLite) {
            // Take the write lock up front: a deferred transaction that reads and then writes
            // fails at once, without waiting, when another station writes meanwhile.
            QSqlQuery q(m_db);
            if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                throw EDatabaseError("Erro ao iniciar transação: " + dbMessage(q.lastError()));
        } else if (!m_db.transaction()) {
            throw EDatabaseError("Erro ao iniciar transação: " + dbMessage(m_db.lastError()));
        }
        m_failed = false;
    }
    ++m_depth;
}

void DbSession::Commit()
{
    if (m_depth == 0)
        throw EDatabaseError("Nenhuma transação aberta para confirmar.");
    if (m_failed) {
        // The level ends even though the call raises. After Begin, Begin, Rollback the depth is 1
        // with m_failed set; the outer Commit brings it to 0 and raises.
        --m_depth;
        throw EDatabaseError("A transação foi desfeita e não pode ser confirmada.");
    }
    if (m_depth == 1) {
        if (!m_db.commit()) {
            const QString msg = dbMessage(m_db.lastError());
            // A refused commit ends the whole transaction, so the next Begin starts a new one.
            m_db.rollback();
            m_depth = 0;
            throw EDatabaseError("Erro ao confirmar transação: " + msg);
        }
    }
    --m_depth;
}

void DbSession::Rollback()
{
    if (m_depth == 0)
        return;
    // Only the first rollback reaches the database; the outer ones just count their level down.
    if (!m_failed)
        m_db.rollback();
    m_failed = true;
    --m_depth;
    if (m_depth == 0)
        m_failed = false;
}

QVariant toDbValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return v;
    // Money is bound as text with four decimals, so it never passes through a double.
    if (v.userType() == qMetaTypeId<Currency>())
        return v.value<Currency>().toString(4);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString("yyyy-MM-dd");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    return v;
}

// A statement without values runs unprepared: PostgreSQL cannot prepare DDL (CREATE, SET, ...).
static QSqlQuery execPlain(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw EDatabaseError(dbMessage(q.lastError()));
    return q;
}

QSqlQuery DbSession::Exec(const QString& sql, const QVariantMap& named)
{
    if (named.isEmpty())
        return execPlain(m_db, sql);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw EDatabaseError(dbMessage(q.lastError()) + "\n" + sql.left(400));
    for (auto it = named.begin(); it != named.end(); ++it) {
        // Callers may give the names with or without the leading colon.
        const QString key = it.key().startsWith(':') ? it.key() : ":" + it.key();
        q.bindValue(key, toDbValue(it.value()));
    }
    if (!q.exec())
        throw EDatabaseError(dbMessage(q.lastError()));
    return q;
}

QSqlQuery DbSession::ExecPositional(const QString& sql, const QVariantList& values)
{
    if (values.isEmpty())
        return execPlain(m_db, sql);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw EDatabaseError(dbMessage(q.lastError()) + "\n" + sql.left(400));
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, toDbValue(values[i]));
    if (!q.exec())
        throw EDatabaseError(dbMessage(q.lastError()));
    return q;
}

QVariant DbSession::Scalar(const QString& sql, const QVariantMap& named)
{
    QSqlQuery q = Exec(sql, named);
    // A row whose first column is NULL and a missing row both give a null value.
    return q.next() ? q.value(0) : QVariant();
}

TransactionGuard::~TransactionGuard()
{
    if (!m_done)
        m_s.Rollback();
}

void TransactionGuard::Commit()
{
    // Set before the call: Commit ends its level even when it raises, and a Rollback from the
    // destructor would then take a level belonging to an outer scope.
    m_done = true;
    m_s.Commit();
}
