#pragma once
// Fields of a dataset: one TField per column, reading and writing the current row.
//
// A field is declared with a TFieldDef (type, size, kind, required, key, default, formats) or
// created from a query column when the dataset opens. Reads follow the framework: an integer of
// null is 0, a text of null is "". Writes need the dataset in edit or insert and not read-only;
// each write runs the field's OnValidate rule at once (also for an unchanged value), while the
// field reads as the proposed value; a rule may assign other fields or datasets (their rules run
// nested) and a rule's own write to its field wins over the proposed value. Any exception in the
// chain abandons the assignment and propagates. OnChange runs after the value is stored; if it
// raises, the assignment is undone as well.
#include "host/data/Currency.h"
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class TDataSet;
class TField;

enum TFieldType {
    ftInteger,
    ftSmallint,
    ftString,   // text with a size (0 = unlimited)
    ftMemo,
    ftDateTime,
    ftCurrency, // fixed-point money, four decimals, halves to even on store
    ftFloat,    // decimal with a scale, kept as double
    ftBoolean,  // boolean kept as text 'S' / 'N'
    ftBlob,
    ftDataSet   // nested detail rows (TDataSetField)
};

enum TFieldKind {
    fkData,         // read from the query; saved when it belongs to the provider's target table
    fkJoined,       // read from the query (join or expression), writable, never saved
    fkInternalCalc, // client-only column, writable, never saved
    fkCalculated,   // filled by OnCalcFields, never saved
    fkAggregate     // SUM/MAX/MIN/COUNT/AVG over the rows under the filter (Expression)
};

// Which SQL a field takes part in when a provider applies the change log.
enum TProviderFlag { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4 };
using TProviderFlags = int;

// Declaration of a field. Unset ProviderFlags (-1) are derived from the kind, the key flag and
// the query column's origin when the dataset opens.
struct TFieldDef {
    QString Name;
    TFieldType DataType = ftString;
    int Size = 0;
    int Scale = 0;
    TFieldKind Kind = fkData;
    bool Required = false;
    bool Key = false;
    QVariant DefaultValue;
    QString DisplayFormat;
    QString DisplayLabel;
    QString Expression; // aggregates: "SUM(VAL_TOTAL)", "MAX(SEQUENCIA)", "COUNT(*)"
    TProviderFlags ProviderFlags = -1;

    // Builder for the field lists the data modules declare:
    // TFieldDef::Of("VAL_TOTAL", ftCurrency).Label("Total").Default(0).Req()
    static TFieldDef Of(const QString& name, TFieldType type, int size = 0)
    {
        TFieldDef d;
        d.Name = name;
        d.DataType = type;
        d.Size = size;
        return d;
    }
    TFieldDef Label(const QString& t) const { TFieldDef d = *this; d.DisplayLabel = t; return d; }
    TFieldDef Format(const QString& f) const { TFieldDef d = *this; d.DisplayFormat = f; return d; }
    TFieldDef Default(const QVariant& v) const { TFieldDef d = *this; d.DefaultValue = v; return d; }
    TFieldDef Req(bool r = true) const { TFieldDef d = *this; d.Required = r; return d; }
    TFieldDef AsKey() const { TFieldDef d = *this; d.Key = true; return d; }
    TFieldDef KindOf(TFieldKind k) const { TFieldDef d = *this; d.Kind = k; return d; }
    TFieldDef Scaled(int s) const { TFieldDef d = *this; d.Scale = s; return d; }
    TFieldDef Expr(const QString& e) const { TFieldDef d = *this; d.Expression = e; d.Kind = fkAggregate; return d; }
};

using TFieldNotifyEvent = std::function<void(TField& Sender)>;

class TField {
public:
    TField(TDataSet* dataSet, const TFieldDef& def);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return m_dataSet; }
    const QString& FieldName() const { return m_def.Name; }
    TFieldType DataType() const { return m_def.DataType; }
    TFieldKind FieldKind() const { return m_def.Kind; }
    int Size() const { return m_def.Size; }
    int Scale() const { return m_def.Scale; }
    int Index() const { return m_index; }
    const TFieldDef& Def() const { return m_def; }

    bool Required() const { return m_def.Required; }
    void SetRequired(bool v) { m_def.Required = v; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    bool IsKey() const { return m_def.Key || (ProviderFlags() & pfInKey) != 0; }
    // Explicit flags win; otherwise those derived when the dataset opened (provider target table).
    TProviderFlags ProviderFlags() const { return m_def.ProviderFlags < 0 ? m_autoFlags : m_def.ProviderFlags; }
    void SetProviderFlags(TProviderFlags f) { m_def.ProviderFlags = f; }
    bool IsStored() const { return (ProviderFlags() & pfInUpdate) != 0; }
    QVariant DefaultValue() const { return m_def.DefaultValue; }
    void SetDefaultValue(const QVariant& v) { m_def.DefaultValue = v; }
    QString DisplayFormat() const { return m_def.DisplayFormat; }
    void SetDisplayFormat(const QString& f);
    QString DisplayLabel() const { return m_def.DisplayLabel.isEmpty() ? m_def.Name : m_def.DisplayLabel; }
    void SetDisplayLabel(const QString& l) { m_def.DisplayLabel = l; }
    // "TABLE.COLUMN" of the query column, empty for expressions and client-only fields.
    QString Origin() const { return m_originTable.isEmpty() ? QString() : m_originTable + '.' + m_originColumn; }
    QString OriginTable() const { return m_originTable; }
    QString OriginColumn() const { return m_originColumn; }

    // Readers.
    bool IsNull() const;
    QVariant Value() const;
    QVariant AsVariant() const { return Value(); }
    int AsInteger() const;        // null and empty text read 0; other non-numeric text raises
    qint64 AsLargeInt() const;
    QString AsString() const;     // null reads ""
    Currency AsCurrency() const;  // null reads 0
    double AsFloat() const;
    QDateTime AsDateTime() const; // null reads an invalid date-time
    bool AsBoolean() const;       // 'S' (or a non-zero number) is true
    QByteArray AsBytes() const;
    QString DisplayText() const;  // formatted with DisplayFormat
    QVariant OldValue() const;    // value before the pending change (change log), else the value

    // Writers: each one runs the field rules (see the top of this file).
    void SetValue(const QVariant& v);
    void SetAsInteger(qint64 v) { SetValue(QVariant(v)); }
    void SetAsString(const QString& v) { SetValue(QVariant(v)); }
    void SetAsCurrency(Currency v) { SetValue(QVariant::fromValue(v)); }
    void SetAsFloat(double v) { SetValue(QVariant(v)); }
    void SetAsDateTime(const QDateTime& v) { SetValue(QVariant(v)); }
    void SetAsBoolean(bool v) { SetValue(QVariant(QString(v ? "S" : "N"))); }
    void Clear() { SetValue(QVariant()); }

    // Asks the editors bound to this field to take the focus.
    void FocusControl();

    // Converts a value to this field's stored form (raises on values the type cannot hold).
    QVariant Coerce(const QVariant& v) const;

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;

private:
    friend class TDataSet;
    friend class TClientDataSet;
    friend class TADOQuery;
    friend class TDataSetProvider;
    QVariant storedValue() const;
    // What the readers see, without a copy; null for an aggregate, which is computed.
    const QVariant* peek() const;
    QString asString(const QVariant& v) const;
    void checkWritable() const;

    TDataSet* m_dataSet;
    TFieldDef m_def;
    int m_index = -1;
    bool m_readOnly = false;
    bool m_persistent = false; // declared by the module: kept, with its rules, across reopen
    TProviderFlags m_autoFlags = 0;
    QString m_originTable, m_originColumn;
    struct Proposal { QVariant value; bool overridden = false; };
    std::vector<Proposal> m_proposals; // assignments being validated, innermost last
};

// Converts a framework-style display format (",0.00", "dd/mm/yyyy hh:nn") and formats a value.
QString FormatFieldValue(const QVariant& v, TFieldType type, const QString& displayFormat);
// Strict conversions shared by fields and params ("'abc' não é um valor inteiro válido").
qint64 VariantToInteger(const QVariant& v, const QString& what);
QDateTime VariantToDateTime(const QVariant& v, const QString& what);
