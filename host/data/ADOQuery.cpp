/*
 * Runs SQL with named parameters through QSqlQuery and turns the result into rows held in memory.
 * A change to the SQL text closes the dataset and rebuilds the parameter list. Opening and ExecSQL
 * both parse the text again into "?" placeholders and a list of names, then bind one value per
 * placeholder in that order. Opening reads the whole result first, picks a type for each column
 * from its declaration, Qt's type or the values, converts the cells and hands the finished store
 * to the base class.
 */
#include "host/data/ADOQuery.h"
#include "host/data/DataSetPrivate.h"
#include "host/data/DbSession.h"
#include "host/data/Exceptions.h"
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
// Debian's SQLite is built with column metadata: the origin table and column of each result column.
#define SQLITE_ENABLE_COLUMN_METADATA 1
#include <sqlite3.h>

// ---- parameters ----

int TParam::AsInteger() const { return int(VariantToInteger(m_value, m_name)); }

// Names match without regard to case, so :Id and :ID are one parameter. An unknown name gives
// null.
TParam* TParams::FindParam(const QString& name) const
{
    for (const auto& p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0) return p.get();
    return nullptr;
}

TParam* TParams::ParamByName(const QString& name) const
{
    TParam* p = FindParam(name);
    if (!p) throw EVistroError(QString("Parâmetro \"%1\" não encontrado.").arg(name));
    return p;
}

TParam* TParams::CreateParam(const QString& name)
{
    if (TParam* p = FindParam(name)) return p;
    // Items sit behind unique_ptr, so a pointer handed out earlier stays valid when the vector
    // grows.
    m_items.push_back(std::make_unique<TParam>(name));
    return m_items.back().get();
}

// Moves the surviving TParam objects instead of copying their values, so pointers to them stay
// valid, while those to dropped names do not. The names ID, UF, id give two parameters, ID and UF.
void TParams::Rebuild(const QStringList& names)
{
    std::vector<std::unique_ptr<TParam>> out;
    for (const QString& n : names) {
        bool dup = false;
        for (const auto& o : out) dup = dup || o->Name().compare(n, Qt::CaseInsensitive) == 0;
        if (dup) continue;
        std::unique_ptr<TParam> p;
        // A parameter already moved to the new list leaves a null entry behind, hence the test of
        // old before its name is read.
        for (auto& old : m_items)
            if (old && old->Name().compare(n, Qt::CaseInsensitive) == 0) { p = std::move(old); break; }
        out.push_back(p ? std::move(p) : std::make_unique<TParam>(n));
    }
    m_items = std::move(out);
}

void TParams::AssignValues(const TParams& from)
{
    for (const auto& p : m_items)
        if (TParam* src = from.FindParam(p->Name())) p->SetValue(src->Value());
}

void TStrings::SetText(const QString& t)
{
    // Text() joins with the same character, so the text comes back unchanged; a carriage return
    // stays at the end of its line.
    m_lines = t.split('\n');
    if (OnChange) OnChange();
}

void TStrings::Add(const QString& line)
{
    m_lines << line;
    if (OnChange) OnChange();
}

void TStrings::Clear()
{
    m_lines.clear();
    if (OnChange) OnChange();
}

// ---- query ----

TADOQuery::TADOQuery(DbSession& session, const QString& name) : TDataSet(name), m_session(session)
{
    m_sql.OnChange = [this] { sqlChanged(); };
}

TADOQuery::~TADOQuery() = default;

// Runs at each edit of the text. Clear followed by Add loses the parameter values, because the
// empty text in between names no parameter; SetText swaps the text in one step and keeps them.
void TADOQuery::sqlChanged()
{
    Close();
    m_parsedSql = ParseParams(m_sql.Text(), &m_order);
    m_params.Rebuild(m_order);
}

// One pass from left to right. "A = :ID AND B = ':X' OR C = :ID" becomes "A = ? AND B = ':X' OR C
// = ?" with the order ID, ID.
QString TADOQuery::ParseParams(const QString& sql, QStringList* order)
{
    QString out;
    out.reserve(sql.size());
    if (order) order->clear();
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        // Literals, quoted names and comments pass untouched.
        if (c == '\'' || c == '"') {
            // A doubled quote belongs to the literal, so 'it''s' passes as one piece. Without a
            // closing quote j reaches n and the rest of the text is copied as it is.
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            out += sql.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        // Comments are dropped: the drivers' own placeholder scanners do not know them, and an
        // apostrophe in a comment would hide the placeholders after it.
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            qsizetype j = sql.indexOf('\n', i);
            if (j < 0) j = n;
            // i stops on the line feed, which the next turn copies, so the words on both sides of
            // the comment stay apart.
            i = j;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            qsizetype j = sql.indexOf("*/", i + 2);
            j = j < 0 ? n : j + 2;
            out += ' ';
            i = j;
            continue;
        }
        // In x::int the second colon would otherwise start a parameter named int. A colon before a
        // digit, as in 12:30, falls through and is copied.
        if (c == ':') {
            if (i + 1 < n && sql[i + 1] == ':') { out += "::"; i += 2; continue; } // a cast
            qsizetype j = i + 1;
            if (j < n && (sql[j].isLetter() || sql[j] == '_')) {
                while (j < n && (sql[j].isLetterOrNumber() || sql[j] == '_')) ++j;
                if (order) order->append(sql.mid(i + 1, j - i - 1));
                out += '?';
                i = j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

// Yields a value for each placeholder, not for each parameter: the order ID, UF, ID gives three
// values, the first and third equal.
QVariantList TADOQuery::boundValues() const
{
    QVariantList values;
    for (const QString& n : m_order) {
        const TParam* p = m_params.FindParam(n);
        values << toDbValue(p ? p->Value() : QVariant());
    }
    return values;
}

static QString sqlMessage(const QSqlError& e)
{
    const QString m = e.databaseText().trimmed();
    return m.isEmpty() ? e.text().trimmed() : m;
}

// Binds by position, so m_order must match the placeholders in sql; both callers parse the text
// just before. A failed prepare or exec leaves as EDatabaseError.
QSqlQuery TADOQuery::run(const QString& sql)
{
    QSqlQuery q(m_session.db());
    q.setForwardOnly(true);
    // High precision delivers numerics as text, so no digit is lost on the way through a double.
    if (m_session.dialect() == DbDialect::PostgreSQL) q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!q.prepare(sql)) throw EDatabaseError(sqlMessage(q.lastError()) + "\n" + m_sql.Text().left(400));
    const QVariantList values = boundValues();
    for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
    if (!q.exec()) throw EDatabaseError(sqlMessage(q.lastError()));
    return q;
}

void TADOQuery::ExecSQL()
{
    m_parsedSql = ParseParams(m_sql.Text(), &m_order);
    QSqlQuery q = run(m_parsedSql);
    // Reached only on success; when run throws, the count of the previous statement remains.
    m_rowsAffected = q.numRowsAffected();
}

namespace {

// Field type of a column from its declared SQL type (SQLite) or Qt's type of the value.
void typeFromDecl(const QString& declIn, TFieldDef& d)
{
    const QString decl = declIn.trimmed().toUpper();
    // "VARCHAR(60)" gives a = 60 and b = -1; "NUMERIC(15, 2)" gives a = 15 and b = 2.
    static const QRegularExpression sizeRe(R"(\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))");
    const auto m = sizeRe.match(decl);
    const int a = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int b = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(2).toInt() : -1;
    // The tests look for parts of the name and the first hit wins, so their order matters.
    if (decl.contains("INT")) d.DataType = decl.contains("SMALL") ? ftSmallint : ftInteger;
    else if (decl.contains("CHAR") || decl.contains("TEXT") || decl.contains("CLOB")) {
        d.DataType = decl.startsWith("TEXT") || decl.contains("CLOB") ? ftMemo : ftString;
        d.Size = d.DataType == ftString ? a : 0;
    } else if (decl.contains("BLOB") || decl.contains("BYTEA")) d.DataType = ftBlob;
    else if (decl.contains("NUMERIC") || decl.contains("DECIMAL") || decl.contains("MONEY")) {
        // NUMERIC(15,6) becomes ftFloat with scale 6. NUMERIC(15,2), and NUMERIC without a size,
        // where b is -1, become ftCurrency.
        if (b > 4) { d.DataType = ftFloat; d.Scale = b; }
        else d.DataType = ftCurrency;
    } else if (decl.contains("REAL") || decl.contains("FLOA") || decl.contains("DOUB")) d.DataType = ftFloat;
    else if (decl.contains("DATE") || decl.contains("TIME")) d.DataType = ftDateTime;
    else if (decl.contains("BOOL")) d.DataType = ftInteger;
    else d.DataType = ftString;
}

// Serves columns without a declared type, which includes every PostgreSQL column, since
// InternalOpen gets a statement handle for SQLite only. Unknown types end as ftString.
void typeFromMeta(const QSqlField& f, TFieldDef& d)
{
    switch (f.metaType().id()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Bool:
        d.DataType = ftInteger; break;
    case QMetaType::Double: case QMetaType::Float:
        // Numeric columns and expressions over them hold money or quantities: exact decimals.
        d.DataType = f.precision() > 4 ? ftFloat : ftCurrency;
        if (d.DataType == ftFloat) d.Scale = f.precision();
        break;
    case QMetaType::QDate: case QMetaType::QDateTime: case QMetaType::QTime:
        d.DataType = ftDateTime; break;
    case QMetaType::QByteArray:
        d.DataType = ftBlob; break;
    default:
        d.DataType = ftString;
        d.Size = f.length() > 0 ? int(f.length()) : 0;
        break;
    }
}

// An undeclared SQLite column: numeric when every value is a number, decimal when any is.
void typeFromValues(const std::vector<QVector<QVariant>>& rows, int col, TFieldDef& d)
{
    bool any = false, numeric = true, decimal = false;
    for (const auto& row : rows) {
        const QVariant& v = row[col];
        if (v.isNull()) continue;
        any = true;
        const int t = v.typeId();
        if (t == QMetaType::Double) decimal = true;
        else if (t != QMetaType::LongLong && t != QMetaType::Int) numeric = false;
    }
    // With no value at all, or one that is not a number, the type found before stands. Rows 1, 2.5
    // and NULL give ftCurrency; rows 1 and 2 give ftInteger.
    if (!any || !numeric) return;
    d.DataType = decimal ? ftCurrency : ftInteger;
    d.Size = 0;
}

} // namespace

void TADOQuery::InternalOpen()
{
    m_parsedSql = ParseParams(m_sql.Text(), &m_order);
    QSqlQuery q = run(m_parsedSql);
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    const bool sqlite = m_session.dialect() == DbDialect::SQLite;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite && q.result()) {
        const QVariant h = q.result()->handle();
        // With any other handle type stmt stays null and the columns go by typeFromMeta. The
        // statement belongs to q, so q must live until the column calls below are done.
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3_stmt*") == 0) stmt = *static_cast<sqlite3_stmt* const*>(h.constData());
    }
    // SQLite declares no type for an expression column (COALESCE, SUM, …) and Qt types it by the
    // first row's value: read every row first, so one whole number does not make the column integer.
    std::vector<QVector<QVariant>> raw;
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i) row[i] = q.value(i);
        raw.push_back(std::move(row));
    }
    BeginLayout();
    std::vector<TFieldType> types;
    for (int i = 0; i < n; ++i) {
        TFieldDef d;
        // PostgreSQL folds unquoted names to lower case, so they are raised to upper case here.
        d.Name = sqlite ? rec.fieldName(i) : rec.fieldName(i).toUpper();
        QString table, column;
        const char* decl = stmt ? sqlite3_column_decltype(stmt, i) : nullptr;
        if (decl) typeFromDecl(QString::fromUtf8(decl), d);
        else typeFromMeta(rec.field(i), d);
        if (sqlite && !decl) typeFromValues(raw, i, d);
        if (stmt) {
            // SQLite gives null names for an expression, which leaves table and column empty.
            if (const char* t = sqlite3_column_table_name(stmt, i)) table = QString::fromUtf8(t);
            if (const char* c = sqlite3_column_origin_name(stmt, i)) column = QString::fromUtf8(c);
        }
        TField* f = LayoutField(d, true, table, column);
        // The type comes from the field that LayoutField returns, not from d, because the
        // conversion below must suit that field.
        types.push_back(f->DataType());
    }
    EndLayout();
    auto st = std::make_shared<TRowStore>();
    const int fieldCount = FieldCount();
    std::vector<TFieldDef> defs;
    for (int i = 0; i < n; ++i) defs.push_back(Fields(i)->Def());
    st->rows.reserve(raw.size());
    for (QVector<QVariant>& row : raw) {
        auto r = std::make_shared<TRecordData>();
        r->id = TRowStore::newId();
        // The row read becomes the stored row; only the columns of another type are converted.
        r->values = std::move(row);
        QVariant* values = r->values.data();
        for (int i = 0; i < n; ++i) {
            QVariant& v = values[i];
            if (v.isNull()) {
                // A typed null becomes an invalid QVariant, so the rows hold null in one form.
                if (v.isValid()) v = QVariant();
                continue;
            }
            const TFieldType t = types[size_t(i)];
            if ((t == ftString || t == ftMemo) && v.typeId() == QMetaType::QString) continue;
            if (t == ftInteger && v.typeId() == QMetaType::LongLong) continue;
            v = coerceFieldValue(defs[size_t(i)], v, true);
        }
        // Fields beyond the n result columns get empty slots, so their index stays inside the row.
        if (r->values.size() < fieldCount) r->values.resize(fieldCount);
        st->rows.push_back(std::move(r));
    }
    setStore(st);
}
