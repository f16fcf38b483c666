/*
 * Exercises the NF-e controller: status changes, deletion, cancellation reasons, the sending
 * status window, discounts, and the way from the module's action through the list to the editor.
 * Dialog answers are queued before the call that will ask for them, and the tests then check
 * results, messages and, where the number of prompts matters, that no answer is left over.
 * Database, controller and engine live on from one test to the next, so each test creates the
 * notes it needs and must not count on empty tables.
 */
#include "NfeFixture.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "nfe/screens/Nfe.Controlador.h"
#include "nfe/screens/Nfe.Status.h"
#include "host/services/Login.h"
#include "host/util/Dbutil.h"
#include <QCoreApplication>
#include <QGroupBox>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QSpinBox>
#include <QTabWidget>

// The controller is a process-wide singleton and its engine lives on the connection it was
// created on, so one database serves every case of this binary.
class ControladorTeste : public ::testing::Test {
protected:
    static NfeBanco* banco;
    static void SetUpTestSuite()
    {
        // Must exist before any test calls the controller, whose engine is created on this
        // connection. The supervisor added next is the user loginSupervisor signs in as.
        banco = new NfeBanco();
        banco->criarSupervisor();
    }
    static void TearDownTestSuite()
    {
        delete banco;
        banco = nullptr;
    }
    void SetUp() override
    {
        // Recorded messages and the sending mode outlive a test. The cancellation test, for one,
        // ends with mode 1, which would otherwise carry over into the next case.
        banco->dialogos->clearRecords();
        TConfiguracao::GetInstance().ModoEnvioNFe = 0;
    }
    // Queues one answer for one login window: the function runs when frmLogin is shown, fills in
    // both fields and confirms. A test that expects several attempts must call this once for each.
    // The pointer is captured as it is, so the password must outlive the call, as a string literal
    // does.
    void loginSupervisor(const char* senha)
    {
        banco->dialogos->QueueWindow("frmLogin", [senha](QObject* janela) {
            janela->findChild<QLineEdit*>("edtUsuario")->setText("sup");
            janela->findChild<QLineEdit*>("edtSenha")->setText(senha);
            return Util::mrOk;
        });
    }
    TNfe& c = *TNfe::getInstance();
};
NfeBanco* ControladorTeste::banco = nullptr;

TEST_F(ControladorTeste, UmaInstanciaEUmMotorReligandoORelatorio)
{
    EXPECT_EQ(TNfe::getInstance(), TNfe::getInstance());
    const int cod = banco->novaNfe(0);
    EXPECT_EQ(c.RetornarStatusNFe(cod), snfeEmDigitacao); // creates the engine
    TdtmdlNFe* motor = c.DataModulo();
    ASSERT_NE(motor, nullptr);
    EXPECT_EQ(motor->objectName(), "dtmdlNFe");
    EXPECT_EQ(motor->parent(), QCoreApplication::instance());
    // Dropping one callback by hand lets the checks below show that the next controller call
    // connects it again on the same engine.
    motor->OnExibirValidacao = nullptr;
    // This form names the movement and has no login queued for it, unlike the call on the open
    // note tested in AlterarStatusEExigeSupervisor.
    c.AlterarStatus(int(snfeEmDigitacao), cod);
    EXPECT_EQ(c.DataModulo(), motor);
    EXPECT_TRUE(bool(motor->OnExibirValidacao));
    EXPECT_TRUE(bool(motor->OnCriarStatusEnvioNFe));
    EXPECT_TRUE(bool(motor->OnLiberarStatusEnvioNFe));
    EXPECT_TRUE(c.Arquivo().isEmpty());
}

TEST_F(ControladorTeste, ExcluirNFeReabreVazioSoQuandoExclui)
{
    const int autorizada = banco->novaNfe(3);
    c.ExibirCadastro(autorizada);
    // A refused deletion returns false and must leave the authorised note open in the editor.
    EXPECT_FALSE(c.ExcluirNFe({autorizada}));
    EXPECT_EQ(Dbutil::getInt(c.DataModulo()->clntdtstCadastro, "COD_MOVIMENTO"), autorizada);

    const int digitada = banco->novaNfe(0);
    c.ExibirCadastro(digitada);
    EXPECT_TRUE(c.ExcluirNFe({digitada}));
    // The dataset has to be open yet hold no row: closing it would also remove the deleted note,
    // but would leave the editor without a usable dataset.
    EXPECT_TRUE(c.DataModulo()->clntdtstCadastro.Active());
    EXPECT_TRUE(c.DataModulo()->clntdtstCadastro.IsEmpty());

    // Deleting other NF-e (from the list) leaves the one open in the editor alone.
    const int aberta = banco->novaNfe(0);
    const int outra = banco->novaNfe(0);
    c.ExibirCadastro(aberta);
    EXPECT_TRUE(c.ExcluirNFe({outra}));
    EXPECT_EQ(Dbutil::getInt(c.DataModulo()->clntdtstCadastro, "COD_MOVIMENTO"), aberta);
}

TEST_F(ControladorTeste, AbrirNoItemNuncaDestravaNotaAutorizadaOuCancelada)
{
    // Statuses 0 and 2 must stay editable, while 3 and 5 must be locked in both the header and the
    // items, even though opening at an item moves the item dataset.
    for (int status : {0, 2, 3, 5}) {
        const int cod = banco->novaNfe(status);
        // The item code is derived from the movement code, so it is unique in the shared database:
        // movement 7 gets item 70.
        banco->exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA) VALUES (:I, :C, 1)",
                    {{"I", cod * 10}, {"C", cod}});
        c.ExibirCadastro(cod, cod * 10);
        TdtmdlNFe& e = *c.DataModulo();
        EXPECT_EQ(Dbutil::getInt(e.clntdtstItens, "COD_MOVIMENTO_ITEM"), cod * 10);
        EXPECT_EQ(e.clntdtstCadastro.ReadOnly(), status == 3 || status == 5) << status;
        EXPECT_EQ(e.clntdtstItens.ReadOnly(), status == 3 || status == 5) << status;
    }
}

TEST_F(ControladorTeste, AlterarStatusEExigeSupervisor)
{
    const int cod = banco->novaNfe(0);
    c.ExibirCadastro(cod);
    // Cancelling the login ends the call with ESilentAbort, and the status read back from the note
    // must still be the old one.
    banco->dialogos->QueueWindow("frmLogin", [](QObject*) { return Util::mrCancel; });
    EXPECT_THROW(c.AlterarStatus(snfeAutorizada), ESilentAbort);
    EXPECT_EQ(c.RetornarStatusNFe(cod), snfeEmDigitacao);

    loginSupervisor("segredo");
    c.AlterarStatus(snfeAutorizada);
    EXPECT_EQ(c.RetornarStatusNFe(cod), snfeAutorizada);
    // The open dataset has to become read-only at once, without the note being opened again.
    EXPECT_TRUE(c.DataModulo()->clntdtstCadastro.ReadOnly());

    // Renumbering goes through the same authorisation, then the number prompt.
    for (int i = 0; i < TLogin::cTentativas; ++i)
        loginSupervisor("errada");
    // Each wrong password uses up one queued window; after cTentativas of them the call is aborted
    // before any number is asked for.
    EXPECT_THROW(c.AlterarNumeroNFe(cod), ESilentAbort);
    loginSupervisor("segredo");
    banco->dialogos->QueueInt(true, 77);
    c.AlterarNumeroNFe(cod);
    // The number typed is stored padded with zeros to five digits, so 77 becomes 00077.
    EXPECT_EQ(Dbutil::getString(c.DataModulo()->clntdtstCadastro, "NUMERO_DOC"), "00077");
    EXPECT_EQ(banco->dialogos->pendingAnswers(), 0);
}

TEST_F(ControladorTeste, JustificativaDoCancelamento)
{
    // entradas are the texts typed at successive prompts, resultado is how the call must end, and
    // avisos is how many messages it must show.
    struct Caso { int modo; QStringList entradas; const char* resultado; int avisos; };
    // A refused reason gives one warning and asks again, so those cases queue two texts and expect
    // one message. The 256 characters are too many, while the 20 of "justificativa valida" are
    // accepted. With an accepted reason the sending mode decides the ending: 0 raises an error, 1
    // waits in a window and 2 returns normally.
    const Caso casos[] = {
        {0, {}, "abortado", 0},                                        // the prompt cancelled
        {2, {"  curta demais!  ", "justificativa valida"}, "nada", 1}, // 14 characters once trimmed
        {2, {QString(256, 'x'), "justificativa valida"}, "nada", 1},
        {0, {"justificativa valida"}, "erro", 0},                      // the local road is not there yet
        {1, {"justificativa valida"}, "nada", 0},                      // queued; the wait given up
    };
    c.ExibirCadastro(banco->novaNfe(0));
    for (const Caso& k : casos) {
        SCOPED_TRACE(testing::Message() << k.modo << " " << k.entradas.value(0).toStdString());
        banco->dialogos->clearRecords();
        TConfiguracao::GetInstance().ModoEnvioNFe = k.modo;
        for (const QString& e : k.entradas)
            banco->dialogos->QueueText(true, e);
        // No text means the prompt itself is dismissed, which still needs a queued answer.
        if (k.entradas.isEmpty())
            banco->dialogos->QueueText(false);
        // Only mode 1 opens the waiting window. Queuing this answer for the other modes would
        // leave it pending and fail the last check.
        if (k.modo == 1)
            banco->dialogos->QueueWindow("frmAguardaEnvio", [](QObject*) { return Util::mrCancel; });
        QString resultado = "nada";
        try {
            c.CancelarNfe(0);
        } catch (const ESilentAbort&) {
            resultado = "abortado";
        } catch (const EVistroError&) {
            resultado = "erro";
        }
        EXPECT_EQ(resultado, k.resultado);
        EXPECT_EQ(int(banco->dialogos->messages().size()), k.avisos);
        // Proves that the prompt appeared exactly as often as planned: a reason accepted too early
        // would leave the second text in the queue.
        EXPECT_EQ(banco->dialogos->pendingAnswers(), 0);
    }
}

TEST_F(ControladorTeste, JanelaDeStatusDoEnvio)
{
    EXPECT_EQ(c.StatusEnvio(), nullptr);
    c.AlterarStatusEnvioLocal(NFeStatus::EnviandoNFe); // no window: nothing happens
    EXPECT_EQ(c.StatusEnvio(), nullptr);

    c.CriarStatusEnvioLocal();
    TfrmStatusNfe* janela = c.StatusEnvio();
    ASSERT_NE(janela, nullptr);
    // Creating the window twice must keep the first one, so the pointer held here stays good until
    // LiberarStatusEnvioLocal.
    c.CriarStatusEnvioLocal();
    EXPECT_EQ(c.StatusEnvio(), janela);
    // The steps run in order on one window. The last two depend on that order, because they expect
    // the caption left by the e-mail step.
    const struct { NFeStatus status; const char* legenda; } passos[] = {
        {NFeStatus::StatusServico, "Verificando Status do servico..."},
        {NFeStatus::EnviandoNFe, "Enviando dados da NFe..."},
        {NFeStatus::RecebendoNFe, "Recebendo dados da NFe..."},
        {NFeStatus::Inutilizacao, "Enviando pedido de Inutilização..."},
        {NFeStatus::ConsultandoRecibo, "Consultando Recibo de Lote..."},
        {NFeStatus::EnviandoEmail, "Enviando Email..."},
        {NFeStatus::Evento, "Enviando Email..."},  // outside the captions: nothing changes
        {NFeStatus::Ocioso, "Enviando Email..."},  // idle: shown again with the last caption
    };
    for (const auto& p : passos) {
        c.AlterarStatusEnvioLocal(p.status);
        EXPECT_EQ(janela->cxgrpbxStatus->title(), QString::fromUtf8(p.legenda));
        EXPECT_TRUE(janela->isVisible());
    }
    // Hiding and freeing are separate: ExibirStatus(0) only takes the window off the screen, and
    // the controller gives it up in the release call that follows.
    janela->ExibirStatus(0);
    EXPECT_FALSE(janela->isVisible());
    c.LiberarStatusEnvioLocal();
    EXPECT_EQ(c.StatusEnvio(), nullptr);

    // The service status frees its window also when it fails.
    EXPECT_THROW(c.StatusServico(), EVistroError);
    EXPECT_EQ(c.StatusEnvio(), nullptr);
}

TEST_F(ControladorTeste, DescontoPorPorcentagemConfereOLimite)
{
    struct Caso { bool confirma; int valor; const char* resultado; };
    // A dismissed prompt, zero and negative values all end quietly. The limit is inclusive: 100 is
    // allowed and 101 is refused.
    const Caso casos[] = {{false, 10, "nada"}, {true, 0, "nada"}, {true, -5, "nada"},
                          // 100 passes the checks; the engine changes nothing on an empty list.
                          {true, 101, "limite"}, {true, 100, "nada"}};
    for (const Caso& k : casos) {
        banco->dialogos->QueueCurrency(k.confirma, Currency(k.valor));
        QString resultado = "nada";
        try {
            c.DescontoItemPorPorcentagem({});
        } catch (const EVistroError& e) {
            // Another error is labelled "segue", which no case expects, so a failure for a
            // different reason cannot pass as the limit check.
            resultado = e.message() == "A Porcentagem não pode ser superior a 100 %" ? "limite" : "segue";
        }
        EXPECT_EQ(resultado, k.resultado) << k.valor;
    }
}

TEST_F(ControladorTeste, EntradaDoModuloAbreUmaNotaPelaLista)
{
    // The number is stored as 00031 and searched below as 31, so the search has to match the
    // padded form.
    const int cod = banco->novaNfe(0, "N", "00031");
    // The list shows the logged-in employee's companies.
    if (banco->valor("SELECT COUNT(*) FROM EMPRESA WHERE COD_EMPRESA = 1").toInt() == 0)
        banco->exec("INSERT INTO EMPRESA (COD_EMPRESA, DES_RAZAO, DES_FANTASIA, DES_CNPJ) VALUES (1, 'Loja', 'Loja', '1')");
    // Added only when absent, as the database is shared and an earlier test may already have
    // created the link. Without it the employee's list would not show the note.
    if (banco->valor("SELECT COUNT(*) FROM FUNCIONARIO_EMPRESA WHERE COD_FUNCIONARIO = 1").toInt() == 0)
        banco->exec("INSERT INTO FUNCIONARIO_EMPRESA (COD_FUNCIONARIO, COD_EMPRESA) VALUES (1, 1)");
    const QList<QAction*> acoes = c.Acoes();
    ASSERT_FALSE(acoes.isEmpty());
    acoes.first()->trigger();
    QWidget* lista = c.Consulta();
    ASSERT_NE(lista, nullptr);
    EXPECT_EQ(lista->objectName(), "frmNfeConsulta");
    auto* paginas = lista->findChild<QTabWidget*>("pgcntrlPesquisa");
    ASSERT_NE(paginas, nullptr);
    // The page has to be chosen before searching, because the number field is on this tab.
    paginas->setCurrentWidget(lista->findChild<QWidget*>("tbshtNumero"));
    lista->findChild<QSpinBox*>("cxspndtNumero")->setValue(31);
    lista->findChild<QAction*>("actnPesquisar")->trigger();
    // Exactly one row is required, since the edit action below works on the note found here.
    ASSERT_EQ(c.DataModulo()->clntdtstNFConsulta.RecordCount(), 1);
    EXPECT_EQ(Dbutil::getInt(c.DataModulo()->clntdtstNFConsulta, "COD_MOVIMENTO"), cod);
    lista->findChild<QAction*>("actnAlterar")->trigger();
    QWidget* resumo = nullptr;
    // The editor is a window of its own and not a child of the list, so it is looked up by name
    // among the application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "frmNfeCadastro")
            resumo = w;
    ASSERT_NE(resumo, nullptr);
    // The editor shows the engine's NF-e: the one picked in the list.
    EXPECT_EQ(Dbutil::getString(c.DataModulo()->clntdtstCadastro, "NUMERO_DOC"), "00031");
    EXPECT_EQ(Dbutil::getString(c.DataModulo()->clntdtstCadastro, "DES_NOME"), "Maria");
    EXPECT_TRUE(banco->dialogos->messages().empty());
}
