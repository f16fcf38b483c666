/*
 * Exercises the dialog functions through a scripted service that stands in for the user. A test
 * queues answers first, then calls the same free functions the application uses, and finally reads
 * back what the service recorded. A dialog that finds no fitting answer raises
 * EDialogoSemResposta, so a forgotten answer fails the test and does not leave it waiting for
 * input. The last test needs no service, as it checks only filter texts and button sets.
 */
#include "host/data/Exceptions.h"
#include "host/util/ScriptedDialogs.h"
#include "tests/util/QtPrint.h"
#include <QDialog>
#include <gtest/gtest.h>

using namespace Util;

namespace {

class DialogsTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedDialogs> dlg = std::make_shared<ScriptedDialogs>();
    // Must stay below dlg: members are initialised in declaration order, and this one receives the
    // pointer dlg has just been given.
    ScopedDialogs escopo{dlg};
};

// A module's own dialog; exec would block a test, so it only counts.
class DialogoContado : public QDialog {
public:
    int exec() override { ++execs; return QDialog::Rejected; }
    int execs = 0;
    int numero = 0;
};

} // namespace

TEST(Dialogs, NoServiceIsAClearError)
{
    // With a null service both a message and a prompt raise, so no caller can mistake a default
    // for an answer.
    ScopedDialogs nenhum(nullptr);
    EXPECT_THROW(MensagemDlg("x", mtInformation, {mbOK}, 0), EVistroError);
    QDate d;
    EXPECT_THROW(GetData("x", d), EVistroError);
}

TEST_F(DialogsTest, MessagesReturnTheQueuedResultAndAreRecorded)
{
    // Results are handed out in the order queued: Yes to the first question, No to the second.
    dlg->QueueMessageResult(mrYes);
    dlg->QueueMessageResult(mrNo);
    EXPECT_EQ(MensagemDlg("Deseja realmente fazer o cancelamento da NF-e?", mtConfirmation, {mbYes, mbNo}, 0), mrYes);
    EXPECT_EQ(MensagemDlg("Deseja excluir?", mtConfirmation, {mbYes, mbNo}, 0, mbNo), mrNo);
    ASSERT_EQ(dlg->messages().size(), 2u);
    EXPECT_EQ(dlg->messages()[0].texto, "Deseja realmente fazer o cancelamento da NF-e?");
    EXPECT_EQ(dlg->messages()[0].tipo, mtConfirmation);
    // The button set compares without regard to order: the call passed Yes before No.
    EXPECT_EQ(dlg->messages()[0].botoes, (TMsgDlgButtons{mbNo, mbYes}));
    // The default button is optional: the first call left it out, the second passed mbNo.
    EXPECT_FALSE(dlg->messages()[0].botaoPadrao.has_value());
    EXPECT_EQ(dlg->messages()[1].botaoPadrao, mbNo);

    // Nothing queued: a clear failure, recorded too, never a blocked test.
    try {
        MensagemDlg("O arquivo foi adicionado com sucesso.", mtInformation, {mbOK}, 0);
        ADD_FAILURE() << "no failure";
    } catch (const EDialogoSemResposta& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains("O arquivo foi adicionado com sucesso."));
    }
    EXPECT_EQ(dlg->failures().size(), 1);
    // The unanswered message counts as well, so the list grows from two to three.
    EXPECT_EQ(dlg->messages().size(), 3u);

    // Automatic answers cover the OK-only message but not a real choice: the Yes/No question below
    // still raises.
    dlg->SetAnswerOkMessages(true);
    EXPECT_EQ(MensagemDlg("Informação", mtInformation, {mbOK}, 0), mrOk);
    EXPECT_THROW(MensagemDlg("Continuar?", mtConfirmation, {mbYes, mbNo}, 0), EDialogoSemResposta);
}

TEST_F(DialogsTest, PromptsChangeValuesOnlyWhenConfirmed)
{
    const QDate ini(2015, 1, 1), fim(2015, 1, 31);
    // The first argument says whether the prompt is confirmed. A value queued with false, such as
    // Currency(99), must not reach the caller's variable.
    dlg->QueuePeriod(true, ini, fim);
    dlg->QueuePeriod(false);
    dlg->QueueDate(true, QDate(2015, 2, 10));
    dlg->QueueCurrency(false, Currency(99));
    dlg->QueueCurrency(true, Currency::fromString("12.5"));
    dlg->QueueInt(true, 123);
    dlg->QueueText(false, "ignorado");

    QDate a(2000, 1, 1), b(2000, 1, 2);
    EXPECT_TRUE(GetPeriodo("Informe o periodo a ser gerado.", a, b));
    EXPECT_EQ(a, ini);
    EXPECT_EQ(b, fim);
    EXPECT_FALSE(GetPeriodo("Informe o período a ser analizado", a, b));
    // Still the start date from the first, confirmed prompt.
    EXPECT_EQ(a, ini);

    QDate venc;
    EXPECT_TRUE(GetData("Informe o vencimento da comissão.", venc));
    EXPECT_EQ(venc, QDate(2015, 2, 10));

    Currency perc = Currency(7);
    EXPECT_FALSE(getDialogCurrency("Desconto Por %", "Informe a %", perc));
    EXPECT_EQ(perc, Currency(7));
    EXPECT_TRUE(getDialogCurrency("Informe a %", perc));
    EXPECT_EQ(perc, Currency::fromString("12.5"));

    int numero = 0;
    EXPECT_TRUE(getDialogInt("Alterar Número NF-e", "Informe o novo número", numero));
    EXPECT_EQ(numero, 123);

    QString justificativa = "anterior";
    EXPECT_FALSE(InputQuery("Cancelando a NFe", "Informe a justificativa do cancelamento", justificativa));
    EXPECT_EQ(justificativa, "anterior");

    // All seven queued answers were used, one for each of the seven prompts above.
    EXPECT_EQ(dlg->pendingAnswers(), 0);
    ASSERT_EQ(dlg->requests().size(), 7u);
    EXPECT_EQ(dlg->requests()[0].tipo, "Periodo");
    // Index 3 is the first currency prompt, after two periods and a date; texto holds its prompt
    // text, not its title.
    EXPECT_EQ(dlg->requests()[3].texto, "Informe a %");

    // Every kind raises when its queue is empty.
    EXPECT_THROW(GetPeriodo("x", a, b), EDialogoSemResposta);
    EXPECT_THROW(GetData("x", venc), EDialogoSemResposta);
    EXPECT_THROW(getDialogCurrency("x", perc), EDialogoSemResposta);
    EXPECT_THROW(getDialogInt("x", numero), EDialogoSemResposta);
    EXPECT_THROW(InputQuery("x", "y", justificativa), EDialogoSemResposta);
    EXPECT_THROW(AbrirArquivo({}), EDialogoSemResposta);
    EXPECT_THROW(AbrirArquivos({}), EDialogoSemResposta);
    EXPECT_THROW(SelecionarPasta("x"), EDialogoSemResposta);
    EXPECT_THROW(SelecionarOpcao("x", {{"A", 0}}), EDialogoSemResposta);
    // One failure for each of the nine calls above.
    EXPECT_EQ(dlg->failures().size(), 9);
}

TEST_F(DialogsTest, OptionsFilesAndFolders)
{
    TPreOptions impressao("Selecione o tipo de impressão", {{"Listagem", 0}, {"DANFE", 1}, {"Carta de Correção", 2}});
    // Three outcomes are queued: a listed value, a cancel (nullopt), and 7, which belongs to no
    // option.
    dlg->QueueOption(2);
    dlg->QueueOption(std::nullopt);
    dlg->QueueOption(7);
    EXPECT_TRUE(impressao.Selecionar());
    EXPECT_EQ(impressao.Valor(), 2);
    EXPECT_FALSE(impressao.Selecionar());
    // Cancelling keeps the earlier choice.
    EXPECT_EQ(impressao.Valor(), 2);
    EXPECT_THROW(impressao.Selecionar(), EDialogoSemResposta); // not one of its options

    // Opening a file, saving a file and picking a folder take their answers from this one queue,
    // in call order. An empty name is a valid answer and comes back as empty text. The
    // multiple-file dialog is fed by QueueFileNames.
    dlg->QueueFileName("/tmp/a.xml");
    dlg->QueueFileName("");
    dlg->QueueFileName("/tmp/destino");
    dlg->QueueFileNames({"/tmp/1-inu.xml", "/tmp/2-inu.xml"});
    EXPECT_EQ(AbrirArquivo({"Seleciona a carta de correção", "Carta de Correção|*.xml", "xml", {}, {}}), "/tmp/a.xml");
    EXPECT_EQ(SalvarArquivo({}), "");
    EXPECT_EQ(SelecionarPasta("Seleciona a pasta de destino"), "/tmp/destino");
    EXPECT_EQ(AbrirArquivos({}), QStringList({"/tmp/1-inu.xml", "/tmp/2-inu.xml"}));
    // The three option prompts hold indexes 0 to 2, including the one that raised, so the first
    // file dialog is number 3.
    EXPECT_EQ(dlg->requests()[3].texto, "Seleciona a carta de correção");
}

TEST_F(DialogsTest, ModalWindowsAreDrivenNeverExecuted)
{
    DialogoContado janela;
    janela.setObjectName("frmNfeInutiliza");
    // The handler is matched to the window by object name, and its return value becomes the result
    // of ExibirModal.
    dlg->QueueWindow("frmNfeInutiliza", [](QObject* w) {
        // The cast is unchecked; it holds because the only window shown under this name is a
        // DialogoContado.
        static_cast<DialogoContado*>(w)->numero = 42; // the test fills the window
        return mrOk;
    });
    EXPECT_EQ(ExibirModal(janela), mrOk);
    EXPECT_EQ(janela.numero, 42);
    EXPECT_EQ(janela.execs, 0);

    // An answer meant for another window does not serve this one, and there is no fall-back to
    // exec: the count stays at zero.
    dlg->QueueWindow("frmOutra", [](QObject*) { return mrOk; });
    EXPECT_THROW(ExibirModal(janela), EDialogoSemResposta);
    EXPECT_THROW(ExibirModal(janela), EDialogoSemResposta);
    EXPECT_EQ(janela.execs, 0);
}

TEST_F(DialogsTest, ProgressAndSites)
{
    {
        // The inner block destroys the progress object before the log is read, so the log must
        // live in the service and destruction must add no entry.
        auto progresso = CriarProgresso();
        progresso->Iniciar();
        progresso->SetOperacao("Gerando comissão...");
        progresso->SetTempo("Por favor aguarde");
        progresso->Atualizar(1, 3);
        progresso->Finalizar();
    }
    EXPECT_EQ(dlg->progressLog(), QStringList({"Iniciar", "SetOperacao:Gerando comissão...",
                                               "SetTempo:Por favor aguarde", "Atualizar:1/3", "Finalizar"}));

    ExibirSite("https://www.exemplo.com.br/cadastro?empresa=1");
    ExibirSite("www.exemplo.com.br");
    EXPECT_EQ(dlg->sitesOpened(), QStringList({"https://www.exemplo.com.br/cadastro?empresa=1",
                                               "http://www.exemplo.com.br"}));
    // Other schemes and empty text raise before anything is recorded, so the list keeps its two
    // entries.
    for (const char* ruim : {"file:///etc/passwd", "javascript:alert(1)", "", "smb://servidor/x"})
        EXPECT_THROW(ExibirSite(ruim), EVistroError) << ruim;
    EXPECT_EQ(dlg->sitesOpened().size(), 2);
}

TEST(Dialogs, FilterTextsAndButtons)
{
    // The input alternates label and pattern, split by |. The Qt form puts the patterns in
    // brackets after the label, separated by spaces, and joins filters with ;;. A label that
    // already ends in its patterns does not get them twice.
    const struct { const char* sistema; const char* qt; } casos[] = {
        {"Arquivo NFe|*.xml", "Arquivo NFe (*.xml)"},
        {"Arquivo de inutilização|*.xml|Todos|*.*", "Arquivo de inutilização (*.xml);;Todos (*.*)"},
        {"Todos (*.png;*.gif)|*.png;*.gif|PNG (*.png)|*.png", "Todos (*.png *.gif);;PNG (*.png)"},
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(FiltroQt(QString::fromUtf8(c.sistema)), QString::fromUtf8(c.qt));

    EXPECT_EQ(ModalResultOf(mbYes), 6);
    EXPECT_EQ(ModalResultOf(mbOK), 1);
    EXPECT_EQ(ModalResultOf(mbNo), 7);
    const TMsgDlgButtons b{mbCancel, mbYes, mbNo};
    // The list comes out in a fixed order, not the order given: Cancel was named first and ends up
    // last.
    EXPECT_EQ(b.toList(), (std::vector<TMsgDlgBtn>{mbYes, mbNo, mbCancel}));
    EXPECT_FALSE(b.contains(mbOK));
}
