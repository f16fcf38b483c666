#include "host/data/ADOQuery.h"
#include "host/data/ClientDataSet.h"
#include "tests/data/DataFixture.h"
#include <gtest/gtest.h>

using namespace datatest;

// Texts and doubles read as money: four decimals, halves to even on the decimal value shown.
TEST(Money, TextsAndDoublesRoundHalfToEven)
{
    const struct { const char* text; bool ok; qint64 raw; } texts[] = {
        {"1234.5", true, 12345000},   {"-0,00005", true, 0},       {"0.00015", true, 2},
        {"0.00025", true, 2},         {"+7", true, 70000},         {"1.", true, 10000},
        {".5", true, 5000},           {" 12.5 ", true, 125000},    {"1e3", true, 10000000},
        {"922337203685477.5807", true, INT64_MAX},                 {"922337203685477.5808", false, 0},
        {"999999999999999", false, 0}, {"abc", false, 0},          {"1.2.3", false, 0},
        {"-", false, 0},              {"12,345678", true, 123457}, {"-3.00005", true, -30000},
    };
    for (const auto& c : texts) {
        bool ok = false;
        const Currency v = Currency::fromString(QString::fromLatin1(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) EXPECT_EQ(v.raw(), c.raw) << c.text;
    }
    const struct { double d; qint64 raw; } doubles[] = {
        {0.1, 1000},      {3.14, 31400},     {1.00005, 10000},       {1.00015, 10002},
        {-2.50005, -25000}, {0.3 * 3, 9000}, {1e-9, 0},              {123456789.12345, 1234567891234},
        {-0.0, 0},        {9999999.99995, 100000000000},
    };
    for (const auto& c : doubles) EXPECT_EQ(Currency(c.d).raw(), c.raw) << c.d;

    // Over a range of prices and quantities the double reads as its 15-digit text does.
    for (double scale : {1e5, 1e3, 1.0}) {
        for (int k = -200000; k <= 200000; k += 7) {
            const double d = k / scale;
            const Currency fromText = Currency::fromString(" " + QString::number(d, 'g', 15));
            ASSERT_EQ(Currency(d).raw(), fromText.raw()) << d;
        }
    }
}

// Lookups by name ignore case and follow a new column layout after the SQL changes, and so do
// the totals over a column.
TEST(Layout, LookupsAndTotalsFollowTheColumnsOfEachOpen)
{
    TestDb db;
    TADOQuery q(db.session(), "adqry");
    q.SQL()->SetText("SELECT 1 AS COD, 2.5 AS VALOR UNION ALL SELECT 2, 4.25");
    q.Open();
    ASSERT_NE(q.FindField("valor"), nullptr);
    EXPECT_EQ(q.FindField("Valor")->Index(), 1);
    EXPECT_EQ(q.FindField("VALOR_X"), nullptr);
    EXPECT_EQ(q.Aggregate("SUM(VALOR)").value<Currency>(), Currency::fromString("6.75"));

    q.SQL()->SetText("SELECT 10.5 AS VALOR, 7 AS COD, 'x' AS DES");
    q.Open();
    EXPECT_EQ(q.FieldByName("valor")->Index(), 0);
    EXPECT_EQ(q.FieldByName("des")->AsString(), "x");
    EXPECT_EQ(q.Aggregate("SUM(VALOR)").value<Currency>(), Currency::fromString("10.5"));
    EXPECT_EQ(q.Aggregate("MAX(COD)").toLongLong(), 7);
}

// A post logs a change only when a column ends with another value than it had.
TEST(Post, OnlyARealChangeIsLogged)
{
    TClientDataSet ds("clntdtst");
    addField(ds, "COD", ftInteger);
    addField(ds, "VALOR", ftCurrency);
    addField(ds, "DES", ftString, 10);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("COD")->SetAsInteger(1);
    ds.FieldByName("VALOR")->SetAsString("2.5");
    ds.Post();
    ds.MergeChangeLog();

    const struct { const char* name; QVariant first, last; bool logged; } cases[] = {
        {"VALOR", QVariant::fromValue(Currency::fromString("2.5")), QVariant::fromValue(Currency::fromString("2.5")), false},
        {"VALOR", QVariant::fromValue(Currency(9)), QVariant("2.50"), false},
        {"DES", QVariant("a"), QVariant(), false},
        {"VALOR", QVariant::fromValue(Currency(3)), QVariant::fromValue(Currency(3)), true},
        {"DES", QVariant(), QVariant("b"), true},
    };
    for (const auto& c : cases) {
        ds.Edit();
        ds.FieldByName(c.name)->SetValue(c.first);
        ds.FieldByName(c.name)->SetValue(c.last);
        ds.Post();
        EXPECT_EQ(ds.UpdateStatus() == usModified, c.logged) << c.name << " " << c.last.toString().toStdString();
        EXPECT_EQ(ds.ChangeCount(), c.logged ? 1 : 0);
        ds.MergeChangeLog();
    }
    EXPECT_EQ(ds.FieldByName("VALOR")->AsCurrency(), Currency(3));
    EXPECT_EQ(ds.FieldByName("DES")->AsString(), "b");
}
