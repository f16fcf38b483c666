/*
 * Turns one row change from a client dataset into a parameterised INSERT, UPDATE or DELETE against
 * a single target table. ResolveFieldFlags reads the table's columns and primary key from the
 * database and marks the dataset fields that belong to it. ApplyRecord relies on those marks to
 * choose which columns to write and how to find the row, so flags must be resolved before changes
 * are applied. Both methods take the table from TableName, and the metadata is cached per table
 * name between calls.
 */
#include "host/data/Provider.h"
#include "host/data/ADOQuery.h"
#include "host/data/DataSetPrivate.h"
#include "host/data/DbSession.h"
#include "host/data/Exceptions.h"
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlIndex>
#include <QSqlRecord>

TDataSetProvider::TDataSetProvider(TADOQuery* query, const QString& name) : m_query(query), m_name(name) {}

QString TDataSetProvider::TableName()
{
    QString t = m_tableName;
    // The handler runs only when no explicit name is set; if it leaves t empty, the SQL text is
    // searched next.
    if (t.isEmpty() && OnGetTableName && m_query) OnGetTableName(*this, *m_query, t);
    if (t.isEmpty() && m_query) {
        // Only the first match counts, so a join resolves to its first table: "from dbo.Orders o
        // join Items" gives Orders.
        static const QRegularExpression from(R"re(\bFROM\s+(?:dbo\.)?"?([A-Za-z_][A-Za-z0-9_]*)"?)re",
                                             QRegularExpression::CaseInsensitiveOption);
        const auto m = from.match(m_query->SQL()->Text());
        if (m.hasMatch()) t = m.captured(1);
    }
    if (t.startsWith("dbo.", Qt::CaseInsensitive)) t = t.mid(4);
    return t;
}

void TDataSetProvider::AddDetail(const QString& fieldName, TDataSetProvider* detail, const QString& masterField,
                                 const QString& detailParam)
{
    // An empty detailParam means the detail query's parameter has the same name as the master
    // field. The provider is kept as a plain pointer, so it must outlive this one.
    m_details.push_back({fieldName, detail, masterField, detailParam.isEmpty() ? masterField : detailParam});
}

namespace {

const QRegularExpression& identRe()
{
    static const QRegularExpression re("^[A-Za-z_][A-Za-z0-9_]*$");
    return re;
}

// Table and column names cannot be bound as parameters and are pasted into the SQL text, so each
// passes through here first. Letters, digits and underscores are accepted, with no leading digit;
// a name with a space or a quote raises.
QString ident(const QString& name)
{
    if (!identRe().match(name).hasMatch())
        throw EVistroError(QString("Nome inválido para gravação: \"%1\".").arg(name));
    return name;
}

// The column a field writes: its origin column, else its own name.
QString columnOf(const TField* f) { return f->OriginColumn().isEmpty() ? f->FieldName() : f->OriginColumn(); }

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

} // namespace

void TDataSetProvider::loadTableMeta(const QString& table)
{
    // The cache is reused only if it holds columns, so a lookup that found nothing is tried again
    // on the next call.
    if (table.compare(m_metaTable, Qt::CaseInsensitive) == 0 && !m_tableColumns.isEmpty()) return;
    m_metaTable = table;
    m_tableColumns.clear();
    m_tableKeys.clear();
    if (!m_query || table.isEmpty()) return;
    QSqlDatabase& db = m_query->Session().db();
    // PostgreSQL folds unquoted names to lower case, and the driver's catalogue lookup needs the
    // stored spelling. Column names are then upper-cased, so later comparisons ignore case.
    const QString name = m_query->Session().dialect() == DbDialect::PostgreSQL ? table.toLower() : table;
    const QSqlRecord rec = db.record(name);
    for (int i = 0; i < rec.count(); ++i) m_tableColumns << rec.fieldName(i).toUpper();
    const QSqlIndex pk = db.primaryIndex(name);
    for (int i = 0; i < pk.count(); ++i) m_tableKeys << pk.fieldName(i).toUpper();
}

void TDataSetProvider::ResolveFieldFlags(TDataSet& ds)
{
    const QString table = TableName();
    loadTableMeta(table);
    bool haveOrigins = false;
    // One field with a known origin table is enough to switch the whole dataset to matching by
    // origin.
    for (int i = 0; i < ds.FieldCount(); ++i) haveOrigins = haveOrigins || !ds.Fields(i)->OriginTable().isEmpty();
    // Every field asks about the table's columns and keys: look them up, not scan them.
    const QSet<QString> columns(m_tableColumns.begin(), m_tableColumns.end());
    const QSet<QString> keys(m_tableKeys.begin(), m_tableKeys.end());
    for (int i = 0; i < ds.FieldCount(); ++i) {
        TField* f = ds.Fields(i);
        TProviderFlags flags = 0;
        if (f->FieldKind() == fkData && f->DataType() != ftDataSet) {
            const QString col = columnOf(f).toUpper();
            bool mine;
            // In a join, a column of the same name from another table must not be taken for one of
            // ours, so the origin table has to match as well as the column.
            if (haveOrigins)
                mine = f->OriginTable().compare(table, Qt::CaseInsensitive) == 0 && columns.contains(col);
            else
                mine = columns.contains(col); // no origins (PostgreSQL): match by name
            if (mine) {
                flags = pfInUpdate;
                // Blob and memo columns stay out of the upWhereAll comparison, so a concurrent
                // change to one of them alone is not detected.
                if (f->DataType() != ftBlob && f->DataType() != ftMemo) flags |= pfInWhere;
                if (f->Def().Key || keys.contains(col)) flags |= pfInKey;
            }
        }
        f->m_autoFlags = flags;
    }
}

// Values are bound by position, so they must be appended in the same order as their question marks
// appear in the SQL.
void TDataSetProvider::ApplyRecord(TDataSet& ds, TUpdateKind kind, const QVector<QVariant>& current,
                                   const QVector<QVariant>& original)
{
    const QString table = ident(TableName());
    if (table.isEmpty()) throw EDatabaseError("Tabela de destino não definida para gravação.");
    // A vector shorter than the field list yields an invalid QVariant, which is treated as null
    // below.
    auto at = [](const QVector<QVariant>& v, const TField* f) {
        return f->Index() < v.size() ? v[f->Index()] : QVariant();
    };
    QString sql;
    QVariantList values;
    // The row to change: by key, or by every original value where the provider asks for it.
    auto where = [&]() {
        QStringList parts;
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const TField* f = ds.Fields(i);
            const bool use = m_updateMode == upWhereAll ? (f->ProviderFlags() & pfInWhere) != 0 : f->IsKey() && f->IsStored();
            if (!use) continue;
            // The search uses original values, so a row whose key was edited is still found under
            // its old key.
            const QVariant o = at(original, f);
            // In SQL "= NULL" matches no row, so a null needs IS NULL and binds no value.
            if (isNull(o)) parts << ident(columnOf(f)) + " IS NULL";
            else { parts << ident(columnOf(f)) + " = ?"; values << o; }
        }
        if (parts.isEmpty())
            throw EDatabaseError(QString("Não foi possível localizar o registro em %1: nenhum campo chave definido.").arg(table));
        return parts.join(" AND ");
    };
    if (kind == ukInsert) {
        QStringList cols, marks;
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const TField* f = ds.Fields(i);
            if (!f->IsStored()) continue;
            const QVariant v = at(current, f);
            if (isNull(v)) continue; // the column's default applies
            cols << ident(columnOf(f));
            marks << "?";
            values << v;
        }
        if (cols.isEmpty()) return;
        sql = QString("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(", "), marks.join(", "));
    } else if (kind == ukModify) {
        QStringList sets;
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const TField* f = ds.Fields(i);
            if (!f->IsStored()) continue;
            // Unlike the insert, a field cleared to null is kept here and bound as null, so the
            // column is emptied.
            if (fieldValuesEqual(f->DataType(), at(current, f), at(original, f))) continue;
            sets << ident(columnOf(f)) + " = ?";
            values << at(current, f);
        }
        if (sets.isEmpty()) return; // only client-side columns changed
        sql = QString("UPDATE %1 SET %2 WHERE ").arg(table, sets.join(", "));
        // where() appends its own values, so it may run only after the SET values are in the list.
        sql += where();
    } else {
        sql = QString("DELETE FROM %1 WHERE ").arg(table);
        sql += where();
    }
    if (OnExecuteSQL) OnExecuteSQL(kind, sql, values);
    QSqlQuery q = m_query->Session().ExecPositional(sql, values);
    // Zero rows means the WHERE no longer matches. A driver that cannot tell the count returns -1,
    // which passes.
    if (kind != ukInsert && q.numRowsAffected() == 0)
        throw EDatabaseError(QString("O registro de %1 foi alterado ou excluído por outro usuário.").arg(table));
}
