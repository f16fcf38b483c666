// Server mode through the controller: which operations queue, which wait, what answer is shown
// and that the NF-e is re-read after it. The waiting window really runs its modal loop while a
// stand-in queue server answers on its own connection.
#include "FilaFixture.h"
#include "NfeFixture.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "host/forms/Grade.h"
#include "host/util/Dbutil.h"
#include "nfe/engine/MensagemErroSefaz.h"
#include "nfe/screens/Nfe.Controlador.h"
#include "nfe/screens/Nfe.Fila.Log.h"
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

// The controller is a process-wide singleton bound to the connection it was created on, so one
// database serves every case of this binary.
class FilaControlador : public ::testing::Test {
protected:
    static NfeBanco* banco;
    static TServidorFila* servidor;
    static void SetUpTestSuite()
    {
        banco = new NfeBanco();
        servidor = new TServidorFila(banco->opcoes());
    }
    static void TearDownTestSuite()
    {
        delete servidor;
        delete banco;
    }
    void SetUp() override
    {
        banco->dialogos->clearRecords();
        TConfiguracao::GetInstance().ModoEnvioNFe = 1;
    }

    int nfeSalva()
    {
        const int cod = banco->novaNfe(0);
        banco->exec("UPDATE MOVIMENTO SET DATA_LANCAMENTO = :D WHERE COD_MOVIMENTO = :C",
                    {{"D", QDateTime(QDate(2024, 5, 1), QTime(9, 0))}, {"C", cod}});
        return cod;
    }
    int codigoEnvio(int cod)
    {
        return banco->valor("SELECT STATUS_ENVIO_NFE FROM NFE WHERE COD_MOVIMENTO = :C", {{"C", cod}}).toInt();
    }
    // The next waiting window runs for real; the server answers 100 ms into it (or never).
    void servidorResponde(int cod, int statusHistorico, const QString& mensagem, int codigoFinal,
                          int statusMovimento = -1, const QString& xml = {})
    {
        banco->dialogos->QueueWindow("frmAguardaEnvio", [=](QObject* janela) {
            servidor->responderEm(100, cod, statusHistorico, mensagem, codigoFinal, statusMovimento, xml);
            return static_cast<QDialog*>(janela)->exec();
        });
    }
    // The SEFAZ return window's text, when it is shown.
    void esperaRetornoSefaz(QString* texto)
    {
        banco->dialogos->QueueWindow("frmRetornoSefaz", [texto](QObject* janela) {
            *texto = janela->findChild<QLabel*>("cxlblRetornoSefaz")->text();
            return Util::mrOk;
        });
    }
    QStringList janelas() const
    {
        QStringList r;
        for (const auto& p : banco->dialogos->requests())
            if (p.tipo == "Janela")
                r << p.texto;
        return r;
    }
    TNfe& c = *TNfe::getInstance();
};
NfeBanco* FilaControlador::banco = nullptr;
TServidorFila* FilaControlador::servidor = nullptr;

TEST_F(FilaControlador, EsperaPorTipoDeRequisicaoEReleitura)
{
    struct Caso {
        TStatusRequisicao requisicao;
        bool espera;
        int respostaHistorico;
        int statusMovimento;
        bool retornoSefaz; // the answer goes to the SEFAZ return window
    };
    const Caso casos[] = {
        {srTransmitir, true, 0, snfeAutorizada, false}, // a success is not shown
        {srStatus, true, 0, -1, true},                  // the service status is itself the answer
        {srCancelar, true, 3, -1, true},
        {srCartaCorrecao, true, 5, -1, true},
        {srRecuperacaoNFe, true, 6, snfeAutorizada, false}, // a warning is only in the history
        {srValidar, true, 2, snfeAssinada, true},
        {srEnviarEmail, false, 4, -1, false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(int(k.requisicao));
        banco->dialogos->clearRecords();
        const int cod = nfeSalva();
        c.ExibirCadastro(cod);
        QString retorno;
        if (k.espera)
            servidorResponde(cod, k.respostaHistorico, "resposta do servidor", srSucesso, k.statusMovimento);
        if (k.retornoSefaz)
            esperaRetornoSefaz(&retorno);
        c.AdicionarRequisicao(k.requisicao, cod, k.requisicao == srCancelar ? "motivo do cancelamento" : "");
        EXPECT_EQ(janelas().contains("frmAguardaEnvio"), k.espera);
        EXPECT_EQ(retorno, k.retornoSefaz ? "resposta do servidor" : "");
        EXPECT_TRUE(banco->dialogos->failures().isEmpty()) << banco->dialogos->failures().join("; ").toStdString();
        EXPECT_EQ(banco->dialogos->pendingAnswers(), 0);
        // What the server wrote is what the editor shows now.
        TdtmdlNFe& motor = *c.DataModulo();
        EXPECT_EQ(Dbutil::getInt(motor.clntdtstCadastro, "COD_MOVIMENTO"), cod);
        if (k.statusMovimento >= 0) {
            EXPECT_EQ(Dbutil::getInt(motor.clntdtstCadastro, "STATUS"), k.statusMovimento);
        }
        EXPECT_EQ(c.AguardaEnvio(), nullptr);
    }
}

TEST_F(FilaControlador, RespostaDeValidacao)
{
    struct Caso { QStringList avisos; bool relatorio; };
    const Caso casos[] = {{{"IE do destinatário inválida", "CEP inválido"}, true}, {{}, false}};
    for (const Caso& k : casos) {
        banco->dialogos->clearRecords();
        const int cod = nfeSalva();
        c.ExibirCadastro(cod);
        TdtmdlNFe& motor = *c.DataModulo();
        motor.clntdtstAvisosNFe.Close();
        servidorResponde(cod, 1, "A NF-e tem problemas de validação", srErro, -1,
                         documentoValidacao(cod, k.avisos));
        try {
            c.AdicionarRequisicao(srValidar, cod, QString());
        } catch (const std::exception&) {
            // the report window belongs to another part of the module
        }
        const bool mensagem = !banco->dialogos->messages().empty() &&
                              banco->dialogos->messages().front().texto == "A NF-e tem problemas de validação";
        EXPECT_EQ(mensagem, !k.relatorio);
        if (mensagem) {
            EXPECT_EQ(banco->dialogos->messages().front().tipo, Util::mtError);
        }
        EXPECT_EQ(motor.clntdtstAvisosNFe.Active() ? motor.clntdtstAvisosNFe.RecordCount() : 0,
                  int(k.avisos.size()));
    }
}

TEST_F(FilaControlador, SoARespostaDestaRequisicaoEMostrada)
{
    // A movement that is not an NF-e movement never shows in the queue: the wait ends at its
    // first poll and the answer left by an earlier request is not this one's.
    const int cod = nfeSalva();
    banco->exec("UPDATE MOVIMENTO SET ORIGEM = 2 WHERE COD_MOVIMENTO = :C", {{"C", cod}});
    servidor->responder(cod, 2, "rejeição antiga", srErro);
    c.ExibirCadastro(cod);
    banco->dialogos->clearRecords();
    banco->dialogos->QueueWindow("frmAguardaEnvio", [](QObject* j) { return static_cast<QDialog*>(j)->exec(); });
    c.AdicionarRequisicao(srTransmitir, cod, QString());
    EXPECT_EQ(janelas(), QStringList{"frmAguardaEnvio"});
    EXPECT_EQ(codigoEnvio(cod), int(srTransmitir)); // written all the same

    // Cancel: nothing shown, the request stays queued, the NF-e is re-read.
    const int outra = nfeSalva();
    c.ExibirCadastro(outra);
    banco->dialogos->clearRecords();
    banco->dialogos->QueueWindow("frmAguardaEnvio", [](QObject*) { return Util::mrCancel; });
    banco->exec("UPDATE MOVIMENTO SET DES_OBSERVACAO = 'lida de novo' WHERE COD_MOVIMENTO = :C", {{"C", outra}});
    c.AdicionarRequisicao(srStatus, outra, QString());
    EXPECT_EQ(codigoEnvio(outra), int(srStatus));
    EXPECT_EQ(Dbutil::getString(c.DataModulo()->clntdtstCadastro, "DES_OBSERVACAO"), "lida de novo");
    EXPECT_EQ(banco->dialogos->pendingAnswers(), 0);
}

TEST_F(FilaControlador, NadaSePerdeNemSeSobrescreve)
{
    // A pending cancellation is kept: the user is told and the operation ends there.
    const int cod = nfeSalva();
    banco->exec("UPDATE NFE SET STATUS_ENVIO_NFE = 3, DES_JUSTIFICATIVA = 'cliente desistiu da compra'"
                " WHERE COD_MOVIMENTO = :C", {{"C", cod}});
    c.ExibirCadastro(cod);
    banco->dialogos->clearRecords();
    EXPECT_THROW(c.AdicionarRequisicao(srStatus, cod, QString()), ESilentAbort);
    ASSERT_EQ(banco->dialogos->messages().size(), 1u);
    EXPECT_TRUE(banco->dialogos->messages().front().texto.contains("cancelamento aguardando o servidor"));
    EXPECT_EQ(codigoEnvio(cod), int(srCancelar));
    EXPECT_TRUE(janelas().isEmpty());

    // Unsaved edits would be dropped by the re-read: refused before anything is queued.
    const int editada = nfeSalva();
    c.ExibirCadastro(editada);
    TdtmdlNFe& motor = *c.DataModulo();
    motor.clntdtstCadastro.Edit();
    motor.clntdtstCadastro.FieldByName("DES_OBSERVACAO")->SetAsString("não gravada");
    motor.clntdtstCadastro.Post();
    EXPECT_THROW(c.AdicionarRequisicao(srValidar, editada, QString()), EVistroError);
    EXPECT_EQ(codigoEnvio(editada), 0);
    EXPECT_EQ(Dbutil::getString(motor.clntdtstCadastro, "DES_OBSERVACAO"), "não gravada");
    motor.clntdtstCadastro.CancelUpdates();

    // An NF-e that has no row yet cannot be queued.
    EXPECT_THROW(c.AdicionarRequisicao(srTransmitir, 987654, QString()), EVistroError);
    EXPECT_TRUE(janelas().isEmpty());
}

TEST_F(FilaControlador, OperacoesDoModoServidorViramRequisicoes)
{
    struct Caso { std::function<void()> operacao; TStatusRequisicao codigo; };
    const Caso casos[] = {
        {[this] { c.ValidarNfe(); }, srValidar},
        {[this] { c.TransmitirNfe(0, false); }, srTransmitir},
        {[this] { c.RecuperarNFe(); }, srRecuperacaoNFe},
        {[this] { c.StatusServico(); }, srStatus},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(int(k.codigo));
        banco->dialogos->clearRecords();
        const int cod = nfeSalva();
        c.ExibirCadastro(cod);
        banco->dialogos->QueueWindow("frmAguardaEnvio", [](QObject*) { return Util::mrCancel; });
        k.operacao();
        EXPECT_EQ(codigoEnvio(cod), int(k.codigo));
        EXPECT_EQ(c.StatusEnvio(), nullptr); // no local status window in server mode
    }
    // The service status of an empty editor has nothing to queue.
    c.ExibirCadastro(0);
    banco->dialogos->clearRecords();
    c.StatusServico();
    EXPECT_TRUE(janelas().isEmpty());

    // The list's batches queue and never wait.
    const int a = nfeSalva(), b = nfeSalva();
    c.AdicionarRequisicao(srEnviarEmail, std::vector<int>{a, b}, QString());
    EXPECT_EQ(codigoEnvio(a), int(srEnviarEmail));
    EXPECT_EQ(codigoEnvio(b), int(srEnviarEmail));
    EXPECT_TRUE(janelas().isEmpty());
}

TEST_F(FilaControlador, HistoricoELote)
{
    const int cod = nfeSalva();
    banco->exec("UPDATE MOVIMENTO SET NUMERO_DOC = '00123' WHERE COD_MOVIMENTO = :C", {{"C", cod}});
    servidor->historico(cod, 2, "Rejeição: duplicidade", QDateTime(QDate(2024, 6, 2), QTime(8, 0)));
    servidor->historico(cod, 6, "Aviso: contingência", QDateTime(QDate(2024, 6, 3), QTime(8, 0)));
    QStringList vistos;
    banco->dialogos->QueueWindow("frmLogRequisicao", [&](QObject* j) {
        auto* janela = static_cast<TfrmLogRequisicao*>(j);
        TDataSetModel* m = janela->tvLog->Model();
        const int status = m->ColunaDoCampo("STATUS");
        for (int linha = 0; linha < m->rowCount(); ++linha) {
            janela->tvLog->View()->setCurrentIndex(m->index(linha, status));
            vistos << m->data(m->index(linha, status), Qt::DisplayRole).toString() + "|" +
                          janela->cxdbmMensagem->toPlainText();
        }
        vistos << janela->tvLog->Rodape()->Texto("NUMERO_DOC");
        return Util::mrCancel;
    });
    c.ExibirLog(cod);
    EXPECT_EQ(vistos, (QStringList{"Aviso|Aviso: contingência", "Transmissão|Rejeição: duplicidade", "2"}));

    // The batch window shows the listed NF-e until the user closes it.
    QStringList lote;
    banco->dialogos->QueueWindow("frmAguardaEnvioLote", [&](QObject* j) {
        auto* janela = static_cast<QDialog*>(j);
        TGrade* grade = janela->findChild<TGrade*>("tvLista");
        QTimer::singleShot(300, janela, [&, janela, grade] {
            lote << QString::number(grade->Model()->rowCount());
            janela->reject();
        });
        return janela->exec();
    });
    c.ExibirAguardaEnvioNFeServidor({cod});
    EXPECT_EQ(lote, QStringList{"1"});
    EXPECT_EQ(banco->dialogos->pendingAnswers(), 0);
}

} // namespace
