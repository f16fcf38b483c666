// The controller's roads through the dialogs: the XML attachment guarded by the supervisor, a
// refused file that changes nothing, the report's item filter and the customer validator.
#include "TestDatabase.h"
#include "host/config/Configuracao.h"
#include "host/data/DataSet.h"
#include "host/forms/Guard.h"
#include "host/util/DataSetUtil.h"
#include "host/util/Dbutil.h"
#include "host/util/ScriptedDialogs.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/screens/NFe.AlterarStatus.h"
#include "nfe/screens/NFe.Validacao.Form.h"
#include "nfe/screens/Nfe.Controlador.h"
#include "nfe/screens/Nfe.Itens.Acrescimo.h"
#include "nfe/screens/Nfe.Validador.h"
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The controller and its engine live for the whole process, so one database serves every case.
class ControladorDialogos : public ::testing::Test {
protected:
    static testsupport::TestDatabase* db;
    static std::shared_ptr<Util::ScriptedDialogs> dialogos;
    static Util::ScopedDialogs* escopo;
    // The scripted dialogs are installed before the database is created, and TearDownTestSuite
    // removes things in the opposite order. Plain pointers are used for the scope and the database
    // so that this order is explicit and does not wait for static destruction.
    static void SetUpTestSuite()
    {
        dialogos = std::make_shared<Util::ScriptedDialogs>();
        escopo = new Util::ScopedDialogs(dialogos);
        db = new testsupport::TestDatabase(true);
    }
    static void TearDownTestSuite()
    {
        delete db;
        delete escopo;
        dialogos.reset();
    }
    // Since the cases share one database and one controller, each starts by undoing what an
    // earlier one may have left: configuration, recorded dialogs and the status of movement 1. The
    // status is reset before ExibirCadastro, so that the movement is shown with status 0.
    void SetUp() override
    {
        TConfiguracao& cfg = TConfiguracao::GetInstance();
        cfg.Limpar();
        cfg.CodEmpresa = 1;
        cfg.UFEmpresa = "SP";
        cfg.TipoTributacao = 0;
        dialogos->clearRecords();
        dialogos->SetAnswerOkMessages(true);
        db->conexao().ExecutarComando("UPDATE MOVIMENTO SET STATUS = 0 WHERE COD_MOVIMENTO = 1");
        c.ExibirCadastro(1);
    }
    // Checks the script itself after each case. An answer that was queued but never asked for
    // fails the test, so a case must queue exactly the windows it expects to open.
    void TearDown() override
    {
        EXPECT_TRUE(dialogos->failures().isEmpty()) << dialogos->failures().join("; ").toStdString();
        EXPECT_EQ(dialogos->pendingAnswers(), 0);
    }
    // Queues the answer to the supervisor's login; a null password stands for pressing Cancel. The
    // pointer is captured and read later, when the window opens, so it must outlive this call, as
    // a string literal does.
    static void login(const char* senha)
    {
        dialogos->QueueWindow("frmLogin", [senha](QObject* janela) {
            if (!senha)
                return int(Util::mrCancel);
            janela->findChild<QLineEdit*>("edtUsuario")->setText("admin");
            janela->findChild<QLineEdit*>("edtSenha")->setText(senha);
            return int(Util::mrOk);
        });
    }
    // Reads the stored status straight from the database, so it can be compared with the copy held
    // in the engine's dataset.
    static int status() { return db->conexao().ExecutarConsulta("SELECT STATUS FROM MOVIMENTO WHERE COD_MOVIMENTO = 1")->Fields(0)->AsInteger(); }
    bool houveMensagem(const QString& texto) const
    {
        for (const auto& m : dialogos->messages())
            if (m.texto == texto)
                return true;
        return false;
    }
    // Refers to the controller's single instance, which outlives the fixture, so state carries
    // over from one case to the next.
    TNfe& c = *TNfe::getInstance();
    TdtmdlNFe& motor() { return *c.DataModulo(); }
};
testsupport::TestDatabase* ControladorDialogos::db = nullptr;
std::shared_ptr<Util::ScriptedDialogs> ControladorDialogos::dialogos;
Util::ScopedDialogs* ControladorDialogos::escopo = nullptr;

TEST_F(ControladorDialogos, AdicionarNFeSoComSupervisorEArquivoAceito)
{
    QTemporaryDir pasta;
    const QString falso = pasta.filePath("falso.xml");
    {
        QFile f(falso);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Well-formed XML with the expected outer tags but no invoice data inside. The enclosing
        // block closes the file, so its content is written out before the controller opens it.
        f.write("<nfeProc><NFe>nada</NFe></nfeProc>");
    }
    const QString sucesso = "O arquivo foi adicionado com sucesso.";
    // Clicks the wanted status and then ends the window with the given result, so a choice
    // followed by Cancel can be played as well. The cast relies on the window name belonging to
    // that form class.
    auto escolher = [](int opcao, int resultado) {
        dialogos->QueueWindow("frmAlterarStatusNFe", [opcao, resultado](QObject* janela) {
            static_cast<TfrmAlterarStatusNFe*>(janela)->Opcao(opcao)->click();
            return resultado;
        });
    };

    // The supervisor refuses: no file is even asked for.
    login(nullptr);
    Guarded([&] { c.AdicionarNFe(1); });
    // Recording no request is fine too; what must not appear last is a request to open a file.
    EXPECT_TRUE(dialogos->requests().empty() || dialogos->requests().back().tipo != "AbrirArquivo");

    // The status dialog cancelled: nothing.
    login("admin");
    dialogos->QueueFileName(falso);
    escolher(0, Util::mrCancel);
    Guarded([&] { c.AdicionarNFe(1); });
    EXPECT_EQ(status(), 0);
    EXPECT_FALSE(houveMensagem(sucesso));

    // A file that is no NF-e of this movement, for either status: refused, status and lock kept.
    for (int opcao : {0, 1}) {
        SCOPED_TRACE(opcao);
        // Without this, a message from the earlier pass would satisfy the check below that the
        // refusal was told.
        dialogos->clearRecords();
        login("admin");
        dialogos->QueueFileName(falso);
        escolher(opcao, Util::mrOk);
        Guarded([&] { c.AdicionarNFe(1); });
        EXPECT_EQ(status(), 0);
        // The status is checked twice, in the table and in the loaded record, because a change to
        // either one alone would leave them disagreeing.
        EXPECT_EQ(Dbutil::getInt(motor().clntdtstCadastro, "STATUS"), 0);
        EXPECT_FALSE(motor().clntdtstCadastro.ReadOnly());
        EXPECT_FALSE(houveMensagem(sucesso));
        EXPECT_FALSE(dialogos->messages().empty()); // the refusal was told
    }
}

TEST_F(ControladorDialogos, RelatorioFiltraPeloItemEDesligaOFiltroDepois)
{
    TClientDataSet& avisos = motor().clntdtstAvisosNFe;
    avisos.Close();
    c.ExibirValidacao(-1); // nothing to show: no window asked for
    IniciarDataSet(avisos);

    // The position in the item list matters: the first warning is added on the first item and the
    // next two on the last. The third passes false and is not expected under that item, so
    // filtering by the last item gives 1 row, while -1 gives all 3. The first and the last item
    // must be different ones for this to hold.
    motor().clntdtstItens.First();
    motor().AdicionarAvisosNFe("NCM", "Produto", "NCM ausente", "Informe o NCM", true);
    motor().clntdtstItens.Last();
    motor().AdicionarAvisosNFe("CST", "Produto", "CST ausente", "Informe o CST", true);
    motor().AdicionarAvisosNFe("CPF", "Destinatário", "CPF inválido", "Corrija o CPF", false);
    const int segundo = Dbutil::getInt(motor().clntdtstItens, "SEQUENCIA");

    const struct {
        int sequencia;
        int linhas;
    } casos[] = {{-1, 3}, {segundo, 1}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.sequencia);
        // Starts at a value that neither case expects, so a window that never opens cannot pass
        // for a right count.
        int vistas = -1;
        dialogos->QueueWindow("frmValidacao", [&vistas](QObject* janela) {
            auto* d = static_cast<TfrmValidacao*>(janela);
            d->show(); // what the modal run does first
            vistas = d->lblRodape->text().toInt();
            return int(Util::mrOk);
        });
        c.ExibirValidacao(caso.sequencia);
        EXPECT_EQ(vistas, caso.linhas);
        EXPECT_FALSE(avisos.Filtered());
        // Counted with the filter off again: all three warnings are still there, so the report hid
        // rows without deleting them.
        EXPECT_EQ(avisos.RecordCount(), 3);
    }
}

TEST_F(ControladorDialogos, AcrescimoAplicaOValorDigitado)
{
    const Currency bruto = Dbutil::getCurrency(motor().clntdtstItens, "TTL_VAL_BRUTO");
    // A precondition of the case: if the current item has no gross value, the test stops here
    // instead of going on to the dialog.
    ASSERT_GT(bruto, Currency(0));
    dialogos->QueueWindow("frmItensAcrescimo", [](QObject* janela) {
        auto* d = static_cast<TfrmItensAcrescimo*>(janela);
        d->show();
        d->cxspndtDesconto->setValue(10);
        d->cxbtnOK->click();
        // Returns the result that the OK click produced rather than a fixed mrOk, so a dialog that
        // turned the value down would not be reported as accepted.
        return d->result();
    });
    c.EfetuarAcrescimoItens();
    EXPECT_EQ(Dbutil::getCurrency(motor().clntdtstCadastro, "VAL_ACRESCIMO"), Currency(10));

    // Cancelled: the surcharge stays.
    dialogos->QueueWindow("frmItensAcrescimo", [](QObject* janela) {
        auto* d = static_cast<TfrmItensAcrescimo*>(janela);
        d->show();
        // The second opening must start from the surcharge already applied. The 99 typed next is
        // then dropped by Cancel, which leaves 10 on the movement.
        EXPECT_DOUBLE_EQ(d->cxspndtDesconto->value(), 10.0);
        d->cxspndtDesconto->setValue(99);
        return int(Util::mrCancel);
    });
    c.EfetuarAcrescimoItens();
    EXPECT_EQ(Dbutil::getCurrency(motor().clntdtstCadastro, "VAL_ACRESCIMO"), Currency(10));
}

TEST_F(ControladorDialogos, ValidadorAbreSoQuandoHaClienteComProblema)
{
    TClientDataSet lista;
    lista.AddField(TFieldDef{"COD_MOVIMENTO", ftInteger});
    lista.CreateDataSet();
    lista.Append();
    lista.FieldByName("COD_MOVIMENTO")->SetAsInteger(1);
    lista.Post();
    EXPECT_TRUE(c.ValidarNFeFaturamento(lista));
    // The test holds no pointer to the validator window, so it searches the application's
    // top-level widgets by type; none may exist while the customer's data is complete.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TfrmNfeValidador*>(w), nullptr);

    // Maria's street goes blank: she is listed, grouped by her city.
    db->conexao().ExecutarComando("UPDATE PESSOA SET ENDERECO = '  ' WHERE COD_PESSOA = 1");
    // False means that a problem was found. The window is still open after the call returns, which
    // is why it can be found and used below.
    EXPECT_FALSE(c.ValidarNFeFaturamento(lista));
    TfrmNfeValidador* v = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* x = qobject_cast<TfrmNfeValidador*>(w))
            v = x;
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->windowTitle(), "NFe Validador");
    EXPECT_EQ(v->lblRodape->text(), "1");
    EXPECT_EQ(v->actnPesquisar->text(), "Atualizar");
    // Puts the street back, both for the refresh that follows and for other cases on the same
    // database. The window learns of it when its action is triggered, and the footer count then
    // falls from 1 to 0.
    db->conexao().ExecutarComando("UPDATE PESSOA SET ENDERECO = 'RUA DAS FLORES' WHERE COD_PESSOA = 1");
    v->actnPesquisar->trigger();
    EXPECT_EQ(v->lblRodape->text(), "0");
    v->close();
}

} // namespace
