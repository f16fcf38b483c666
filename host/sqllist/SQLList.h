#pragma once
#include "host/data/Currency.h"
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QVariant>
#include <QVariantMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <vector>

// A piece of SQL the program itself wrote (a fixed column list, a fixed WHERE fragment chosen in
// code). Never wrap text that came from a user or a file: such values go as bound :PARAMS.
class TrustedSql {
public:
    explicit TrustedSql(QString sql) : m_sql(std::move(sql)) {}
    const QString& text() const { return m_sql; }
private:
    QString m_sql;
};

// One argument of SQLFormat. Integers go into the text ("%d"), as do integer lists and trusted
// fragments ("%s"); every other value (texts, dates, money) becomes a bound parameter of the
// result, so what a user typed can never change the statement.
class SqlArg {
public:
    enum class Kind { Integer, IntegerList, Fragment, Value };

    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>
                                               && !std::is_same_v<T, char>, int> = 0>
    SqlArg(T v) : m_kind(Kind::Integer), m_int(static_cast<int64_t>(v)) {}
    SqlArg(const std::vector<int>& codes) : m_kind(Kind::IntegerList), m_list(codes.begin(), codes.end()) {}
    SqlArg(const std::vector<int64_t>& codes) : m_kind(Kind::IntegerList), m_list(codes) {}
    SqlArg(const TrustedSql& fragment) : m_kind(Kind::Fragment), m_text(fragment.text()) {}
    SqlArg(const QString& text) : m_kind(Kind::Value), m_value(text) {}
    SqlArg(const char* text) : m_kind(Kind::Value), m_value(QString::fromUtf8(text)) {}
    SqlArg(const QDate& d) : m_kind(Kind::Value), m_value(d) {}
    SqlArg(const QDateTime& d) : m_kind(Kind::Value), m_value(d) {}
    SqlArg(Currency c) : m_kind(Kind::Value), m_value(QVariant::fromValue(c)) {}
    SqlArg(double v) : m_kind(Kind::Value), m_value(v) {}

    SqlArg(bool) = delete;
    SqlArg(char) = delete;

    Kind kind() const { return m_kind; }
    int64_t integer() const { return m_int; }
    const std::vector<int64_t>& list() const { return m_list; }
    const QString& text() const { return m_text; }
    const QVariant& value() const { return m_value; }

private:
    Kind m_kind;
    int64_t m_int = 0;
    std::vector<int64_t> m_list;
    QString m_text;
    QVariant m_value;
};

// A formatted statement: the SQL text and the values bound to its ":SQLFMT_n" parameters.
struct TSQLFormatado {
    QString Sql;
    QVariantMap Parametros;

    // Puts the statement into a query component (anything with SQL()->SetText and
    // Params()->ParamByName), with its values.
    template <class Q>
    void Aplicar(Q& aQuery) const
    {
        aQuery.SQL()->SetText(Sql);
        for (auto it = Parametros.begin(); it != Parametros.end(); ++it)
            aQuery.Params()->ParamByName(it.key())->SetValue(it.value());
    }
};

// Named SQL texts of a data module, loaded from an SQL resource where each text stands under a
// "-- name: SQL_X" marker line.
class TSQLList {
public:
    TSQLList() = default;
    // Loads the file (a Qt resource path such as ":/nfe/Nfe.Data.sql" or a plain path).
    explicit TSQLList(const QString& aArquivo) { LoadFromFile(aArquivo); }

    void LoadFromFile(const QString& aArquivo);
    void LoadFromText(const QString& aTexto);

    bool Contains(const QString& aNome) const { return m_itens.contains(aNome); }
    QStringList Names() const { return m_itens.keys(); }

    // The text as stored; an unknown name raises.
    QString SQL(const QString& aNome) const;
    // The text formatted by the run-time Format rules: "%d" takes an integer (width and
    // precision as Format allows, "%.5d" gives 00042); "%s" an integer list ("1,2,3"), a
    // trusted fragment or a value; "%f", "%n", "%m", "%g", "%e" a value; "%%" is a percent sign.
    // A value becomes a bound parameter: where the text had it inside quotes ('%s', '%%%s%%')
    // the quotes go and the parameter stands for the whole literal, joined with "||" to the
    // literal's other characters. A wrong count or kind of argument raises.
    TSQLFormatado SQLFormat(const QString& aNome, std::initializer_list<SqlArg> aArgs) const;
    TSQLFormatado SQLFormat(const QString& aNome, const std::vector<SqlArg>& aArgs) const;

    // The same formatting for a text that is not an item (fixed SQL written in code).
    static TSQLFormatado Format(const QString& aSql, const std::vector<SqlArg>& aArgs,
                                const QString& aNome = QString());

private:
    QMap<QString, QString> m_itens;
};
