/*
 * Reads, writes and formats the value of one column in the dataset's active row. The readers start
 * from peek or Value, which prefer a value under validation to the stored one, and then convert
 * it. SetValue is the single write path: it checks the state, coerces, runs OnValidate, stores
 * through the dataset and runs OnChange. The stack m_proposals links both sides, since a rule
 * reads its own field while the write is still pending. FormatFieldValue and its helpers turn
 * values into Brazilian display text.
 */
#include "host/data/DataSetPrivate.h"
#include "host/data/Exceptions.h"
#include "host/data/Field.h"
#include <QLocale>

TField::TField(TDataSet* dataSet, const TFieldDef& def) : m_dataSet(dataSet), m_def(def) {}

TField::~TField() = default;

void TField::SetDisplayFormat(const QString& f)
{
    m_def.DisplayFormat = f;
    if (m_dataSet->Active()) m_dataSet->notifyRecordChanged(this);
}

// Skips the proposals, so SetValue can take the value to restore if OnChange raises.
QVariant TField::storedValue() const
{
    const QVector<QVariant>* vals = m_dataSet->activeValues();
    return vals ? m_dataSet->valueAt(*vals, this) : QVariant();
}

const QVariant* TField::peek() const
{
    // Inside this field's rule the field reads as the value being validated, unless the rule
    // wrote the field itself.
    if (!m_proposals.empty() && !m_proposals.back().overridden) return &m_proposals.back().value;
    if (m_def.Kind == fkAggregate) return nullptr;
    // A shared null value gives callers a valid address when there is no active row or the index
    // lies outside it.
    static const QVariant none;
    const QVector<QVariant>* vals = m_dataSet->activeValues();
    return vals && m_index >= 0 && m_index < vals->size() ? &vals->at(m_index) : &none;
}

namespace {
// Runs a reader on the field's value in place, or on the computed value of an aggregate.
template <class F>
auto readValue(const TField& f, const QVariant* p, F&& read)
{
    // A null pointer means an aggregate, which has no slot in the row and must be computed by
    // Value().
    if (p) return read(*p);
    const QVariant v = f.Value();
    return read(v);
}
} // namespace

QVariant TField::Value() const
{
    if (const QVariant* p = peek()) return *p;
    if (m_def.Kind == fkAggregate) {
        if (!m_dataSet->Active()) return {};
        const QVariant a = m_dataSet->Aggregate(m_def.Expression);
        if (a.isNull()) return {};
        try {
            return coerceFieldValue(m_def, a, true);
        } catch (const EVistroError&) {
            // A result that does not fit the declared type is returned as computed instead of
            // failing the read.
            return a;
        }
    }
    return storedValue();
}

bool TField::IsNull() const
{
    return readValue(*this, peek(), [](const QVariant& v) { return !v.isValid() || v.isNull(); });
}

int TField::AsInteger() const { return int(AsLargeInt()); }

qint64 TField::AsLargeInt() const
{
    return readValue(*this, peek(), [this](const QVariant& v) -> qint64 {
        if (!v.isValid() || v.isNull()) return 0;
        // Values already held as 64-bit integers skip the general conversion.
        if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
        if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()) return 0;
        return VariantToInteger(v, FieldName());
    });
}

QString TField::AsString() const
{
    return readValue(*this, peek(), [this](const QVariant& v) { return asString(v); });
}

QString TField::asString(const QVariant& v) const
{
    if (!v.isValid() || v.isNull()) return {};
    if (v.userType() == qMetaTypeId<Currency>()) {
        // Drops the decimals that carry nothing: "12.5000" becomes "12.5" and "100.0000" becomes
        // "100". The loop needs the point to be present, so the zeros of the integer part survive
        // once it is gone.
        QString s = v.value<Currency>().toString(4);
        while (s.contains('.') && (s.endsWith('0') || s.endsWith('.'))) s.chop(1);
        return s;
    }
    switch (m_def.DataType) {
    case ftDateTime: {
        const QDateTime d = VariantToDateTime(v, FieldName());
        // Midnight counts as a date without a time.
        return d.time() == QTime(0, 0) ? d.toString("dd/MM/yyyy") : d.toString("dd/MM/yyyy HH:mm:ss");
    }
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 reads "0.3".
    case ftFloat: return QString::number(v.toDouble(), 'g', 15);
    case ftBlob: return QString::fromUtf8(v.toByteArray());
    default: return v.toString();
    }
}

Currency TField::AsCurrency() const
{
    return readValue(*this, peek(), [this](const QVariant& v) -> Currency {
        if (!v.isValid() || v.isNull()) return {};
        if (v.userType() == qMetaTypeId<Currency>()) return v.value<Currency>();
        try {
            return Currency::fromVariant(v);
        } catch (const std::exception&) {
            throw EVistroError(QString("'%1' não é um valor numérico válido para \"%2\".").arg(v.toString(), FieldName()));
        }
    });
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return 0;
    if (v.userType() == qMetaTypeId<Currency>()) return v.value<Currency>().toDouble();
    bool ok = false;
    // Text may use a decimal comma: "12,5" reads 12.5. With a thousands point, "1.234,5" becomes
    // "1.234.5" and raises.
    const double d = v.typeId() == QMetaType::QString ? QString(v.toString()).replace(',', '.').toDouble(&ok) : v.toDouble(&ok);
    // Blank text is the one unreadable value that gives 0 instead of an error.
    if (!ok && !(v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()))
        throw EVistroError(QString("'%1' não é um valor numérico válido para \"%2\".").arg(v.toString(), FieldName()));
    return ok ? d : 0;
}

QDateTime TField::AsDateTime() const { return VariantToDateTime(Value(), FieldName()); }

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    if (!v.isValid() || v.isNull()) return false;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toUpper();
        // Any other text, "N" included, reads false.
        return s == "S" || s == "T" || s == "TRUE" || s == "1";
    }
    if (v.userType() == qMetaTypeId<Currency>()) return !v.value<Currency>().isZero();
    return v.toDouble() != 0;
}

QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QString) return v.toString().toUtf8();
    return v.toByteArray();
}

QString TField::DisplayText() const
{
    return FormatFieldValue(Value(), m_def.DataType, m_def.DisplayFormat);
}

QVariant TField::OldValue() const
{
    const TDataSet& ds = *m_dataSet;
    // A row being inserted has no earlier state, so its old value is null.
    const TRecordData* rec = ds.m_state == dsInsert ? nullptr : ds.currentRecord();
    if (!rec) return {};
    // The original values serve only for a modified row that kept them; otherwise the current ones
    // are the old ones.
    const QVector<QVariant>& src = rec->status == usModified && !rec->original.isEmpty() ? rec->original : rec->values;
    return ds.valueAt(src, this);
}

QVariant TField::Coerce(const QVariant& v) const { return coerceFieldValue(m_def, v, false); }

void TField::checkWritable() const
{
    const TDataSet& ds = *m_dataSet;
    // The checks go from the dataset to the field, so the message names the widest obstacle first.
    if (!ds.Active())
        throw EVistroError(QString("Não é possível alterar \"%1\": \"%2\" está fechado.").arg(FieldName(), ds.Name()));
    if (ds.ReadOnly() || !ds.CanModify())
        throw EVistroError(QString("Não é possível alterar \"%1\": \"%2\" é somente leitura.").arg(FieldName(), ds.Name()));
    if (ds.State() != dsEdit && ds.State() != dsInsert)
        throw EVistroError(QString("Não é possível alterar \"%1\": \"%2\" não está em edição nem inclusão.").arg(FieldName(), ds.Name()));
    if (m_readOnly || m_def.Kind == fkCalculated || m_def.Kind == fkAggregate || m_def.DataType == ftDataSet)
        throw EVistroError(QString("O campo \"%1\" não pode ser alterado.").arg(DisplayLabel()));
}

void TField::SetValue(const QVariant& v)
{
    TDataSet& ds = *m_dataSet;
    // While m_calcTarget is set, a calculated field writes straight into that row, with no state
    // check, rule or event. At other times checkWritable rejects the write.
    if (m_def.Kind == fkCalculated && ds.m_calcTarget) {
        (*ds.m_calcTarget)[m_index] = Coerce(v);
        return;
    }
    checkWritable();
    // Coerced before the rule runs, so the rule sees the value in the form that will be stored.
    const QVariant nv = Coerce(v);
    // A write from inside this field's own rule replaces what the rule is validating.
    for (auto& p : m_proposals) p.overridden = true;
    if (OnValidate) {
        const TFieldNotifyEvent rule = OnValidate; // the rule may detach itself while running
        m_proposals.push_back({nv, false});
        bool overridden = false;
        try {
            rule(*this);
            overridden = m_proposals.back().overridden;
        } catch (...) {
            // Removed on failure too, or the field would go on reading as the rejected value.
            m_proposals.pop_back();
            throw;
        }
        m_proposals.pop_back();
        // The rule's own write has already been validated and stored. If a rule validating 5 sets
        // its field to 3, the nested call stores 3 and this one must not put 5 over it.
        if (overridden) return;
        // The rule may have posted, cancelled or closed the dataset, so the state is checked again
        // before storing.
        checkWritable();
    }
    const QVariant old = storedValue();
    ds.storeFieldValue(*this, nv);
    if (OnChange) {
        const TFieldNotifyEvent change = OnChange;
        try {
            change(*this);
        } catch (...) {
            // The old value goes back only if the row is still being edited; OnChange may have
            // left that state.
            if (ds.State() == dsEdit || ds.State() == dsInsert) ds.storeFieldValue(*this, old);
            throw;
        }
    }
}

void TField::FocusControl() { m_dataSet->FocusField(*this); }

namespace {

// ",0.00", "#,##0.00", "0.####", "R$ ,0.00", "0.00%": grouping, fixed and optional decimals.
QString formatNumber(const Currency& c, const QString& fmt)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    qsizetype st = -1, en = -1;
    // Finds the first unbroken run of pattern characters; the text around it is copied unchanged.
    // With "0.00%" the value 12.5 shows as "12,50%", since the percent sign is plain text and does
    // not scale the number.
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar ch = fmt[i];
        if (ch == '0' || ch == '#' || ch == ',' || ch == '.') {
            if (st < 0) st = i;
            en = i + 1;
        } else if (st >= 0) break;
    }
    // A format without any pattern character replaces the number entirely.
    if (st < 0) return fmt;
    const QString pat = fmt.mid(st, en - st);
    const bool group = pat.contains(',');
    const qsizetype dot = pat.indexOf('.');
    int fixed = 0, optional = 0;
    if (dot >= 0)
        for (QChar ch : pat.mid(dot + 1)) (ch == '0' ? fixed : optional)++;
    // Currency holds four decimals, so longer patterns gain nothing.
    const int decimals = qMin(4, fixed + optional);
    Currency r = c.roundTo(decimals);
    QString digits = r.abs().toString(decimals); // "1234.5600"
    // Optional decimals lose their trailing zeros down to the fixed count. With "0.####", 1.5
    // gives "5000", then "5", and shows "1,5"; for 2 the fraction empties and no decimal comma is
    // written.
    QString ip = digits.section('.', 0, 0), fp = digits.section('.', 1);
    while (fp.size() > fixed && fp.endsWith('0')) fp.chop(1);
    // Zeros before the point pad the integer part ("00000" shows 2 as "00002").
    const int minInt = int(pat.left(dot >= 0 ? dot : pat.size()).count('0'));
    if (ip.size() < minInt) ip = QString(minInt - ip.size(), '0') + ip;
    if (group) {
        // Working from the right keeps the remaining positions valid: "1234567" becomes
        // "1234.567", then "1.234.567".
        for (qsizetype i = ip.size() - 3; i > 0; i -= 3) ip.insert(i, br.groupSeparator());
    }
    QString out = ip;
    if (!fp.isEmpty()) out += br.decimalPoint() + fp;
    // The sign comes from the rounded number, so -0.001 under "0.00" shows no minus.
    if (r.raw() < 0) out.prepend('-');
    return fmt.left(st) + out + fmt.mid(en);
}

// Framework date pattern to Qt's: "mm" after "hh" is minutes, "nn" is minutes, "mm" months.
QString qtDatePattern(const QString& f)
{
    QString out;
    // Set by an hour run and kept across separators, so "hh:mm" gives "HH:mm" while "dd/mm/yyyy"
    // gives "dd/MM/yyyy". Hours become capital H, Qt's 24-hour form.
    bool afterHour = false;
    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i].toLower();
        qsizetype n = 1;
        while (i + n < f.size() && f[i + n].toLower() == c) ++n;
        const QString run = f.mid(i, n);
        if (c == 'd' || c == 'y' || c == 's' || c == 'z') { out += run.toLower(); }
        else if (c == 'h') { out += QString(n, 'H'); afterHour = true; i += n; continue; }
        else if (c == 'n') { out += QString(n, 'm'); }
        else if (c == 'm') { out += afterHour ? QString(n, 'm') : QString(n, 'M'); }
        else out += run;
        // Any other letter run ends the hour context, so a later "mm" means months again.
        if (c.isLetter()) afterHour = false;
        i += n;
    }
    return out;
}

} // namespace

QString FormatFieldValue(const QVariant& v, TFieldType type, const QString& displayFormat)
{
    if (!v.isValid() || v.isNull()) return {};
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    switch (type) {
    case ftCurrency:
    case ftFloat:
    case ftInteger:
    case ftSmallint: {
        Currency c;
        try {
            c = Currency::fromVariant(v);
        } catch (const std::exception&) {
            // A value that is not a number is shown as it stands, because display should not raise
            // for it.
            return v.toString();
        }
        if (!displayFormat.isEmpty()) return formatNumber(c, displayFormat);
        if (type == ftCurrency) return formatNumber(c, ",0.00");
        if (type == ftFloat) return formatNumber(c, "0.####");
        // Integers without a format show no thousands separator.
        return QString::number(VariantToInteger(v, {}));
    }
    case ftDateTime: {
        const QDateTime d = VariantToDateTime(v, {});
        if (!displayFormat.isEmpty()) return d.toString(qtDatePattern(displayFormat));
        return d.time() == QTime(0, 0) ? d.toString("dd/MM/yyyy") : d.toString("dd/MM/yyyy HH:mm:ss");
    }
    case ftBlob:
        return "(BLOB)";
    default:
        return v.toString();
    }
}
