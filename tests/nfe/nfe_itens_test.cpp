// The item rules, their cascades, the roll-up and the spreading operations on the datasets.
#include "host/data/Exceptions.h"
#include "nfe_itens_fixture.h"

// Blanks one required header field at a time. A refused append must throw ESilentAbort, leave the
// items in browse with no half-made record and show exactly one message.
TEST_P(ItensNFeTeste, InclusaoExigeNaturezaDestinatarioEEstado)
{
    struct Caso { const char* campo; const char* mensagem; };
    const Caso casos[] = {
        {"COD_NATUREZA", "Selecione a natureza para inclusão dos produtos!"},
        {"DES_NOME", "Selecione o cliente para inclusão dos produtos!"},
        {"UF", "Informe a \"Cidade\" no cadastro do \"Cliente/Fornecedor\" para inclusão dos produtos!"},
    };
    for (const Caso& c : casos) {
        dialogos->clearRecords();
        // The old value is put back at the end of the pass, so each case has a single field
        // missing.
        const QVariant antes = h.FieldByName(c.campo)->Value();
        h.Edit();
        h.FieldByName(c.campo)->Clear();
        h.Post();
        EXPECT_THROW(i.Append(), ESilentAbort) << c.campo;
        EXPECT_EQ(i.State(), dsBrowse) << c.campo;
        EXPECT_EQ(i.RecordCount(), 0) << c.campo;
        ASSERT_EQ(dialogos->messages().size(), 1u) << c.campo;
        EXPECT_EQ(dialogos->messages()[0].texto, QString::fromUtf8(c.mensagem));
        h.Edit();
        h.FieldByName(c.campo)->SetValue(antes);
        h.Post();
    }
    i.Append();
    EXPECT_EQ(i.State(), dsInsert);
    EXPECT_EQ(i.FieldByName("SEQUENCIA")->AsInteger(), 1);
    EXPECT_EQ(i.FieldByName("COD_MOVIMENTO")->AsInteger(), 500);
    EXPECT_GT(i.FieldByName("COD_MOVIMENTO_ITEM")->AsInteger(), 0);
    EXPECT_EQ(i.FieldByName("DES_NATUREZA")->AsString(), "VENDA");
    // The nature's CFOP, from an item without CST yet.
    EXPECT_EQ(i.FieldByName("CFOP")->AsString(), "5.102");
    EXPECT_EQ(i.FieldByName("COD_CFOP")->AsInteger(), 5102);
    // Appending the item also opened the header for editing, although it had been posted.
    EXPECT_EQ(h.State(), dsEdit);
}

// The next number is the highest plus one, not the count plus one: five items numbered 1, 2, 5, 9
// and 10 give 11, not 6. Having both 9 and 10 catches a comparison as text, where 9 would rank
// highest and give 10.
TEST_P(ItensNFeTeste, SequenciaContinuaDoMaior)
{
    for (int s : {1, 2, 5, 9, 10}) {
        novoItem("1", "1");
        i.Edit();
        i.FieldByName("SEQUENCIA")->SetAsInteger(s);
        i.Post();
    }
    i.Append();
    EXPECT_EQ(i.FieldByName("SEQUENCIA")->AsInteger(), 11);
    i.Cancel();
}

TEST_P(ItensNFeTeste, ProdutoTrazAConfiguracaoNaOrdemDasRegras)
{
    novoItem("2", "50", 1);
    i.First();
    EXPECT_EQ(i.FieldByName("CODIGO")->AsInteger(), 101);
    EXPECT_EQ(i.FieldByName("DES_PRODUTO")->AsString(), "Caneta");
    EXPECT_EQ(i.FieldByName("COD_ALTERNATIVO")->AsString(), "ALT-1");
    EXPECT_EQ(item("EST_ATUAL"), C("10"));
    EXPECT_EQ(i.FieldByName("CST_ICMS")->AsString(), "00");
    EXPECT_EQ(i.FieldByName("CST_IPI")->AsString(), "50");
    // The CST rule set the rate from the table (internal SP), the PIS/COFINS rules the company's.
    EXPECT_EQ(item("PER_ICMS"), C("18"));
    EXPECT_EQ(item("ALIQ_PIS_PERC"), C("1.65"));
    EXPECT_EQ(item("ALIQ_COFINS_PERC"), C("7.6"));
    EXPECT_EQ(item("PER_IPI"), C("10"));
    // Recipient in the company's state: the reduction column for internal operations.
    EXPECT_EQ(item("PER_REDUCAO"), C("5"));
    // The weights follow the quantity typed after the product.
    EXPECT_EQ(item("TTL_PESO_BRUTO"), C("1.00"));
    EXPECT_EQ(item("TTL_PESO_LIQUIDO"), C("0.80"));
    EXPECT_EQ(i.FieldByName("CFOP")->AsString(), "5.102");
    // Quantity and price ran the tax chain: 100.00 with IPI 10.00; ICMS on 110.00 less 5 %.
    EXPECT_EQ(item("VAL_TOTAL_LIQ"), C("100"));
    EXPECT_EQ(item("VL_IPI"), C("10"));
    EXPECT_EQ(item("VAL_TOTAL"), C("110"));
    // (100 + 10) x 0.95 = 104.50, and 18 % of that is 18.81.
    EXPECT_EQ(item("VL_BC_ICMS"), C("104.50"));
    EXPECT_EQ(item("VL_ICMS"), C("18.81"));
    // PIS and COFINS are taken on the net 100, without the IPI: 1.65 % and 7.6 % of it.
    EXPECT_EQ(item("VL_PIS"), C("1.65"));
    EXPECT_EQ(item("VL_COFINS"), C("7.60"));
}

TEST_P(ItensNFeTeste, MargemVeAAliquotaDaRegraDoCst)
{
    // Product 3: CSOSN 201 under Simples Nacional, margin 40; the margin rule copies PER_ICMS,
    // which the CST rule has just set to 0, so the ST rate comes from the table in the chain.
    regime(0);
    // The regime is changed before the item exists, because the CST rule depends on it when the
    // product fills CST_ICMS.
    novoItem("1", "100", 3);
    i.First();
    EXPECT_EQ(item("PER_ICMS"), C("0"));
    EXPECT_EQ(item("CR_SN_ALQ"), C("1.25"));
    EXPECT_EQ(item("ALIQ_ST"), C("18"));
    // The base is 100 raised by the 40 % margin. The ST amount is 18 % of 140, 25.20, less 18.00
    // for the operation's own ICMS on 100: 7.20.
    EXPECT_EQ(item("VL_BC_ICMS_ST"), C("140"));
    EXPECT_EQ(item("VL_ICMS_ST"), C("7.20"));
    EXPECT_EQ(item("CR_SN_VL"), C("1.25"));
    // CSOSN 201 has its own pair of CFOPs under the nature, which wins over the general 5.102; the
    // recipient in SP picks the in-state one.
    EXPECT_EQ(i.FieldByName("CFOP")->AsString(), "5.405");
    // PIS/COFINS 07: no rate, no base.
    EXPECT_EQ(item("ALIQ_PIS_PERC"), C("0"));
    EXPECT_EQ(item("VL_BC_PIS"), C("0"));
}

TEST_P(ItensNFeTeste, RegraDoCstIcmsPorRegimeEstadoETipo)
{
    struct Caso { const char* nome; int regime; const char* uf; int tipo; const char* cst; const char* preset;
                  const char* perIcms; const char* credito; };
    // A preset of 0 lets the table decide the rate. Out of state, a company (TIPO 1) gets the
    // interstate 12 while an individual gets 18. CST 40 is in the set without base and leaves the
    // preset 7 alone. The two Simples codes force the rate to 0, and of them only 101 takes the
    // company's credit rate of 1.25.
    const Caso casos[] = {
        {"interna", 1, "SP", 0, "00", "0", "18", "0"},
        {"pessoa jurídica de fora", 1, "RJ", 1, "00", "0", "12", "0"},
        {"pessoa física de fora", 1, "RJ", 0, "00", "0", "18", "0"},
        {"alíquota já informada", 1, "RJ", 1, "00", "12", "12", "0"},
        {"CST sem base mantém", 1, "SP", 0, "40", "7", "7", "0"},
        {"CSOSN 101", 0, "SP", 0, "101", "7", "0", "1.25"},
        {"CSOSN 102", 0, "SP", 0, "102", "7", "0", "0"},
    };
    for (const Caso& c : casos) {
        regime(c.regime);
        h.Edit();
        h.FieldByName("UF")->SetAsString(c.uf);
        h.FieldByName("TIPO")->SetAsInteger(c.tipo);
        h.Post();
        i.Append();
        // The preset goes in before the CST, because assigning the CST is what runs the rule.
        i.FieldByName("PER_ICMS")->SetAsCurrency(C(c.preset));
        i.FieldByName("CST_ICMS")->SetAsString(c.cst);
        EXPECT_EQ(item("PER_ICMS"), C(c.perIcms)) << c.nome;
        EXPECT_EQ(item("CR_SN_ALQ"), C(c.credito)) << c.nome;
        i.Cancel();
    }
    // A credit rate that is not a number gives 0 (only SQLite lets a numeric column hold one).
    if (db.backend() != testsupport::Backend::SQLite)
        return;
    exec("UPDATE EMPRESA SET NFE_CRED_SN = 'x'");
    regime(0);
    i.Append();
    i.FieldByName("CST_ICMS")->SetAsString("101");
    EXPECT_EQ(item("CR_SN_ALQ"), C("0"));
    i.Cancel();
}

TEST_P(ItensNFeTeste, RegrasDosCstIpiPisCofinsEMargem)
{
    i.Append();
    // Base and rate are typed first so there is something to lose: 50 keeps the base, while 52 is
    // in the set without base and clears base and amount.
    i.FieldByName("VL_BC_IPI")->SetAsCurrency(C("50"));
    i.FieldByName("PER_IPI")->SetAsCurrency(C("10"));
    i.FieldByName("CST_IPI")->SetAsString("50");
    EXPECT_EQ(item("VL_BC_IPI"), C("50"));
    i.FieldByName("CST_IPI")->SetAsString("52");
    EXPECT_EQ(item("VL_BC_IPI"), C("0"));
    EXPECT_EQ(item("VL_IPI"), C("0"));

    i.FieldByName("CST_PIS")->SetAsString("01");
    EXPECT_EQ(item("ALIQ_PIS_PERC"), C("1.65"));
    i.FieldByName("VL_BC_PIS")->SetAsCurrency(C("100"));
    i.FieldByName("CST_PIS")->SetAsString("99");
    EXPECT_EQ(item("ALIQ_PIS_PERC"), C("0"));
    EXPECT_EQ(item("VL_BC_PIS"), C("0"));
    i.FieldByName("CST_COFINS")->SetAsString("01");
    EXPECT_EQ(item("ALIQ_COFINS_PERC"), C("7.6"));

    // The margin is assigned last, since that runs the rule. With a margin and no ST rate,
    // PER_ICMS is copied (18); a rate already there stays (17); without a margin nothing is
    // copied.
    const struct { const char* perIcms; const char* aliqSt; const char* mva; const char* esperado; } margens[] = {
        {"18", "0", "40", "18"}, {"18", "17", "40", "17"}, {"18", "0", "0", "0"}};
    for (const auto& m : margens) {
        i.FieldByName("PER_ICMS")->SetAsCurrency(C(m.perIcms));
        i.FieldByName("ALIQ_ST")->SetAsCurrency(C(m.aliqSt));
        i.FieldByName("pMVAST")->SetAsCurrency(C(m.mva));
        EXPECT_EQ(item("ALIQ_ST"), C(m.esperado)) << m.aliqSt << "/" << m.mva;
    }
    i.Cancel();
}

TEST_P(ItensNFeTeste, CfopDigitadoEhProcurado)
{
    i.Append();
    i.FieldByName("CFOP")->SetAsString("6.102");
    EXPECT_EQ(i.FieldByName("COD_CFOP")->AsInteger(), 6102);
    EXPECT_EQ(i.FieldByName("DES_CFOP")->AsString(), "VENDA FORA");
    // The quotes must reach the search as plain data: spliced into the SQL text they would make
    // the condition true for existing rows. Finding no match also clears the 6102 found before.
    i.FieldByName("CFOP")->SetAsString("9.999' OR '1'='1");
    EXPECT_TRUE(i.FieldByName("COD_CFOP")->IsNull());
    EXPECT_TRUE(i.FieldByName("DES_CFOP")->IsNull());
    i.Cancel();
}

// IND_OPER chooses the columns: 1 the exit CSTs and the margin, 0 the entry CSTs with margin 0, 2
// neither. Origin, ST rate and weight come through in all three cases.
TEST_P(ItensNFeTeste, ConfiguracaoDoProdutoPorOperacaoEEmpresa)
{
    struct Caso { int indOper; bool interno; const char* cstIcms; const char* cstPis; const char* mva; const char* red; };
    const Caso casos[] = {
        {1, true, "201", "07", "40", "0"},
        {0, true, "202", "70", "0", "0"},
        {2, true, "", "", "0", "0"},
    };
    for (const Caso& c : casos) {
        n.Edit();
        n.FieldByName("IND_OPER")->SetAsInteger(c.indOper);
        n.Post();
        const RProdutoConfig r = itens->GetConfigProduto(3);
        EXPECT_EQ(r.CstICMS, c.cstIcms) << c.indOper;
        EXPECT_EQ(r.CstPIS, c.cstPis) << c.indOper;
        EXPECT_EQ(r.pMVAST, C(c.mva)) << c.indOper;
        EXPECT_EQ(r.OrigemICMS, "1");
        EXPECT_EQ(r.PerICMSST, C("18"));
        EXPECT_EQ(r.PesoBruto, C("1"));
    }
    n.Edit();
    n.FieldByName("IND_OPER")->SetAsInteger(1);
    n.Post();
    // The reduction column follows the recipient's state.
    EXPECT_EQ(itens->GetConfigProduto(1).PerICMSRedBC, C("5"));
    interno = false;
    EXPECT_EQ(itens->GetConfigProduto(1).PerICMSRedBC, C("10"));
    // No row: the empty record.
    const RProdutoConfig vazio = itens->GetConfigProduto(2);
    EXPECT_TRUE(vazio.CstICMS.isEmpty());
    EXPECT_EQ(vazio.PerIPI, C("0"));
    // The NF-e's company decides, not the current one.
    TConfiguracao::GetInstance().CodEmpresa = 2;
    EXPECT_EQ(itens->GetConfigProduto(1).CstICMS, "00");
    // Company 2 has no row for product 1, so the record comes back empty once the header names
    // that company.
    h.Edit();
    h.FieldByName("COD_EMPRESA")->SetAsInteger(2);
    h.Post();
    EXPECT_TRUE(itens->GetConfigProduto(1).CstICMS.isEmpty());
}

// The share is filled for a recipient outside the state who is not a contributor. Header and NF-e
// row are set before the item, because typing its price runs the calculation.
TEST_P(ItensNFeTeste, PartilhaDoIcmsSoParaNaoContribuinteDeFora)
{
    h.Edit();
    h.FieldByName("UF")->SetAsString("RJ");
    // The fixture's 2020 date is moved to 2017, the year of the transition in which the
    // destination state gets 60 %.
    h.FieldByName("DATA_EMISSAO")->SetAsDateTime(QDateTime(QDate(2017, 6, 1), QTime(0, 0)));
    h.Post();
    n.Edit();
    n.FieldByName("ID_DEST")->SetAsInteger(1);
    n.FieldByName("IND_IE_DEST")->SetAsInteger(2);
    n.Post();
    novoItem("1", "1000");
    i.First();
    EXPECT_EQ(item("TRIB_ICMS_UFDest_BC"), C("1000"));
    EXPECT_EQ(item("TRIB_ICMS_UFDest_AL_Inter"), C("12"));
    EXPECT_EQ(item("TRIB_ICMS_UFDest_AL"), C("20"));
    EXPECT_EQ(item("TRIB_ICMS_UFDest_AL_InterPart"), C("60"));
    EXPECT_EQ(item("TRIB_ICMS_UFDest_VL"), C("120"));
    EXPECT_EQ(item("TRIB_ICMS_UFDest_VL_Remet"), C("80"));

    n.Edit();
    n.FieldByName("IND_IE_DEST")->SetAsInteger(0);
    n.Post();
    // The item already posted is worked out again here against the changed NF-e row.
    itens->AtualizarDescontoItens();
    i.First();
    // Outside the rule the columns are null, not 0, so the amounts of the first pass must be
    // cleared.
    for (const char* campo : {"TRIB_ICMS_UFDest_BC", "TRIB_ICMS_UFDest_VL", "TRIB_ICMS_UFDest_AL_InterPart"})
        EXPECT_TRUE(i.FieldByName(campo)->IsNull()) << campo;
}

VISTRO_BANCOS(ItensNFeTeste);
