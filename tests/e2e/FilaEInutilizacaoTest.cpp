// The numbering gap voided from the voiding screens, and the server-mode road where another
// station answers the queued request.
#include "host/config/Configuracao.h"
#include "host/data/DbSession.h"
#include "host/services/Documento.h"
#include "host/util/Dbutil.h"
#include "host/util/SevenZip.h"
#include "nfe/engine/MensagemErroSefaz.h"
#include "nfe/engine/Nfe.Data.h"
#include "nfe/events/Nfe.Inutiliza.Cadastro.h"
#include "nfe/events/Nfe.Inutiliza.Consulta.h"
#include "nfe/events/Nfe.Inutiliza.Retorno.h"
#include "nfe/screens/Nfe.Cadastro.h"
#include "nfe/screens/Nfe.Fila.Aguarda.h"
#include "tests/e2e/E2eFixture.h"
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QTimer>

// Two NF-es are authorised with one number skipped between them, and the gap is voided through the
// screens. The result is checked in the list offered, the request sent, the table and the archive;
// a second search must then find nothing.
TEST_F(DiaDaLoja, LacunaNaNumeracaoInutilizadaPelasTelas)
{
    // The number is read as text and then converted, so padding zeros do not matter: "00042" gives
    // 42.
    const auto numero = [this](int aCod) {
        return Valor("SELECT NUMERO_DOC FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", aCod}}).toString().toInt();
    };
    const int primeira = NovaNfeAutorizada();
    ASSERT_GT(primeira, 0);
    // A number drawn and lost (the NF-e that took it was deleted): the next one skips it.
    db->session().Exec("UPDATE SERIE_NF SET NUMERO_NF = NUMERO_NF + 1 WHERE COD_SERIE_NF = 1");
    const int segunda = NovaNfeAutorizada();
    ASSERT_GT(segunda, 0);
    // If the first note took 5, the series was moved past 6 and the second took 7, so the gap is
    // 6.
    const int lacuna = numero(primeira) + 1;
    // Stops here if the numbers do not leave exactly one gap, since the checks below all rest on
    // it.
    ASSERT_EQ(numero(segunda), lacuna + 1);
    dialogos->clearRecords();

    c.ExibirConsultaInutilizacao();
    auto* consulta = qobject_cast<TfrmInutilizacaoConsulta*>(c.ConsultaInutilizacao());
    ASSERT_NE(consulta, nullptr);
    dialogos->QueuePeriod(true, QDate::currentDate(), QDate::currentDate());
    QList<int> listados;
    dialogos->QueueWindow("frmNfeInutiliza", [&listados](QObject* j) {
        auto* d = static_cast<TfrmNfeInutiliza*>(j);
        d->show();
        // Celula gives null past the last row, which ends the loop. Only rows the window itself
        // ticked are collected; the script ticks none.
        for (int l = 0; d->Celula(l, "NUMERO"); ++l)
            if (d->Celula(l, "SELECIONADO")->checkState() == Qt::Checked)
                listados << d->Celula(l, "NUMERO")->text().toInt();
        // The result is cleared first, so what is returned after the click was set by the OK
        // button and not left from before.
        d->setResult(0);
        d->cxbtnOK->click();
        return d->result();
    });
    dialogos->QueueWindow("frmRetornoInutilizacao", [](QObject*) { return int(Util::mrOk); });
    consulta->actnNovo->trigger();

    // Comparing the whole list also proves that neither authorised number was ticked.
    EXPECT_EQ(listados, QList<int>{lacuna});
    EXPECT_EQ(sim->requisicoes(SefazServico::Inutilizacao), 1);
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM NFE_INUTILIZACAO WHERE NUMERO = :N AND SERIE = 1", {{"N", lacuna}}).toInt(), 1);
    const QByteArray inutilizacao =
        Documento(Valor("SELECT COD_GPR_DOCUMENTO FROM NFE_INUTILIZACAO WHERE NUMERO = :N", {{"N", lacuna}}));
    // The archive keeps SEFAZ's answer as it came.
    EXPECT_EQ(sefaztest::ErroSchema(inutilizacao, "retInutNFe_v3.10.xsd"), "");
    // 102 is SEFAZ's status for an accepted voiding.
    EXPECT_TRUE(inutilizacao.contains("<cStat>102</cStat>"));
    // A single number is sent as a range that starts and ends on it; arg() fills both %1 marks
    // with the gap.
    EXPECT_TRUE(sim->ultimaMensagem(SefazServico::Inutilizacao)
                    .contains(QString("<nNFIni>%1</nNFIni><nNFFin>%1</nNFFin>").arg(lacuna).toUtf8()));
    // Nothing is left to void in the period.
    dialogos->clearRecords();
    // The earlier period answer was used up by the first search, so a new one is queued. No window
    // is queued, as the search should stop at a message.
    dialogos->QueuePeriod(true, QDate::currentDate(), QDate::currentDate());
    consulta->actnNovo->trigger();
    EXPECT_TRUE(HouveMensagem("Não foram encontradas NFes a serem inutilizadas."));
    // Deleted last, because its action is used up to the end of the test.
    delete consulta;
}

// In server mode the editor queues the request and waits in a window. A timer plays the serving
// station: it finds the request in the database, carries it out and writes the answer. One round
// has the note rejected, the other authorised.
TEST_F(DiaDaLoja, ModoServidorEnfileiraEMostraARespostaDoServidor)
{
    struct Caso {
        const char* nome;
        bool autoriza;  // the serving station gets the NF-e authorised, or SEFAZ rejects it
    };
    for (const Caso& k : {Caso{"rejeitada", false}, Caso{"autorizada", true}}) {
        SCOPED_TRACE(k.nome);
        // The round before left mode 1 on, so the note is signed in mode 0 and the mode changes
        // only for the transmission.
        TConfiguracao::GetInstance().ModoEnvioNFe = 0;
        const int cod = NovaNfeAssinada();
        ASSERT_GT(cod, 0);
        TfrmNfeCadastro* t = EditorAberto();
        TConfiguracao::GetInstance().ModoEnvioNFe = 1;
        dialogos->clearRecords();
        // Requests add up over the rounds, so the later check compares with this count. Only the
        // authorised round adds one, made by the server's Enviar; the rejection is written as text
        // without a request.
        const int enviadas = sim->requisicoes(SefazServico::Autorizacao);

        // The serving station, on a connection of its own, finds the request and carries it out.
        std::unique_ptr<TdtmdlConexao> servidor = db->abrirOutra();
        const QString motivo = k.autoriza ? "100 - Autorizado o uso da NF-e" : "778 - Rejeição: Informado NCM inexistente";
        // Stays -1 until the first poll. The timer stops once it reads srTransmitir, so that value
        // remains for the check at the end.
        int pedido = -1;
        // Declared after everything its handler captures by reference, so it is destroyed before
        // them.
        QTimer vigia;
        vigia.setInterval(50);
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            // The server polls over its own connection, so it finds the request through the
            // database and not through this station's data sets.
            DbSession& s = servidor->adcnctnConexao();
            pedido = s.Scalar("SELECT STATUS_ENVIO_NFE FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", cod}}).toInt();
            if (pedido != srTransmitir)
                return;
            // Stopped before the work starts, so no later tick can serve the same request twice.
            vigia.stop();
            // An exception must not escape a slot into Qt's event loop; it is turned into a test
            // failure instead.
            try {
                int grupo = 0;
                QString chave;
                if (k.autoriza) {
                    // The server starts from the archived XML, not from the editor's data.
                    // Clearing first makes item 0 this note.
                    nfe->Clear();
                    nfe->LoadFromString(XmlArquivado(cod));
                    nfe->Enviar(1);
                    chave = nfe->item(0).chave();
                    QTemporaryDir tmp;
                    // Archived the way every station archives an NF-e: one "NFe.xml" in a 7z.
                    nfe->GravarXML(0, tmp.filePath("NFe.xml"));
                    Util::Compactar7z({tmp.filePath("NFe.xml")}, tmp.filePath("NFe.7z"));
                    grupo = TDDocumento(servidor.get()).ArquivarDocumento(tmp.filePath("NFe.7z"), chave + "-nfe.xml");
                }
                // The history, the archive, the movement and the send status are committed
                // together. Otherwise the waiting station could see the answer before the data
                // that belongs to it.
                TransactionGuard tx(s);
                // The code is the highest plus one, or 1 when the table is empty. The status 3
                // written here goes with a rejection and is not the 3 in MOVIMENTO, which is the
                // authorised state.
                s.Exec("INSERT INTO HISTORICO_NFE (COD_HISTORICO_NFE, COD_MOVIMENTO, DATA, STATUS, DES_OBSERVACAO)"
                       " VALUES ((SELECT COALESCE(MAX(COD_HISTORICO_NFE), 0) + 1 FROM HISTORICO_NFE), :M, :D, :S, :O)",
                       {{"M", cod}, {"D", QDateTime::currentDateTime()}, {"S", k.autoriza ? 0 : 3}, {"O", motivo}});
                // A rejection leaves the movement and its archive alone, so the note is still
                // signed afterwards.
                if (k.autoriza) {
                    s.Exec("UPDATE NFE SET COD_GPR_DOCUMENTO = :G, CHV_NFE = :K WHERE COD_MOVIMENTO = :M",
                           {{"G", grupo}, {"K", chave}, {"M", cod}});
                    s.Exec("UPDATE MOVIMENTO SET STATUS = 3 WHERE COD_MOVIMENTO = :M", {{"M", cod}});
                }
                s.Exec("UPDATE NFE SET STATUS_ENVIO_NFE = :S WHERE COD_MOVIMENTO = :M",
                       {{"S", int(k.autoriza ? srSucesso : srErro)}, {"M", cod}});
                tx.Commit();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
        dialogos->QueueWindow("frmAguardaEnvio", [&vigia](QObject* janela) {
            // Polling starts only once the waiting window is up. exec() runs the event loop that
            // fires the timer, and the script never closes the window: it has to close itself on
            // seeing the answer.
            vigia.start();
            return static_cast<QDialog*>(janela)->exec();
        });
        QString mostrado;
        if (!k.autoriza)
            dialogos->QueueWindow("frmRetornoSefaz", [&mostrado](QObject* janela) {
                // The text is copied while the window still exists.
                mostrado = janela->findChild<QLabel*>("cxlblRetornoSefaz")->text();
                return int(Util::mrOk);
            });
        t->actnTransmitir->trigger();

        EXPECT_EQ(pedido, int(srTransmitir));
        EXPECT_TRUE(dialogos->failures().isEmpty()) << dialogos->failures().join("; ").toStdString();
        // This station never spoke to SEFAZ; what the server wrote is what the editor shows.
        EXPECT_EQ(sim->requisicoes(SefazServico::Autorizacao), enviadas + (k.autoriza ? 1 : 0));
        EXPECT_EQ(Dbutil::getInt(motor().clntdtstCadastro, "COD_MOVIMENTO"), cod);
        if (k.autoriza) {
            EXPECT_EQ(StatusMovimento(cod), snfeAutorizada);
            EXPECT_EQ(Dbutil::getInt(motor().clntdtstCadastro, "STATUS"), snfeAutorizada);
            // Only the data sets with tag 1 are expected to be locked; the others are not checked.
            for (TClientDataSet* ds : motor().ClientDataSets())
                if (ds->Tag() == 1)
                    EXPECT_TRUE(ds->ReadOnly()) << ds->Name().toStdString();
            EXPECT_FALSE(t->actnTransmitir->isEnabled());
            // The server wrote only to the database, so the engine must have loaded the authorised
            // XML again to show it as confirmed.
            ASSERT_EQ(motor().ACBrNFe.count(), 1);
            EXPECT_TRUE(motor().ACBrNFe.item(0).confirmada);
        } else {
            EXPECT_TRUE(mostrado.contains(motivo)) << mostrado.toStdString();
            EXPECT_EQ(StatusMovimento(cod), snfeAssinada);
            // A rejected note stays open to editing, so it can be corrected and sent again.
            EXPECT_FALSE(motor().clntdtstCadastro.ReadOnly());
        }
    }
}
