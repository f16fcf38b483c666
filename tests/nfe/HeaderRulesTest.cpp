/*
 * Drives the NF-e engine through its client datasets and checks what an assignment to one field
 * does to the others. A test opens a movement with PesquisarMovimento, puts the header or the NF-e
 * row into insert or edit, sets fields and reads the results. The two datasets react to one
 * another: a header field can change the NF-e row and the reverse. Warnings are read from the
 * fixture's recorded dialogs. Database, engine and dialogs come from the fixture, and the tests
 * run once per fixture parameter.
 */
#include "NfeFixture.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"

namespace {

TField* cab(TdtmdlNFe& e, const char* c) { return e.clntdtstCadastro.FieldByName(c); }
TField* nfe(TdtmdlNFe& e, const char* c) { return e.clntdtstNfe.FieldByName(c); }

} // namespace

TEST_P(NfeTeste, NovaNFeRecebeOsPadroes)
{
    // Company 1 has a default series and company 3 has none, so the two passes take different
    // branches at the end.
    for (int empresa : {1, 3}) {
        SCOPED_TRACE(empresa);
        // The company must be set before Append, because the new row takes its COD_EMPRESA and
        // series from it.
        TConfiguracao::GetInstance().CodEmpresa = empresa;
        engine.PesquisarMovimento(-1000, 0);
        engine.clntdtstCadastro.Append();
        // Midnight, since both date fields must hold the day without a time of day.
        const QDateTime hoje(QDate::currentDate(), QTime(0, 0));
        EXPECT_GT(cab(engine, "COD_MOVIMENTO")->AsInteger(), 0);
        EXPECT_EQ(cab(engine, "COD_EMPRESA")->AsInteger(), empresa);
        EXPECT_EQ(cab(engine, "COD_FUNCIONARIO")->AsInteger(), 1);
        EXPECT_EQ(cab(engine, "DES_FUNCIONARIO")->AsString(), "ANA");
        EXPECT_EQ(cab(engine, "DATA_EMISSAO")->AsDateTime(), hoje);
        EXPECT_EQ(cab(engine, "DATA_LANCAMENTO")->AsDateTime(), hoje);
        EXPECT_EQ(cab(engine, "COD_PLANO_PARCELAMENTO")->AsInteger(), -1);
        EXPECT_EQ(cab(engine, "DES_PLANO_PARCELAMENTO")->AsString(), "Personalizado");
        EXPECT_EQ(cab(engine, "COD_TDF")->AsInteger(), 30);
        EXPECT_EQ(cab(engine, "TIPO_DOCUMENTO")->AsInteger(), 3);
        EXPECT_EQ(cab(engine, "ORIGEM")->AsInteger(), 3);
        EXPECT_EQ(cab(engine, "NUMERO_DOC")->AsString(), "00000");
        EXPECT_EQ(cab(engine, "PROCESSADO")->AsString(), "N");
        // Null is checked apart from the value, so that an unset total cannot pass as a zero.
        for (const char* m : {"VAL_FRETE", "VAL_OUT_DA", "VAL_BC_ICMS", "VAL_ICMS_ST", "VAL_PRODUTOS"}) {
            EXPECT_FALSE(cab(engine, m)->IsNull()) << m;
            EXPECT_EQ(cab(engine, m)->AsCurrency(), Currency(0)) << m;
        }
        // The test never appends to the NF-e row itself; the header's Append has to do it. The
        // checks below make no sense without that row, hence the ASSERT.
        ASSERT_EQ(engine.clntdtstNfe.State(), dsInsert);
        EXPECT_EQ(nfe(engine, "COD_MOVIMENTO")->AsInteger(), cab(engine, "COD_MOVIMENTO")->AsInteger());
        EXPECT_EQ(nfe(engine, "IND_OPER")->AsInteger(), 1);
        EXPECT_EQ(nfe(engine, "IND_FRT")->AsInteger(), 3);
        EXPECT_EQ(nfe(engine, "IND_PGTO")->AsInteger(), 1);
        EXPECT_EQ(nfe(engine, "STATUS_ENVIO_NFE")->AsInteger(), 0);
        EXPECT_EQ(nfe(engine, "IND_FINAL")->AsString(), "N");
        EXPECT_FALSE(nfe(engine, "DT_E_S")->IsNull());
        if (empresa == 1) {
            // The key and the number of the series differ: row 1 holds series 2, which SER repeats
            // as text.
            EXPECT_EQ(nfe(engine, "COD_SERIE_NF")->AsInteger(), 1);
            EXPECT_EQ(nfe(engine, "SERIE")->AsInteger(), 2);
            EXPECT_EQ(nfe(engine, "SER")->AsString(), "2");
        } else {
            // No default series: none at all rather than another company's row 1.
            EXPECT_TRUE(nfe(engine, "COD_SERIE_NF")->IsNull());
            EXPECT_TRUE(nfe(engine, "SERIE")->IsNull());
        }
        // Even the company without a default series gets its new NF-e without a warning.
        EXPECT_TRUE(banco.dialogos->messages().empty());
        // Both inserts are dropped, so the second pass starts without a pending row.
        engine.clntdtstNfe.Cancel();
        engine.clntdtstCadastro.Cancel();
    }
}

TEST_P(NfeTeste, NovaNFeGravaCabecalhoELinhaNFe)
{
    engine.PesquisarMovimento(-1000, 0);
    engine.clntdtstCadastro.Append();
    cab(engine, "COD_PESSOA")->SetAsInteger(10);
    cab(engine, "COD_NATUREZA")->SetAsInteger(1);
    // Read before saving, as the new movement can be found again only by this code.
    const int cod = cab(engine, "COD_MOVIMENTO")->AsInteger();
    // Header and NF-e row are both still unsaved here and go to the database in one call.
    ApplyUpdatesTogether({&engine.clntdtstCadastro, &engine.clntdtstNfe});
    // Searching again makes the checks below read what was stored rather than what was typed.
    engine.PesquisarMovimento(cod, 0);
    ASSERT_FALSE(engine.clntdtstCadastro.IsEmpty());
    EXPECT_EQ(engine.clntdtstNfe.RecordCount(), 1);
    EXPECT_EQ(cab(engine, "DES_NOME")->AsString(), "Maria");
    EXPECT_EQ(nfe(engine, "SERIE")->AsInteger(), 2);
    EXPECT_EQ(nfe(engine, "IND_IE_DEST")->AsInteger(), 2);
}

TEST_P(NfeTeste, DestinatarioDefineIndicadorDeIE)
{
    // The recipient's code and the IND_IE_DEST expected after choosing that recipient.
    struct Caso { int pessoa; int esperado; };
    const Caso casos[] = {{10, 2}, {11, 0}, {12, 1}}; // TIPO 5 leaves the indicator as it was
    const int cod = banco.novaNfe(0);
    for (const Caso& c : casos) {
        engine.PesquisarMovimento(cod, 0);
        engine.clntdtstNfe.Edit();
        // Starting from 1 makes both outcomes visible: recipients 10 and 11 must change it to 2
        // and 0, while 12 must leave it at 1.
        nfe(engine, "IND_IE_DEST")->SetAsInteger(1);
        cab(engine, "COD_PESSOA")->SetAsInteger(c.pessoa);
        EXPECT_EQ(nfe(engine, "IND_IE_DEST")->AsInteger(), c.esperado) << c.pessoa;
        EXPECT_EQ(cab(engine, "COD_PESSOA")->AsInteger(), c.pessoa);
    }
}

TEST_P(NfeTeste, EstadoEEnderecoDeEntregaDefinemODestino)
{
    // FInterno follows the recipient's state alone, while ID_DEST follows the delivery address
    // when there is one. With recipient SP and address 100 in RJ, interno stays true but idDest is
    // 1; RJ with address 101 in SP gives the opposite. An empty state counts as internal for
    // FInterno, yet still gives ID_DEST 1.
    struct Caso { const char* uf; QVariant endereco; const char* ufEndereco; bool interno; int idDest; };
    const Caso casos[] = {
        {"SP", {}, "", true, 0},      {"RJ", {}, "", false, 1},   {"", {}, "", true, 1},
        {"SP", 100, "RJ", true, 1},   {"RJ", 101, "SP", false, 0},
    };
    const int cod = banco.novaNfe(0);
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.uf << " / " << c.ufEndereco);
        engine.PesquisarMovimento(cod, 0);
        engine.clntdtstCadastro.Edit();
        cab(engine, "COD_CLIENTE_ENDERECO")->SetValue(c.endereco);
        cab(engine, "UF_ENDERECO")->SetAsString(c.ufEndereco);
        // UF is set last, so that its rule finds the address fields already filled.
        cab(engine, "UF")->SetAsString(c.uf);
        EXPECT_EQ(engine.FInterno, c.interno);
        EXPECT_EQ(nfe(engine, "ID_DEST")->AsInteger(), c.idDest);
    }

    // Choosing an out-of-state address after the recipient changes the destination at once.
    engine.PesquisarMovimento(cod, 0);
    engine.clntdtstCadastro.Edit();
    cab(engine, "UF")->SetAsString("SP");
    // The starting point must be 0, or the change to 1 below would prove nothing.
    ASSERT_EQ(nfe(engine, "ID_DEST")->AsInteger(), 0);
    cab(engine, "COD_CLIENTE_ENDERECO")->SetAsInteger(100);
    // Choosing the address also moves the address list to that row.
    EXPECT_EQ(engine.clntdtstClienteEndereco.FieldByName("COD_CLIENTE_ENDERECO")->AsInteger(), 100);
    cab(engine, "UF_ENDERECO")->SetAsString("RJ");
    EXPECT_EQ(nfe(engine, "ID_DEST")->AsInteger(), 1);

    // Another recipient drops the former one's address; the recipient's state decides again.
    cab(engine, "COD_PESSOA")->SetAsInteger(11);
    EXPECT_TRUE(cab(engine, "COD_CLIENTE_ENDERECO")->IsNull());
    EXPECT_TRUE(cab(engine, "UF_ENDERECO")->IsNull());
    EXPECT_EQ(nfe(engine, "ID_DEST")->AsInteger(), 0);
}

TEST_P(NfeTeste, OperacaoCopiaParaOCabecalho)
{
    engine.PesquisarMovimento(banco.novaNfe(0), 0);
    engine.clntdtstNfe.Edit();
    // Going to 0 and back to 1 shows a real copy, whatever value the header had at first.
    nfe(engine, "IND_OPER")->SetAsInteger(0);
    EXPECT_EQ(cab(engine, "TIPO_OPERACAO")->AsInteger(), 0);
    nfe(engine, "IND_OPER")->SetAsInteger(1);
    EXPECT_EQ(cab(engine, "TIPO_OPERACAO")->AsInteger(), 1);
}

TEST_P(NfeTeste, SerieDigitadaPrecisaSerDaEmpresaEDoTipoNFe)
{
    // A second NF-e series for company 1, not marked as default: number 5 under key 4.
    banco.exec("INSERT INTO SERIE_NF (COD_SERIE_NF, COD_EMPRESA, COD_TDF, SERIE, NUMERO_NF, PADRAO) VALUES (4, 1, 30, 5, 0, 'N')");
    engine.PesquisarMovimento(banco.novaNfe(0), 0);
    engine.clntdtstNfe.Edit();
    nfe(engine, "SERIE")->SetAsInteger(5);
    EXPECT_EQ(nfe(engine, "COD_SERIE_NF")->AsInteger(), 4);
    EXPECT_TRUE(banco.dialogos->messages().empty());

    // Series 7 exists for the company, but for another document type.
    nfe(engine, "SERIE")->SetAsInteger(7);
    // Exactly one warning: clearing the rejected number must not set off the rule a second time.
    ASSERT_EQ(banco.dialogos->messages().size(), 1u);
    EXPECT_EQ(banco.dialogos->messages()[0].texto, "Esta série não está cadastrada!");
    EXPECT_EQ(banco.dialogos->messages()[0].tipo, Util::mtWarning);
    EXPECT_TRUE(nfe(engine, "SERIE")->IsNull());
    // The key keeps the last accepted series, although the number has been cleared.
    EXPECT_EQ(nfe(engine, "COD_SERIE_NF")->AsInteger(), 4);

    // The rule is on again afterwards.
    nfe(engine, "SERIE")->SetAsInteger(2);
    EXPECT_EQ(nfe(engine, "COD_SERIE_NF")->AsInteger(), 1);
}

TEST_P(NfeTeste, EditarVoltaStatusParaDigitacaoExcetoAutorizada)
{
    // Crosses statuses 0 to 5 with both ways of starting the edit. Whichever dataset is edited,
    // the header's status falls back to 0, except that 3 stays 3.
    for (int status = 0; status <= 5; ++status)
        for (bool pelaLinhaNfe : {false, true}) {
            SCOPED_TRACE(testing::Message() << "status " << status << (pelaLinhaNfe ? " NFE" : " cabeçalho"));
            engine.PesquisarMovimento(banco.novaNfe(status), 0);
            engine.ModificarStatusDataset(false);
            (pelaLinhaNfe ? engine.clntdtstNfe : engine.clntdtstCadastro).Edit();
            EXPECT_EQ(cab(engine, "STATUS")->AsInteger(), status == 3 ? 3 : 0);
            if (status != 3)
                EXPECT_EQ(engine.clntdtstCadastro.State(), dsEdit);
        }
}

TEST_P(NfeTeste, ReferenciaConfereCamposPorTipo)
{
    // The fields to fill in for a reference type and the message Post must show; a null message
    // means that Post must succeed.
    struct Caso { QVariant tipo; std::vector<const char*> campos; const char* mensagem; };
    const Caso casos[] = {
        {{}, {}, "Informe o tipo da referência."},
        {0, {}, "Informe o tipo da referência."},
        {1, {}, "Informe a chave de acesso."},
        {2, {"NUMERO_ECF"}, "Informe o COO do cupom fiscal referenciado."},
        {2, {"NUMERO_ECF", "COO"}, nullptr},  // MODELO 3 comes with the new row
        {3, {"UF", "DATA_EMISSAO"}, nullptr}, // SERIE 0 counts as present
        {3, {"UF"}, "Informe a data de emissão da NF referenciada."},
        {4, {}, "Informe a chave de acesso do CT-e."},
        {7, {}, nullptr},
    };
    const QVariantMap valores = {{"NUMERO_ECF", 1}, {"COO", 55}, {"UF", "SP"}, {"CHV_NFE", "35"},
                                 {"DATA_EMISSAO", QDateTime(QDate(2024, 1, 2), QTime())}};
    engine.PesquisarMovimento(banco.novaNfe(0), 0);
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.tipo.toString().toStdString() << " " << (c.mensagem ? c.mensagem : "ok"));
        // Cleared per case, so that the count of one message below belongs to this case.
        banco.dialogos->clearRecords();
        engine.clntdtstNfeRef.Append();
        engine.clntdtstNfeRef.FieldByName("TIPO")->SetValue(c.tipo);
        for (const char* f : c.campos)
            engine.clntdtstNfeRef.FieldByName(f)->SetValue(valores.value(f));
        // Fills the other type 3 fields, so that the issue date is the one thing the failing case
        // lacks.
        if (c.tipo.toInt() == 3) {
            engine.clntdtstNfeRef.FieldByName("NUM_NOTA")->SetAsInteger(9);
            engine.clntdtstNfeRef.FieldByName("CPF_CNPJ")->SetAsString("1");
        }
        if (c.mensagem) {
            // The user sees the message, and the silent exception then stops the Post. The row
            // stays in insert and has to be cancelled before the next case appends.
            EXPECT_THROW(engine.clntdtstNfeRef.Post(), ESilentAbort);
            ASSERT_EQ(banco.dialogos->messages().size(), 1u);
            EXPECT_EQ(banco.dialogos->messages()[0].texto, QString::fromUtf8(c.mensagem));
            EXPECT_EQ(engine.clntdtstNfeRef.State(), dsInsert);
            engine.clntdtstNfeRef.Cancel();
        } else {
            EXPECT_NO_THROW(engine.clntdtstNfeRef.Post());
            EXPECT_TRUE(banco.dialogos->messages().empty());
        }
    }
    // Numbers follow the highest one, also after a reference in the middle is gone.
    ASSERT_EQ(engine.clntdtstNfeRef.RecordCount(), 3);
    engine.clntdtstNfeRef.First();
    engine.clntdtstNfeRef.Next();
    engine.clntdtstNfeRef.Delete();
    engine.clntdtstNfeRef.Append();
    EXPECT_EQ(engine.clntdtstNfeRef.FieldByName("SEQUENCIA")->AsInteger(), 4);
    EXPECT_EQ(engine.clntdtstNfeRef.FieldByName("MODELO")->AsInteger(), 3);
    EXPECT_EQ(engine.clntdtstNfeRef.FieldByName("ID_NFE_REF")->AsString().size(), 38);
    engine.clntdtstNfeRef.Cancel();

    engine.clntdtstNFeOrigem.Append();
    // A new origin row is tied to the open movement on Append.
    EXPECT_EQ(engine.clntdtstNFeOrigem.FieldByName("COD_NFE")->AsInteger(), cab(engine, "COD_MOVIMENTO")->AsInteger());
    EXPECT_EQ(engine.clntdtstNFeOrigem.FieldByName("ID_NFE_ORIGEM")->AsString().size(), 38);
}

TEST_P(NfeTeste, EnderecosDeEntregaPrincipalPrimeiro)
{
    const int cod = banco.novaNfe(0);
    // Written straight to the database before the search, so that loading has to find the address
    // by itself.
    banco.exec("UPDATE MOVIMENTO SET COD_CLIENTE_ENDERECO = 101 WHERE COD_MOVIMENTO = :C", {{"C", cod}});
    engine.PesquisarMovimento(cod, 0);
    TClientDataSet& l = engine.clntdtstClienteEndereco;
    ASSERT_EQ(l.RecordCount(), 3);
    // After loading, the list stands on the movement's own address, although that is not its first
    // row.
    EXPECT_EQ(l.FieldByName("COD_CLIENTE_ENDERECO")->AsInteger(), 101);
    l.First();
    // The first row has no address code, which sets it apart from addresses 100 and 101.
    EXPECT_TRUE(l.FieldByName("COD_CLIENTE_ENDERECO")->IsNull());
    EXPECT_EQ(l.FieldByName("DES_END_COMPLETO")->AsString(), "Rua A, 10  Centro  São Paulo - SP");
    EXPECT_EQ(l.FieldByName("CEP")->AsString(), "01001000");
    l.Next();
    EXPECT_EQ(l.FieldByName("COD_CLIENTE_ENDERECO")->AsInteger(), 100);
    EXPECT_EQ(l.FieldByName("DES_END_COMPLETO")->AsString(), "Av. Rio, 5  Lapa  Rio de Janeiro-RJ");
    EXPECT_EQ(l.FieldByName("CEP")->AsString(), "20000000");

    // An unknown code still leaves one row, with empty fields, instead of an empty list.
    engine.PesquisarEndereco(4242);
    ASSERT_EQ(l.RecordCount(), 1);
    EXPECT_TRUE(l.FieldByName("DES_ENDERECO")->IsNull());
}

TEST_P(NfeTeste, FalhaNumaRegraAninhadaDesfazAAtribuicao)
{
    engine.PesquisarMovimento(banco.novaNfe(0), 0);
    engine.clntdtstNfe.Edit();
    // Recipient 11 makes the header's rule write IND_IE_DEST, so this validator fails inside the
    // assignment of COD_PESSOA.
    nfe(engine, "IND_IE_DEST")->OnValidate = [](TField&) { throw EVistroError("recusado"); };
    EXPECT_THROW(cab(engine, "COD_PESSOA")->SetAsInteger(11), EVistroError);
    // The exception reaches the caller and the recipient is 10 again, as before the assignment.
    EXPECT_EQ(cab(engine, "COD_PESSOA")->AsInteger(), 10);
}
