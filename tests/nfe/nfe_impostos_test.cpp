// The item tax chain and the document spreading as plain calculations, against worked cases.
#include "nfe/engine/Nfe.Impostos.h"
#include "host/util/Conversions.h"
#include <gtest/gtest.h>
#include <map>

using namespace Impostos;

namespace {

Currency C(const char* t) { return Currency::fromString(QString::fromLatin1(t)); }

// The codes listed here get no base for their tax, and a code outside the set is taxed. PIS 49 is
// therefore taxed while 99 is not, and COFINS uses the same set as PIS.
RConjuntosCst conjuntos()
{
    RConjuntosCst c;
    c.IcmsNaoTributado = {30, 40, 41, 50, 51, 60};
    c.IpiNaoTributado = {1, 2, 3, 4, 5, 51, 52, 53, 54, 55};
    c.PisNaoTributado = {4, 6, 7, 8, 9, 51, 53, 55, 56, 61, 63, 65, 66, 71, 72, 73, 74, 99};
    c.CofinsNaoTributado = c.PisNaoTributado;
    return c;
}

// SP to RJ: internal 18 in SP, 20 in RJ, 12 between them.
Currency aliquota(const QString& o, const QString& d)
{
    static const std::map<std::pair<QString, QString>, int> tabela = {
        {{"SP", "SP"}, 18}, {{"RJ", "RJ"}, 20}, {{"SP", "RJ"}, 12}, {{"SP", "BA"}, 7}, {{"BA", "BA"}, 18}};
    auto it = tabela.find({o, d});
    // A pair outside the table throws, so a calculation that asks for an unexpected route fails
    // loudly and does not go on with a rate of zero.
    if (it == tabela.end())
        throw std::runtime_error("rate not in the table");
    return Currency(it->second);
}

// A sale inside SP. UF is the destination and UFEmpresa the origin, so a test makes it interstate
// by changing UF alone.
RCabecalhoCalculo cabecalho()
{
    RCabecalhoCalculo h;
    h.UF = "SP";
    h.UFEmpresa = "SP";
    h.DataEmissao = QDate(2020, 5, 1);
    return h;
}

// The four codes are all taxed ones, none of them in conjuntos(). The rates are not set here, so a
// test turns on just the taxes it is about.
RItemCalculo item(const char* q, const char* p, const char* desc = "0")
{
    RItemCalculo i;
    i.Quantidade = C(q);
    i.ValUnitario = C(p);
    i.ValDesconto = C(desc);
    i.CstIcms = "00";
    i.CstIpi = "50";
    i.CstPis = "01";
    i.CstCofins = "01";
    return i;
}

RImpostosItem calcular(const RItemCalculo& i, const RCabecalhoCalculo& h)
{
    return CalcularItem(i, h, conjuntos(), aliquota);
}

} // namespace

// Exact ties go to the even cent: 0.125 gives 0.12 and 0.375 gives 0.38. The input is binary, so
// 1.005 and 1.015 lie just under their ties and go down, while 1.115 times 100 comes out in double
// as exactly 111.5 and goes to the even 1.12.
TEST(NfeImpostosArredondamento, DuasCasasSobreOValorBinarioEEscalaDaColuna)
{
    const struct { double valor; const char* esperado; } casos[] = {
        {0.125, "0.12"}, {0.375, "0.38"}, {10.125, "10.12"}, {1.005, "1.00"}, {1.015, "1.01"},
        {1.115, "1.12"}, {-0.125, "-0.12"}, {9.9999, "10.00"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Arredondar2(c.valor), C(c.esperado)) << c.valor;

    // Escala works on the decimal value, so a tie is exact here: 66.665 goes to the even 66.66 and
    // 66.675 to 66.68.
    EXPECT_EQ(Escala(C("3.3333"), 2), C("3.33"));
    EXPECT_EQ(Escala(C("0.1741"), 3), C("0.174"));
    EXPECT_EQ(Escala(C("66.665"), 2), C("66.66"));
    EXPECT_EQ(Escala(C("66.675"), 2), C("66.68"));
}

// Surrounding blanks are ignored and up to three digits are read. Blank, signed, longer or
// non-numeric text gives CstVazio, which is in no untaxed set, so an item with an unreadable code
// is taxed and not exempted.
TEST(NfeImpostosArredondamento, CodigosDeCstComFallbackForaDeTodoConjunto)
{
    const struct { const char* texto; int codigo; } casos[] = {
        {"00", 0}, {"40", 40}, {" 51 ", 51}, {"101", 101}, {"", CstVazio}, {"  ", CstVazio},
        {"x1", CstVazio}, {"1234", CstVazio}, {"-1", CstVazio},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CodigoCst(c.texto), c.codigo) << c.texto;
}

// The gross is 3 × 111.11 = 333.33 and its freight share 30 × 333.33 / 1000 = 10.00. IPI is 10 %
// of 343.33, so 34.33, and the total is 333.33 + 34.33 = 367.66. ICMS on that is 66.18, and
// without IPI in the base 18 % of 333.33 gives 60.00. A 10 % reduction leaves 330.89 and 59.56.
// Freight enters the IPI base but neither the ICMS base nor the item total.
TEST(NfeImpostosIcms, BasesEValoresPorRegimeOperacaoECst)
{
    struct Caso {
        const char* nome;
        bool simples;
        int indOper;
        const char* cst;
        bool incluirIpi;
        const char* reducao;
        const char* total, *bcIcms, *icms;
    };
    // Q 3 × 111.11, ICMS 18 %, IPI 10 % on CST 50, freight 30.00 over products of 1000.00.
    const Caso casos[] = {
        {"saída com IPI na base", false, 1, "00", true, "0", "367.66", "367.66", "66.18"},
        {"IPI fora da base", false, 1, "00", false, "0", "367.66", "333.33", "60.00"},
        {"redução de 10 %", false, 1, "20", true, "10", "367.66", "330.89", "59.56"},
        {"entrada sem redução", false, 0, "00", true, "0", "367.66", "0", "0"},
        {"entrada com redução", false, 0, "20", true, "10", "367.66", "0", "0"},
        {"CST sem base", false, 1, "40", true, "0", "367.66", "0", "0"},
        {"CST em branco tributa", false, 1, "", true, "0", "367.66", "367.66", "66.18"},
        {"Simples Nacional", true, 1, "101", true, "0", "367.66", "0", "0"},
    };
    for (const Caso& c : casos) {
        // A new header for each case, so no flag carries over to the next one.
        RCabecalhoCalculo h = cabecalho();
        h.ValProdutos = C("1000");
        h.ValFrete = C("30");
        h.SimplesNacional = c.simples;
        h.IndOper = c.indOper;
        h.IncluirIpiBase = c.incluirIpi;
        RItemCalculo i = item("3", "111.11");
        i.CstIcms = c.cst;
        i.PerIcms = C("18");
        i.PerIpi = C("10");
        i.PerReducao = C(c.reducao);
        const RImpostosItem r = calcular(i, h);
        // Net value, freight share and total are the same in all cases; the regime, the operation
        // and the code change only the ICMS figures.
        EXPECT_EQ(r.ValTotalLiq, C("333.33")) << c.nome;
        EXPECT_EQ(r.ValFrete, C("10.00")) << c.nome;
        EXPECT_EQ(r.ValTotal, C(c.total)) << c.nome;
        EXPECT_EQ(r.VlBcIcms, C(c.bcIcms)) << c.nome;
        EXPECT_EQ(r.VlIcms, C(c.icms)) << c.nome;
    }
}

// A share is expense × gross / products, rounded to cents: 10 × 333.33 / 1000 gives 3.33. When the
// products total is zero or negative the share is 0, which avoids the division.
TEST(NfeImpostosIcms, CotasDasDespesasSeguemOBrutoEZeramSemProdutos)
{
    EXPECT_EQ(Cota(C("30"), C("1000"), C("333.33")), C("10.00"));
    EXPECT_EQ(Cota(C("10"), C("1000"), C("333.33")), C("3.33"));
    EXPECT_EQ(Cota(C("10"), C("0"), C("333.33")), C("0"));
    EXPECT_EQ(Cota(C("10"), C("-5"), C("333.33")), C("0"));

    RCabecalhoCalculo h = cabecalho();
    h.ValProdutos = C("1000");
    h.ValSeguro = C("6");
    h.ValOutDa = C("10");
    // The same rule inside the item chain: insurance 6 gives 1.99998, so 2.00, and other expenses
    // 10 give 3.33.
    const RImpostosItem r = calcular(item("1", "333.33"), h);
    EXPECT_EQ(r.ValSeguro, C("2.00"));
    EXPECT_EQ(r.ValOutras, C("3.33"));
}

// The item is half of the products, so freight 20 adds 10 and the base is 110.00. Discounts do not
// lower the base: with a discount of 5, own or from the sub-total, it stays at 100.00.
TEST(NfeImpostosIpi, BaseEhOBrutoMaisFreteESeguroSemContarDuasVezesODesconto)
{
    struct Caso { const char* nome; const char* cst; const char* descParcial; const char* desc;
                  const char* frete; const char* bc; const char* ipi; };
    const Caso casos[] = {
        {"desconto próprio conta uma vez", "50", "5", "5", "0", "100.00", "10.00"},
        {"desconto do sub-total", "50", "0", "5", "0", "100.00", "10.00"},
        {"com frete", "50", "0", "0", "20", "110.00", "11.00"},
        {"CST sem base", "52", "0", "0", "20", "0", "0"},
        {"CST em branco tributa", "", "0", "0", "0", "100.00", "10.00"},
    };
    for (const Caso& c : casos) {
        RCabecalhoCalculo h = cabecalho();
        h.ValProdutos = C("200");
        h.ValFrete = C(c.frete);
        RItemCalculo i = item("1", "100", c.desc);
        i.ValDescParcial = C(c.descParcial);
        i.CstIpi = c.cst;
        i.PerIpi = C("10");
        const RImpostosItem r = calcular(i, h);
        EXPECT_EQ(r.VlBcIpi, C(c.bc)) << c.nome;
        EXPECT_EQ(r.VlIpi, C(c.ipi)) << c.nome;
        // The item total is net value plus IPI; the freight share is in the IPI base but not in
        // this sum.
        EXPECT_EQ(r.ValTotal, r.ValTotalLiq + r.VlIpi) << c.nome;
    }
}

// The base is 100 - 5 = 95.00. PIS at 1.65 % is 1.5675, so 1.57, and COFINS at 7.6 % is 7.22.
TEST(NfeImpostosPisCofins, BaseEhOValorLiquidoSoParaCstTributado)
{
    const struct { const char* cst; const char* bc; const char* pis; const char* cofins; } casos[] = {
        {"01", "95.00", "1.57", "7.22"}, {"07", "0", "0", "0"}, {"99", "0", "0", "0"}, {"49", "95.00", "1.57", "7.22"},
    };
    for (const auto& c : casos) {
        RItemCalculo i = item("1", "100", "5");
        i.CstPis = c.cst;
        i.CstCofins = c.cst;
        i.AliqPis = C("1.65");
        i.AliqCofins = C("7.6");
        const RImpostosItem r = calcular(i, cabecalho());
        EXPECT_EQ(r.VlBcPis, C(c.bc)) << c.cst;
        EXPECT_EQ(r.VlPis, C(c.pis)) << c.cst;
        EXPECT_EQ(r.VlBcCofins, C(c.bc)) << c.cst;
        EXPECT_EQ(r.VlCofins, C(c.cofins)) << c.cst;
    }
    // Simples Nacional keeps its PIS and COFINS bases.
    RCabecalhoCalculo sn = cabecalho();
    // Under the same flag the ICMS case above has no base, so the exemption must not be widened to
    // PIS and COFINS.
    sn.SimplesNacional = true;
    RItemCalculo i = item("1", "100");
    i.AliqPis = C("0.65");
    EXPECT_EQ(calcular(i, sn).VlPis, C("0.65"));
}

// The amount to split is base × AL, truncated to cents. VL takes 40 % in 2016, 60 % in 2017, 80 %
// in 2018 and all of it in 2020. For 333.33 at 17 % the amount is 56.66; 40 % of it truncates to
// 22.66 and VLRemet is 34.00. Truncating the 60 % part by itself would give 33.99 and lose a cent.
TEST(NfeImpostosDifal, PartilhaPorAnoComTruncamento)
{
    const struct { const char* bc; int al; int ano; const char* vl; const char* remet; } casos[] = {
        {"1000", 18, 2016, "72.00", "108.00"}, {"1000", 18, 2017, "108.00", "72.00"},
        {"1000", 18, 2018, "144.00", "36.00"}, {"1000", 18, 2020, "180.00", "0.00"},
        {"333.33", 17, 2016, "22.66", "34.00"}, {"0.05", 17, 2018, "0.00", "0.00"},
    };
    for (const auto& c : casos) {
        const RDifal r = CalcularDifal(C(c.bc), Currency(12), Currency(c.al), c.ano);
        EXPECT_EQ(r.VL, C(c.vl)) << c.bc << " " << c.ano;
        EXPECT_EQ(r.VLRemet, C(c.remet)) << c.bc << " " << c.ano;
        // Both parts must add up to the truncated amount, whatever the year.
        EXPECT_EQ(r.VL + r.VLRemet, Util::RoundTruncamento(C(c.bc) * Currency(c.al) / Currency(100), -2));
    }
}

// All four cases go to RJ, so the two flags decide and not the state codes: just IdDest 1 with
// IndIeDest 2 gives a DIFAL.
TEST(NfeImpostosDifal, SoParaNaoContribuinteEmOutroEstado)
{
    const struct { int idDest; int indIe; bool tem; } casos[] = {{1, 2, true}, {0, 2, false}, {1, 0, false}, {1, 1, false}};
    for (const auto& c : casos) {
        RCabecalhoCalculo h = cabecalho();
        h.UF = "RJ";
        h.IdDest = c.idDest;
        h.IndIeDest = c.indIe;
        h.DataEmissao = QDate(2017, 3, 1);
        const RImpostosItem r = calcular(item("1", "1000"), h);
        EXPECT_EQ(r.TemDifal, c.tem) << c.idDest << c.indIe;
        if (r.TemDifal) {
            EXPECT_EQ(r.Difal.BC, C("1000"));
            // ALInter is the SP to RJ rate and AL the rate inside RJ. For 2017 the 200.00 of 1000
            // × 20 % split 60/40 into 120.00 and 80.00.
            EXPECT_EQ(r.Difal.ALInter, Currency(12));
            EXPECT_EQ(r.Difal.AL, Currency(20));
            EXPECT_EQ(r.Difal.ALInterPart, Currency(60));
            EXPECT_EQ(r.Difal.VL, C("120.00"));
            EXPECT_EQ(r.Difal.VLRemet, C("80.00"));
        }
    }
}

// The base is the net value plus the margin: 100 + 40 % = 140.00. A reduction of 10 is taken from
// the net value, so 130.00 and not 126.00. Own ICMS is then deducted: 140 × 18 % = 25.20, less
// 12.00 is 13.20, and a negative result becomes 0. Code 201 without own ICMS deducts 18 % of the
// net value, 25.20 - 18.00 = 7.20, while the two-digit code 10 deducts nothing and keeps 25.20.
TEST(NfeImpostosST, BaseComMargemReducaoEDeducaoDoIcmsProprio)
{
    struct Caso { const char* nome; const char* cst; const char* mva; const char* red; const char* aliqSt;
                  const char* vlIcms; const char* bc; const char* st; };
    const Caso casos[] = {
        {"normal", "10", "40", "0", "18", "12.00", "140.00", "13.20"},
        {"CSOSN sem ICMS próprio", "201", "40", "0", "18", "0", "140.00", "7.20"},
        {"com redução", "70", "40", "10", "18", "16.20", "130.00", "7.20"},
        {"ICMS próprio maior que o ST", "10", "10", "0", "12", "18.00", "110.00", "0"},
        {"CST de dois dígitos sem ICMS próprio", "10", "40", "0", "18", "0", "140.00", "25.20"},
    };
    for (const Caso& c : casos) {
        const Currency liq = C("100");
        const Currency bc = BaseIcmsST(liq, C(c.mva), C(c.red));
        EXPECT_EQ(bc, C(c.bc)) << c.nome;
        EXPECT_EQ(ValorIcmsST(bc, C(c.aliqSt), C(c.vlIcms), liq, c.cst), C(c.st)) << c.nome;
    }
}

// Without a margin there is no ST, even with a rate given. A rate of 0 is looked up from origin to
// destination: SP to RJ gives 12, so 140 × 12 % = 16.80, less the own 12.00, is 4.80.
TEST(NfeImpostosST, NaCadeiaDoItem)
{
    struct Caso { const char* nome; const char* mva; const char* aliqSt; const char* uf;
                  const char* aliqFinal; const char* bc; const char* st; };
    // Normal regime, CST 10 at 12 % own ICMS over 100.00.
    const Caso casos[] = {
        {"sem margem", "0", "18", "SP", "18", "0", "0"},
        {"alíquota informada", "40", "18", "SP", "18", "140.00", "13.20"},
        {"alíquota da tabela, interna", "40", "0", "SP", "18", "140.00", "13.20"},
        {"alíquota da tabela, interestadual", "40", "0", "RJ", "12", "140.00", "4.80"},
    };
    for (const Caso& c : casos) {
        RCabecalhoCalculo h = cabecalho();
        h.UF = c.uf;
        RItemCalculo i = item("1", "100");
        i.CstIcms = "10";
        i.PerIcms = C("12");
        i.pMVAST = C(c.mva);
        i.AliqST = C(c.aliqSt);
        const RImpostosItem r = calcular(i, h);
        EXPECT_EQ(r.VlIcms, C("12.00")) << c.nome;
        EXPECT_EQ(r.AliqST, C(c.aliqFinal)) << c.nome;
        EXPECT_EQ(r.VlBcIcmsST, C(c.bc)) << c.nome;
        EXPECT_EQ(r.VlIcmsST, C(c.st)) << c.nome;
    }
}

// The credit is taken on quantity × price less discount and kept to three decimals. 3 × 10 - 1 =
// 29 at 2 % gives 0.580, and 13.93 at 1.25 % gives 0.174125, so 0.174.
TEST(NfeImpostosCreditoSN, TresCasasSobreOLiquido)
{
    const struct { const char* q; const char* p; const char* d; const char* aliq; const char* cr; } casos[] = {
        {"3", "10", "1", "2", "0.580"}, {"7", "1.99", "0", "1.25", "0.174"}, {"1", "100", "0", "0", "0"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(CreditoSN(C(c.q), C(c.p), C(c.d), C(c.aliq)), C(c.cr)) << c.q << "x" << c.p;
        RItemCalculo i = item(c.q, c.p, c.d);
        i.CrSnAlq = C(c.aliq);
        // The item chain has to give the same credit as the direct call.
        EXPECT_EQ(calcular(i, cabecalho()).CrSnVl, C(c.cr));
    }
}

// The discount is the one part subtracted: 1000 + 50 + 30 + 5 - 20 + 10 + 13.20 = 1088.20. For an
// import the II is added on top, 820 + 82 = 902.
TEST(NfeImpostosTotais, TotalEhASomaDasPartes)
{
    RTotais t;
    t.ValProdutos = C("1000");
    t.ValIpi = C("50");
    t.ValFrete = C("30");
    t.ValSeguro = C("5");
    t.ValDesconto = C("20");
    t.ValOutDa = C("10");
    t.ValIcmsST = C("13.20");
    EXPECT_EQ(TotalDocumento(t), C("1088.20"));

    RTotais importacao;
    importacao.ValProdutos = C("820");
    EXPECT_EQ(TotalDocumento(importacao), C("820"));
    importacao.ValII = C("82");
    EXPECT_EQ(TotalDocumento(importacao), C("902"));
}

// Each part is rounded to cents and the largest weight absorbs what is missing or left over, the
// first one on a tie. 10 over 1, 4, 1 rounds to 1.67, 6.67 and 1.67, which is 10.01, so the middle
// part drops to 6.66. 20 over three equal weights gives 20.01, so the first drops to 6.66. Weights
// that are all zero give zero parts, and the total is then not distributed.
TEST(NfeImpostosTotais, RateioProporcionalFechaNoTotal)
{
    struct Caso { const char* nome; const char* total; std::vector<const char*> pesos; std::vector<const char*> partes; };
    const Caso casos[] = {
        {"cotas exatas", "30", {"333.33", "333.33", "333.34"}, {"10.00", "10.00", "10.00"}},
        {"resíduo no maior", "10", {"1", "4", "1"}, {"1.67", "6.66", "1.67"}},
        {"resíduo no primeiro dos iguais", "10", {"100", "100", "100"}, {"3.34", "3.33", "3.33"}},
        {"resíduo negativo", "20", {"1", "1", "1"}, {"6.66", "6.67", "6.67"}},
        {"sem produtos", "10", {"0", "0"}, {"0", "0"}},
    };
    for (const Caso& c : casos) {
        std::vector<Currency> pesos;
        for (const char* p : c.pesos)
            pesos.push_back(C(p));
        const std::vector<Currency> partes = RatearProporcional(C(c.total), pesos);
        ASSERT_EQ(partes.size(), c.partes.size()) << c.nome;
        for (size_t i = 0; i < partes.size(); ++i)
            EXPECT_EQ(partes[i], C(c.partes[i])) << c.nome << " #" << i;
    }
}

// Follows the steps a caller takes: percentage from the totals, real discount for each item, then
// the rest on one item. 10 over 300 is 3.3333 %, which gives 3.33 three times. With an own
// discount of 5 on the second item the sum is 14.99 against 15, so the missing cent goes to the
// largest discount, 8.33, and makes it 8.34.
TEST(NfeImpostosDesconto, RateioDoSubTotalComResiduoNoMaiorDesconto)
{
    struct Caso { const char* nome; const char* sub; std::vector<std::pair<const char*, const char*>> itens;
                  const char* pct; std::vector<const char*> descontos; int residuo; };
    // Items as (gross, own discount).
    const Caso casos[] = {
        {"sem resíduo", "30", {{"200", "0"}, {"100", "0"}}, "10.0000", {"20.00", "10.00"}, -1},
        {"resíduo no primeiro dos iguais", "10", {{"100", "0"}, {"100", "0"}, {"100", "0"}}, "3.3333",
         {"3.34", "3.33", "3.33"}, 0},
        {"com desconto próprio", "10", {{"100", "0"}, {"100", "5"}, {"100", "0"}}, "3.3333",
         {"3.33", "8.34", "3.33"}, 1},
    };
    for (const Caso& c : casos) {
        // Totals come first, because the percentage needs the gross of all items.
        Currency produtos, proprios;
        for (auto [bruto, proprio] : c.itens) {
            produtos += C(bruto);
            proprios += C(proprio);
        }
        const Currency pct = PorcentagemDesconto(C(c.sub), produtos);
        EXPECT_EQ(pct, C(c.pct)) << c.nome;
        std::vector<Currency> descontos;
        Currency soma;
        for (auto [bruto, proprio] : c.itens) {
            descontos.push_back(DescontoRealItem(Currency(1), C(bruto), pct, C(proprio)));
            soma += descontos.back();
        }
        const Currency residuo = proprios + C(c.sub) - soma;
        const int alvo = ItemDoResiduoDesconto(descontos);
        // The target index is valid even when nothing is left over, so the amount and not the
        // index decides whether to correct.
        if (!residuo.isZero())
            descontos[size_t(alvo)] += residuo;
        EXPECT_EQ(residuo.isZero() ? -1 : alvo, c.residuo) << c.nome;
        for (size_t i = 0; i < descontos.size(); ++i)
            EXPECT_EQ(descontos[i], C(c.descontos[i])) << c.nome << " #" << i;
    }
    // No products give a percentage of 0, and an empty list has no target item, shown as -1.
    EXPECT_EQ(PorcentagemDesconto(C("10"), C("0")), C("0"));
    EXPECT_EQ(ItemDoResiduoDesconto({}), -1);
}

TEST(NfeImpostosAcrescimo, PrecosSobemEOBrutoFechaExatamente)
{
    struct Caso { const char* nome; const char* acrescimo; std::vector<std::pair<const char*, const char*>> itens;
                  std::vector<const char*> precos; std::vector<const char*> acrescimos; };
    // Items as (quantity, unit price without surcharge).
    const Caso casos[] = {
        {"resíduo no último", "1", {{"1", "10"}, {"1", "10"}, {"1", "10"}}, {"10.33", "10.33", "10.34"},
         {"0.33", "0.33", "0.34"}},
        {"um item", "10", {{"1", "100"}}, {"110.00"}, {"10.00"}},
        {"quantidade 2 no último", "1", {{"1", "10"}, {"2", "10"}}, {"10.33", "10.335"}, {"0.33", "0.335"}},
        {"um item de quantidade 3", "1", {{"3", "10"}}, {"10.3333"}, {"0.3333"}},
        {"último não fecha o centavo", "1", {{"1", "10"}, {"1000", "0.02"}},
         {"11.00", "0.02"}, {"1.00", "0"}},
    };
    for (const Caso& c : casos) {
        std::vector<RItemAcrescimo> itens;
        Currency produtos;
        for (auto [q, p] : c.itens) {
            itens.push_back({C(q), C(p)});
            produtos += ValorBruto(C(q), C(p));
        }
        const std::vector<RAcrescimoItem> r = DistribuirAcrescimo(itens, C(c.acrescimo));
        // The loop below indexes r and itens together, so their sizes must match first.
        ASSERT_EQ(r.size(), itens.size()) << c.nome;
        Currency bruto;
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].ValUnitario, C(c.precos[i])) << c.nome << " #" << i;
            EXPECT_EQ(r[i].ValAcrescimo, C(c.acrescimos[i])) << c.nome << " #" << i;
            // Removing the surcharge gives the price back.
            EXPECT_EQ(r[i].ValUnitario - r[i].ValAcrescimo, itens[i].ValUnitario) << c.nome << " #" << i;
            bruto += ValorBruto(itens[i].Quantidade, r[i].ValUnitario);
        }
        // The rule behind the distribution: the new gross values, each rounded, add up to the old
        // total plus the surcharge with no cent of difference.
        EXPECT_EQ(bruto, produtos + C(c.acrescimo)) << c.nome;
    }
    // An item with price 0 leaves no gross to spread over, and the result is empty, so a caller
    // must not index it by item.
    EXPECT_TRUE(DistribuirAcrescimo({{Currency(1), Currency(0)}}, Currency(5)).empty());
}
