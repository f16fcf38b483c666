// The item side inside the engine: items read from the database, saved and read again.
#include "NfeFixture.h"
#include "host/config/Configuracao.h"

namespace {

Currency C(const char* t) { return Currency::fromString(QString::fromLatin1(t)); }

// Seeds one movement for company 1 with plain SQL, so no item rule has run on the rows before the
// engine loads them. The computed values that the tests read come from the load or from a
// recalculation.
class ItensEngineTeste : public NfeTeste {
protected:
    ItensEngineTeste()
    {
        TConfiguracao::GetInstance().TipoTributacao = 1;
        for (const char* sql : {
                 "INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO, PESO_BRUTO, PESO_LIQUIDO)"
                 " VALUES (1, 1, 'Caneta', 0.5, 0.4), (2, 2, 'Lápis', 0.1, 0.1)",
                 "INSERT INTO PRODUTO_SERVICO_CONFIG (COD_PRODUTO_SERVICO, COD_EMPRESA, CST_ICMS, CST_IPI, CST_PIS,"
                 " CST_COFINS, PER_IPI) VALUES (1, 1, '00', '50', '01', '01', 10), (2, 2, '00', '50', '01', '01', 0)",
             })
            banco.exec(sql);
        cod = banco.novaNfe(0);
        // Freight 10 does not divide evenly over three equal gross values, so the sharing has to
        // place one leftover cent.
        banco.exec("UPDATE MOVIMENTO SET VAL_FRETE = 10 WHERE COD_MOVIMENTO = :C", {{"C", cod}});
        // Three items as they stand in the database; the second's product has no configuration
        // for company 1.
        const struct { int item, seq, produto; const char* q; const char* p; } itens[] = {
            {1, 1, 1, "1", "100"}, {2, 2, 2, "3", "33.3333"}, {3, 3, 1, "1", "100"}};
        for (const auto& i : itens)
            banco.exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
                       " QUANTIDADE, VAL_UNITARIO, CST_ICMS, CST_IPI, PER_IPI) VALUES (:I, :C, :S, :P, :Q, :V, '00', '50', 10)",
                       {{"I", i.item}, {"C", cod}, {"S", i.seq}, {"P", i.produto}, {"Q", i.q}, {"V", i.p}});
    }
    int cod = 0;
};

} // namespace

TEST_P(ItensEngineTeste, ItemSemConfiguracaoFicaEEhInformado)
{
    // Messages from the setup are dropped, so the search below sees only those raised by loading
    // the movement.
    banco.dialogos->clearRecords();
    engine.PesquisarMovimento(cod, 0);
    TClientDataSet& i = engine.clntdtstItens;
    ASSERT_EQ(i.RecordCount(), 3);
    ASSERT_TRUE(i.Locate("COD_MOVIMENTO_ITEM", 2));
    EXPECT_EQ(i.FieldByName("PROBLEMAS")->AsString(), "S");
    EXPECT_EQ(engine.Itens().ItensSemConfiguracao(), QStringList{"002 - Lápis"});
    // The warning may come among other messages and carry more text; only the item's label in it
    // is checked.
    bool avisado = false;
    for (const auto& m : banco.dialogos->messages())
        avisado = avisado || m.texto.contains("002 - Lápis");
    EXPECT_TRUE(avisado);

    // Computed on load, in C++: the gross, the net value and the exact freight shares; the
    // load is not a change of the NF-e.
    Currency frete;
    for (i.First(); !i.Eof(); i.Next())
        frete += i.FieldByName("VAL_FRETE")->AsCurrency();
    EXPECT_EQ(frete, C("10"));
    // The loop above left the cursor at the end, so item 2 is located again before its values are
    // read.
    i.Locate("COD_MOVIMENTO_ITEM", 2);
    // 3 x 33.3333 is 99.9999, which the gross rounds to 100.00; the weight is 3 x 0.1 = 0.30.
    EXPECT_EQ(i.FieldByName("VAL_BRUTO")->AsCurrency(), C("100"));
    EXPECT_EQ(i.FieldByName("VAL_TOTAL_LIQ")->AsCurrency(), C("100"));
    EXPECT_EQ(i.FieldByName("TTL_PESO_BRUTO")->AsCurrency(), C("0.30"));
    EXPECT_EQ(i.ChangeCount(), 0);
    EXPECT_EQ(engine.clntdtstCadastro.State(), dsBrowse);
}

TEST_P(ItensEngineTeste, RecalculoGravaEReabreIgual)
{
    engine.PesquisarMovimento(cod, 0);
    // The seeded rows hold no item totals, so the recalculation fills items, header and NF-e row
    // before anything is saved.
    engine.AtualizarDescontoItens();
    TClientDataSet& h = engine.clntdtstCadastro;
    EXPECT_EQ(h.FieldByName("VAL_PRODUTOS")->AsCurrency(), C("300"));
    // IPI 10 % over each gross plus its freight share (3.34 / 3.33 / 3.33): 10.33 each.
    EXPECT_EQ(h.FieldByName("VAL_IPI")->AsCurrency(), C("30.99"));
    // Goods 300 + freight 10 + IPI 30.99.
    EXPECT_EQ(h.FieldByName("VAL_MOVIMENTO")->AsCurrency(), C("340.99"));
    EXPECT_EQ(engine.clntdtstNfe.FieldByName("VL_IPI")->AsCurrency(), C("30.99"));
    // The header is applied with VAL_PRODUTOS at 300 and the direct write then replaces it; in the
    // other order the save could put 300 back.
    ApplyUpdatesTogether({&engine.clntdtstCadastro, &engine.clntdtstNfe, &engine.clntdtstItens});
    // The direct write of the items' total into the movement.
    engine.AtualizarValorProdutos();
    // 330.99 is goods 300 plus IPI 30.99, without the freight. VAL_MOVIMENTO still holds 340.99
    // below, because this write leaves it alone.
    EXPECT_EQ(banco.valor("SELECT VAL_PRODUTOS FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toDouble(), 330.99);

    EXPECT_EQ(banco.valor("SELECT SUM(VAL_TOTAL) FROM MOVIMENTO_ITEM WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toDouble(),
              330.99);
    EXPECT_EQ(banco.valor("SELECT VAL_MOVIMENTO FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toDouble(), 340.99);
    engine.PesquisarMovimento(cod, 0);
    Currency total;
    for (engine.clntdtstItens.First(); !engine.clntdtstItens.Eof(); engine.clntdtstItens.Next())
        total += engine.clntdtstItens.FieldByName("VAL_TOTAL")->AsCurrency();
    // The items' totals exclude the freight, so 330.99 + 10 must meet the header's 340.99 after
    // reopening.
    EXPECT_EQ(total + C("10"), engine.clntdtstCadastro.FieldByName("VAL_MOVIMENTO")->AsCurrency());
}

VISTRO_BANCOS(ItensEngineTeste);
