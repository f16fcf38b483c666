/*
 * Checks the calculation rules for tax amounts, reduced bases, instalments, ICMS rates and CFOP
 * choice. The tests are tables of inputs and expected results run through the service. The price
 * rules need no database and use plain TEST, while rates and CFOPs are read from tables and so use
 * the service fixture under alias names that give each suite its own name.
 */
#include "Fixture.h"
#include "host/services/AliquotaIcms.h"
#include "host/services/CalculoPreco.h"
#include "host/services/Complementar.h"

namespace {
// Amounts are written as text so that the expected values are exact decimals.
Currency C(const char* t) { return Currency::fromString(t); }
}

TEST(CalculoPreco, TaxAmountsRoundOnceToTwoDecimals)
{
    // Rounding must happen once, on the exact product. Going through four decimals first could
    // create a false tie: 0.02504 would become 0.0250 and then 0.02 instead of 0.03.
    struct Caso { const char* base; const char* aliquota; const char* valor; };
    const Caso casos[] = {
        {"100", "18", "18"},
        {"146.34", "18", "26.34"},      // 26.3412
        {"0.25", "10", "0.02"},         // 0.025: half to even
        {"0.35", "10", "0.04"},         // 0.035: half to even
        {"1234.5678", "7.6", "93.83"},  // 93.8271528
        {"-50", "12", "-6"},
        {"999999.99", "0.65", "6500"},  // 6499.999935
        {"10", "0", "0"},
    };
    auto& calc = TCalculoPreco::GetInstance();
    for (const Caso& c : casos) {
        // The same table runs through each tax method, so a change of rounding in just one of them
        // shows up.
        EXPECT_EQ(calc.ValorICMS(C(c.base), C(c.aliquota)), C(c.valor)) << c.base << " x " << c.aliquota;
        EXPECT_EQ(calc.ValorIPI(C(c.base), C(c.aliquota)), C(c.valor));
        EXPECT_EQ(calc.ValorPIS(C(c.base), C(c.aliquota)), C(c.valor));
        EXPECT_EQ(calc.ValorICMSST(C(c.base), C(c.aliquota)), C(c.valor));
    }
}

TEST(CalculoPreco, ReducedBase)
{
    struct Caso { const char* base; const char* reducao; const char* reduzida; };
    // The reduction is a percentage taken off the base: 10.01 x (1 - 0.4167) = 5.838833, which
    // rounds to 5.84.
    const Caso casos[] = {
        {"100", "33.33", "66.67"}, {"200", "0", "200"}, {"80", "100", "0"}, {"10.01", "41.67", "5.84"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TCalculoPreco::GetInstance().ValorBaseCalculoReducao(C(c.base), C(c.reducao)), C(c.reduzida))
            << c.base << " - " << c.reducao << "%";
}

TEST(CalculoPreco, InstalmentSplitAddsUpToTheTotal)
{
    struct Caso { const char* total; const char* entrada; int n; const char* parcela; const char* resto; };
    // The down payment is taken off first, then the instalment is cut down to whole cents, not
    // rounded to the nearest: 0.05 / 7 = 0.00714 gives 0, and the whole 0.05 becomes the
    // remainder. For 99.99 in 12, 12 x 8.33 = 99.96 leaves 0.03.
    const Caso casos[] = {
        {"100", "0", 3, "33.33", "0.01"},
        {"100", "10", 4, "22.5", "0"},
        {"0.05", "0", 7, "0", "0.05"},
        {"1000.01", "0.01", 1, "1000", "0"},
        {"99.99", "0", 12, "8.33", "0.03"},
    };
    for (const Caso& c : casos) {
        Currency parcela, resto;
        TCalculoPreco::GetInstance().CalcularParcelas(C(c.total), C(c.entrada), c.n, parcela, resto);
        EXPECT_EQ(parcela, C(c.parcela)) << c.total << "/" << c.n;
        EXPECT_EQ(resto, C(c.resto)) << c.total << "/" << c.n;
        // Multiplying the raw scaled integer keeps the check itself free of rounding.
        EXPECT_EQ(C(c.entrada) + Currency::fromRaw(parcela.raw() * c.n) + resto, C(c.total));
    }
    Currency p, r;
    EXPECT_THROW(TCalculoPreco::GetInstance().CalcularParcelas(C("10"), C("0"), 0, p, r), EVistroError);
}

using Aliquotas = ServicosTest;

TEST_F(Aliquotas, InternalAndInterstateRates)
{
    struct Caso { const char* origem; const char* destino; const char* aliquota; };
    // Direction matters: SP to BA is 7, BA to SP is 12. Codes are trimmed and compared without
    // case, an empty or foreign destination gives 0, and an unknown code is an error.
    const Caso casos[] = {
        {"SP", "SP", "18"}, {"RJ", "RJ", "20"}, {"RO", "RO", "17.5"}, {"SC", "SC", "17"},
        {"SP", "MG", "12"}, {"SP", "BA", "7"}, {"SP", "ES", "7"}, {"RS", "GO", "7"},
        {"MG", "SP", "12"}, {"BA", "SP", "12"}, {"ES", "BA", "12"}, {"PR", "SC", "12"},
        {"sp", " ba ", "7"}, {"SP", "", "0"}, {"SP", "EX", "0"},
    };
    // One object serves the whole test, including the query after the update below, so a rate
    // remembered from the first loop would be caught.
    TAliquotaICMS aliquotas;
    for (const Caso& c : casos)
        EXPECT_EQ(aliquotas.getAliquotaIcms(c.origem, c.destino), C(c.aliquota)) << c.origem << "->" << c.destino;
    EXPECT_THROW(aliquotas.getAliquotaIcms("SP", "XX"), EVistroError);

    // The table is the source: a changed rate is what comes back.
    exec("UPDATE ALIQUOTA_ICMS_UF SET PER_ICMS_INTERNA = 19 WHERE UF = 'SP'");
    EXPECT_EQ(aliquotas.getAliquotaIcms("SP", "SP"), C("19"));
}

using Cfops = ServicosTest;

TEST_F(Cfops, CfopFollowsNatureCstAndDestination)
{
    // Nature 1 sells under ST with CST 60 / CSOSN 500 (5.405 inside, 6.404 outside).
    exec("INSERT INTO NATUREZA_CFOP_CST (COD_NATUREZA, CST_ICMS, COD_CFOP, COD_CFOP_FORA_UF) VALUES "
         "(1, '60', 3, 4), (1, '500', 3, NULL)");
    // Person 12 lives in the city whose state is EX and person 13 has no city: the two
    // destinations the base rows do not cover.
    exec("INSERT INTO PESSOA (COD_PESSOA, DES_NOME, COD_CIDADE) VALUES (12, 'CLIENTE EXTERIOR', 3), "
         "(13, 'SEM CIDADE', NULL)");
    struct Caso { int pessoa; const char* cst; int natureza; int endereco; const char* cfop; };
    const Caso casos[] = {
        {10, "00", 1, 0, "5.102"},     // same state
        {11, "00", 1, 0, "6.102"},     // other state: the nature's interstate CFOP
        {10, "00", 1, 50, "6.102"},    // delivery address in another state wins
        {10, "60", 1, 0, "5.405"},     // CST variant inside
        {11, "60", 1, 0, "6.404"},     // CST variant outside
        {11, "500", 1, 0, "6.102"},    // variant without interstate CFOP keeps the nature's
        {11, "00", 2, 0, "2.102"},     // entry nature without interstate CFOP: 1.102 -> 2.102
        {12, "00", 1, 0, "7.102"},     // abroad
        {11, "00", 3, 0, ""},          // 6.949 is not in the CFOP table
        {13, "00", 1, 0, "5.102"},     // destination unknown: internal
        {10, "00", 99, 0, ""},         // unknown nature
    };
    // The company passed below is the seeded one in São Paulo, which is what makes a destination
    // internal or interstate.
    TDComplementar comp;
    for (const Caso& c : casos)
        EXPECT_EQ(comp.getCfop(1, c.pessoa, c.cst, c.natureza, c.endereco), QString(c.cfop))
            << "pessoa " << c.pessoa << " cst " << c.cst << " natureza " << c.natureza;
}
