// The entry and list dialogs, offscreen: the text rules, the enabling of the actions and the
// roads of Novo and Enviar in both send modes.
#include "tests/nfe-cce/CceFixture.h"

#include "host/config/Configuracao.h"
#include "nfe/events/Nfe.CartaCorrecao.Cadastro.h"
#include "nfe/events/Nfe.CartaCorrecao.Consulta.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>

namespace ccetest {
namespace {

const QString cTexto = "Onde se lê RUA DAS FLORES, leia-se RUA DAS FLORES 100";

class nfe_cce_telas : public CceTest {
protected:
    void SetUp() override
    {
        CceTest::SetUp();
        // The configuration is one shared instance, so local mode is set before each test and
        // again in TearDown; otherwise the server mode test would leave its 1 behind for tests
        // that run later.
        TConfiguracao::GetInstance().ModoEnvioNFe = 0;
    }
    void TearDown() override
    {
        TConfiguracao::GetInstance().ModoEnvioNFe = 0;
        CceTest::TearDown();
    }
    // The entry dialog as the user fills it: the text typed, then Enviar.
    static Util::ScriptedDialogs::JanelaDriver Escrever(const QString& aTexto)
    {
        // The text is captured by value because the driver runs later, when the dialog opens. A
        // window of another type is answered with cancel.
        return [aTexto](QObject* janela) {
            auto* d = qobject_cast<TfrmCartaCorrecaoCadastro*>(janela);
            if (!d)
                return int(Util::mrCancel);
            d->cxdbmDescricao->setPlainText(aTexto);
            d->cxbtnOK->click();
            // If the text is refused, the click leaves the result at mrNone, so the driver reports
            // what the dialog really decided.
            return d->result();
        };
    }
};

TEST_F(nfe_cce_telas, EntryDialogKeepsOnlyAcceptableTexts)
{
    // The second text has 17 characters as typed but 14 once trimmed, so it is still too short.
    // The accepted case must stay last: the cancel check after the loop relies on the row it
    // leaves behind.
    const struct {
        QString texto;
        int resultado;
        QString mensagem;
    } casos[] = {
        {"   ", Util::mrNone, "Por favor, informe o texto da correção."},
        {"  " + QString(14, 'x') + " ", Util::mrNone, "O texto de correção deve conter mais de 15 caracteres."},
        {QString(15, 'x'), Util::mrOk, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        db->session().Exec("DELETE FROM CARTA_CORRECAO_NFE");
        dialogos->clearRecords();
        auto m = Modulo();
        TfrmCartaCorrecaoCadastro d(*m);
        d.show();
        d.cxdbmDescricao->setPlainText(c.texto);
        d.cxbtnOK->click();
        // mrNone means the dialog has not closed, and the button must remain usable so the user
        // can correct the text and try again.
        EXPECT_EQ(d.result(), c.resultado);
        EXPECT_TRUE(d.cxbtnOK->isEnabled());
        if (c.mensagem.isEmpty()) {
            EXPECT_TRUE(dialogos->messages().empty());
            // Sequence 0, group 0 and "N" are the state of a letter that has been typed but not
            // yet sent.
            EXPECT_EQ(CartaGravada(), (Carta{1, 0, c.texto, 0, "N"}));
        } else {
            ASSERT_EQ(dialogos->messages().size(), 1u);
            EXPECT_EQ(dialogos->messages().front().texto, c.mensagem);
            EXPECT_EQ(CartaGravada().linhas, 0);
        }
    }

    // Cancelar drops what was typed.
    auto m = Modulo();
    TfrmCartaCorrecaoCadastro d(*m);
    d.cxdbmDescricao->setPlainText(cTexto);
    d.cxbtnCancelar->click();
    // The 15 letters x come from the last case of the loop, so the text typed here never reached
    // the database.
    EXPECT_EQ(CartaGravada().texto, QString(15, 'x'));
    // No change may stay pending in the client dataset either, or a later save could still write
    // the cancelled text.
    EXPECT_EQ(m->clntdtstCartaCorrecao.ChangeCount(), 0);
}

TEST_F(nfe_cce_telas, ListEnablesByTheLetterState)
{
    // Sending needs a row whose mark is not "S", so an empty mark counts the same as "N".
    // Exporting and printing share one condition, a letter already sent, which is why one flag
    // covers both.
    const struct {
        const char* caso;
        const char* enviado;   // null: no row
        bool enviar, exportar;
    } casos[] = {
        {"sem carta", nullptr, false, false},
        {"digitada", "N", true, false},
        {"sem marca", "", true, false},
        {"enviada", "S", false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        db->session().Exec("DELETE FROM CARTA_CORRECAO_NFE");
        if (c.enviado)
            db->session().Exec("INSERT INTO CARTA_CORRECAO_NFE (COD_MOVIMENTO, COD_CORRECAO, DES_CORRECAO, ENVIADO) "
                               "VALUES (:M, 1, :T, :E)",
                               {{"M", cMovimento}, {"T", cTexto}, {"E", QString::fromLatin1(c.enviado)}});
        auto m = Modulo();
        TfrmCartaCorrecaoConsulta lista(*m);
        lista.show();
        // The button is checked as well as the action, since it is what the user clicks and it has
        // to follow the action's state.
        EXPECT_EQ(lista.actnEnviar->isEnabled(), c.enviar);
        EXPECT_EQ(lista.cxbtnEnviar->isEnabled(), c.enviar);
        EXPECT_EQ(lista.actnExportar->isEnabled(), c.exportar);
        EXPECT_EQ(lista.actnImprimir->isEnabled(), c.exportar);
    }
}

TEST_F(nfe_cce_telas, NovoOpensTheEntryAndSendsInLocalMode)
{
    auto m = Modulo();
    TfrmCartaCorrecaoConsulta lista(*m);
    lista.show();
    // The driver is queued before the click because the entry dialog opens and is answered while
    // the click is still being handled.
    dialogos->QueueWindow("frmCartaCorrecaoCadastro", Escrever(cTexto));
    lista.cxbtnOK->click();
    const Carta c = CartaGravada();
    // One click covers the whole road: the row is already numbered 1 and marked "S", so the text
    // was saved and sent without using Enviar.
    EXPECT_EQ(c, (Carta{1, 1, cTexto, c.grupo, "S"}));
    EXPECT_EQ(abertos.size(), 1);
    // The list refreshes its actions after the send, without being reopened.
    EXPECT_FALSE(lista.actnEnviar->isEnabled());
    EXPECT_TRUE(lista.actnImprimir->isEnabled());

    // A cancelled entry sends nothing.
    dialogos->QueueWindow("frmCartaCorrecaoCadastro", [](QObject*) { return int(Util::mrCancel); });
    lista.actnNovo->trigger();
    EXPECT_EQ(CartaGravada().sequencia, 1);
    // The counter covers the whole test, so the single request is the one from the first letter.
    EXPECT_EQ(sim->requisicoes(SefazServico::RecepcaoEvento), 1);
}

TEST_F(nfe_cce_telas, NovoRefusesTheTwentyFirstLetter)
{
    // The twentieth letter is already accepted here, so a new one would be number 21.
    db->session().Exec("INSERT INTO CARTA_CORRECAO_NFE (COD_MOVIMENTO, COD_CORRECAO, DES_CORRECAO, COD_GPR_DOCUMENTO, ENVIADO) "
                       "VALUES (:M, 20, :T, 0, 'S')",
                       {{"M", cMovimento}, {"T", cTexto}});
    auto m = Modulo();
    TfrmCartaCorrecaoConsulta lista(*m);
    // No window is queued on purpose. The refusal must come before the entry dialog opens, not
    // after the user has typed a text.
    lista.actnNovo->trigger();
    ASSERT_EQ(dialogos->messages().size(), 1u);
    EXPECT_EQ(dialogos->messages().front().texto, "Não é permitido o envio de mais de 20 cartas de correção.");
    EXPECT_TRUE(dialogos->failures().isEmpty());   // no entry dialog was asked for
}

TEST_F(nfe_cce_telas, ServerModeQueuesInsteadOfSending)
{
    // With mode 1 the list hands the request to OnAdicionarRequisicao, and the event service must
    // not be called.
    TConfiguracao::GetInstance().ModoEnvioNFe = 1;
    db->session().Exec("INSERT INTO CARTA_CORRECAO_NFE (COD_MOVIMENTO, COD_CORRECAO, DES_CORRECAO, ENVIADO) "
                       "VALUES (:M, 0, :T, 'N')",
                       {{"M", cMovimento}, {"T", cTexto}});
    auto m = Modulo();
    TfrmCartaCorrecaoConsulta lista(*m);
    // Status and movement are appended as a pair, so comparing the list checks both values and
    // also that the callback ran exactly once.
    QList<int> pedidos;
    lista.OnAdicionarRequisicao = [&](TStatusRequisicao r, int cod, const QString& texto) {
        pedidos << int(r) << cod;
        EXPECT_TRUE(texto.isEmpty());
    };
    lista.show();
    lista.cxbtnEnviar->click();
    EXPECT_EQ(pedidos, (QList<int>{int(srCartaCorrecao), cMovimento}));
    EXPECT_EQ(sim->requisicoes(SefazServico::RecepcaoEvento), 0);
    // Queuing leaves the letter as typed: still sequence 0, with no group and marked "N".
    EXPECT_EQ(CartaGravada(), (Carta{1, 0, cTexto, 0, "N"}));
}

} // namespace
} // namespace ccetest
