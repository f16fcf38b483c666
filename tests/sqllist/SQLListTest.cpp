/*
 * Checks how named SQL statements are loaded from marked text and how their format codes are
 * filled. Integers, integer lists and TrustedSql go straight into the text, while strings, dates,
 * floats and quoted %s codes become bound values named SQLFMT_1 onwards. The first tests compare
 * text and parameter maps without a database; the parameterised suite then runs formatted
 * statements on each configured backend, passing Sql and Parametros together, since the text alone
 * holds only placeholders.
 */
#include "host/connection/Conexao.h"
#include "host/data/Exceptions.h"
#include "host/sqllist/SQLList.h"
#include "tests/common/TestDatabase.h"
#include <gtest/gtest.h>

namespace {

TSQLList lista()
{
    TSQLList l;
    // The sample mixes LF and CRLF endings and leaves a blank line after SQL_A. The expectations
    // show that trailing line ends are dropped, \r included, while the inner newlines and
    // indentation of SQL_A stay.
    l.LoadFromText("-- header comment, not an item\n"
                   "-- name: SQL_A\n"
                   "SELECT *\n  FROM X\n WHERE A = %d\n\n"
                   "-- name: SQL_B\r\n"
                   "SELECT 1\r\n");
    return l;
}

} // namespace

TEST(SQLList, CarregaItensPorMarcador)
{
    const TSQLList l = lista();
    EXPECT_EQ(l.Names(), (QStringList{"SQL_A", "SQL_B"}));
    EXPECT_EQ(l.SQL("SQL_A"), "SELECT *\n  FROM X\n WHERE A = %d");
    EXPECT_EQ(l.SQL("SQL_B"), "SELECT 1");
    EXPECT_THROW(l.SQL("SQL_C"), EVistroError);
    TSQLList d;
    // A repeated name raises instead of letting the second text replace the first.
    EXPECT_THROW(d.LoadFromText("-- name: A\nx\n-- name: A\ny\n"), EVistroError);
    EXPECT_THROW(d.LoadFromFile("/nonexistent/file.sql"), EVistroError);
}

TEST(SQLList, FormatoDeInteirosEListas)
{
    struct Caso { QString sql; std::vector<SqlArg> args; QString esperado; };
    // The precision counts digits without the sign, so %.5d turns -42 into -00042. A quoted '%.5d'
    // keeps its quotes, because integers are written into the literal and not bound.
    const std::vector<Caso> casos = {
        {"A = %d", {42}, "A = 42"},
        {"A = %d AND B = %d", {-3, int64_t(5000000000)}, "A = -3 AND B = 5000000000"},
        {"N = '%.5d'", {42}, "N = '00042'"},
        {"N = %.5d", {-42}, "N = -00042"},
        {"[%4d][%-4d]", {7, 7}, "[   7][7   ]"},
        {"IN (%s)", {std::vector<int>{12, 15, 3}}, "IN (12,15,3)"},
        {"P = 100%%", {}, "P = 100%"},
        {"LIKE 'a%%' AND X = %d", {1}, "LIKE 'a%' AND X = 1"},
        {"ORDER BY %s", {TrustedSql("COD_MOVIMENTO DESC")}, "ORDER BY COD_MOVIMENTO DESC"},
        {"X = 'it''s' AND Y = %d", {2}, "X = 'it''s' AND Y = 2"},
    };
    for (const Caso& c : casos) {
        const TSQLFormatado r = TSQLList::Format(c.sql, c.args);
        EXPECT_EQ(r.Sql, c.esperado) << c.sql.toStdString();
        // No case here passes a value that needs binding, so the map stays empty.
        EXPECT_TRUE(r.Parametros.isEmpty());
    }
}

TEST(SQLList, TextosViramValoresLigados)
{
    struct Caso { QString sql; QString esperado; };
    // A bound value cannot sit inside quotes, so the placeholder replaces a whole '%s' literal.
    // With other text around it the literal is split and joined again: '%%%s%%' becomes '%' ||
    // CAST(...) || '%'.
    const Caso casos[] = {
        {"WHERE NOME = %s", "WHERE NOME = :SQLFMT_1"},
        {"WHERE NOME = '%s'", "WHERE NOME = :SQLFMT_1"},
        {"WHERE NOME LIKE '%%%s%%'", "WHERE NOME LIKE ('%' || CAST(:SQLFMT_1 AS VARCHAR(4000)) || '%')"},
        {"WHERE NOME LIKE 'A''B%s'", "WHERE NOME LIKE ('A''B' || CAST(:SQLFMT_1 AS VARCHAR(4000)))"},
    };
    for (const Caso& c : casos) {
        const TSQLFormatado r = TSQLList::Format(c.sql, {QString("x")});
        EXPECT_EQ(r.Sql, c.esperado) << c.sql.toStdString();
        EXPECT_EQ(r.Parametros, (QVariantMap{{"SQLFMT_1", "x"}}));
    }
    // Numbering counts bound values, not arguments: 7 goes into the text, so the date, second in
    // the list, is SQLFMT_1.
    const TSQLFormatado r = TSQLList::Format("A = %d AND D >= %s AND V = %f AND N = '%s'",
                                             {7, QDate(2024, 1, 31), Currency(10), QString("o'k")});
    EXPECT_EQ(r.Sql, "A = 7 AND D >= :SQLFMT_1 AND V = :SQLFMT_2 AND N = :SQLFMT_3");
    EXPECT_EQ(r.Parametros.value("SQLFMT_1").toDate(), QDate(2024, 1, 31));
    EXPECT_EQ(r.Parametros.value("SQLFMT_2").value<Currency>(), Currency(10));
    EXPECT_EQ(r.Parametros.value("SQLFMT_3").toString(), "o'k");
}

TEST(SQLList, ArgumentosErradosLevantam)
{
    struct Caso { QString sql; std::vector<SqlArg> args; };
    const std::vector<Caso> casos = {
        {"A = %d", {}},                                   // missing
        {"A = %d", {1, 2}},                               // extra
        {"A = %d", {QString("1")}},                       // text for an integer
        {"A = %d", {std::vector<int>{1}}},                // list for an integer
        {"A IN (%s)", {std::vector<int>{}}},              // empty list: "IN ()" is no SQL
        {"A = %s", {3}},                                  // integer for %s: Format refuses it too
        {"A = %x", {3}},                                  // unsupported code
        {"A = %f", {3}},                                  // an integer is no float value
        {"A = %", {3}},                                   // incomplete
        {"A = 'abc", {}},                                 // unterminated literal
    };
    for (const Caso& c : casos)
        EXPECT_THROW(TSQLList::Format(c.sql, c.args), EVistroError) << c.sql.toStdString();
}

// The formatted text runs as it is on both databases, and hostile text stays a value.
class SQLListBanco : public ::testing::TestWithParam<testsupport::Backend> {
protected:
    // The fixture is built anew for each test, and GetParam() can already be used while its
    // members are initialised.
    testsupport::TestDatabase db{false, GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Bancos, SQLListBanco, ::testing::ValuesIn(testsupport::backends()),
                         [](const auto& i) { return testsupport::backendName(i.param); });

TEST_P(SQLListBanco, TextoHostilFicaValor)
{
    auto& c = db.conexao();
    c.ExecutarComando("INSERT INTO BANCO (COD_BANCO, DES_BANCO) VALUES (1, 'BANCO A'), (2, 'BANCO B'), (3, 'OUTRO')");
    TSQLList l;
    l.LoadFromText("-- name: SQL_CONTA\nSELECT COUNT(*) FROM BANCO WHERE DES_BANCO LIKE '%%%s%%' AND COD_BANCO IN (%s)\n"
                   "-- name: SQL_APAGA\nDELETE FROM BANCO WHERE DES_BANCO = '%s'\n");
    // Arguments follow the order of the codes: t is bound inside the LIKE pattern, and cods is
    // written out in the IN list.
    auto conta = [&](const QString& t, std::vector<int> cods) {
        const TSQLFormatado f = l.SQLFormat("SQL_CONTA", {t, cods});
        return db.session().Scalar(f.Sql, f.Parametros).toInt();
    };
    EXPECT_EQ(conta("BANCO", {1, 2, 3}), 2);
    EXPECT_EQ(conta("BANCO", {2, 3}), 1);
    EXPECT_EQ(conta("' OR 1=1 --", {1, 2, 3}), 0);
    // A bound % is still a LIKE wildcard, so the pattern matches all three rows.
    EXPECT_EQ(conta("%", {1, 2, 3}), 3);

    // As SQL text, '1'='1' would hold for every row and empty the table; as a value it equals no
    // name, so three rows remain.
    c.ExecutarComando(l.SQLFormat("SQL_APAGA", {QString("x' OR '1'='1")}));
    EXPECT_EQ(db.session().Scalar("SELECT COUNT(*) FROM BANCO").toInt(), 3);
    // The same statement with a real name deletes one row, which shows that the zero above came
    // from the value.
    c.ExecutarComando(l.SQLFormat("SQL_APAGA", {QString("OUTRO")}));
    EXPECT_EQ(db.session().Scalar("SELECT COUNT(*) FROM BANCO").toInt(), 2);
}
