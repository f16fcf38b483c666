// The return NF-e: the source search of a period and the NF-e built from a partial selection of
// the source's products, with its references, origin and the returned share of the taxes.
#include "ImportaFixture.h"
#include "host/data/Exceptions.h"
#include "host/util/Dbutil.h"
#include "nfe/events/Nfe.Devolucao.Data.h"

namespace {

// Every test starts from one sale of person 10, numbered 200, with three lines: products 1, 12 and
// 5 in that order. A return takes two steps: dados lists and marks the products, then the engine
// builds the NF-e from that marked list.
class DevolucaoNfeTeste : public ImportaTeste {
protected:
    DevolucaoNfeTeste()
    {
        // The reference to a model-1 note needs this document number; the last test removes it to
        // make the reference fail.
        banco.exec("UPDATE PESSOA SET CPF_CNPJ = '12345678909' WHERE COD_PESSOA = 10");
        venda_ = venda("200", D(10, 3), "0", 1);
        // The four amounts all differ, so a value copied from the wrong column shows up in the
        // checks.
        banco.exec("UPDATE MOVIMENTO SET IND_EMIT = 1, VAL_FRETE = 7, VAL_OUT_DA = 2, VAL_SEGURO = 1,"
                   " VAL_DESC_SUB_TOTAL = 4 WHERE COD_MOVIMENTO = :C",
                   {{"C", venda_}});
        // Ten at 10 less a discount of 5 gives 95, the base used for the taxes below, and a net
        // unit price of 9.5.
        itemVenda(venda_, 1, "10", "10", "5");
        // The amounts follow from the base of 95: 18% is 17.1, 1.65% is 1.5675, stored as 1.57,
        // and 7.6% is 7.22. VL_IPI is not set here; the value expected in the return, 1.9, equals
        // 10% of the returned base of 19.
        banco.exec("UPDATE MOVIMENTO_ITEM SET ORIGEM = '0', CST_ICMS = '00', PER_ICMS = 18, VL_BC_ICMS = 95,"
                   " VL_ICMS = 17.1, CST_IPI = '50', PER_IPI = 10, VL_BC_IPI = 95, CST_PIS = '01', ALIQ_PIS_PERC = 1.65,"
                   " VL_BC_PIS = 95, VL_PIS = 1.57, CST_COFINS = '01', ALIQ_COFINS_PERC = 7.6, VL_BC_COFINS = 95,"
                   " VL_COFINS = 7.22 WHERE COD_MOVIMENTO = :C AND COD_PRODUTO_SERVICO = 1",
                   {{"C", venda_}});
        // This line has no discount, so its net price equals its sale price. The product without a
        // code comes after it, an order the failure test relies on.
        itemVenda(venda_, 12, "2", "3.5");
        itemVenda(venda_, 5, "1", "4");
    }

    // Lists the sale's products and marks those given with their quantities to return.
    void escolher(const QMap<int, const char*>& aDevolver)
    {
        // Loads the sale's lines into clntdtstProdutos, so it must run before any row can be
        // marked.
        dados.ListarPodutos(venda_);
        TClientDataSet& p = dados.clntdtstProdutos;
        for (p.First(); !p.Eof(); p.Next()) {
            const int produto = Dbutil::getInt(p, "COD_PRODUTO_SERVICO");
            // Lines not asked for stay unmarked and must not become items.
            if (!aDevolver.contains(produto))
                continue;
            p.Edit();
            p.FieldByName("SELECAO")->SetAsString("S");
            p.FieldByName("QTDE_DEVOLUCAO")->SetAsCurrency(C(aDevolver.value(produto)));
            p.Post();
        }
        // The search fills the source list and Locate leaves it on the sale before the build. A
        // failing ASSERT here returns from this helper only; the calling test goes on.
        engine.PesquisarItensDevolucao(10, D(1, 3, 0), D(31, 3, 0), 1);
        ASSERT_TRUE(engine.clntdtstImportador.Locate("CODIGO", venda_));
    }

    // Reads the current row, so the caller must have the item dataset positioned first.
    Currency item(const char* campo) { return engine.clntdtstItens.FieldByName(campo)->AsCurrency(); }

    int venda_ = 0;
    TdtmdlDevolucao dados{nullptr, &banco.conexao()};
};

} // namespace

TEST_P(DevolucaoNfeTeste, BuscaDoPeriodoDaPessoa)
{
    // The last second of the period's final day must be found, and midnight of the next day, just
    // below, must not.
    const int fimDoDia = venda("201", D(31, 3, 23, 59, 59));
    venda("202", D(1, 4, 0, 0, 0));
    venda("203", D(15, 3), "0", 4, 1, 11);
    // Both bounds are given at noon, yet the sale of 23:59:59 on the last day is expected: whole
    // days count, not the hours passed in.
    engine.PesquisarItensDevolucao(10, D(1, 3, 12), D(31, 3, 12), 0);
    EXPECT_EQ(origens(), (QStringList{"1:200", "1:201"}));
    ASSERT_TRUE(engine.clntdtstImportador.Locate("CODIGO", fimDoDia));
    EXPECT_EQ(Dbutil::getInt(engine.clntdtstImportador, "COD_VENDA"), fimDoDia);
    ASSERT_TRUE(engine.clntdtstImportador.Locate("CODIGO", venda_));
    // The return list reads the movement's sub-total discount and its own expenses.
    EXPECT_EQ(engine.clntdtstImportador.FieldByName("VAL_DESCONTO")->AsCurrency(), C("4"));
    EXPECT_EQ(engine.clntdtstImportador.FieldByName("VAL_FRETE")->AsCurrency(), C("7"));
}

TEST_P(DevolucaoNfeTeste, DevolucaoParcialComReferenciaOrigemEImpostosProporcionais)
{
    escolher({{1, "2"}});
    engine.GerarDevolucao(venda_, 1, dados.clntdtstProdutos, 1, "DEVOLUCAO");

    TClientDataSet& h = engine.clntdtstCadastro;
    TClientDataSet& n = engine.clntdtstNfe;
    // The build leaves the header in insert state, not yet saved; gravar() posts it further down.
    EXPECT_EQ(h.State(), dsInsert);
    EXPECT_EQ(Dbutil::getInt(h, "COD_PESSOA"), 10);
    // The sale's sub-total discount of 4 is not carried over, while freight, other expenses and
    // insurance come whole, even though only two of ten units return.
    EXPECT_EQ(h.FieldByName("VAL_DESC_SUB_TOTAL")->AsCurrency(), C("0"));
    EXPECT_EQ(h.FieldByName("VAL_FRETE")->AsCurrency(), C("7"));
    EXPECT_EQ(h.FieldByName("VAL_OUT_DA")->AsCurrency(), C("2"));
    EXPECT_EQ(h.FieldByName("VAL_SEGURO")->AsCurrency(), C("1"));
    EXPECT_EQ(Dbutil::getInt(n, "FIN_NFE"), 3);
    EXPECT_EQ(Dbutil::getInt(n, "IND_OPER"), 0);
    EXPECT_EQ(Dbutil::getString(n, "INCLUIR_IPI_BASE_CALCULO"), "N");
    EXPECT_EQ(Dbutil::getString(n, "DES_NATUREZA"), "DEVOLUCAO");
    EXPECT_EQ(Dbutil::getString(n, "DES_OBSERVACAO"), "CUPOM-200 Emissão: 10/03/2024");

    TClientDataSet& i = engine.clntdtstItens;
    // Products 12 and 5 were not marked, so only product 1 becomes an item.
    ASSERT_EQ(i.RecordCount(), 1);
    i.First();
    EXPECT_EQ(item("QUANTIDADE"), C("2"));
    // The line discount is folded into the price, (10 × 10 − 5) / 10 = 9.5, which is why the
    // item's own discount is zero.
    EXPECT_EQ(item("VAL_UNITARIO"), C("9.5"));
    EXPECT_EQ(item("VAL_DESCONTO"), C("0"));
    // Two of ten carry two tenths of each base and amount; the rates stay.
    const struct { const char* campo; const char* valor; } esperados[] = {
        {"PER_ICMS", "18"},    {"VL_BC_ICMS", "19"},      {"VL_ICMS", "3.42"},        {"VL_BC_IPI", "19"},
        {"VL_IPI", "1.9"},     {"VL_BC_PIS", "19"},       {"VL_PIS", "0.31"},         {"ALIQ_PIS_PERC", "1.65"},
        {"VL_BC_COFINS", "19"}, {"VL_COFINS", "1.44"},    {"ALIQ_COFINS_PERC", "7.6"},
    };
    // The returned share is 2/10: the base 95 becomes 19, the ICMS 17.1 becomes 3.42, and the PIS
    // 1.57 becomes 0.314, rounded to 0.31.
    for (const auto& e : esperados)
        EXPECT_EQ(item(e.campo), C(e.valor)) << e.campo;

    TClientDataSet& r = engine.clntdtstNfeRef;
    ASSERT_EQ(r.RecordCount(), 1);
    r.First();
    // The sale's COD_TDF of 1 leads to a type 3 reference, which identifies the note by state,
    // document and number instead of an access key.
    EXPECT_EQ(Dbutil::getInt(r, "TIPO"), 3);
    EXPECT_EQ(Dbutil::getString(r, "UF").trimmed(), "SP");
    EXPECT_EQ(Dbutil::getString(r, "CPF_CNPJ"), "12345678909");
    EXPECT_EQ(Dbutil::getInt(r, "NUM_NOTA"), 200);
    EXPECT_EQ(Dbutil::getInt(r, "COD_MOVIMENTO_ORIGEM"), venda_);
    TClientDataSet& o = engine.clntdtstNFeOrigem;
    ASSERT_EQ(o.RecordCount(), 1);
    o.First();
    EXPECT_EQ(Dbutil::getInt(o, "COD_MOVIMENTO"), venda_);

    // Saved as a typed NF-e; the sale itself is not written back.
    gravar();
    EXPECT_EQ(banco.valor("SELECT FIN_NFE FROM NFE WHERE COD_MOVIMENTO = :C",
                          {{"C", Dbutil::getInt(h, "COD_MOVIMENTO")}}).toInt(), 3);
    // In a movement import this call writes the NF-e code into the sources. After a return it must
    // leave the sale's COD_NFE null.
    engine.ProcessarImportacao();
    EXPECT_TRUE(banco.valor("SELECT COD_NFE FROM VENDA WHERE COD_MOVIMENTO = :C", {{"C", venda_}}).isNull());
}

TEST_P(DevolucaoNfeTeste, TipoDaDevolucaoEReferenciaPorDocumento)
{
    // One return: its type and the sale's document type going in, the operation and the reference
    // type expected out.
    struct Caso {
        int tipo;
        int tdf;
        int indOper;
        int tipoRef; // 0: no reference
    };
    const Caso casos[] = {{0, 30, 1, 1}, {1, 4, 0, 2}, {1, 2, 0, 0}};
    // The key is present in all three cases, yet only document type 30 yields a type 1 reference.
    // The document type decides, not the existence of a key.
    banco.exec("INSERT INTO NFE (COD_MOVIMENTO, CHV_NFE) VALUES (:C, '35240311222333000181550020000000071000000070')",
               {{"C", venda_}});
    for (const Caso& c : casos) {
        // Changed before escolher, whose search reads the sale again with its new type.
        banco.exec("UPDATE MOVIMENTO SET COD_TDF = :T WHERE COD_MOVIMENTO = :C", {{"T", c.tdf}, {"C", venda_}});
        escolher({{12, "2"}});
        engine.GerarDevolucao(venda_, c.tipo, dados.clntdtstProdutos, 1, "DEVOLUCAO");
        EXPECT_EQ(Dbutil::getInt(engine.clntdtstNfe, "IND_OPER"), c.indOper) << c.tdf;
        TClientDataSet& r = engine.clntdtstNfeRef;
        // The engine is reused across the cases, so the counts here and for the items also show
        // that a build does not pile up on the previous one.
        EXPECT_EQ(r.RecordCount(), c.tipoRef ? 1 : 0) << c.tdf;
        if (c.tipoRef) {
            r.First();
            EXPECT_EQ(Dbutil::getInt(r, "TIPO"), c.tipoRef) << c.tdf;
        }
        // The full quantity: the price and the taxes as sold.
        EXPECT_EQ(engine.clntdtstItens.RecordCount(), 1);
        EXPECT_EQ(item("VAL_UNITARIO"), C("3.5"));
    }
}

TEST_P(DevolucaoNfeTeste, FalhaNoItemOuNaReferenciaParaAMontagem)
{
    // A product without a code (the sale's last line) cannot be an item: the build stops
    // there, the earlier items stay.
    escolher({{1, "1"}, {5, "1"}, {12, "1"}});
    EXPECT_ANY_THROW(engine.GerarDevolucao(venda_, 1, dados.clntdtstProdutos, 1, "DEVOLUCAO"));
    // The map is sorted 1, 5, 12, but items follow the order of the sale's lines, so 12 is already
    // in when 5 fails.
    EXPECT_EQ(itens(), (QStringList{"1@9.50 x 1.00", "12@3.50 x 1.00"}));
    // The refused insert must be cancelled, not left open in the dataset.
    EXPECT_EQ(engine.clntdtstItens.State(), dsBrowse);

    // A reference the rules refuse (a model-1 note without the issuer's CNPJ) stops it before
    // any item.
    banco.exec("UPDATE PESSOA SET CPF_CNPJ = NULL WHERE COD_PESSOA = 10");
    escolher({{12, "1"}});
    EXPECT_THROW(engine.GerarDevolucao(venda_, 1, dados.clntdtstProdutos, 1, "DEVOLUCAO"), ESilentAbort);
    // The two items left by the previous build are gone as well, so the new build cleared them
    // before the reference was refused.
    EXPECT_EQ(engine.clntdtstItens.RecordCount(), 0);
    EXPECT_EQ(engine.clntdtstNfeRef.State(), dsBrowse);
}

VISTRO_BANCOS(DevolucaoNfeTeste);
