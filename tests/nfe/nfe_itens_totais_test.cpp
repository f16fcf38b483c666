// The roll-up, the header rules and the spreading operations on the datasets.
#include "host/data/Exceptions.h"
#include "nfe_itens_fixture.h"

namespace {

// Every member has to start at zero when Soma is default-constructed, because somar only ever adds
// to them.
struct Soma {
    Currency bruto, frete, seguro, outras, desconto, total;
};

// Walks the whole dataset and leaves the cursor at the end, so a caller that then reads a single
// item must position it first, as the freight test does with First().
Soma somar(TClientDataSet& i)
{
    Soma s;
    for (i.First(); !i.Eof(); i.Next()) {
        s.bruto += i.FieldByName("VAL_BRUTO")->AsCurrency();
        s.frete += i.FieldByName("VAL_FRETE")->AsCurrency();
        s.seguro += i.FieldByName("VAL_SEGURO")->AsCurrency();
        s.outras += i.FieldByName("VAL_OUTRAS")->AsCurrency();
        s.desconto += i.FieldByName("VAL_DESCONTO")->AsCurrency();
        s.total += i.FieldByName("VAL_TOTAL")->AsCurrency();
    }
    return s;
}

} // namespace

// Shows that each posted item and each header assignment recalculates the totals at once, with no
// explicit call in between.
TEST_P(ItensNFeTeste, TotaisSeguemOsItensEASomaDasPartes)
{
    novoItem("2", "50", 1); // 100.00 + IPI 10.00
    novoItem("1", "30");
    // Posting an item leaves h in edit state with its new totals still pending, while n has
    // already been written and is back in browse state.
    EXPECT_EQ(h.State(), dsEdit);
    EXPECT_EQ(n.State(), dsBrowse);
    EXPECT_EQ(cab("VAL_PRODUTOS"), C("130"));
    EXPECT_EQ(cab("VAL_IPI"), C("10"));
    // The second item has no CST: treated as taxed, at a rate of 0.
    EXPECT_EQ(cab("VAL_BC_ICMS"), C("134.50"));
    EXPECT_EQ(n.FieldByName("VL_ICMS")->AsCurrency(), cab("VAL_ICMS"));
    EXPECT_EQ(n.FieldByName("VL_IPI")->AsCurrency(), C("10"));
    EXPECT_EQ(n.FieldByName("PESO_BRUTO")->AsCurrency(), C("1"));
    // 100.00 + 30.00 of products plus 10.00 of IPI.
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("140"));

    h.FieldByName("VAL_SEGURO")->SetAsCurrency(C("5"));
    h.FieldByName("VAL_OUT_DA")->SetAsCurrency(C("2"));
    h.FieldByName("VAL_DESC_SUB_TOTAL")->SetAsCurrency(C("13"));
    EXPECT_EQ(cab("VAL_DESCONTO"), C("13"));
    // products − discount + IPI (on the gross plus insurance share) + insurance + other.
    const Currency esperado = cab("VAL_PRODUTOS") + cab("VAL_IPI") + C("5") + C("2") - C("13") + cab("VAL_ICMS_ST");
    EXPECT_EQ(cab("VAL_MOVIMENTO"), esperado);
    EXPECT_EQ(n.FieldByName("VAL_SEGURO")->AsCurrency(), C("5"));
    EXPECT_EQ(n.FieldByName("VL_OUT_DA")->AsCurrency(), C("2"));

    // Without items the totals are zero (the NF-e keeps its typed weights).
    i.First();
    // The loop tests IsEmpty() and not Eof(), since each deletion moves the cursor to a
    // neighbouring record until none is left.
    while (!i.IsEmpty())
        i.Delete();
    EXPECT_EQ(cab("VAL_PRODUTOS"), C("0"));
    EXPECT_EQ(cab("VAL_IPI"), C("0"));
    // The sub-total discount is a value of the header and not a sum over the items, so it survives
    // their removal.
    EXPECT_EQ(cab("VAL_DESCONTO"), C("13"));
    EXPECT_EQ(n.FieldByName("VL_ICMS")->AsCurrency(), C("0"));
    EXPECT_EQ(n.FieldByName("PESO_BRUTO")->AsCurrency(), C("1"));
}

TEST_P(ItensNFeTeste, ImportacaoSomaOImpostoDeImportacao)
{
    // Both import values are in place before any item exists, so the total must pick them up when
    // the item is posted. Only the tax is added, not its base: 820 + 82 = 902.
    h.Edit();
    h.FieldByName("II_vBC")->SetAsCurrency(C("820"));
    h.FieldByName("II_vII")->SetAsCurrency(C("82"));
    novoItem("1", "820");
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("902"));
}

TEST_P(ItensNFeTeste, DespesasDoCabecalhoSaoRateadasExatamente)
{
    for (int k = 0; k < 3; ++k)
        novoItem("1", "100");
    // Three equal items get 10 / 3 = 3.33 each, which adds up to 9.99; the missing cent goes to
    // the first item, hence 3.34 below.
    h.FieldByName("VAL_FRETE")->SetAsCurrency(C("10"));
    Soma s = somar(i);
    EXPECT_EQ(s.frete, C("10"));
    i.First();
    EXPECT_EQ(item("VAL_FRETE"), C("3.34"));
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("310"));
    EXPECT_EQ(n.FieldByName("VL_FRT")->AsCurrency(), C("10"));

    // A quantity change moves the item's share with its new gross.
    i.Edit();
    i.FieldByName("QUANTIDADE")->SetAsCurrency(C("2"));
    EXPECT_EQ(item("VAL_BRUTO"), C("200"));
    // The item is not posted yet, so its share is still measured against the old products total:
    // 10 × 200 / 300 = 6.67, not the 5.00 that a total of 400 would give.
    EXPECT_EQ(item("VAL_FRETE"), C("6.67"));
    i.Post();
    // With 6.67 on this item and 3.33 on each of the others the shares would exceed the header's
    // 10.00, so the freight has to be spread again over the new gross of 400.
    itens->AtualizarDescontoItens();
    s = somar(i);
    EXPECT_EQ(s.frete, C("10"));
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("410"));
}

// Uses the BeforePost hook as a probe: it counts the item posts and, from inside the first one,
// changes a second header expense to see whether the rule starts over.
TEST_P(ItensNFeTeste, RegraDeDespesasNaoSeRepeteDentroDeSi)
{
    for (int k = 0; k < 3; ++k)
        novoItem("1", "100");
    int gravacoes = 0;
    bool aninhou = false;
    i.BeforePost = [&](TDataSet&) {
        ++gravacoes;
        // A header expense assigned while the expenses rule is already refreshing the items.
        if (!aninhou) {
            // The flag is raised before the nested assignment, so posts caused by that assignment
            // could not trigger another one.
            aninhou = true;
            EXPECT_TRUE(atualizandoIpi);
            h.FieldByName("VAL_SEGURO")->SetAsCurrency(C("3"));
        }
    };
    h.FieldByName("VAL_FRETE")->SetAsCurrency(C("30"));
    // One pass over the three items, not two; the first item, computed before the nested
    // insurance, is corrected once so the insurance shares add up.
    EXPECT_EQ(gravacoes, 4);
    const Soma s = somar(i);
    EXPECT_EQ(s.seguro, C("3"));
    EXPECT_EQ(s.frete, C("30"));
    EXPECT_FALSE(atualizandoIpi);
    EXPECT_EQ(cab("VAL_SEGURO"), C("3"));
    // 300 of products, 30 of freight and 3 of insurance.
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("333"));
    i.BeforePost = nullptr;
    // A failure inside clears the guard as well.
    i.BeforePost = [](TDataSet&) { throw EVistroError("falha"); };
    // The exception thrown in the item post travels out through the field assignment, and the
    // header field returns to the 0 it held before.
    EXPECT_THROW(h.FieldByName("VAL_OUT_DA")->SetAsCurrency(C("1")), EVistroError);
    EXPECT_FALSE(atualizandoIpi);
    EXPECT_EQ(cab("VAL_OUT_DA"), C("0"));
}

TEST_P(ItensNFeTeste, DescontoDoSubTotalFechaComOCabecalho)
{
    // Each case gives the sub-total discount, the items and the discount each item must end up
    // with, own discount included. In the last case the shares follow the gross and not the net
    // value: 3.33 for each 100, with the spare cent on the second item, so 5 + 3.34 = 8.34.
    struct Caso { const char* nome; const char* sub; std::vector<std::pair<const char*, const char*>> itens;
                  std::vector<const char*> descontos; };
    // Items as (price, own discount), quantity 1.
    const Caso casos[] = {
        {"proporcional", "30", {{"200", "0"}, {"100", "0"}}, {"20.00", "10.00"}},
        {"resíduo no primeiro", "10", {{"100", "0"}, {"100", "0"}, {"100", "0"}}, {"3.34", "3.33", "3.33"}},
        {"com desconto próprio", "10", {{"100", "0"}, {"100", "5"}, {"100", "0"}}, {"3.33", "8.34", "3.33"}},
    };
    for (const Caso& c : casos) {
        i.First();
        while (!i.IsEmpty())
            i.Delete();
        h.Edit();
        // Must be cleared before the new items are added, or they would take a share of the
        // previous case's discount.
        h.FieldByName("VAL_DESC_SUB_TOTAL")->SetAsCurrency(C("0"));
        for (auto [preco, proprio] : c.itens) {
            novoItem("1", preco);
            i.Edit();
            // While the sub-total discount is zero, the item's own discount and its effective
            // discount are the same, so both fields get the same value.
            i.FieldByName("VAL_DESC_PARCIAL")->SetAsCurrency(C(proprio));
            i.FieldByName("VAL_DESCONTO")->SetAsCurrency(C(proprio));
            i.Post();
        }
        // Assigned only after all the items are posted, since this is what triggers the spreading
        // under test.
        h.FieldByName("VAL_DESC_SUB_TOTAL")->SetAsCurrency(C(c.sub));
        std::vector<Currency> descontos;
        for (i.First(); !i.Eof(); i.Next())
            descontos.push_back(item("VAL_DESCONTO"));
        // Stops the test on a different count, because the loop below indexes both lists with the
        // same k.
        ASSERT_EQ(descontos.size(), c.descontos.size()) << c.nome;
        for (size_t k = 0; k < descontos.size(); ++k)
            EXPECT_EQ(descontos[k], C(c.descontos[k])) << c.nome << " #" << k;
        const Soma s = somar(i);
        EXPECT_EQ(s.desconto, cab("VAL_DESCONTO")) << c.nome;
        EXPECT_EQ(cab("VAL_MOVIMENTO"), cab("VAL_PRODUTOS") - cab("VAL_DESCONTO")) << c.nome;
        EXPECT_EQ(s.total, cab("VAL_MOVIMENTO")) << c.nome;
    }
    // Refers to the last case: 10 / 300 = 3.3333%, on the gross and without the second item's own
    // 5.00.
    EXPECT_EQ(itens->GetPorcDescontoSubtotal(), C("3.3333"));
}

TEST_P(ItensNFeTeste, DescontoPorPorcentagemNosItensEscolhidos)
{
    novoItem("2", "50");
    const int primeiro = i.FieldByName("COD_MOVIMENTO_ITEM")->AsInteger();
    novoItem("1", "30");
    const int segundo = i.FieldByName("COD_MOVIMENTO_ITEM")->AsInteger();
    i.First();
    // The code 999999 matches no item and is passed over without an error, and the cursor must
    // come back to the first item although the second one was edited.
    itens->DescontoItemPorPorcentagem({segundo, 999999}, C("10"));
    EXPECT_EQ(i.FieldByName("COD_MOVIMENTO_ITEM")->AsInteger(), primeiro);
    EXPECT_EQ(item("VAL_DESC_PARCIAL"), C("0"));
    ASSERT_TRUE(i.Locate("COD_MOVIMENTO_ITEM", segundo));
    EXPECT_EQ(item("VAL_DESC_PARCIAL"), C("3"));
    // The real discount and the header follow at once.
    EXPECT_EQ(item("VAL_DESCONTO"), C("3"));
    // 10% of 30 is 3, leaving 27 on the item and 130 − 3 = 127 on the header.
    EXPECT_EQ(item("VAL_TOTAL_LIQ"), C("27"));
    EXPECT_EQ(cab("VAL_DESCONTO"), C("3"));
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("127"));
}

TEST_P(ItensNFeTeste, AcrescimoSobeOsPrecosEFechaNoTotal)
{
    novoItem("1", "10");
    novoItem("1", "10");
    novoItem("2", "10");
    // The surcharge is spread over a gross of 40, so each unit priced at 10 rises by 10 × 1 / 40 =
    // 0.25.
    itens->EfetuarAcrescimoItens(C("1"));
    std::vector<std::pair<Currency, Currency>> r;
    for (i.First(); !i.Eof(); i.Next())
        r.push_back({item("VAL_UNITARIO"), item("VAL_ACRESCIMO")});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], std::make_pair(C("10.25"), C("0.25")));
    EXPECT_EQ(r[1], std::make_pair(C("10.25"), C("0.25")));
    // VAL_ACRESCIMO is per unit: the third item shows the same 0.25 although its quantity of 2
    // makes it carry 0.50 of the surcharge.
    EXPECT_EQ(r[2], std::make_pair(C("10.25"), C("0.25")));
    EXPECT_EQ(cab("VAL_ACRESCIMO"), C("1"));
    EXPECT_EQ(cab("VAL_PRODUTOS"), C("41"));
    EXPECT_EQ(cab("VAL_MOVIMENTO"), C("41"));

    // A new surcharge replaces the previous one from the base prices.
    itens->EfetuarAcrescimoItens(C("1.01"));
    Currency bruto;
    for (i.First(); !i.Eof(); i.Next()) {
        // The price less its surcharge always gives back the base price, which is what lets a new
        // surcharge replace the old one: 40 + 1.01 = 41.01 and not 42.01.
        EXPECT_EQ(item("VAL_UNITARIO") - item("VAL_ACRESCIMO"), C("10"));
        bruto += item("VAL_BRUTO");
    }
    EXPECT_EQ(bruto, C("41.01"));
    EXPECT_EQ(cab("VAL_PRODUTOS"), C("41.01"));
    // Removing it brings the prices back.
    itens->EfetuarAcrescimoItens(C("0"));
    for (i.First(); !i.Eof(); i.Next())
        EXPECT_EQ(item("VAL_UNITARIO"), C("10"));
    EXPECT_EQ(cab("VAL_PRODUTOS"), C("40"));
}

TEST_P(ItensNFeTeste, LotesMantemAPosicaoEOQueJaFoiGravado)
{
    novoItem("1", "10", 1);
    const int primeiro = i.FieldByName("COD_MOVIMENTO_ITEM")->AsInteger();
    novoItem("1", "20", 1);
    const int segundo = i.FieldByName("COD_MOVIMENTO_ITEM")->AsInteger();
    novoItem("1", "30", 3);

    i.Locate("COD_MOVIMENTO_ITEM", segundo);
    // The code goes in with its dot and is stored as the integer 6102; the unknown item 424242 is
    // skipped.
    itens->AtualizarCFOPItens({primeiro, 424242, segundo}, "6.102");
    EXPECT_EQ(i.FieldByName("COD_MOVIMENTO_ITEM")->AsInteger(), segundo);
    EXPECT_EQ(i.FieldByName("COD_CFOP")->AsInteger(), 6102);
    // A CFOP of all zeros clears the field to null instead of storing 0.
    itens->AtualizarCFOPItens({primeiro}, "0.000");
    i.Locate("COD_MOVIMENTO_ITEM", primeiro);
    EXPECT_TRUE(i.FieldByName("COD_CFOP")->IsNull());

    // Re-applying the configuration: a blank CST keeps the item's, weights and IPI rate are
    // overwritten even with zero, the CFOP is derived again; a second run gives the same.
    exec("UPDATE PRODUTO_SERVICO_CONFIG SET CST_PIS = ' ', PER_IPI = 0 WHERE COD_PRODUTO_SERVICO = 1");
    exec("UPDATE PRODUTO_SERVICO SET PESO_BRUTO = 0 WHERE COD_PRODUTO_SERVICO = 1");
    // The cursor is still on the first item from the Locate above, so this is the item whose CST
    // must survive the blank in the configuration.
    i.Edit();
    i.FieldByName("CST_PIS")->SetAsString("02");
    i.Post();
    for (int vez = 0; vez < 2; ++vez) {
        i.Locate("COD_MOVIMENTO_ITEM", segundo);
        itens->AtualizarConfiguracoesItens();
        EXPECT_EQ(i.FieldByName("COD_MOVIMENTO_ITEM")->AsInteger(), segundo) << vez;
        i.Locate("COD_MOVIMENTO_ITEM", primeiro);
        EXPECT_EQ(i.FieldByName("CST_PIS")->AsString(), "02") << vez;
        EXPECT_EQ(item("PER_IPI"), C("0")) << vez;
        EXPECT_EQ(item("VL_IPI"), C("0")) << vez;
        EXPECT_EQ(item("PESO_BRUTO"), C("0")) << vez;
        // The first item's CFOP was cleared above, so this value can only come from the new
        // derivation.
        EXPECT_EQ(i.FieldByName("CFOP")->AsString(), "5.102") << vez;
        EXPECT_EQ(cab("VAL_IPI"), C("0")) << vez;
    }

    // A failure in the middle keeps the items posted before it and restores the position.
    i.Locate("COD_MOVIMENTO_ITEM", segundo);
    int vistos = 0;
    i.BeforePost = [&](TDataSet&) {
        // Throws on the second post, which belongs to the second item because each chosen item is
        // posted once, in the order of the list.
        if (++vistos == 2)
            throw EVistroError("falha");
    };
    EXPECT_THROW(itens->DescontoItemPorPorcentagem({primeiro, segundo}, C("10")), EVistroError);
    i.BeforePost = nullptr;
    EXPECT_EQ(i.FieldByName("COD_MOVIMENTO_ITEM")->AsInteger(), segundo);
    // The cursor is on the second item, whose post was refused; the first keeps its 10% of 10,
    // which is 1.
    EXPECT_EQ(item("VAL_DESC_PARCIAL"), C("0"));
    i.Locate("COD_MOVIMENTO_ITEM", primeiro);
    EXPECT_EQ(item("VAL_DESC_PARCIAL"), C("1"));
}
