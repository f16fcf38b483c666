/*
 * Pins the exact results of the conversion helpers: truncation, padding, character stripping, GUID
 * shape, money and date texts, and reading numbers from variants. The tests are independent and
 * share only the small C helper, and most walk a table or list of inputs beside the expected
 * output. The variant readers take null or unreadable input without raising and return zero or the
 * caller's default.
 */
#include "host/util/Conversions.h"
#include <QRegularExpression>
#include <QSet>
#include "tests/util/QtPrint.h"
#include <gtest/gtest.h>

using namespace Util;

namespace {
// Parsing decimal text keeps binary floating-point error out of the expected amounts.
Currency C(const char* s) { return Currency::fromString(QString::fromLatin1(s)); }
}

TEST(Conversions, RoundTruncamento)
{
    // casas is a power of ten: -2 keeps two decimals, 0 whole units, and 2 whole hundreds, so
    // 1299.5 gives 1200. The cut goes towards zero, so -1.239 gives -1.23.
    struct { const char* valor; int casas; const char* esperado; } casos[] = {
        {"1.239", -2, "1.23"},    {"-1.239", -2, "-1.23"}, {"1.2399", -2, "1.23"},
        {"1.2300", -2, "1.23"},   {"0.0099", -2, "0"},     {"-0.0099", -2, "0"},
        {"12.3456", -3, "12.345"}, {"12.3456", -4, "12.3456"}, {"12.99", 0, "12"},
        {"-12.99", 0, "-12"},     {"1299.5", 2, "1200"},    {"-1299.5", 2, "-1200"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(RoundTruncamento(C(c.valor), c.casas), C(c.esperado)) << c.valor << " " << c.casas;
    // A product that rounding would carry up to the next cent stays below it.
    EXPECT_EQ(RoundTruncamento(C("1999.99") * C("0.0125"), -2), C("24.99"));
}

TEST(Conversions, CompletarStr)
{
    EXPECT_EQ(CompletarStr("40", '0', TLado::Esquerda, 4), "0040");
    EXPECT_EQ(CompletarStr("40", ' ', TLado::Direita, 4), "40  ");
    // Text already longer than the width comes back whole, not cut.
    EXPECT_EQ(CompletarStr("12345", '0', TLado::Esquerda, 4), "12345");
    EXPECT_EQ(CompletarStr("", '0', TLado::Esquerda, 3), "000");
    // The width counts characters, not UTF-8 bytes: three letters plus two dots.
    EXPECT_EQ(CompletarStr("ção", '.', TLado::Direita, 5), "ção..");
}

TEST(Conversions, RemoverCaracterSpeciais)
{
    const struct { const char* entrada; const char* saida; } casos[] = {
        {"12.345.678/0001-95", "12345678000195"},
        {"(11) 9876-5432", "1198765432"},
        {"Ação & Cia. Ltda.", "AçãoCiaLtda"},
        {"São João - Ñandú", "SãoJoãoÑandú"},
        {"01310-100", "01310100"},
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(RemoverCaracterSpeciais(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.saida))
            << c.entrada;
}

TEST(Conversions, GerarGUID)
{
    const QRegularExpression forma("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    QSet<QString> vistos;
    for (int i = 0; i < 50; ++i) {
        const QString g = GerarGUID();
        EXPECT_EQ(g.size(), 38);
        EXPECT_TRUE(forma.match(g).hasMatch()) << g.toStdString();
        vistos.insert(g);
    }
    EXPECT_EQ(vistos.size(), 50);
}

TEST(Conversions, MoneyAndDateTexts)
{
    EXPECT_EQ(FormatoMoeda(C("1234.56")), "1.234,56");
    EXPECT_EQ(FormatoMoeda(C("1234567.005")), "1.234.567,00"); // half to even
    // Rounding carries into the integer part and brings in a thousands separator.
    EXPECT_EQ(FormatoMoeda(C("-999.999")), "-1.000,00");
    EXPECT_EQ(FormatoMoeda(C("0.5")), "0,50");
    EXPECT_EQ(FormatoMoeda(C("100")), "100,00");
    EXPECT_EQ(FormatoMoedaBanco(C("1234.5")), "1234.50");
    const QDate d(2015, 3, 7);
    EXPECT_EQ(FormatarDataPortugues(d), "07/03/2015");
    EXPECT_EQ(FormatarDataIngles(d), "03/07/2015");
    EXPECT_EQ(FormatarDataBancoDados(d), "2015-03-07");
    EXPECT_EQ(FormatarDataHoraSqlServer(QDateTime(d, QTime(23, 59, 59))), "2015-03-07 23:59:59");
}

TEST(Conversions, VariantReaders)
{
    EXPECT_EQ(VarToInt(QVariant()), 0);
    // A typed null reads as 0, just like an invalid variant.
    EXPECT_EQ(VarToInt(QVariant(QMetaType(QMetaType::Int))), 0); // null integer
    EXPECT_EQ(VarToInt(QVariant(" 42 ")), 42);
    EXPECT_EQ(VarToInt(QVariant(42LL)), 42);
    EXPECT_EQ(VarToIntDef(QVariant("abc"), -1), -1);
    EXPECT_EQ(VarToIntDef(QVariant(""), -1), -1);
    // The fraction is cut, not rounded.
    EXPECT_EQ(VarToInt(QVariant(7.9)), 7);
    EXPECT_EQ(VartoCurrency(QVariant()), Currency());
    // A comma is read as the decimal separator, so this is not 12345.
    EXPECT_EQ(VartoCurrency(QVariant("12,345")), C("12.345"));
    EXPECT_EQ(VartoCurrency(QVariant(0.1)), C("0.1"));
    EXPECT_EQ(VartoCurrencyDef(QVariant("x"), C("5")), C("5"));
    EXPECT_EQ(VartoCurrencyDef(QVariant(QMetaType(QMetaType::Double)), C("5")), C("5"));
}
