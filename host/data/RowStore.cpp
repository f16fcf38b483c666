/*
 * Keeps the rows of a client dataset in memory together with their pending changes, and converts
 * and compares field values. Each record carries a status, its original values and a change
 * sequence; deleted rows move to a separate list so they can still be applied or restored. merge
 * accepts the pending changes and cancelUpdates undoes them, both descending into nested detail
 * stores. The free functions below bring incoming values to one representation per field type and
 * decide whether two values differ, which determines the columns an UPDATE writes.
 */
#include "host/data/DataSetPrivate.h"
#include "host/data/Exceptions.h"
#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <cmath>

quint64 TRowStore::newId()
{
    // The counter is shared by all stores and is atomic, so ids stay unique even when records are
    // created on several threads.
    static std::atomic<quint64> next{1};
    return next++;
}

// Returns a record with null values and a fresh id. It is not added to rows; that is left to the
// caller.
std::shared_ptr<TRecordData> TRowStore::newRecord(int fieldCount) const
{
    auto r = std::make_shared<TRecordData>();
    r->values.resize(fieldCount);
    r->id = newId();
    return r;
}

// Counts this store's own rows only; changes in details are reported by hasNestedChanges.
int TRowStore::changeCount() const
{
    int n = int(deleted.size());
    for (const auto& r : rows)
        if (r->status != usUnmodified) ++n;
    return n;
}

bool TRowStore::hasNestedChanges() const
{
    auto check = [](const std::vector<std::shared_ptr<TRecordData>>& list) {
        for (const auto& r : list)
            for (const auto& n : r->nested)
                if (n && (n->changeCount() > 0 || n->hasNestedChanges())) return true;
        return false;
    };
    // Deleted masters are checked too, since their details may hold deletions still to be applied.
    return check(rows) || check(deleted);
}

// Makes the current values the new baseline: the originals are dropped, so cancelUpdates can no
// longer go back past this point.
void TRowStore::merge()
{
    for (auto& r : rows) {
        r->status = usUnmodified;
        r->original.clear();
        r->changeSeq = 0;
        for (auto& n : r->nested)
            if (n) n->merge();
    }
    deleted.clear();
    touch();
}

void TRowStore::cancelUpdates()
{
    std::vector<std::shared_ptr<TRecordData>> kept;
    kept.reserve(rows.size() + deleted.size());
    for (auto& r : rows) {
        // An inserted row has no earlier state to return to, so it is dropped along with its
        // details.
        if (r->status == usInserted) continue;
        if (r->status == usModified) r->values = r->original;
        kept.push_back(r);
    }
    for (auto& r : deleted) {
        // The original is set for every deleted row, whether or not it was edited before the
        // deletion.
        r->values = r->original;
        kept.push_back(r);
    }
    for (auto& r : kept) {
        r->status = usUnmodified;
        r->original.clear();
        r->changeSeq = 0;
        // Nested stores roll back as well, which brings back details that were deleted with their
        // master.
        for (auto& n : r->nested)
            if (n) n->cancelUpdates();
    }
    // Ids grow in load order, so this restores the rows' original order.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    rows = std::move(kept);
    deleted.clear();
    touch();
}

int TRowStore::indexOf(quint64 id) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->id == id) return int(i);
    return -1;
}

void TRowStore::remove(const std::shared_ptr<TRecordData>& rec)
{
    const int i = indexOf(rec->id);
    if (i >= 0) rows.erase(rows.begin() + i);
    if (rec->status != usInserted) {
        // A row that was already modified keeps its first original and its sequence number, so the
        // DELETE looks for the values the database holds, not the edited ones. An inserted row
        // leaves no entry in deleted, as the database never had it.
        if (rec->status == usUnmodified) {
            rec->original = rec->values;
            rec->changeSeq = nextSeq++;
        }
        rec->status = usDeleted;
        deleted.push_back(rec);
        // The details go with their master, deleted before it on apply.
        for (auto& n : rec->nested) {
            if (!n) continue;
            while (!n->rows.empty()) n->remove(n->rows.back());
        }
    }
    touch();
}

namespace {

bool isTextType(TFieldType t) { return t == ftString || t == ftMemo || t == ftBoolean; }

QString plainText(const QVariant& v)
{
    if (v.userType() == qMetaTypeId<Currency>()) {
        // Trailing zeros go so that equal amounts give equal text: "12.5000" becomes "12.5" and
        // "12.0000" becomes "12". The test for a point stops the loop there, so "100.0000" ends as
        // "100" and not "1".
        QString s = v.value<Currency>().toString(4);
        while (s.contains('.') && (s.endsWith('0') || s.endsWith('.'))) s.chop(1);
        return s;
    }
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

} // namespace

// Compares by field type and not by QVariant type, so the integer 5 and the text "5" are equal in
// an integer field.
bool fieldValuesEqual(TFieldType t, const QVariant& a, const QVariant& b)
{
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    if (isTextType(t) && t != ftBoolean) {
        // For text, null and the empty string count as equal, so going from one to the other is no
        // change and writes nothing.
        if (an || bn) return (an || a.toString().isEmpty()) && (bn || b.toString().isEmpty());
        return a.toString() == b.toString();
    }
    // For the other types null equals only null; it differs from 0.
    if (an || bn) return an == bn;
    try {
        switch (t) {
        case ftInteger: case ftSmallint: return VariantToInteger(a, {}) == VariantToInteger(b, {});
        case ftCurrency: return Currency::fromVariant(a) == Currency::fromVariant(b);
        case ftFloat: return a.toDouble() == b.toDouble();
        case ftDateTime: return VariantToDateTime(a, {}) == VariantToDateTime(b, {});
        case ftBlob: return a.toByteArray() == b.toByteArray();
        default: return plainText(a) == plainText(b);
        }
    } catch (const std::exception&) {
        // Values that cannot be converted to the field's type are compared as text instead of
        // raising.
        return plainText(a) == plainText(b);
    }
}

// With loading set, values come from the database and are taken more leniently: text is neither
// emptied to null nor checked for length, floats are not rounded and unknown boolean letters are
// kept. Without it the value is an edit and must satisfy the field definition. Null is accepted
// for every type.
QVariant coerceFieldValue(const TFieldDef& def, const QVariant& v, bool loading)
{
    if (!v.isValid() || v.isNull()) return {};
    const bool emptyText = v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty();
    switch (def.DataType) {
    case ftInteger:
    case ftSmallint:
        if (emptyText) return {};
        if (v.typeId() == QMetaType::LongLong) return v;
        return QVariant(VariantToInteger(v, def.Name));
    case ftString:
    case ftMemo: {
        QString s = plainText(v);
        if (!loading) {
            // Only truly empty text becomes null; text made of spaces is stored as typed.
            if (s.isEmpty()) return {};
            if (def.DataType == ftString && def.Size > 0 && s.size() > def.Size)
                throw EVistroError(QString("O texto informado para \"%1\" tem %2 caracteres; o campo aceita %3.")
                                       .arg(def.DisplayLabel.isEmpty() ? def.Name : def.DisplayLabel)
                                       .arg(s.size()).arg(def.Size));
        }
        return s;
    }
    case ftCurrency:
        if (emptyText) return {};
        if (v.userType() == qMetaTypeId<Currency>()) return v;
        try {
            return QVariant::fromValue(Currency::fromVariant(v));
        } catch (const std::exception&) {
            throw EVistroError(QString("'%1' não é um valor válido para \"%2\".").arg(v.toString(), def.Name));
        }
    case ftFloat: {
        if (emptyText) return {};
        double d = 0;
        if (v.userType() == qMetaTypeId<Currency>()) d = v.value<Currency>().toDouble();
        else {
            bool ok = false;
            // A decimal comma is accepted: "1,5" gives 1.5. Thousands separators are not:
            // "1.234,5" turns into "1.234.5" and raises.
            d = v.typeId() == QMetaType::QString ? QString(v.toString()).replace(',', '.').toDouble(&ok) : v.toDouble(&ok);
            if (!ok) throw EVistroError(QString("'%1' não é um valor válido para \"%2\".").arg(v.toString(), def.Name));
        }
        if (def.Scale > 0 && !loading) {
            // With Scale 2, 0.125 becomes 12.5, rounds to 12 and is stored as 0.12.
            const double p = std::pow(10.0, def.Scale);
            d = std::nearbyint(d * p) / p; // half to even, as money rounds
        }
        return d;
    }
    case ftDateTime: {
        const QDateTime dt = VariantToDateTime(v, def.Name);
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    // Booleans are held as the text "S" or "N", whatever form they arrive in: true, 1 and " s "
    // all become "S".
    case ftBoolean: {
        if (v.typeId() == QMetaType::Bool) return QString(v.toBool() ? "S" : "N");
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            return QString(v.toLongLong() != 0 ? "S" : "N");
        const QString s = v.toString().trimmed().toUpper();
        if (s.isEmpty()) return {};
        if (s == "S" || s == "N" || loading) return s;
        throw EVistroError(QString("'%1' não é um valor válido para \"%2\" (use S ou N).").arg(v.toString(), def.Name));
    }
    case ftBlob:
        return v.toByteArray();
    case ftDataSet:
        throw EVistroError(QString("O campo \"%1\" não aceita valores.").arg(def.Name));
    }
    return v;
}

// Null gives 0, so callers that must tell the two apart have to test for null first. Fractions are
// rounded when they come as a number but refused when they come as text: the double 2.5 gives 3,
// while "2.5" raises.
qint64 VariantToInteger(const QVariant& v, const QString& what)
{
    if (!v.isValid() || v.isNull()) return 0;
    if (v.userType() == qMetaTypeId<Currency>()) {
        // raw() counts in units of 1/Scale, so after rounding to a whole amount the division
        // leaves no remainder.
        const Currency c = v.value<Currency>().roundTo(0);
        return c.raw() / Currency::Scale;
    }
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort:
        return v.toLongLong();
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double: case QMetaType::Float:
        return qRound64(v.toDouble());
    default: break;
    }
    const QString s = v.toString().trimmed();
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    if (ok) return n;
    // "12.0" from a numeric column is still an integer.
    const Currency c = Currency::fromString(s, &ok);
    if (ok && !s.isEmpty() && c.raw() % Currency::Scale == 0) return c.raw() / Currency::Scale;
    throw EVistroError(QString("'%1' não é um valor inteiro válido%2.")
                           .arg(s, what.isEmpty() ? QString() : QString(" para \"%1\"").arg(what)));
}

// Null and blank text give an invalid QDateTime, which coerceFieldValue turns into null; text that
// matches no format raises.
QDateTime VariantToDateTime(const QVariant& v, const QString& what)
{
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
    // A time without a date is placed on 30 December 1899, day zero of OLE Automation dates.
    if (v.typeId() == QMetaType::QTime) return QDateTime(QDate(1899, 12, 30), v.toTime());
    const QString s = v.toString().trimmed();
    if (s.isEmpty()) return {};
    // Each format must match the whole text, and the first that does wins. Slashed dates are read
    // day first: "05/03/2024" is 5 March.
    static const char* formats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                                    "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd HH:mm", "yyyy-MM-dd",
                                    "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy"};
    for (const char* f : formats) {
        const QDateTime d = QDateTime::fromString(s, QString::fromLatin1(f));
        if (d.isValid()) return d;
    }
    // Reached by ISO text with a zone, such as a trailing Z or an offset; the result is converted
    // to local time.
    QDateTime d = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (d.isValid()) return d.toLocalTime();
    throw EVistroError(QString("'%1' não é uma data válida%2.")
                           .arg(s, what.isEmpty() ? QString() : QString(" para \"%1\"").arg(what)));
}
