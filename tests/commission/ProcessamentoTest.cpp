#include "commission/Comissao.Data.h"
#include "tests/commission/ComissaoFixture.h"

class ProcessamentoComissaoTest : public ComissaoTest {
public:
    void SetUp() override
    {
        ComissaoTest::SetUp();
        dm = std::make_unique<TdtmdlComissao>(nullptr, &db->conexao());
        // Seller 3 (code 5) earns nothing: his rates are zero.
        exec("INSERT INTO FUNCIONARIO (COD_FUNCIONARIO, CODIGO, DES_NOME, PER_COMISSAO_AVISTA, PER_COMISSAO_APRAZO) "
             "VALUES (3, 5, 'CAIO ESTAGIARIO', 0, 0)");
        venda({.cod = 1});                                                                   // seller 1: 23.40
        venda({.cod = 2, .subTotal = "500", .desconto = "0", .total = "500", .itens = {{E2, P1, "500"}}, .aprazo = "0"});  // seller 2: 5.00
        venda({.cod = 3, .itens = {{3, P1, "1000"}}});
    }

    int registrar()
    {
        const int cod = dm->GerarComissao(QDate(2024, 3, 1), QDate(2024, 3, 31), 90, tcFuncionario, tcaTodasVendas);
        gerar(tcFuncionario, tcaTodasVendas);
        return cod;
    }
    int titulos() { return scalar("SELECT COUNT(*) FROM TITULO").toInt(); }
    QString processado(int cod)
    {
        return scalar("SELECT PROCESSADO FROM COMISSAO WHERE COD_COMISSAO = :C", {{"C", cod}}).toString();
    }
    // Makes the title of seller 2 fail to be written.
    void falharTituloDoSegundo()
    {
        if (GetParam() == testsupport::Backend::SQLite) {
            exec("CREATE TEMP TRIGGER TR_FALHA BEFORE INSERT ON TITULO WHEN NEW.DES_DOCUMENTO LIKE 'CM123%' "
                 "BEGIN SELECT RAISE(ABORT, 'falha simulada'); END");
        } else {
            exec("CREATE FUNCTION tr_falha() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                 "IF NEW.DES_DOCUMENTO LIKE 'CM123%' THEN RAISE EXCEPTION 'falha simulada'; END IF; "
                 "RETURN NEW; END $$");
            exec("CREATE TRIGGER TR_FALHA BEFORE INSERT ON TITULO FOR EACH ROW EXECUTE FUNCTION tr_falha()");
        }
    }
    void removerFalha()
    {
        exec(GetParam() == testsupport::Backend::SQLite ? "DROP TRIGGER TR_FALHA" : "DROP TRIGGER TR_FALHA ON TITULO");
    }

    std::unique_ptr<TdtmdlComissao> dm;
};
COMISSAO_BANCOS(ProcessamentoComissaoTest);

TEST_P(ProcessamentoComissaoTest, RegistraARodadaComOsParametros)
{
    struct Caso { TTipoComissao base; TTipoComissaoAprazo modo; int tolerancia; } casos[] = {
        {tcProduto, tcaToleranciaRecebimento, 30},
        {tcFuncionario, tcaTodasVendas, 90},
    };
    for (const Caso& caso : casos) {
        const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
        const int cod = dm->GerarComissao(QDate(2024, 3, 1), QDate(2024, 3, 31), caso.tolerancia, caso.base, caso.modo);
        QSqlQuery q = db->session().Exec("SELECT TIPO_POR, TIPO_APRAZO, DIAS_TOLERANCIA_APRAZO, PROCESSADO, COD_EMPRESA, "
                                         "DATA, DATA_INICIO, DATA_FIM, TIPO_OS FROM COMISSAO WHERE COD_COMISSAO = :C",
                                         {{"C", cod}});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), caso.base);
        EXPECT_EQ(q.value(1).toInt(), caso.modo);
        EXPECT_EQ(q.value(2).toInt(), caso.tolerancia);
        EXPECT_EQ(q.value(3).toString(), "N");
        EXPECT_EQ(q.value(4).toInt(), 1);
        const QDateTime data = VariantToDateTime(q.value(5), "DATA");
        EXPECT_GE(data, antes);
        EXPECT_LE(data, QDateTime::currentDateTime().addSecs(1));
        EXPECT_EQ(VariantToDateTime(q.value(6), "DATA_INICIO").date(), QDate(2024, 3, 1));
        EXPECT_EQ(VariantToDateTime(q.value(7), "DATA_FIM").date(), QDate(2024, 3, 31));
        EXPECT_EQ(q.value(8).toInt(), 0);
    }
}

TEST_P(ProcessamentoComissaoTest, PeriodoInvertidoNaoRegistra)
{
    try {
        dm->GerarComissao(QDate(2024, 3, 31), QDate(2024, 3, 1), 90, tcFuncionario, tcaTodasVendas);
        ADD_FAILURE() << "sem erro";
    } catch (const EVistroError& e) {
        EXPECT_EQ(e.message(), "A Data de inicio deve ser menor ou igual a data de fim.");
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM COMISSAO").toInt(), 0);
    EXPECT_EQ(dm->clntdtstComissao.State(), dsBrowse);
}

TEST_P(ProcessamentoComissaoTest, UmTituloAPagarPorFuncionario)
{
    const int cod = registrar();
    dialogs->QueueDate(true, QDate(2024, 4, 10));
    ASSERT_TRUE(dm->ProcessarComissao(cod));
    EXPECT_EQ(processado(cod), "S");

    QSqlQuery q = db->session().Exec(
        "SELECT T.DES_DOCUMENTO, T.TIPO, T.COD_EMPRESA, T.COD_PESSOA, T.VALOR_NOMINAL, T.DATA_VENCIMENTO, "
        "T.DATA_EMISSAO, T.OBSERVACAO, N.DES_NATUREZA, F.DES_FORMA_PAGAMENTO FROM TITULO T "
        "JOIN NATUREZA_LANCAMENTO N ON N.COD_NATUREZA = T.COD_NATUREZA "
        "JOIN FORMA_PAGAMENTO F ON F.COD_FORMA_PAGAMENTO = T.COD_FORMA_PAGAMENTO ORDER BY T.DES_DOCUMENTO");
    struct Esperado { const char* doc; int pessoa; const char* valor; } esperados[] = {
        {"CM070324", E1, "23.40"},
        {"CM1230324", E2, "5.00"},
    };
    for (const Esperado& e : esperados) {
        SCOPED_TRACE(e.doc);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), e.doc);
        EXPECT_EQ(q.value(1).toInt(), 1);  // payable
        EXPECT_EQ(q.value(2).toInt(), 1);
        EXPECT_EQ(q.value(3).toInt(), e.pessoa);
        EXPECT_EQ(Currency::fromVariant(q.value(4)), c(e.valor));
        EXPECT_EQ(VariantToDateTime(q.value(5), "").date(), QDate(2024, 4, 10));
        EXPECT_EQ(VariantToDateTime(q.value(6), "").date(), QDate::currentDate());
        EXPECT_EQ(q.value(7).toString(), "Comissão do Periodo: 01/03/24 a 31/03/24");
        EXPECT_EQ(q.value(8).toString(), "COMISSÕES");
        EXPECT_EQ(q.value(9).toString(), "DINHEIRO");
    }
    EXPECT_FALSE(q.next()) << "seller 3 earned nothing and gets no title";
    ASSERT_EQ(dialogs->requests().size(), 1u);
    EXPECT_EQ(dialogs->requests()[0].texto, "Informe o vencimento da comissão.");
}

TEST_P(ProcessamentoComissaoTest, ReprocessarEExcluirProcessadaSaoRecusados)
{
    const int cod = registrar();
    dialogs->QueueDate(true, QDate(2024, 4, 10));
    ASSERT_TRUE(dm->ProcessarComissao(cod));
    gerar(tcFuncionario, tcaTodasVendas);
    try {
        dm->ProcessarComissao(cod);
        ADD_FAILURE() << "sem erro";
    } catch (const EVistroError& e) {
        EXPECT_EQ(e.message(), "Esta comissão já foi processada.");
    }
    EXPECT_THROW(dm->ExcluirComissao(cod), EVistroError);
    EXPECT_EQ(titulos(), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM COMISSAO").toInt(), 1);
}

// The due-date prompt runs a hook first: what another station does while the user answers.
class DialogsComGancho : public Util::ScriptedDialogs {
public:
    std::function<void()> antesDaData;
    bool GetData(const QString& prompt, QDate& data) override
    {
        if (antesDaData)
            antesDaData();
        return ScriptedDialogs::GetData(prompt, data);
    }
};

TEST_P(ProcessamentoComissaoTest, OutraEstacaoProcessouEnquantoOUsuarioInformavaOVencimento)
{
    const int cod = registrar();
    auto gancho = std::make_shared<DialogsComGancho>();
    Util::ScopedDialogs escopo(gancho);
    auto outra = db->abrirOutra();
    gancho->antesDaData = [&] {
        outra->adcnctnConexao().Exec("UPDATE COMISSAO SET PROCESSADO = 'S' WHERE COD_COMISSAO = :C", {{"C", cod}});
    };
    gancho->QueueDate(true, QDate(2024, 4, 10));
    try {
        dm->ProcessarComissao(cod);
        ADD_FAILURE() << "sem erro";
    } catch (const EVistroError& e) {
        EXPECT_EQ(e.message(), "Esta comissão já foi processada.");
    }
    EXPECT_EQ(titulos(), 0);
}

TEST_P(ProcessamentoComissaoTest, TudoOuNada)
{
    const int cod = registrar();
    falharTituloDoSegundo();
    dialogs->QueueDate(true, QDate(2024, 4, 10));
    EXPECT_THROW(dm->ProcessarComissao(cod), EVistroError);
    EXPECT_EQ(titulos(), 0);
    EXPECT_EQ(processado(cod), "N");
    EXPECT_FALSE(db->session().InTransaction());

    // Once the cause is gone, processing again pays each seller once.
    removerFalha();
    dialogs->QueueDate(true, QDate(2024, 4, 10));
    ASSERT_TRUE(dm->ProcessarComissao(cod));
    EXPECT_EQ(titulos(), 2);
    EXPECT_EQ(processado(cod), "S");
}

TEST_P(ProcessamentoComissaoTest, CancelarOVencimentoNaoGravaNada)
{
    const int cod = registrar();
    dialogs->QueueDate(false);
    EXPECT_FALSE(dm->ProcessarComissao(cod));
    EXPECT_EQ(titulos(), 0);
    EXPECT_EQ(processado(cod), "N");
}

TEST_P(ProcessamentoComissaoTest, ExcluirRemoveSoARodada)
{
    const int cod = registrar();
    dm->ExcluirComissao(cod);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM COMISSAO").toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM MOVIMENTO").toInt(), 3);
}

TEST_P(ProcessamentoComissaoTest, ListaPelaDataDeRegistro)
{
    struct Rodada { int cod; const char* data; int empresa; bool listada; } rodadas[] = {
        {1, "2024-03-01 00:00:00", 1, true},
        {2, "2024-03-31 23:59:00", 1, true},
        {3, "2024-04-01 00:00:00", 1, false},
        {4, "2024-03-10 10:00:00", 2, false},
        {5, "2024-02-29 23:59:59", 1, false},
    };
    for (const Rodada& r : rodadas)
        exec("INSERT INTO COMISSAO (COD_COMISSAO, COD_EMPRESA, DATA, DATA_INICIO, DATA_FIM) "
             "VALUES (:C, :E, :D, '2023-01-01 00:00:00', '2023-01-31 00:00:00')",
             {{"C", r.cod}, {"E", r.empresa}, {"D", r.data}});
    dm->PesquisarComissao(QDate(2024, 3, 1), QDate(2024, 3, 31));
    QList<int> codigos;
    for (dm->adqryComissaoLista.First(); !dm->adqryComissaoLista.Eof(); dm->adqryComissaoLista.Next())
        codigos << dm->adqryComissaoLista.FieldByName("COD_COMISSAO")->AsInteger();
    EXPECT_EQ(codigos, QList<int>({1, 2}));
    EXPECT_EQ(dm->adqryComissaoLista.FieldByName("DATA_INICIO")->DisplayLabel(), "Início");
    EXPECT_EQ(dm->adqryComissaoLista.FieldByName("DATA")->DisplayText(), "31/03/2024");
}

TEST_P(ProcessamentoComissaoTest, ConfiguracaoDaEmpresa)
{
    exec("UPDATE EMPRESA SET COMISS_POR = 1, COMISS_APRAZO = 2, COMISS_APRAZO_TOLERA = 30 WHERE COD_EMPRESA = 1");
    TTipoComissao base = tcFuncionario;
    TTipoComissaoAprazo modo = tcaTodasVendas;
    int tolerancia = 0;
    dm->GetConfig(base, modo, tolerancia);
    EXPECT_EQ(base, tcProduto);
    EXPECT_EQ(modo, tcaToleranciaRecebimento);
    EXPECT_EQ(tolerancia, 30);
}

TEST(DocumentoTituloComissao, CodigoComDoisDigitosMesEAno)
{
    struct Caso { int codigo; QDate fim; const char* doc; } casos[] = {
        {7, {2024, 3, 31}, "CM070324"},
        {5, {2025, 12, 31}, "CM051225"},
        {123, {2024, 3, 15}, "CM1230324"},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(TdtmdlComissao::DocumentoTitulo(caso.codigo, caso.fim), caso.doc);
}
