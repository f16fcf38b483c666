// The movement import: the source search, the merged items, the new NF-e filled from several
// sources and the write-back of its code into them after the save.
#include "ImportaFixture.h"
#include "host/data/Exceptions.h"
#include "host/util/Dbutil.h"

namespace {

// Makes an unset code compare as empty text, which the expected strings below rely on, as in
// "//12".
QString texto(TDataSet& ds, const char* campo) { return Dbutil::getString(ds, campo); }

} // namespace

// Each document inserted here is either found for one reason or left out for one reason, so a
// wrong list points at the rule that broke.
TEST_P(ImportaTeste, BuscaPorTipoPeriodoENumero)
{
    const int a = venda("123", D(10, 3));
    // The last second of the period's final day is still inside; the next sale, one second later,
    // is outside.
    const int b = venda("124", D(31, 3, 23, 59, 59));
    venda("125", D(1, 4, 0, 0, 0));
    venda("126", D(15, 3), "0", 30, 3);     // an NF-e being typed is not a sale
    venda("127", D(15, 3), "0", 4, 1, 11);  // another customer
    // Status 5 is a cancelled movement, so this sale appears in no list.
    venda("128", D(16, 3), "0", 4, 1, 10, 5);
    orcamento(45, 45, D(12, 3));
    orcamento(46, 46, D(12, 3), 4);         // cancelled
    // Opened in February but found in March: the closing date brings it into the period.
    os(12, 12, D(20, 2), D(5, 3));          // closed in the period
    preVenda(7, 7, D(20, 3));
    Q_UNUSED(a);
    Q_UNUSED(b);

    // The search is stored as a function because the cases call two overloads, one by period and
    // one by number.
    struct Caso {
        const char* nome;
        std::function<void()> busca;
        QStringList esperado;
    };
    // The end is the first instant of the 31st, yet sale 124 at 23:59:59 is expected, so the
    // search must extend it to the end of that day.
    const QDateTime ini = D(1, 3, 0), fim = D(31, 3, 0);
    // The last argument picks the kind: 1 sales, 2 orders, 4 pre-sales, 5 everything. A search by
    // number ignores the period, so "12" also finds the April sale 125, and it matches inside the
    // padded 00012. The text with quotes must be treated as a plain number to look for and find
    // nothing.
    const Caso casos[] = {
        {"todos no período", [&] { engine.PesquisarItensImportacao(10, ini, fim, 5); },
         {"1:123", "1:124", "2:00045", "3:00012", "4:00007"}},
        {"só vendas", [&] { engine.PesquisarItensImportacao(10, ini, fim, 1); }, {"1:123", "1:124"}},
        {"só pedidos", [&] { engine.PesquisarItensImportacao(10, ini, fim, 2); }, {"2:00045"}},
        {"número contido", [&] { engine.PesquisarItensImportacao("12", 10, 5); }, {"1:123", "1:124", "1:125", "3:00012"}},
        {"número vazio lista tudo do tipo", [&] { engine.PesquisarItensImportacao("", 10, 4); }, {"4:00007"}},
        {"aspas no número", [&] { engine.PesquisarItensImportacao("1' OR '1'='1", 10, 5); }, {}},
    };
    for (const Caso& c : casos) {
        c.busca();
        EXPECT_EQ(origens(), c.esperado) << c.nome;
    }
    // A kind beyond the known ones is an error, not an empty list.
    EXPECT_THROW(engine.PesquisarItensImportacao("", 10, 6), EVistroError);
}

// Two sales, a service order and a pre-sale become one NF-e. The test follows what is merged
// (items and discounts), what is kept per source (origins and references) and what comes from a
// single source (payments).
TEST_P(ImportaTeste, VariasOrigensNumaNfe)
{
    const int a = venda("123", D(10, 3), "2");
    // Same product and price as the line of the second sale, so the two become one item: 2 + 2 = 4
    // units, with discounts 1 + 0.5 = 1.5.
    itemVenda(a, 1, "2", "10", "1");
    itemVenda(a, 9, "1", "50");          // a service line stays out
    itemVenda(a, 12, "5", "3", "0", "0", 1); // a cancelled line stays out
    // The second instalment is inserted first, so the order expected later must come from sorting,
    // not from how the rows were stored.
    banco.exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, SEQUENCIA, COD_FORMA_PAGAMENTO,"
               " DATA_PREVISAO, VALOR_NOMINAL, VALOR, DES_DOCUMENTO) VALUES"
               " (901, :M, 2, 2, :D2, 10, 10, '123/2'), (900, :M, 1, 2, :D1, 8, 8, '123/1')",
               {{"M", a}, {"D1", D(10, 4)}, {"D2", D(10, 5)}});
    // Document type 30 with an access key, so this sale is referenced by key while the first is
    // referenced as a coupon.
    const int b = venda("124", D(11, 3), "1", 30);
    itemVenda(b, 1, "2", "10", "0.5");
    banco.exec("INSERT INTO NFE (COD_MOVIMENTO, CHV_NFE) VALUES (:C, '35240311222333000181550020000000071000000070')",
               {{"C", b}});
    // Product 1 at 23.5 and product 12 at 3.5 with no order data: keys that a plain
    // concatenation would confuse.
    os(12, 12, D(20, 2));
    // Joined without a separator, product 1 with 23.5 and product 12 with 3.5 both read "123.5";
    // the merge must still keep them as two items.
    itemOs(12, 1, "1", "23.5");
    preVenda(7, 7, D(20, 3));
    itemPreVenda(7, 12, "1", "3.5");

    // The period starts in February because the service order is dated 20 February and has no
    // closing date.
    engine.PesquisarItensImportacao(10, D(1, 2, 0), D(31, 3, 0), 5);
    marcar({QString("1:%1").arg(a), QString("1:%1").arg(b), "3:12", "4:7"});
    EXPECT_EQ(engine.QtdeItensSelecionados(), 4);
    // Person 0 with no name or state means that no other customer was chosen, so the NF-e takes
    // the sources' customer, 10.
    engine.ImportarMovimento(1, "VENDA", 0, {}, {}, true);

    TClientDataSet& h = engine.clntdtstCadastro;
    TClientDataSet& n = engine.clntdtstNfe;
    EXPECT_EQ(h.State(), dsInsert);
    EXPECT_EQ(Dbutil::getInt(h, "COD_PESSOA"), 10);
    EXPECT_EQ(Dbutil::getInt(h, "COD_NATUREZA"), 1);
    EXPECT_EQ(texto(n, "DES_NATUREZA"), "VENDA");
    // Items come sorted by product and then price. The service line and the cancelled line are
    // missing by rule, not by refusal, so ItensNaoImportados stays empty.
    EXPECT_EQ(itens(), (QStringList{"1@10.00 x 4.00", "1@23.50 x 1.00", "12@3.50 x 1.00"}));
    EXPECT_TRUE(engine.ItensNaoImportados.isEmpty());
    engine.clntdtstItens.First();
    EXPECT_EQ(engine.clntdtstItens.FieldByName("VAL_DESC_PARCIAL")->AsCurrency(), C("1.5"));
    // The document discounts of both sales, not only the first one's.
    EXPECT_EQ(h.FieldByName("VAL_DESC_SUB_TOTAL")->AsCurrency(), C("3"));
    EXPECT_EQ(texto(n, "DES_OBSERVACAO"), "CUPOM-123 Emissão: 10/03/2024, CUPOM-124 Emissão: 11/03/2024, "
                                          "OS-00012 Emissão: 20/02/2024, PRE VENDA-00007 Emissão: 20/03/2024");

    QStringList origem;
    TClientDataSet& o = engine.clntdtstNFeOrigem;
    for (o.First(); !o.Eof(); o.Next())
        origem << QString("%1/%2/%3").arg(texto(o, "COD_MOVIMENTO"), texto(o, "COD_ORCAMENTO"), texto(o, "COD_OS"));
    // Each source has its own origin row. The pre-sale's code 7 is stored in the COD_MOVIMENTO
    // column, as the sales' codes are.
    EXPECT_EQ(origem, (QStringList{QString("%1//").arg(a), QString("%1//").arg(b), "//12", "7//"}));

    QStringList refs;
    TClientDataSet& r = engine.clntdtstNfeRef;
    for (r.First(); !r.Eof(); r.Next())
        refs << QString("%1:%2:%3:%4:%5").arg(texto(r, "COD_MOVIMENTO_ORIGEM"), texto(r, "TIPO"), texto(r, "NUMERO_ECF"),
                                              texto(r, "COO"), texto(r, "CHV_NFE"));
    // Only the two sales produce references: the first as type 2 with printer 3 and COO 555, the
    // second as type 1 with its key. The service order and the pre-sale yield none.
    EXPECT_EQ(refs, (QStringList{QString("%1:2:3:555:").arg(a),
                                 QString("%1:1:::35240311222333000181550020000000071000000070").arg(b)}));

    // Payments of the first source, in due-date order; an instalment form makes it "a prazo".
    QStringList parcelas;
    TClientDataSet& p = engine.clntdtstMovFinanceiro;
    for (p.First(); !p.Eof(); p.Next())
        parcelas << texto(p, "DES_DOCUMENTO") + "=" + p.FieldByName("VALOR")->AsCurrency().toString(2);
    EXPECT_EQ(parcelas, (QStringList{"123/1=8.00", "123/2=10.00"}));
    // Payment form 2 has type 1, the instalment kind, and that sets the NF-e's payment indicator.
    EXPECT_EQ(Dbutil::getInt(n, "IND_PGTO"), 1);
    // The source list must not be left filtered once the import is done, or the unmarked rows
    // would stay hidden.
    EXPECT_EQ(engine.clntdtstImportador.Filtered(), false);
}

TEST_P(ImportaTeste, QuantidadesJaEmitidasSaemDaLista)
{
    // The issued NF-e's status and purpose, the user's answer, how many times the question should
    // appear, and the lines left for product 1 as price=quantity.
    struct Caso {
        const char* nome;
        int statusNfe;
        int finalidade;
        int resposta;
        int perguntas;
        QStringList esperado;
    };
    // Answering no keeps both lines whole. A cancelled NF-e (status 5) or a return (purpose 3)
    // does not count as issued, so no question is asked and nothing is deducted.
    const Caso casos[] = {
        // 8 emitted: the first row (6) goes, the rest comes off the next price of the item.
        {"sim, com sobra para a linha seguinte", 0, 0, Util::mrYes, 1, {"10.0000=2.0000"}},
        {"não", 0, 0, Util::mrNo, 1, {"9.0000=6.0000", "10.0000=4.0000"}},
        {"NF-e cancelada não conta", 5, 0, Util::mrYes, 0, {"9.0000=6.0000", "10.0000=4.0000"}},
        {"devolução não conta", 0, 3, Util::mrYes, 0, {"9.0000=6.0000", "10.0000=4.0000"}},
    };
    int k = 0;
    for (const Caso& c : casos) {
        // Each case has its own sale; the earlier ones leave the period list once cancelled.
        const int v = venda(QString("9%1").arg(++k), D(10, 3));
        itemVenda(v, 1, "6", "9");
        itemVenda(v, 1, "4", "10");
        // Issues 8 of the 10 units sold. The sale has two prices, so the deduction has to run over
        // from one line to the next.
        nfeEmitida("COD_MOVIMENTO", v, 1, "8", c.statusNfe, c.finalidade);
        // A second source with another product, so the deduction is tested on a mixed selection.
        // Its line is skipped when the results are collected.
        preVenda(70 + k, 70 + k, D(10, 3));
        itemPreVenda(70 + k, 12, "1", "1");

        engine.PesquisarItensImportacao(10, D(1, 3, 0), D(31, 3, 0), 5);
        marcar({QString("1:%1").arg(v), QString("4:%1").arg(70 + k)});
        // Otherwise the question asked in an earlier case would be counted again.
        banco.dialogos->clearRecords();
        // An answer is queued only for a case where the question is expected.
        if (c.perguntas)
            banco.dialogos->QueueMessageResult(c.resposta);
        engine.PrepararItensImportacao();
        EXPECT_EQ(mensagens(Util::mtConfirmation, "já importados"), c.perguntas) << c.nome;

        QStringList linhas;
        TClientDataSet& l = engine.clntdtstImportadorItens;
        // toString() without a precision shows four decimals, hence the form "10.0000=2.0000".
        for (l.First(); !l.Eof(); l.Next())
            if (Dbutil::getInt(l, "COD_PRODUTO_SERVICO") == 1)
                linhas << l.FieldByName("VAL_UNITARIO")->AsCurrency().toString() + "=" +
                              l.FieldByName("QUANTIDADE")->AsCurrency().toString();
        EXPECT_EQ(linhas, c.esperado) << c.nome;
        // Cancelling the sale keeps it out of the next case's search.
        banco.exec("UPDATE MOVIMENTO SET STATUS = 5 WHERE COD_MOVIMENTO = :C", {{"C", v}});
    }
}

TEST_P(ImportaTeste, DescontoEAcrescimoPorModoDeImportacao)
{
    struct Caso {
        int modo;
        const char* unitario;
        const char* parcial;
    };
    // The line is 2 units at 10 with discount 1 and surcharge 3. Mode 0 puts the surcharge in the
    // price, 10 + 3/2 = 11.50, and keeps the discount apart. Mode 1 puts both in the price, (20 +
    // 3 − 1) / 2 = 11.00. Mode 2 keeps price and discount and leaves the surcharge out of both.
    const Caso casos[] = {{0, "11.50", "1.00"}, {1, "11.00", "0.00"}, {2, "10.00", "1.00"}};
    int k = 0;
    for (const Caso& c : casos) {
        // Set before the search and import, since the mode is read from the shared configuration
        // and not passed as an argument.
        TConfiguracao::GetInstance().TipoImportacaoDesconto = c.modo;
        const int v = venda(QString("5%1").arg(++k), D(10, 3));
        itemVenda(v, 1, "2", "10", "1", "3");
        engine.PesquisarItensImportacao(QString("5%1").arg(k), 10, 1);
        marcar({QString("1:%1").arg(v)});
        engine.ImportarMovimento(1, "VENDA", 0, {}, {}, true);
        TClientDataSet& i = engine.clntdtstItens;
        // One item in each case also shows that a new import replaces the items of the last one.
        ASSERT_EQ(i.RecordCount(), 1) << c.modo;
        i.First();
        EXPECT_EQ(i.FieldByName("VAL_UNITARIO")->AsCurrency().toString(2), c.unitario) << c.modo;
        EXPECT_EQ(i.FieldByName("VAL_DESC_PARCIAL")->AsCurrency().toString(2), c.parcial) << c.modo;
    }
}

// Unlike the return build, which stops at the first item it cannot post, the import skips a
// refused item, goes on and reports it at the end.
TEST_P(ImportaTeste, ItemRecusadoFicaForaEEhInformado)
{
    const int v = venda("300", D(10, 3));
    // Good lines stand before and after the two bad ones, so the result shows that the import
    // continued past them.
    itemVenda(v, 1, "2", "10");
    itemVenda(v, 5, "1", "4");   // no product code: the item cannot be posted
    itemVenda(v, 12, "0", "3");  // nothing to invoice
    itemVenda(v, 12, "1", "3.5");
    engine.PesquisarItensImportacao("300", 10, 1);
    marcar({QString("1:%1").arg(v)});
    banco.dialogos->clearRecords();
    engine.ImportarMovimento(1, "VENDA", 0, {}, {}, true);

    EXPECT_EQ(itens(), (QStringList{"1@10.00 x 2.00", "12@3.50 x 1.00"}));
    // Must be fatal, because the next checks index the list at 0 and 1.
    ASSERT_EQ(engine.ItensNaoImportados.size(), 2);
    EXPECT_TRUE(engine.ItensNaoImportados.at(0).contains("Sem código")) << engine.ItensNaoImportados.at(0).toStdString();
    EXPECT_TRUE(engine.ItensNaoImportados.at(1).contains("sem quantidade a faturar"));
    // Both refusals are reported in a single warning, not one for each item.
    EXPECT_EQ(mensagens(Util::mtWarning, "não foram incluídos"), 1);
    // The insert of the refused item must have been cancelled, leaving the dataset ready for the
    // user.
    EXPECT_EQ(engine.clntdtstItens.State(), dsBrowse);
}

// Header data comes from the first marked source, so the same bonus order gives different results
// beside a sale and alone.
TEST_P(ImportaTeste, PrimeiraOrigemDecideClienteFuncionarioECfopDeBonificacao)
{
    banco.exec("INSERT INTO FUNCIONARIO (COD_FUNCIONARIO, DES_NOME) VALUES (2, 'BRUNO')");
    // With this setting the order is identified by its alternative number, so the texts below
    // expect PC-9 and not 00045.
    banco.exec("UPDATE EMPRESA SET NFE_DAV_TIPO_NUMERO = 1");
    // A bonus order first (STATUS 2), of an employee who exists; the sale's employee does not.
    orcamento(45, 45, D(9, 3), 2, "PC-9");
    banco.exec("UPDATE ORCAMENTO SET COD_FUNCIONARIO = 2");
    itemOrcamento(45, 1, "1", "10", "1");
    const int v = venda("400", D(10, 3));
    // No employee 99 exists, so the import must not copy the code into the NF-e.
    banco.exec("UPDATE MOVIMENTO SET COD_FUNCIONARIO = 99 WHERE COD_MOVIMENTO = :C", {{"C", v}});
    itemVenda(v, 12, "1", "3");

    engine.PesquisarItensImportacao(10, D(1, 3, 0), D(31, 3, 0), 5);
    // The order of the names given here has no effect: marcar walks the source list, where the
    // sale comes before the order.
    marcar({QString("1:%1").arg(v), "2:45"});
    // Another customer chosen in the dialog, out of the company's state.
    engine.ImportarMovimento(1, "VENDA", 11, "Loja Ltda", "RJ", true);

    // A reference to the engine's dataset, so the checks after the second import read the new
    // header through it.
    TClientDataSet& h = engine.clntdtstCadastro;
    EXPECT_EQ(Dbutil::getInt(h, "COD_PESSOA"), 11);
    EXPECT_EQ(texto(h, "UF"), "RJ");
    // The first marked source in list order is the sale (sales come first).
    EXPECT_EQ(Dbutil::getInt(h, "COD_FUNCIONARIO"), 1) << "an unknown employee keeps the NF-e's default";
    EXPECT_EQ(texto(engine.clntdtstNfe, "DES_OBSERVACAO"),
              "CUPOM-400 Emissão: 10/03/2024, PEDIDO-PC-9 Emissão: 09/03/2024");
    TClientDataSet& i = engine.clntdtstItens;
    for (i.First(); !i.Eof(); i.Next())
        EXPECT_NE(texto(i, "CFOP"), "6.910") << "the sale decides: not a bonus";

    // The bonus order alone: its employee and the interstate bonus CFOP.
    engine.PesquisarItensImportacao("45", 10, 2);
    marcar({"2:45"});
    engine.ImportarMovimento(1, "VENDA", 11, "Loja Ltda", "RJ", true);
    EXPECT_EQ(Dbutil::getInt(h, "COD_FUNCIONARIO"), 2);
    ASSERT_EQ(i.RecordCount(), 1);
    i.First();
    // The order's STATUS 2 makes it a bonus, and the customer in RJ is outside the company's
    // state, SP, so the outside member of the pair 5910/6910 applies.
    EXPECT_EQ(texto(i, "CFOP"), "6.910");
    EXPECT_EQ(texto(i, "PED_NUMERO"), "PC-9");
    EXPECT_EQ(texto(i, "PED_ITEM"), "1");
}

// The write-back is a separate step after the save. The test takes it through a cancelled import,
// a failure that must leave no partial marks, and a successful retry.
TEST_P(ImportaTeste, OrigensMarcadasNaGravacaoENaoNoCancelamento)
{
    orcamento(45, 45, D(9, 3));
    os(12, 12, D(9, 3));
    const int v = venda("500", D(10, 3));
    // Links the sale to an order and a service order that are not marked themselves; the
    // write-back must reach them through the sale.
    banco.exec("UPDATE VENDA SET COD_ORCAMENTO = 45, COD_OS = 12 WHERE COD_MOVIMENTO = :C", {{"C", v}});
    itemVenda(v, 1, "1", "10");
    preVenda(7, 7, D(10, 3));
    itemPreVenda(7, 12, "1", "2");
    // Searches and marks again each time, so every import starts from a fresh source list.
    auto importar = [&] {
        engine.PesquisarItensImportacao(10, D(1, 3, 0), D(31, 3, 0), 5);
        marcar({QString("1:%1").arg(v), "4:7"});
        engine.ImportarMovimento(1, "VENDA", 0, {}, {}, true);
    };
    auto marca = [&](const char* sql) { return banco.valor(QString::fromLatin1(sql), {{"C", v}}); };

    // Cancelled: the editor loads another NF-e, and nothing is written.
    importar();
    // No movement has this code. Loading it replaces the unsaved NF-e, after which the write-back
    // has nothing left to do.
    engine.PesquisarMovimento(-1000, 0);
    engine.ProcessarImportacao();
    EXPECT_TRUE(marca("SELECT COD_NFE FROM VENDA WHERE COD_MOVIMENTO = :C").isNull());

    // A failing write-back is undone as a whole and reported, the NF-e stays saved.
    importar();
    // The new movement already has its code before the save; it is the value the sources must
    // receive later.
    const int nfe = Dbutil::getInt(engine.clntdtstCadastro, "COD_MOVIMENTO");
    gravar();
    // With the table renamed, the write into OS fails while ORCAMENTO and VENDA are still
    // writable, so a write-back without a rollback could leave them marked.
    banco.exec("ALTER TABLE OS RENAME TO OS_FORA");
    EXPECT_THROW(engine.ProcessarImportacao(), EVistroError);
    EXPECT_TRUE(marca("SELECT COD_NFE FROM ORCAMENTO WHERE COD_ORCAMENTO = 45").isNull());
    EXPECT_TRUE(marca("SELECT COD_NFE FROM VENDA WHERE COD_MOVIMENTO = :C").isNull());
    // The NF-e was saved on its own before the write-back, so undoing the latter must not remove
    // it.
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM MOVIMENTO WHERE COD_MOVIMENTO = :N", {{"N", nfe}}).toInt(), 1);

    // Saved: the sale marks itself and the order and service order it came from.
    banco.exec("ALTER TABLE OS_FORA RENAME TO OS");
    // Called again without a new import or save: the failed attempt must have kept the pending
    // sources for the retry.
    engine.ProcessarImportacao();
    EXPECT_EQ(marca("SELECT COD_NFE FROM VENDA WHERE COD_MOVIMENTO = :C").toInt(), nfe);
    EXPECT_EQ(marca("SELECT COD_NFE FROM ORCAMENTO WHERE COD_ORCAMENTO = 45").toInt(), nfe);
    EXPECT_EQ(marca("SELECT COD_NFE FROM OS WHERE COD_OS = 12").toInt(), nfe);
    // Only the sale and the pre-sale are origins of the NF-e. The order and service order reached
    // through the sale get its code but no origin row.
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM NFE_ORIGEM WHERE COD_NFE = :N", {{"N", nfe}}).toInt(), 2);
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM MOVIMENTO_ITEM WHERE COD_MOVIMENTO = :N", {{"N", nfe}}).toInt(), 2);
}

VISTRO_BANCOS(ImportaTeste);
