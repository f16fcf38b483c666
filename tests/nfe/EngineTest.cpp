/*
 * Runs the NF-e engine TdtmdlNFe against real database backends and checks its rules for locking,
 * status changes, deletion and numbering. A typical case inserts a movement with banco.novaNfe,
 * opens it with PesquisarMovimento and calls one operation. It then compares two views of the
 * result: the engine's in-memory datasets and the rows read back with banco.valor. The open call
 * comes first because operations such as ObterNumeroNF and the one-argument AlterarStatus work on
 * the movement currently open. Numbering is also tried from two threads, each with its own
 * connection.
 */
#include "NfeFixture.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include <QSqlQuery>
#include <QThread>
#include <set>

namespace {

// Not the negation of livre: if only some of the four datasets are read-only both helpers return
// false, so a half-applied lock fails whichever one a case expects.
bool travado(TdtmdlNFe& e)
{
    return e.clntdtstCadastro.ReadOnly() && e.clntdtstNfe.ReadOnly() && e.clntdtstItens.ReadOnly()
        && e.clntdtstMovFinanceiro.ReadOnly();
}

bool livre(TdtmdlNFe& e)
{
    return !e.clntdtstCadastro.ReadOnly() && !e.clntdtstNfe.ReadOnly() && !e.clntdtstItens.ReadOnly()
        && !e.clntdtstMovFinanceiro.ReadOnly();
}

} // namespace

TEST_P(NfeTeste, AbrirVazioDeixaTudoVazioSemCarregarDocumento)
{
    // Cleared first so that the true expected below can only have been set by the open call.
    engine.FInterno = false;
    // -1000 matches no movement, which is how these cases open the engine empty.
    engine.PesquisarMovimento(-1000, 0);
    for (TClientDataSet* ds : {&engine.clntdtstCadastro, &engine.clntdtstNfe, &engine.clntdtstNfeRef,
                               &engine.clntdtstNFeOrigem, &engine.clntdtstItens, &engine.clntdtstMovFinanceiro}) {
        EXPECT_TRUE(ds->Active()) << ds->Name().toStdString();
        EXPECT_TRUE(ds->IsEmpty()) << ds->Name().toStdString();
    }
    EXPECT_TRUE(engine.FInterno);
    EXPECT_TRUE(engine.cargas.isEmpty());
    // Unlike the six datasets above, the address one is not empty: it holds a single row whose
    // fields are null.
    ASSERT_EQ(engine.clntdtstClienteEndereco.RecordCount(), 1);
    EXPECT_TRUE(engine.clntdtstClienteEndereco.FieldByName("DES_ENDERECO")->IsNull());
    EXPECT_TRUE(engine.clntdtstClienteEndereco.FieldByName("COD_CLIENTE_ENDERECO")->IsNull());
    EXPECT_TRUE(livre(engine));
}

TEST_P(NfeTeste, TravaAoAbrirSegueStatusEProcessado)
{
    struct Caso { int status; const char* processado; bool trava; const char* carga; };
    // Only 3 and 5 lock. Status 0 asks for no document, 1 generates one and 2 to 5 load the stored
    // one. The order matters too: 4 follows 3 on the same engine, so opening it must also lift the
    // lock left by the round before.
    const Caso casos[] = {
        {0, "N", false, nullptr}, {1, "N", false, "GerarNfe"}, {2, "N", false, "CarregarNFe"},
        {3, "N", true, "CarregarNFe"}, {4, "N", false, "CarregarNFe"}, {5, "N", true, "CarregarNFe"},
        // The last lock step wins over the billing flag.
        {0, "S", false, nullptr}, {3, "S", true, "CarregarNFe"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " processado " << c.processado);
        // The engine is shared by the rounds, so without this the list would still hold the
        // earlier loads and the exact comparison below would fail.
        engine.cargas.clear();
        const int cod = banco.novaNfe(c.status, c.processado);
        engine.PesquisarMovimento(cod, 0);
        EXPECT_EQ(engine.clntdtstCadastro.FieldByName("COD_MOVIMENTO")->AsInteger(), cod);
        EXPECT_EQ(engine.clntdtstNfe.FieldByName("COD_MOVIMENTO")->AsInteger(), cod);
        EXPECT_TRUE(c.trava ? travado(engine) : livre(engine));
        // The two reference datasets stay writable even when the other four are locked.
        EXPECT_FALSE(engine.clntdtstNfeRef.ReadOnly());
        EXPECT_FALSE(engine.clntdtstNFeOrigem.ReadOnly());
        EXPECT_EQ(engine.cargas, c.carga ? QStringList{c.carga} : QStringList{});
    }
}

TEST_P(NfeTeste, NotaAutorizadaOuCanceladaFicaTravadaMesmoQuandoACargaFalha)
{
    // Makes the document load throw, so the lock must already be in place, or be applied
    // regardless, when the exception leaves PesquisarMovimento.
    engine.falharCarga = true;
    for (int status : {3, 5}) {
        const int cod = banco.novaNfe(status);
        EXPECT_THROW(engine.PesquisarMovimento(cod, 0), EVistroError);
        EXPECT_TRUE(travado(engine)) << status;
    }
    // The engine is still locked from status 5 here, so the same failed load must also leave an
    // unlocked status fully writable.
    const int assinada = banco.novaNfe(2);
    EXPECT_THROW(engine.PesquisarMovimento(assinada, 0), EVistroError);
    EXPECT_TRUE(livre(engine));
}

TEST_P(NfeTeste, AlterarStatusDaNotaAbertaGravaEReaplicaATrava)
{
    struct Caso { int inicial; TStatusNFe novo; bool travaAoFim; };
    // Covers setting the status it already has (3 to authorised), moving between two locked
    // states, and both directions of the lock: 0 to cancelled closes it, 5 back to typing opens
    // it.
    const Caso casos[] = {
        {3, snfeAutorizada, true}, {5, snfeAutorizada, true}, {0, snfeCancelada, true},
        {0, snfeAssinada, false}, {5, snfeEmDigitacao, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.inicial << " -> " << int(c.novo));
        const int cod = banco.novaNfe(c.inicial);
        engine.PesquisarMovimento(cod, 0);
        engine.AlterarStatus(c.novo);
        EXPECT_EQ(banco.valor("SELECT STATUS FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt(), int(c.novo));
        // Zero pending changes means the new status was applied to the database and not just left
        // in the client dataset.
        EXPECT_EQ(engine.clntdtstCadastro.ChangeCount(), 0);
        EXPECT_TRUE(c.travaAoFim ? travado(engine) : livre(engine));
    }
    engine.PesquisarMovimento(-1000, 0);
    EXPECT_THROW(engine.AlterarStatus(snfeAutorizada), EVistroError); // never appends a new NF-e
    EXPECT_TRUE(engine.clntdtstCadastro.IsEmpty());
}

TEST_P(NfeTeste, AlterarStatusPorCodigoNaoAtualizaOsDatasets)
{
    const int cod = banco.novaNfe(0);
    engine.PesquisarMovimento(cod, 0);
    // With a code, the change goes to that movement's row only. The open dataset keeps its old 0
    // until it is reopened, even though it shows the same movement.
    engine.AlterarStatus(4, cod);
    EXPECT_EQ(banco.valor("SELECT STATUS FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt(), 4);
    EXPECT_EQ(engine.clntdtstCadastro.FieldByName("STATUS")->AsInteger(), 0);
    EXPECT_EQ(engine.RetornarStatusNFe(cod), snfeRejeitada);
    // A code with no movement is reported as still being typed, not as an error.
    EXPECT_EQ(engine.RetornarStatusNFe(987654), snfeEmDigitacao);
    // Writing 9 does not throw; the unknown value is refused when it is read back as a TStatusNFe.
    engine.AlterarStatus(9, cod);
    EXPECT_THROW(engine.RetornarStatusNFe(cod), EVistroError);
}

TEST_P(NfeTeste, ExcluirNFeApagaVariasNotasOuNada)
{
    // Uses the movement code as the key of its child rows too, so filling several movements never
    // collides. The MOVIMENTO and NFE rows already come from novaNfe.
    auto preencher = [&](int cod) {
        banco.exec("INSERT INTO HISTORICO_NFE (COD_HISTORICO_NFE, COD_MOVIMENTO, STATUS) VALUES (:C, :C, 0)", {{"C", cod}});
        banco.exec("INSERT INTO VENDA (COD_MOVIMENTO) VALUES (:C)", {{"C", cod}});
        banco.exec("INSERT INTO FECHAMENTO_MOVIMENTO (COD_FECHAMENTO_MOVIMENTO, COD_MOVIMENTO) VALUES (:C, :C)", {{"C", cod}});
        banco.exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO) VALUES (:C, :C)", {{"C", cod}});
        banco.exec("INSERT INTO MOVIMENTO_FINANCEIRO (COD_MOVIMENTO_FINANCEIRO, COD_MOVIMENTO) VALUES (:C, :C)", {{"C", cod}});
        banco.exec("INSERT INTO NFE_REF (ID_NFE_REF, COD_MOVIMENTO) VALUES (:G, :C)", {{"G", QString("ref%1").arg(cod)}, {"C", cod}});
    };
    // Counts one row in each of seven tables per filled movement: 7 for one, 14 for two. NFE_REF
    // is left out because its rows outlive the delete.
    auto linhas = [&](const std::vector<int>& cods) {
        int total = 0;
        for (const char* t : {"HISTORICO_NFE", "VENDA", "FECHAMENTO_MOVIMENTO", "NFE", "MOVIMENTO_ITEM",
                              "MOVIMENTO_FINANCEIRO", "MOVIMENTO"})
            for (int c : cods)
                total += banco.valor(QString("SELECT COUNT(*) FROM %1 WHERE COD_MOVIMENTO = :C").arg(t), {{"C", c}}).toInt();
        return total;
    };
    const int a = banco.novaNfe(0), b = banco.novaNfe(2), outra = banco.novaNfe(0);
    for (int c : {a, b, outra})
        preencher(c);

    // A failure in the middle of the deletes rolls every one back.
    const bool sqlite = banco.backend() == testsupport::Backend::SQLite;
    QSqlQuery gatilho(banco.conexao().adcnctnConexao().db());
    // The trigger fires per deleted row, so it depends on the MOVIMENTO_FINANCEIRO row inserted by
    // preencher. SQLite can raise the error in the trigger body, while PostgreSQL needs a trigger
    // function created first.
    if (sqlite)
        ASSERT_TRUE(gatilho.exec("CREATE TRIGGER FALHA BEFORE DELETE ON MOVIMENTO_FINANCEIRO"
                                 " BEGIN SELECT RAISE(ABORT, 'sem permissão'); END"));
    else {
        ASSERT_TRUE(gatilho.exec("CREATE FUNCTION falha() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                                 " RAISE EXCEPTION 'sem permissão'; END $$"));
        ASSERT_TRUE(gatilho.exec("CREATE TRIGGER FALHA BEFORE DELETE ON MOVIMENTO_FINANCEIRO"
                                 " FOR EACH ROW EXECUTE FUNCTION falha()"));
    }
    // The database error does not escape as an exception: the call returns false and the message
    // goes to the dialogs.
    EXPECT_FALSE(engine.ExcluirNFe({a, b}));
    EXPECT_EQ(linhas({a, b}), 14);
    ASSERT_FALSE(banco.dialogos->messages().empty());
    EXPECT_EQ(banco.dialogos->messages().back().tipo, Util::mtError);
    EXPECT_TRUE(banco.dialogos->messages().back().texto.contains("sem permissão"));
    // Must go before the successful delete further down, which would otherwise hit the same
    // trigger. PostgreSQL also requires the table name here.
    banco.exec(sqlite ? "DROP TRIGGER FALHA" : "DROP TRIGGER FALHA ON MOVIMENTO_FINANCEIRO");

    // An authorised NF-e in the list refuses the whole list.
    const int autorizada = banco.novaNfe(3);
    EXPECT_FALSE(engine.ExcluirNFe({a, autorizada}));
    EXPECT_EQ(linhas({a}), 7);
    // Just the MOVIMENTO and NFE rows, since preencher was not called for this one.
    EXPECT_EQ(linhas({autorizada}), 2);

    EXPECT_TRUE(engine.ExcluirNFe({a, b}));
    EXPECT_EQ(linhas({a, b}), 0);
    EXPECT_EQ(linhas({outra}), 7);
    EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM NFE_REF").toInt(), 3); // references are kept
}

TEST_P(NfeTeste, ObterNumeroNFSoSorteiaSemNumero)
{
    struct Caso { const char* numero; const char* esperado; int contadorAoFim; };
    // The rounds share one counter, which starts at 6, so their order matters. Zero, empty and
    // non-numeric texts each draw the next number (7, 8, 9); "00042" is kept and the counter stays
    // at 9.
    const Caso casos[] = {
        {"00000", "00007", 7}, {"", "00008", 8}, {"abc", "00009", 9}, {"00042", "00042", 9},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.numero);
        const int cod = banco.novaNfe(0, "N", c.numero);
        engine.PesquisarMovimento(cod, 0);
        engine.ObterNumeroNF();
        EXPECT_EQ(engine.clntdtstCadastro.FieldByName("NUMERO_DOC")->AsString(), c.esperado);
        EXPECT_EQ(banco.valor("SELECT NUMERO_NF FROM SERIE_NF WHERE COD_SERIE_NF = 1").toInt(), c.contadorAoFim);
    }
    // A number past five digits keeps all of them.
    banco.exec("UPDATE SERIE_NF SET NUMERO_NF = 123455 WHERE COD_SERIE_NF = 1");
    engine.PesquisarMovimento(banco.novaNfe(0), 0);
    engine.ObterNumeroNF();
    EXPECT_EQ(engine.clntdtstCadastro.FieldByName("NUMERO_DOC")->AsString(), "123456");
}

TEST_P(NfeTeste, ObterNumeroNFSemSerieCadastradaFalhaSemNumerar)
{
    // Series 99 has no SERIE_NF row and the second value is a null series; both must fail the same
    // way.
    for (const QVariant& serie : {QVariant(99), QVariant()}) {
        SCOPED_TRACE(serie.toString().toStdString());
        const int cod = banco.novaNfe(0, "N", "00000", serie);
        engine.PesquisarMovimento(cod, 0);
        EXPECT_THROW(engine.ObterNumeroNF(), EVistroError);
        EXPECT_EQ(engine.clntdtstCadastro.FieldByName("NUMERO_DOC")->AsString(), "00000");
        // The failure must not leave the dataset in edit mode, and the check after the loop shows
        // that no number of series 1 was used up.
        EXPECT_EQ(engine.clntdtstCadastro.State(), dsBrowse);
    }
    EXPECT_EQ(banco.valor("SELECT NUMERO_NF FROM SERIE_NF WHERE COD_SERIE_NF = 1").toInt(), 6);
}

// Kept apart from NfeTeste because each thread must open its own connection: Qt allows an SQL
// connection to be used only in the thread that created it.
class NfeNumeracao : public ::testing::TestWithParam<testsupport::Backend> {};

TEST_P(NfeNumeracao, DuasConexoesNuncaSorteiamOMesmoNumero)
{
    NfeBanco banco{GetParam()};
    constexpr int cPorConexao = 40;
    std::vector<int> sorteados[2];
    QString erros[2];
    auto sortear = [&](int i) {
        // i is copied because the parameter is gone by the time the thread runs. Each thread
        // writes only to its own slot of the arrays, so no lock is needed.
        return QThread::create([&, i] {
            // An exception leaving the thread function would end the whole process, so its text is
            // kept and checked after the wait. This also catches value() on an empty result.
            try {
                TdtmdlConexao conexao(banco.opcoes());
                for (int n = 0; n < cPorConexao; ++n)
                    sorteados[i].push_back(TdtmdlNFe::GerarNumeroSerie(conexao.adcnctnConexao(), 2).value());
            } catch (const std::exception& e) {
                erros[i] = QString::fromUtf8(e.what());
            }
        });
    };
    std::unique_ptr<QThread> t0(sortear(0)), t1(sortear(1));
    t0->start();
    t1->start();
    // Both threads must finish before their results are read and before the QThread objects are
    // destroyed.
    t0->wait();
    t1->wait();
    EXPECT_TRUE(erros[0].isEmpty()) << erros[0].toStdString();
    EXPECT_TRUE(erros[1].isEmpty()) << erros[1].toStdString();
    // The set drops duplicates, so 80 entries prove that no number was drawn twice; with 1 as the
    // lowest and 80 as the highest there are no gaps either.
    std::set<int> todos(sorteados[0].begin(), sorteados[0].end());
    todos.insert(sorteados[1].begin(), sorteados[1].end());
    ASSERT_EQ(todos.size(), size_t(2 * cPorConexao));
    EXPECT_EQ(*todos.begin(), 1);
    EXPECT_EQ(*todos.rbegin(), 2 * cPorConexao);
    EXPECT_FALSE(TdtmdlNFe::GerarNumeroSerie(banco.conexao().adcnctnConexao(), 404).has_value());
}

TEST_P(NfeTeste, SeriePadraoDaEmpresaOuNenhuma)
{
    engine.PesquisarMovimento(banco.novaNfe(0), 0);
    // -1 is a marker: a found series overwrites it with 2, and when the call returns 0 it must
    // still be there.
    int serie = -1;
    EXPECT_EQ(engine.getCodSeriePadrao(serie), 1);
    EXPECT_EQ(serie, 2);

    // There is no WHERE, so every movement changes company; the reopen that follows makes the
    // engine see it.
    banco.exec("UPDATE MOVIMENTO SET COD_EMPRESA = 3");
    engine.PesquisarMovimento(banco.valor("SELECT MAX(COD_MOVIMENTO) FROM MOVIMENTO").toInt(), 0);
    serie = -1;
    EXPECT_EQ(engine.getCodSeriePadrao(serie), 0); // never another company's series
    EXPECT_EQ(serie, -1);
}

TEST_P(NfeTeste, AlterarNumeroNFeGravaCincoDigitosEReabre)
{
    const int cod = banco.novaNfe(0, "N", "00003");
    // Opened empty first, so finding the movement in the dataset afterwards proves that
    // AlterarNumeroNFe opened it.
    engine.PesquisarMovimento(-1000, 0);
    engine.AlterarNumeroNFe(12, cod);
    EXPECT_EQ(banco.valor("SELECT NUMERO_DOC FROM MOVIMENTO WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toString(), "00012");
    EXPECT_EQ(engine.clntdtstCadastro.FieldByName("COD_MOVIMENTO")->AsInteger(), cod);
    EXPECT_EQ(engine.clntdtstCadastro.FieldByName("NUMERO_DOC")->AsString(), "00012");
    EXPECT_THROW(engine.AlterarNumeroNFe(0, cod), EVistroError);
}

// Uses neither NfeBanco nor novaNfe: movement 1 must already be in the database that the case
// creates.
class NfeDemonstracao : public ::testing::TestWithParam<testsupport::Backend> {};

TEST_P(NfeDemonstracao, NotaDosDadosDeDemonstracaoAbre)
{
    Util::ScopedDialogs dialogos(std::make_shared<Util::ScriptedDialogs>());
    testsupport::TestDatabase banco(true, GetParam());
    TdtmdlConexao& conexao = banco.conexao();
    // The configuration is a process-wide singleton, so the case sets the company and state it
    // needs before opening the note.
    TConfiguracao::GetInstance().CodEmpresa = 1;
    TConfiguracao::GetInstance().UFEmpresa = "SP";
    TdtmdlNFe engine(nullptr, &conexao);
    engine.PesquisarMovimento(1, 0);
    ASSERT_EQ(engine.clntdtstCadastro.RecordCount(), 1);
    EXPECT_EQ(engine.clntdtstCadastro.FieldByName("DES_NOME")->AsString(), "MARIA DA SILVA");
    EXPECT_EQ(engine.clntdtstNfe.FieldByName("SERIE")->AsInteger(), 1);
    EXPECT_EQ(engine.clntdtstItens.RecordCount(), 2);
    EXPECT_TRUE(engine.FInterno);
    EXPECT_FALSE(engine.clntdtstCadastro.ReadOnly());
    engine.ObterNumeroNF();
    EXPECT_EQ(engine.clntdtstCadastro.FieldByName("NUMERO_DOC")->AsString(), "00001");
}

// A parameterised suite runs no case until it is instantiated, so a new suite class needs its own
// line here.
VISTRO_BANCOS(NfeTeste);
VISTRO_BANCOS(NfeNumeracao);
VISTRO_BANCOS(NfeDemonstracao);
