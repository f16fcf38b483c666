/*
 * Checks how the engine turns a payment plan into instalments and how it moves stock for a note.
 * Both suites seed their own master data, create notes through the fixture, call one engine method
 * and compare datasets, tables and dialogs with worked results. Instalments are tested on two
 * paths: the validation path, which fills the engine's dataset and may ask the user, and the batch
 * path, which writes straight to the table from a list of notes. The stock suite checks signs,
 * packaging, repeated calls and that a failed run leaves nothing behind.
 */
#include "MotorFiscalFixture.h"
#include "host/data/Exceptions.h"
#include "host/util/Dbutil.h"

namespace {

Currency C(const char* t) { return Currency::fromString(t); }

} // namespace

class ParcelasTeste : public MotorFiscalTeste {
protected:
    void SetUp() override
    {
        empresa(1, "11222333000181");
        // The items of plan 10 are inserted as instalments 3, 1, 2 and 0, so a result in the order
        // 1, 2, 3 shows that PARCELA decides the order and not the item code. Plan 11 has an item
        // numbered 1, but it is cash at 0 days and is expected to give no instalment either.
        for (const char* sql : {
                 "INSERT INTO FORMA_PAGAMENTO (COD_FORMA_PAGAMENTO, DES_FORMA_PAGAMENTO, TIPO_FORMA_PAGAMENTO)"
                 " VALUES (1, 'DINHEIRO', 0), (2, 'BOLETO', 1), (3, 'DUPLICATA', 1)",
                 "INSERT INTO PLANO_PARCELAMENTO (COD_PLANO_PARCELAMENTO, DES_PLANO_PARCELAMENTO) VALUES"
                 " (10, '30/60/90'), (11, 'A VISTA'), (12, '30 DIAS')",
                 // Plan 10: three instalment items and a cash entry that never becomes an instalment.
                 "INSERT INTO PLANO_PARCELAMENTO_ITEM (COD_PLANO_PARCELAMENTO_ITEM, COD_PLANO_PARCELAMENTO, PARCELA,"
                 " COD_FORMA_PAGAMENTO, DIAS) VALUES (1, 10, 3, 2, 90), (2, 10, 1, 2, 30), (3, 10, 2, 3, 60),"
                 " (4, 10, 0, 1, 0), (5, 11, 1, 1, 0), (6, 12, 1, 3, 30)",
             })
            banco.exec(sql);
    }
    int nfe(int plano, const char* total, const char* numero = "00007")
    {
        const int cod = banco.novaNfe(0, "N", numero);
        // The fixture creates notes with plan -1 and no total, so both are set here before the
        // engine loads the note.
        banco.exec("UPDATE MOVIMENTO SET COD_PLANO_PARCELAMENTO = :P, VAL_MOVIMENTO = :V WHERE COD_MOVIMENTO = :M",
                   {{"P", plano}, {"V", total}, {"M", cod}});
        // Starts at 0 so that a 1 read back later must have come from the engine.
        banco.exec("UPDATE NFE SET IND_PGTO = 0 WHERE COD_MOVIMENTO = :M", {{"M", cod}});
        return cod;
    }
    // Walks the instalment dataset from the first row and leaves its cursor past the last one.
    // Each row becomes one line of document, value, nominal value, due date and payment form, so a
    // whole plan compares as a list.
    QStringList parcelas()
    {
        QStringList r;
        TClientDataSet& p = engine.clntdtstMovFinanceiro;
        for (p.First(); !p.Eof(); p.Next())
            r << QString("%1 %2 %3 %4 %5")
                     .arg(p.FieldByName("DES_DOCUMENTO")->AsString(), p.FieldByName("VALOR")->AsCurrency().toString(2),
                          p.FieldByName("VALOR_NOMINAL")->AsCurrency().toString(2),
                          p.FieldByName("DATA_PREVISAO")->AsDateTime().date().toString("yyyy-MM-dd"),
                          p.FieldByName("DES_MEIO_PAGAMENTO")->AsString());
        return r;
    }
};

// Runs one note per case through load, validation and, after a yes, saving. The question is
// expected when the existing rows do not add up to the note total and the plan has credit
// instalments. IND_PGTO ends at 1 even when the user answers no, and stays 0 for the cash plan.
TEST_P(ParcelasTeste, GerarParcelasValidacaoRecalculaPeloPlanoESomaOTotal)
{
    // Compared in full, so the spelling here has to match the engine's message letter for letter.
    const QString pergunta = "O valor da NF-e diverge do valor de parcelamendo.\nDeseja que o sistema recalcule as parcelas?";
    struct Caso {
        const char* nome;
        int plano;
        const char* total;
        int linhaExistente; // value of one existing row, 0: none
        // No value means that no answer is queued, because no question is expected.
        std::optional<int> resposta;
        bool pergunta;
        int indPgto;
        QStringList esperadas;
    };
    // Shares are rounded to cents and the last instalment takes the difference. 100 / 3 gives
    // 33.33 twice, and 100 - 66.66 leaves 33.34. 200 / 3 gives 66.67 twice, and 200 - 133.34
    // leaves 66.66.
    const QList<Caso> casos = {
        {"100 em 3, sim", 10, "100", 0, Util::mrYes, true, 1,
         {"00007-1/3 33.33 33.33 2024-04-04 BOLETO", "00007-2/3 33.33 33.33 2024-05-04 DUPLICATA",
          "00007-3/3 33.34 33.34 2024-06-03 BOLETO"}},
        {"200 em 3, metade para o par", 10, "200", 0, Util::mrYes, true, 1,
         {"00007-1/3 66.67 66.67 2024-04-04 BOLETO", "00007-2/3 66.67 66.67 2024-05-04 DUPLICATA",
          "00007-3/3 66.66 66.66 2024-06-03 BOLETO"}},
        {"100 em 3, não", 10, "100", 0, Util::mrNo, true, 1, {}},
        {"já somam o total", 10, "100", 100, std::nullopt, false, 1, {"X 100.00 100.00 2024-03-05 BOLETO"}},
        {"plano sem parcelas a prazo", 11, "100", 0, std::nullopt, false, 0, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const int cod = nfe(c.plano, c.total);
        if (c.linhaExistente)
            banco.exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, DES_DOCUMENTO,"
                       " COD_FORMA_PAGAMENTO, DATA_PREVISAO, VALOR, VALOR_NOMINAL) VALUES (:C, :M, 'X', 2, :D, :V, :V)",
                       {{"C", banco.conexao().GerarCodigo("COD_MOVIMENTO_FINANCEIRO")}, {"M", cod},
                        {"D", QDateTime(QDate(2024, 3, 5), QTime(0, 0))}, {"V", c.linhaExistente}});
        engine.PesquisarMovimento(cod, 0);
        // Drops messages recorded by earlier cases or by the load, so the count below belongs to
        // the validation call alone.
        banco.dialogos->clearRecords();
        // The answer has to be queued before the call, since the dialog is answered while the
        // engine is still running.
        if (c.resposta)
            banco.dialogos->QueueMessageResult(*c.resposta);
        engine.GerarParcelasValidacao();
        const auto& m = banco.dialogos->messages();
        // Stops the test on a wrong count, because front() on an empty list is undefined.
        ASSERT_EQ(m.size(), c.pergunta ? 1u : 0u);
        if (c.pergunta) {
            EXPECT_EQ(m.front().texto, pergunta);
            // No is the default button, so a plain confirmation does not replace the instalments.
            EXPECT_EQ(m.front().botaoPadrao, Util::mbNo);
        }
        EXPECT_EQ(Dbutil::getInt(engine.clntdtstNfe, "IND_PGTO"), c.indPgto);
        EXPECT_EQ(parcelas(), c.esperadas);
        if (c.resposta == Util::mrYes) {
            EXPECT_EQ(Dbutil::getCurrency(engine.clntdtstMovFinanceiro, "VAL_TOTAL"), C(c.total));
            // The new rows are saved with the NF-e.
            engine.clntdtstMovFinanceiro.ApplyUpdates(0);
            EXPECT_EQ(Currency::fromVariant(banco.valor("SELECT SUM(VALOR) FROM MOVIMENTO_FINANCEIRO WHERE COD_MOVIMENTO = :M",
                                                        {{"M", cod}})), C(c.total));
        }
    }
}

// Appending a row is enough to give it a code, its note and a zero value; the test sets none of
// them. Changing the payment form then refreshes the description and the type.
TEST_P(ParcelasTeste, FormaDePagamentoCopiaDescricaoETipo)
{
    const int cod = nfe(-1, "50");
    engine.PesquisarMovimento(cod, 0);
    TClientDataSet& p = engine.clntdtstMovFinanceiro;
    p.Append();
    EXPECT_GT(Dbutil::getInt(p, "COD_MOVIMENTO_FINANCEIRO"), 0);
    EXPECT_EQ(Dbutil::getInt(p, "COD_MOVIMENTO"), cod);
    EXPECT_EQ(Dbutil::getCurrency(p, "VALOR"), C("0"));
    // Form 77 does not exist and comes after a known one, so the empty description shows that the
    // text of form 1 is cleared and not carried over.
    for (auto [forma, descricao, tipo] : {std::tuple{3, "DUPLICATA", 1}, std::tuple{1, "DINHEIRO", 0}, std::tuple{77, "", 0}}) {
        p.FieldByName("COD_FORMA_PAGAMENTO")->SetAsInteger(forma);
        EXPECT_EQ(Dbutil::getString(p, "DES_MEIO_PAGAMENTO"), descricao) << forma;
        EXPECT_EQ(Dbutil::getInt(p, "TIPO_FORMA_PAGAMENTO"), tipo) << forma;
    }
}

// Four notes cover a plan of three instalments, a note that already has a financial row, a single
// instalment and a cash plan. The batch runs twice over the same list to show that the second pass
// adds no rows.
TEST_P(ParcelasTeste, GerarMovimentoFinanceiroEscreveUmaVezESomaOTotal)
{
    const int tres = nfe(10, "100", "00011");
    const int jaTem = nfe(10, "100", "00012");
    banco.exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO, VALOR) VALUES (9000, :M, 100)",
               {{"M", jaTem}});
    const int uma = nfe(12, "50", "00013");
    const int avista = nfe(11, "70", "00014");

    TClientDataSet lista;
    for (auto [nome, tipo] : {std::pair{"COD_MOVIMENTO", ftInteger}, std::pair{"NUMERO_DOC", ftString},
                              std::pair{"DATA_EMISSAO", ftDateTime}, std::pair{"VAL_MOVIMENTO", ftCurrency}}) {
        // The list is built by hand, and its fields have to be defined before CreateDataSet. The
        // values repeat what nfe() stored for the same notes.
        TFieldDef d;
        d.Name = nome;
        d.DataType = tipo;
        lista.AddField(d);
    }
    lista.CreateDataSet();
    for (auto [cod, numero, total] : {std::tuple{tres, "00011", "100"}, std::tuple{jaTem, "00012", "100"},
                                      std::tuple{uma, "00013", "50"}, std::tuple{avista, "00014", "70"}}) {
        lista.Append();
        lista.FieldByName("COD_MOVIMENTO")->SetAsInteger(cod);
        lista.FieldByName("NUMERO_DOC")->SetAsString(numero);
        lista.FieldByName("DATA_EMISSAO")->SetAsDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
        lista.FieldByName("VAL_MOVIMENTO")->SetAsCurrency(C(total));
        lista.Post();
    }
    engine.GerarMovimentoFinanceiro(lista);
    engine.GerarMovimentoFinanceiro(lista); // nothing is ever written twice

    // Reads the saved rows from the table, not from an engine dataset. The left join keeps rows
    // without a payment form, such as the one inserted above with code 9000.
    auto linhas = [this](int cod) {
        QStringList r;
        QSqlQuery q = banco.conexao().adcnctnConexao().Exec(
            "SELECT MF.DES_DOCUMENTO, MF.VALOR, MF.SEQUENCIA, MF.DATA_PREVISAO, FP.DES_FORMA_PAGAMENTO"
            " FROM MOVIMENTO_FINANCEIRO MF LEFT JOIN FORMA_PAGAMENTO FP ON FP.COD_FORMA_PAGAMENTO = MF.COD_FORMA_PAGAMENTO"
            " WHERE MF.COD_MOVIMENTO = :M ORDER BY MF.SEQUENCIA, MF.COD_MOVIMENTO_FINANCEIRO",
            {{"M", cod}});
        while (q.next())
            r << QString("%1 %2 %3 %4 %5")
                     .arg(q.value(0).toString(), Currency::fromVariant(q.value(1)).toString(4), q.value(2).toString(),
                          q.value(3).toDateTime().date().toString("yyyy-MM-dd"), q.value(4).toString());
        return r;
    };
    // This path splits at four decimals: 33.3333 twice and 33.3334 last, where the validation path
    // gives 33.33 and 33.34. The document text also differs, with a space in place of the dash,
    // and a single instalment gets no "1/1".
    EXPECT_EQ(linhas(tres), (QStringList{"00011 1/3 33.3333 1 2024-04-04 BOLETO", "00011 2/3 33.3333 2 2024-05-04 DUPLICATA",
                                         "00011 3/3 33.3334 3 2024-06-03 BOLETO"}));
    EXPECT_EQ(linhas(jaTem).size(), 1);
    EXPECT_EQ(linhas(uma), QStringList{"00013 50.0000 1 2024-04-04 DUPLICATA"});
    EXPECT_TRUE(linhas(avista).isEmpty());
    // Progress counts all four notes in both runs, including those for which nothing is written.
    EXPECT_EQ(banco.dialogos->progressLog(),
              (QStringList{"SetOperacao:Gerando Financeiro", "Iniciar", "Atualizar:1/4", "Atualizar:2/4", "Atualizar:3/4",
                           "Atualizar:4/4", "Finalizar", "SetOperacao:Gerando Financeiro", "Iniciar", "Atualizar:1/4",
                           "Atualizar:2/4", "Atualizar:3/4", "Atualizar:4/4", "Finalizar"}));
}

class EstoqueTeste : public MotorFiscalTeste {
protected:
    void SetUp() override
    {
        empresa(1, "11222333000181");
        banco.exec("INSERT INTO LOCAL_ESTOQUE (COD_LOCAL_ESTOQUE, COD_EMPRESA, DES_LOCAL_ESTOQUE) VALUES (1, 1, 'LOJA')");
        produto(1);
        produto(2);
    }
    // Item 1 moves 2 units in packs of 12, which is 24. Item 2 has packaging 0, which is expected
    // to count as 1 and so moves 2.
    int nfe(int indOper, const char* embalagem1 = "12")
    {
        const int cod = banco.novaNfe(3, "N", "00042");
        banco.exec("UPDATE NFE SET IND_OPER = :O WHERE COD_MOVIMENTO = :M", {{"O", indOper}, {"M", cod}});
        item(cod, 1, "2", 1, embalagem1);
        item(cod, 2, "2", 2, "0");
        item(cod, 999, "5", 3); // not a product: never moved
        return cod;
    }
    QString saldo(int produto)
    {
        return Currency::fromVariant(banco.valor("SELECT SALDO FROM PRODUTO_ESTOQUE WHERE COD_PRODUTO_SERVICO = :P"
                                                 " AND COD_LOCAL_ESTOQUE = 1", {{"P", produto}}))
            .toString(0);
    }
    QString processado(int cod)
    {
        return banco.valor("SELECT ESTOQUE_PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toString();
    }
};

// IND_OPER 1 takes stock out and 0 puts it in, so an entry with the same items brings -24 and -2
// back to 0. A second call for a processed note changes no balance and says nothing.
TEST_P(EstoqueTeste, ProcessarEstoqueMoveUmaVezComAEmbalagem)
{
    const int saida = nfe(1);
    engine.ProcessarEstoque(saida);
    EXPECT_EQ(saldo(1), "-24");
    EXPECT_EQ(saldo(2), "-2");
    EXPECT_EQ(processado(saida), "S");
    EXPECT_EQ(mensagens(), QStringList{"O estoque foi processado com sucesso."});
    EXPECT_EQ(banco.valor("SELECT DESCRICAO FROM TRANSACAO_ESTOQUE WHERE COD_MOVIMENTO = :M", {{"M", saida}}).toString(),
              "REF. NFe 00042");

    engine.ProcessarEstoque(saida);
    EXPECT_EQ(saldo(1), "-24");
    // The empty list relies on mensagens() not handing back the success message that was already
    // read above.
    EXPECT_TRUE(mensagens().isEmpty());
    // One stock transaction covers the whole note, although two products moved.
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM TRANSACAO_ESTOQUE").toInt(), 1);

    const int entrada = nfe(0);
    engine.ProcessarEstoque(entrada);
    EXPECT_EQ(saldo(1), "0");
    EXPECT_EQ(saldo(2), "0");
}

// No stock place or a writer error: nothing moves, the NF-e stays unprocessed and no success
// is announced.
TEST_P(EstoqueTeste, FalhaNaoMarcaProcessadoNemAnunciaSucesso)
{
    // The note exists before the stock place is removed, so the missing place is what stops the
    // processing. That case ends in a message, while the writer errors below are thrown.
    const int semLocal = nfe(1);
    banco.exec("DELETE FROM LOCAL_ESTOQUE");
    engine.ProcessarEstoque(semLocal);
    EXPECT_EQ(processado(semLocal), "N");
    const QStringList m = mensagens();
    ASSERT_EQ(m.size(), 1);
    EXPECT_TRUE(m.first().contains("não foi processado"));

    // The place is put back so that the next failures come from the adjustments alone.
    banco.exec("INSERT INTO LOCAL_ESTOQUE (COD_LOCAL_ESTOQUE, COD_EMPRESA, DES_LOCAL_ESTOQUE) VALUES (1, 1, 'LOJA')");
    // The updates have no note filter and also touch earlier notes, which does no harm here
    // because just the new note is processed.
    for (auto [nome, ajuste] : {std::pair{"quantidade zero", "UPDATE MOVIMENTO_ITEM SET QUANTIDADE = 0 WHERE COD_PRODUTO_SERVICO = 2"},
                                std::pair{"operação sem tipo", "UPDATE NFE SET IND_OPER = 2"}}) {
        SCOPED_TRACE(nome);
        const int cod = nfe(1);
        banco.exec(ajuste);
        EXPECT_THROW(engine.ProcessarEstoque(cod), EVistroError);
        EXPECT_EQ(processado(cod), "N");
        EXPECT_TRUE(mensagens().isEmpty());
        // With quantity 0 it is the second product that fails, so the zero count and the balance
        // of product 1 show that no part of the note is kept.
        EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM TRANSACAO_ESTOQUE").toInt(), 0);
        EXPECT_EQ(saldo(1), "0");
    }
}

// Parameterised tests run only once their suite is instantiated, so a new TEST_P class needs its
// own line here.
VISTRO_BANCOS(EstoqueTeste);
VISTRO_BANCOS(ParcelasTeste);
