/*
 * Checks the validators of Brazilian registration numbers, e-mail addresses and state codes
 * against tables of accepted and refused texts. The first four tests each loop over their own
 * table and compare the validator's answer with the expected flag, printing the text so that a
 * failing row can be found. The last test plays the two state-code lookups against each other. The
 * tests share no state, so their order does not matter.
 */
#include "host/util/Validators.h"
#include "tests/util/QtPrint.h"
#include <gtest/gtest.h>

using namespace Util;

namespace {
struct Caso {
    const char* texto;
    bool valido;
};
struct CasoIE {
    const char* uf;
    const char* ie;
    bool valido;
};
} // namespace

TEST(Validators, CNPJ)
{
    // The digits 112223330001 weighted 5,4,3,2,9,8,7,6,5,4,3,2 add up to 102; 102 mod 11 is 3, and
    // 11 - 3 gives the first check digit, 8. The rows ending in 82 and 91 each break one of the
    // two digits. The all-zero row must fail although its check digits work out as zeros.
    const Caso casos[] = {
        {"11.222.333/0001-81", true},  {"11222333000181", true},   {" 11222333000181 ", true},
        {"11.222.333/0001-82", false}, {"11222333000191", false},  {"00.000.000/0000-00", false},
        {"11111111111111", false},     {"1122233300018", false},   {"112223330001810", false},
        {"11a22333000181", false},     {"", false},                {"33.000.167/0001-01", true},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ValidaCNPJ(c.texto), c.valido) << c.texto;
}

TEST(Validators, CPF)
{
    // The digits 529982247 weighted 10 down to 2 add up to 295, remainder 9 by 11, so the first
    // check digit is 2. The row 111.111.111-11 satisfies the same arithmetic and must still be
    // refused. The row with a slash before the 25 passes: the usual dash is not demanded.
    const Caso casos[] = {
        {"529.982.247-25", true}, {"52998224725", true},    {"529.982.247-24", false},
        {"52998224735", false},   {"111.111.111-11", false}, {"00000000000", false},
        {"5299822472", false},    {"529982247250", false},  {"529.982.247/25", true},
        {"5299822472x", false},   {"", false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ValidaCPF(c.texto), c.valido) << c.texto;
}

// Registrations from the states' published examples, and each altered in its check digit.
TEST(Validators, InscricaoEstadual)
{
    // PE, RN and RO appear with two number lengths, and both must pass. The same SP number must
    // fail under RJ and under the unknown XX, which shows that the state selects the rule.
    const CasoIE casos[] = {
        {"SP", "110.042.490.114", true},   {"SP", "110.042.490.115", false},
        {"SP", "110.042.491.114", false},  {"SP", "P-01100424.3/002", true},
        {"SP", "P-01100424.4/002", false}, {"MG", "062.307.904/0081", true},
        {"MG", "062.307.904/0082", false}, {"MG", "062.307.904/0091", false},
        {"RJ", "99.999.99-3", true},       {"RJ", "99.999.99-4", false},
        {"PR", "123.45678-50", true},      {"PR", "123.45678-51", false},
        {"RS", "224/3658792", true},       {"RS", "224/3658793", false},
        {"BA", "123456-63", true},         {"BA", "612345-57", true},
        {"BA", "1000003-06", true},        {"BA", "123456-64", false},
        {"BA", "612345-58", false},        {"AC", "01.004.823/001-12", true},
        {"AC", "01.004.823/001-13", false}, {"AL", "24000004-8", true},
        {"AP", "03.012.345-9", true},      {"CE", "06000001-5", true},
        {"DF", "07300001001-09", true},    {"GO", "10.987.654-7", true},
        {"MA", "12000038-5", true},        {"MT", "0013000001-9", true},
        {"PA", "15-999999-5", true},       {"PB", "06000001-5", true},
        {"PE", "0321418-40", true},        {"PE", "18.1.001.0000004-9", true},
        {"PI", "19.301.656-7", true},      {"RN", "20.040.040-1", true},
        {"RN", "20.0.040.040-0", true},    {"RO", "0000000062521-3", true},
        {"RO", "101.62521-3", true},       {"RR", "24006628-1", true},
        {"SC", "251.040.852", true},       {"SE", "27123456-3", true},
        {"TO", "29.01.022783-6", true},    {"TO", "29.04.022783-6", false},
        {"SP", "ISENTO", true},            {"MG", " isento ", true},
        {"XX", "110.042.490.114", false},  {"SP", "", false},
        {"RJ", "110.042.490.114", false},  {"SP", "000000000000", false},
    };
    for (const CasoIE& c : casos)
        EXPECT_EQ(TValidaIE::ValidarIE(c.ie, c.uf), c.valido) << c.uf << " " << c.ie;
}

TEST(Validators, Email)
{
    const Caso casos[] = {
        {"loja@empresa.com.br", true}, {"a.b+c@x.io", true},  {"loja@empresa", false},
        {"@empresa.com", false},       {"loja@", false},      {"lo ja@empresa.com", false},
        {"loja@@empresa.com", false},  {"a@b@c.com", false},  {"loja@.empresa.com", false},
        {"loja@empresa.com.", false},  {"loja@empresa..com", false}, {"", false},
        {"joão@padaria.com.br", true},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ValidarEmail(QString::fromUtf8(c.texto)), c.valido) << c.texto;
}

TEST(Validators, CodigoUF)
{
    EXPECT_EQ(RetornaCodigoUF("SP"), 35);
    EXPECT_EQ(RetornaCodigoUF(" mg "), 31);
    EXPECT_EQ(RetornaCodigoUF("DF"), 53);
    EXPECT_EQ(RetornaCodigoUF("RO"), 11);
    EXPECT_EQ(RetornaCodigoUF("EX"), 0);
    EXPECT_EQ(RetornaCodigoUF(""), 0);
    int estados = 0;
    // Walking the codes 0 to 99 finds the states without listing them. The count of 27, the 26
    // states and the Federal District, catches a lost entry that the round trip alone would not
    // notice.
    for (int c = 0; c < 100; ++c) {
        const QString uf = RetornaUFPorCodigo(c);
        if (uf.isEmpty())
            continue;
        ++estados;
        EXPECT_EQ(RetornaCodigoUF(uf), c) << uf.toStdString();
    }
    EXPECT_EQ(estados, 27);
}
