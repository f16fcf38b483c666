/*
 * Exercises the data module for returning sold goods, from listing a sale's products to the
 * amounts of the returned items. ListarPodutos fills clntdtstProdutos, and the marking, counting
 * and checking methods then work on that list and its cursor, which irPara places on a product.
 * Sale 100 gives three products and 300 gives none. A refused quantity or an incomplete CST set
 * shows one warning through the scripted dialogs and then raises ESilentAbort. The value formulas
 * at the end are static functions and are tested without the fixture.
 */
#include "DevolucaoFixture.h"
#include "host/data/Exceptions.h"

namespace {

// Amounts are written as text so that no binary floating-point rounding enters the expected
// values.
Currency C(const char* texto) { return Currency::fromString(texto); }

// Records the name of each field that asks for focus, so a test can see where the user is sent
// after a refusal.
struct Foco : IDataSetListener {
    QStringList campos;
    void FocusRequested(TDataSet&, TField& f) override { campos << f.FieldName(); }
};

} // namespace

TEST_F(DevolucaoTeste, ListaUmaLinhaPorProdutoComOQueJaFoiDevolvido)
{
    // The result tells whether the sale has products to list; the empty sale 300 returns false.
    EXPECT_TRUE(dados->ListarPodutos(100));
    TClientDataSet& p = dados->clntdtstProdutos;
    EXPECT_EQ(p.RecordCount(), 3); // the cancelled line's product is not listed
    EXPECT_EQ(p.FieldByName("COD_PRODUTO_SERVICO")->AsInteger(), 1) << "the cursor starts on the first row";

    struct Esperado {
        int produto, sequencia;
        const char *quantidade, *devolvida, *aDevolver, *unitario, *desconto, *acrescimo, *total;
        const char* situacao;
    };
    // The total of product 1 is 54 + 0.4 - 1.5 = 52.9, where 54 is the base checked further down;
    // 5 times the shown price would be 50, so quantity and price do not reproduce it. For product
    // 2, 4 x 25 - 2 = 98, and with 1 already back 3 can still be returned. The total of product 4
    // stays 0 although 6 x 3.5 is 21.
    const Esperado linhas[] = {
        // Product 1: two lines merged, the first line's price; nothing returned before.
        {1, 1, "5", "0", "5", "10", "1.5", "0.4", "52.9", "T"},
        // Product 2: 1 u came back on an authorised return; cancelled returns and lines don't count.
        {2, 2, "4", "1", "3", "25", "2", "0", "98", ""},
        // Product 4: null money columns read as 0.
        {4, 5, "6", "0", "6", "3.5", "0", "0", "0", ""},
    };
    int ordem = 0;
    for (p.First(); !p.Eof(); p.Next(), ++ordem) {
        const Esperado& e = linhas[ordem];
        SCOPED_TRACE(e.produto);
        EXPECT_EQ(p.FieldByName("COD_PRODUTO_SERVICO")->AsInteger(), e.produto);
        EXPECT_EQ(p.FieldByName("SEQUENCIA")->AsInteger(), e.sequencia);
        EXPECT_EQ(p.FieldByName("COD_MOVIMENTO")->AsInteger(), 100);
        EXPECT_EQ(p.FieldByName("CODIGO")->AsInteger(), 100 + e.produto);
        // Each row starts unmarked, with the whole remaining quantity proposed for return.
        EXPECT_EQ(p.FieldByName("SELECAO")->AsString(), "N");
        EXPECT_EQ(p.FieldByName("QUANTIDADE")->AsCurrency(), C(e.quantidade));
        EXPECT_EQ(p.FieldByName("QTDE_DEVOLVIDA")->AsCurrency(), C(e.devolvida));
        EXPECT_EQ(p.FieldByName("QTDE_DEVOLUCAO")->AsCurrency(), C(e.aDevolver));
        EXPECT_EQ(p.FieldByName("VAL_UNITARIO")->AsCurrency(), C(e.unitario));
        EXPECT_EQ(p.FieldByName("VAL_DESCONTO")->AsCurrency(), C(e.desconto));
        EXPECT_EQ(p.FieldByName("VAL_ACRESCIMO")->AsCurrency(), C(e.acrescimo));
        EXPECT_EQ(p.FieldByName("VAL_TOTAL")->AsCurrency(), C(e.total));
        EXPECT_EQ(p.FieldByName("SITUACAO_TRIBUTARIA")->AsString(), e.situacao);
    }
    // Catches a loop that ended early, which would have left some expected rows uncompared.
    EXPECT_EQ(ordem, 3);

    // How the merged product was taxed comes from its first line; the bases and amounts cover
    // both lines, like the quantity they belong to.
    irPara(1);
    EXPECT_EQ(p.FieldByName("DES_PRODUTO")->AsString(), "CAMISETA");
    EXPECT_EQ(p.FieldByName("UNIDADE")->AsString(), "UN");
    EXPECT_EQ(p.FieldByName("ORIGEM")->AsString(), "0");
    EXPECT_EQ(p.FieldByName("CST_ICMS")->AsString(), "00");
    EXPECT_EQ(p.FieldByName("PER_ICMS")->AsCurrency(), C("18"));
    EXPECT_EQ(p.FieldByName("CST_PIS")->AsString(), "01");
    EXPECT_EQ(p.FieldByName("ALIQ_PIS_PERC")->AsCurrency(), C("1.65"));
    EXPECT_EQ(p.FieldByName("VL_BC_ICMS")->AsCurrency(), C("54"));
    // 18 percent of 54 would be 9.72, so 8.28 cannot have been recalculated from the merged base
    // and rate.
    EXPECT_EQ(p.FieldByName("VL_ICMS")->AsCurrency(), C("8.28"));
    EXPECT_EQ(p.FieldByName("VL_BC_PIS")->AsCurrency(), C("54"));
    EXPECT_EQ(p.FieldByName("VL_PIS")->AsCurrency(), C("0.98"));

    // The totals run over the whole list: 1.5 + 2 + 0 = 3.5 of discount, and 0.4 from the one
    // product with a surcharge.
    EXPECT_EQ(p.FieldByName("TOTAL_DESCONTO")->AsCurrency(), C("3.5"));
    EXPECT_EQ(p.FieldByName("TOTAL_ACRESCIMO")->AsCurrency(), C("0.4"));
    EXPECT_EQ(p.State(), dsBrowse);
    // The source query is closed again after the listing; the rows live on in the client dataset.
    EXPECT_FALSE(dados->adqryItens.Active());
}

TEST_F(DevolucaoTeste, ListarDeNovoSubstituiALista)
{
    dados->ListarPodutos(100);
    // An empty sale must also remove the three rows of the previous one. The dataset stays open,
    // so callers can go on reading it without a separate check.
    EXPECT_FALSE(dados->ListarPodutos(300));
    EXPECT_TRUE(dados->clntdtstProdutos.Active());
    EXPECT_TRUE(dados->clntdtstProdutos.IsEmpty());
    EXPECT_TRUE(dados->ListarPodutos(100));
    EXPECT_EQ(dados->clntdtstProdutos.RecordCount(), 3);
}

TEST_F(DevolucaoTeste, QuantidadeADevolverNuncaPassaDoVendidoMenosODevolvido)
{
    const QString vendida = "A quantidade a ser devolvida não pode ser maior que a quantidade vendida.";
    const QString saldo3 = "A quantidade a ser devolvida não pode ser maior que a quantidade ainda não devolvida (3,00).";
    const QString negativa = "A quantidade a ser devolvida não pode ser negativa.";
    // Two limits apply, and the quantity sold is the first to decide the message. For product 2,
    // with 4 sold and 1 back, 5 is above what was sold, while 3.0001 and 4 exceed only the 3 still
    // open. For product 1 nothing came back, so both limits are 5 and the message is the one about
    // the quantity sold.
    const struct {
        int produto;
        const char* quantidade;
        QString mensagem; // empty: accepted
    } casos[] = {
        {1, "5", {}},      // all of it
        {1, "0", {}},
        {1, "4.9999", {}}, // quantities keep four decimals
        {1, "6", vendida},
        {1, "5.0001", vendida},
        {2, "3", {}},      // sold 4, 1 already back
        {2, "2.5", {}},
        {2, "3.0001", saldo3},
        {2, "4", saldo3},
        {2, "5", vendida},
        {2, "-1", negativa},
    };
    dados->ListarPodutos(100);
    TClientDataSet& p = dados->clntdtstProdutos;
    Foco foco;
    p.AddListener(&foco);
    for (const auto& c : casos) {
        SCOPED_TRACE(QString("produto %1, %2").arg(c.produto).arg(c.quantidade).toStdString());
        dialogos->clearRecords();
        foco.campos.clear();
        irPara(c.produto);
        p.Edit();
        p.FieldByName("QTDE_DEVOLUCAO")->SetAsCurrency(C(c.quantidade));
        if (c.mensagem.isEmpty()) {
            EXPECT_NO_THROW(p.Post());
            EXPECT_EQ(p.State(), dsBrowse);
            EXPECT_TRUE(dialogos->messages().empty());
            EXPECT_EQ(p.FieldByName("QTDE_DEVOLUCAO")->AsCurrency(), C(c.quantidade));
            // An accepted value stays posted; the next case for the same product simply types over
            // it.
            continue;
        }
        // Setting the field does not check the quantity. The refusal comes from Post, which shows
        // the warning, asks for focus on the field and then raises the exception.
        EXPECT_THROW(p.Post(), ESilentAbort);
        ASSERT_EQ(dialogos->messages().size(), 1u);
        EXPECT_EQ(dialogos->messages()[0].texto, c.mensagem);
        EXPECT_EQ(dialogos->messages()[0].tipo, Util::mtWarning);
        EXPECT_EQ(dialogos->messages()[0].botoes, Util::TMsgDlgButtons({Util::mbOK}));
        EXPECT_EQ(p.State(), dsEdit) << "the row stays in editing";
        EXPECT_EQ(p.FieldByName("QTDE_DEVOLUCAO")->AsCurrency(), C(c.quantidade)) << "the typed value stays";
        EXPECT_EQ(foco.campos, QStringList{"QTDE_DEVOLUCAO"});
        // The refused value is still pending in the row. Without the cancel it would be in the way
        // when irPara moves to the next case.
        p.Cancel();
    }
    // The listener is a local object while the dataset belongs to the module, so it must be taken
    // out before it goes out of scope.
    p.RemoveListener(&foco);
}

TEST_F(DevolucaoTeste, MarcarTodosENenhumMantemOCursor)
{
    dados->ListarPodutos(100);
    TClientDataSet& p = dados->clntdtstProdutos;
    irPara(2);

    dados->AlterarSelecaoItem(true);
    EXPECT_EQ(p.State(), dsBrowse) << "a mark is posted at once";
    // Counting has to put back whatever it changes, because the grid shows this same dataset:
    // neither the current row nor the filter state may differ afterwards.
    EXPECT_EQ(dados->QtdeSelecionados(), 1);
    EXPECT_EQ(p.FieldByName("COD_PRODUTO_SERVICO")->AsInteger(), 2) << "counting does not move the grid's row";
    EXPECT_FALSE(p.Filtered());

    dados->SelecionarProduto(true);
    EXPECT_EQ(dados->QtdeSelecionados(), 3);
    EXPECT_EQ(p.FieldByName("COD_PRODUTO_SERVICO")->AsInteger(), 2);

    dados->SelecionarProduto(false);
    EXPECT_EQ(dados->QtdeSelecionados(), 0);
    EXPECT_EQ(p.FieldByName("COD_PRODUTO_SERVICO")->AsInteger(), 2);
    // A loop over the rows may switch off the bound controls, but it has to switch them on again
    // or the grid would stop following the data.
    EXPECT_FALSE(p.ControlsDisabled());

    // The mark is set to the given value and not toggled or added up: marking, clearing and
    // marking again counts as one.
    irPara(4);
    dados->AlterarSelecaoItem(true);
    dados->AlterarSelecaoItem(false);
    dados->AlterarSelecaoItem(true);
    EXPECT_EQ(dados->QtdeSelecionados(), 1);
    EXPECT_EQ(p.RecordCount(), 3);
}

TEST_F(DevolucaoTeste, MarcarTodosComQuantidadeInvalidaPendenteParaNaLinhaComErro)
{
    dados->ListarPodutos(100);
    TClientDataSet& p = dados->clntdtstProdutos;
    irPara(2);
    p.Edit();
    // Product 2 sold only 4, so 9 cannot be posted. Marking all rows has to post this pending edit
    // first, which is where the refusal comes from.
    p.FieldByName("QTDE_DEVOLUCAO")->SetAsCurrency(C("9"));
    EXPECT_THROW(dados->SelecionarProduto(true), ESilentAbort);
    EXPECT_EQ(p.State(), dsEdit);
    EXPECT_EQ(p.FieldByName("COD_PRODUTO_SERVICO")->AsInteger(), 2);
    // The controls must be enabled again when the method is left by an exception too, not just on
    // the normal way out.
    EXPECT_FALSE(p.ControlsDisabled());
    p.Cancel();
    // The refusal comes before any mark is stored, so no row is left half way through the
    // operation.
    EXPECT_EQ(dados->QtdeSelecionados(), 0);
}

TEST_F(DevolucaoTeste, ListaVaziaNaoGanhaLinhaAoMarcar)
{
    dados->ListarPodutos(300);
    // Editing an empty client dataset appends a record, so both ways of marking have to notice the
    // empty list, or a blank product would appear in it.
    dados->AlterarSelecaoItem(true);
    dados->SelecionarProduto(true);
    EXPECT_TRUE(dados->clntdtstProdutos.IsEmpty());
    EXPECT_EQ(dados->QtdeSelecionados(), 0);
}

TEST_F(DevolucaoTeste, ValidarCSTProdutosListaOQueFaltaNaEmpresaAtual)
{
    dados->ListarPodutos(100);
    // Nothing marked: nothing to refuse.
    EXPECT_NO_THROW(dados->ValidarCSTProdutos());
    EXPECT_TRUE(dialogos->messages().empty());

    // Product 4 is complete in company 2: still nothing.
    irPara(4);
    dados->AlterarSelecaoItem(true);
    EXPECT_NO_THROW(dados->ValidarCSTProdutos());
    EXPECT_TRUE(dialogos->messages().empty());

    // With all three products marked, everything missing is gathered into a single message.
    // CAMISETA lacks two codes and BERMUDA all four, while product 4, which passed on its own
    // above, is not mentioned.
    dados->SelecionarProduto(true);
    EXPECT_THROW(dados->ValidarCSTProdutos(), ESilentAbort);
    ASSERT_EQ(dialogos->messages().size(), 1u);
    EXPECT_EQ(dialogos->messages()[0].texto,
              "Não foram configurados os CSTs de Entrada dos produtos listados abaixo:\n\n"
              "CAMISETA\n- CST IPI\n- CST COFINS\n\n"
              "BERMUDA\n- CST ICMS\n- CST IPI\n- CST PIS\n- CST COFINS\n\n"
              "Acesse o cadastro de produtos e efetue as configurações.");
    EXPECT_EQ(dialogos->messages()[0].tipo, Util::mtWarning);
    // The check goes through the marked rows and still returns the cursor to product 4, even
    // though it ends in an exception.
    EXPECT_EQ(dados->clntdtstProdutos.FieldByName("COD_PRODUTO_SERVICO")->AsInteger(), 4);
}

// What the return build reads from the list: every field by its name, the marked rows only.
TEST_F(DevolucaoTeste, EntregaAListaComOsCamposQueAConstrucaoLe)
{
    dados->ListarPodutos(100);
    TClientDataSet& p = dados->clntdtstProdutos;
    // FindField returns null for an unknown name, so the loop can report each missing field
    // instead of stopping at the first one.
    for (const char* campo :
         {"SELECAO", "COD_PRODUTO_SERVICO", "CODIGO", "DES_PRODUTO", "UNIDADE", "QUANTIDADE", "QTDE_DEVOLUCAO",
          "VAL_UNITARIO", "VAL_DESCONTO", "VAL_ACRESCIMO", "ORIGEM", "CST_ICMS", "PER_ICMS", "VL_BC_ICMS", "VL_ICMS",
          "ALIQ_ST", "pMVAST", "VL_BC_ICMS_ST", "VL_ICMS_ST", "CST_IPI", "PER_IPI", "VL_BC_IPI", "CST_PIS",
          "VL_BC_PIS", "ALIQ_PIS_PERC", "ALIQ_PIS_R", "VL_PIS", "CST_COFINS", "ALIQ_COFINS_PERC", "VL_BC_COFINS",
          "ALIQ_COFINS_R", "VL_COFINS"})
        EXPECT_NE(p.FindField(campo), nullptr) << campo;

    irPara(2);
    dados->AlterarSelecaoItem(true);
    p.Edit();
    // 2 is within the 3 still open for product 2 and differs from the proposed 3, so the loop
    // below can tell that the typed quantity was kept.
    p.FieldByName("QTDE_DEVOLUCAO")->SetAsCurrency(C("2"));
    p.Post();
    dados->ProcessarDevolucao();
    // No filter may remain after processing: the unmarked products have to be visible again.
    EXPECT_FALSE(p.Filtered());
    EXPECT_EQ(p.RecordCount(), 3);

    // The list is unfiltered at this point, so the marked rows are picked out by SELECAO, as a
    // reader of the whole list has to do.
    QList<int> marcados;
    for (p.First(); !p.Eof(); p.Next())
        if (p.FieldByName("SELECAO")->AsString() == "S") {
            marcados << p.FieldByName("COD_PRODUTO_SERVICO")->AsInteger();
            EXPECT_EQ(p.FieldByName("QTDE_DEVOLUCAO")->AsCurrency(), C("2"));
        }
    EXPECT_EQ(marcados, QList<int>{2});
}

TEST(DevolucaoValores, ValorUnitarioDoItemDevolvido)
{
    // The price gains the surcharge and loses the discount, each divided by the quantity sold and
    // not by the quantity returned. In the first case 10 - 5 / 10 = 9.5, where dividing by the 2
    // returned would give 7.5. In the second, 10 + (0.4 - 1.5) / 5 = 9.78. With nothing sold the
    // division is skipped and the price stays as it is.
    const struct {
        const char *unitario, *acrescimo, *desconto, *vendida, *devolvida, *esperado;
    } casos[] = {
        {"10", "0", "5", "10", "2", "9.5"},           // partial return: discount spread over what was sold
        {"10", "0.4", "1.5", "5", "5", "9.78"},       // full return
        {"10", "0", "5", "10", "0", "10"},            // nothing returned: price unchanged
        {"10", "1", "0", "3", "1", "10.3333"},        // four decimals
        {"0.0001", "0", "0.00005", "1", "1", "0.0001"}, // -0.00005 halves to even: 0.0000
        {"7", "0", "0", "0", "1", "7"},               // nothing sold: no spreading
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(TdtmdlDevolucao::ValorUnitarioDevolucao(C(c.unitario), C(c.acrescimo), C(c.desconto),
                                                          C(c.vendida), C(c.devolvida)),
                  C(c.esperado));
    }
}

TEST(DevolucaoValores, ParteDoImpostoQueVoltaComAQuantidade)
{
    // The share is amount x returned / sold, rounded to cents: 18 x 2 / 10 = 3.6. The two halves
    // tell the rounding apart, since rounding up would turn 0.025 into 0.03. The million guards
    // against rounding the ratio too early: 2 / 3 cut to 0.6667 would give 666700. With nothing
    // sold the share is 0.
    const struct {
        const char *valor, *vendida, *devolvida, *esperado;
    } casos[] = {
        {"18", "10", "2", "3.6"},
        {"18", "10", "10", "18"},
        {"18", "10", "0", "0"},
        {"10", "3", "1", "3.33"},
        {"0.05", "2", "1", "0.02"},     // 0.025 halves to even
        {"0.07", "2", "1", "0.04"},     // 0.035 halves to even
        {"1000000", "3", "2", "666666.67"},
        {"5", "0", "1", "0"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.esperado);
        EXPECT_EQ(TdtmdlDevolucao::ValorProporcional(C(c.valor), C(c.vendida), C(c.devolvida)), C(c.esperado));
    }
}
