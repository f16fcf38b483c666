// Validation and transmission of the open NF-e against the simulator, with the duplicate-NF-e
// recovery and the transport failures.
#include "SefazOpsFixture.h"
#include "fiscal/FiscalError.h"
#include "host/config/Configuracao.h"
#include "host/data/Exceptions.h"
#include "nfe/screens/Nfe.Controlador.h"
#include <QFile>
#include <QGroupBox>

TEST_P(SefazOpsTeste, ValidarAssinaArquivaEMarcaAssinada)
{
    // Signs and archives without sending: the movement becomes signed, yet the simulator counts no
    // authorisation request.
    engine.ValidarNfe();
    EXPECT_EQ(statusBanco(), snfeAssinada);
    EXPECT_TRUE(chaveBanco().isEmpty()); // the key is SEFAZ's to confirm
    EXPECT_EQ(sim->requisicoes(SefazServico::Autorizacao), 0);

    // The archive holds the signed document the schema accepts.
    engine.ACBrNFe.Clear();
    // The component was emptied first, so the NF-e found here must come from the archive.
    engine.CarregarNFe();
    ASSERT_EQ(engine.ACBrNFe.count(), 1);
    const NotaFiscal& nota = engine.ACBrNFe.item(0);
    EXPECT_EQ(nota.chave(), Nota(1).chave());
    EXPECT_FALSE(nota.confirmada);
    // Checked against the schema of a bare NF-e, not the procNFe one, as there is no protocol yet.
    EXPECT_EQ(sefaztest::ErroSchema(nota.xml(), "nfe_v3.10.xsd"), "");
}

TEST_P(SefazOpsTeste, ValidarReprovadoPeloSchemaNaoMudaNada)
{
    // The schema requires this field to have text, so the document fails validation before
    // anything is archived.
    engine.documento.ide.natOp.clear();
    const QString erro = erroDe([&] { engine.ValidarNfe(); });
    EXPECT_TRUE(erro.startsWith("Erro de validação NF-e:")) << erro.toStdString();
    EXPECT_GT(erro.size(), QString("Erro de validação NF-e:").size());
    EXPECT_EQ(statusBanco(), snfeEmDigitacao);
    EXPECT_TRUE(campoNfe("COD_GPR_DOCUMENTO").isNull());
}

TEST_P(SefazOpsTeste, TransmitirAutorizadaCompletaOBancoETrava)
{
    // The first round uses the movement from SetUp. The second sends the same Nota(1) again, so it
    // needs a restarted simulator and a new movement.
    for (const bool estoque : {false, true}) {
        SCOPED_TRACE(estoque ? "com estoque" : "sem estoque");
        if (estoque) {
            sim->Reiniciar();
            codMovimento = banco.novaNfe(snfeEmDigitacao);
            banco.exec("INSERT INTO LOCAL_ESTOQUE (COD_LOCAL_ESTOQUE, COD_EMPRESA, DES_LOCAL_ESTOQUE) VALUES (1, 1, 'LOJA')");
            banco.exec("INSERT INTO PRODUTO_SERVICO (COD_PRODUTO_SERVICO, CODIGO, DES_PRODUTO) VALUES (1, 1, 'CAMISETA')");
            // Stock processing needs something to move: a place, a product and an item joining it
            // to the movement. Fixed keys are enough because this branch runs once per database.
            banco.exec("INSERT INTO MOVIMENTO_ITEM (COD_MOVIMENTO_ITEM, COD_MOVIMENTO, SEQUENCIA, COD_PRODUTO_SERVICO,"
                       " QUANTIDADE, QTD_EMBALE_COMPRA) VALUES (1, :M, 1, 1, 1, 1)",
                       {{"M", codMovimento}});
            engine.PesquisarMovimento(codMovimento);
        }
        // A process-wide setting, so both rounds set it instead of relying on what was there.
        TConfiguracao::GetInstance().ProcessarEstoqueNFe = estoque;
        eventosJanela.clear();
        danfes.clear();

        engine.TransmitirNfe(0, true);

        const QString chave = Nota(1).chave();
        EXPECT_EQ(sim->situacao(chave).cStat, 100);
        EXPECT_EQ(statusBanco(), snfeAutorizada);
        EXPECT_EQ(chaveBanco(), chave);
        EXPECT_EQ(campoNfe("SER").toString(), "1");
        EXPECT_TRUE(travada());
        EXPECT_EQ(eventosJanela, QStringList({"criar", "liberar"}));
        // An ASSERT, because the next line takes the first entry.
        ASSERT_EQ(danfes.size(), 1);
        EXPECT_TRUE(QFile::exists(danfes.first()));
        // Trimmed so that a column padded with blanks still compares equal to one letter.
        EXPECT_EQ(banco.valor("SELECT ESTOQUE_PROCESSADO FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", codMovimento}})
                      .toString()
                      .trimmed(),
                  estoque ? "S" : "N");

        // Reopened, the archive gives back the authorised document (NFe + protNFe).
        engine.PesquisarMovimento(codMovimento);
        ASSERT_EQ(engine.ACBrNFe.count(), 1);
        EXPECT_TRUE(engine.ACBrNFe.item(0).confirmada);
        // The protocol read back from the archive must be the one the simulator issued for this
        // key.
        EXPECT_EQ(engine.ACBrNFe.item(0).nfe.protNFe->nProt, sim->situacao(chave).nProt);
        EXPECT_EQ(sefaztest::ErroSchema(engine.ACBrNFe.item(0).xml(), "procNFe_v3.10.xsd"), "");
        EXPECT_TRUE(travada());
    }
}

// Any send that does not end authorised: SEFAZ's or the transport's reason in the answer window,
// a silent end, the former status, no key, the window closed.
TEST_P(SefazOpsTeste, TransmitirSemAutorizacaoMostraOMotivoEMantemOStatus)
{
    struct Caso {
        const char* nome;
        // The time-out is placed on the second step, fetching the result, when the lot has already
        // been delivered; the other faults hit the delivery itself.
        SefazServico servico;
        SefazFalha falha;
        QString motivo; // part of the text shown
    };
    const Caso casos[] = {
        {"rejeitada", SefazServico::Autorizacao, SefazFalha::Documento(778, "Rejeição: Informado NCM inexistente"),
         "778 - Rejeição: Informado NCM inexistente"},
        {"denegada", SefazServico::Autorizacao, SefazFalha::Documento(302, {}), "302 - "},
        {"lote recusado", SefazServico::Autorizacao, SefazFalha::Resposta(225, {}), "225 - "},
        {"HTTP 500", SefazServico::Autorizacao, SefazFalha::Http500(), "500"},
        {"tempo esgotado", SefazServico::RetAutorizacao, SefazFalha::Atrasar(2500), ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Clears the simulator for the next case. The movement can be reused, because a failed
        // send leaves it as it was typed.
        sim->Reiniciar();
        sim->Injetar(c.servico, c.falha);
        eventosJanela.clear();
        retornos.clear();
        esperarRetornoSefaz();

        // The reason has been shown in the window by then; the silent exception only stops the
        // caller.
        EXPECT_THROW(engine.TransmitirNfe(0, false), ESilentAbort);

        ASSERT_EQ(retornos.size(), 1);
        EXPECT_TRUE(retornos.first().contains(c.motivo)) << retornos.first().toStdString();
        // An empty motive is contained in any text, so for the time-out this is the check that
        // asks for a message at all.
        EXPECT_FALSE(retornos.first().trimmed().isEmpty());
        EXPECT_EQ(statusBanco(), snfeEmDigitacao);
        EXPECT_TRUE(chaveBanco().isEmpty());
        EXPECT_FALSE(travada());
        // "liberar" must come even though the send ends in an exception, or the status window
        // would stay open.
        EXPECT_EQ(eventosJanela, QStringList({"criar", "liberar"}));
        EXPECT_TRUE(danfes.isEmpty());
    }
}

// "Duplicidade de NF-e": the question, the query, and going on only when SEFAZ holds this very
// document authorised.
TEST_P(SefazOpsTeste, DuplicidadeConsultaESoSegueComADocumentoAutorizado)
{
    struct Caso {
        const char* nome;
        // A function, so the altered document is built only when its case runs. Changing natOp
        // keeps the key: SEFAZ then answers 100 for that key, but holds other contents, and the
        // send must not go on.
        std::function<NFe()> anterior; // what an earlier send left authorised at SEFAZ
        int resposta;                  // to "Houve erro durante a última tentativa…?"
        bool autoriza;
        QString motivo;                // part of the text shown when it does not go on
    };
    const NFe mesma = Nota(1);
    const Caso casos[] = {
        {"mesma NF-e, sim", [&] { return mesma; }, Util::mrYes, true, {}},
        {"mesma NF-e, não", [&] { return mesma; }, Util::mrNo, false, "Duplicidade de NF-e"},
        {"outra chave com o mesmo número, sim", [] { return Nota(1, 87654321); }, Util::mrYes, false,
         "Consulta na SEFAZ: 217 - "},
        {"mesma chave, conteúdo alterado, sim",
         [&] {
             NFe alterada = mesma;
             alterada.ide.natOp = "OUTRA NATUREZA";
             return alterada;
         },
         Util::mrYes, false, "Consulta na SEFAZ: 100 - "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sim->Reiniciar();
        codMovimento = banco.novaNfe(snfeEmDigitacao);
        engine.PesquisarMovimento(codMovimento);
        // The engine sends the same document in all the cases; what varies is the one SEFAZ
        // already holds.
        engine.documento = mesma;
        autorizarNaSefaz(c.anterior());
        // Taken after the earlier send, so just the queries made by the engine's own transmission
        // are counted.
        const int consultas = sim->requisicoes(SefazServico::ConsultaProtocolo);
        mensagens();
        retornos.clear();
        eventosJanela.clear();
        banco.dialogos->QueueMessageResult(c.resposta);
        // The answer window opens only when the send stops; a queued answer would be left over in
        // the authorised case.
        if (!c.autoriza)
            esperarRetornoSefaz();

        if (c.autoriza)
            engine.TransmitirNfe(0, false);
        else
            EXPECT_THROW(engine.TransmitirNfe(0, false), ESilentAbort);

        // value(0) gives an empty text when no message was shown, so a missing question fails the
        // test without a crash.
        EXPECT_EQ(mensagens().value(0), "Houve erro durante a última tentativa de transmissão dessa NF-e?");
        // One query is expected in every case, also when the user answers no.
        EXPECT_EQ(sim->requisicoes(SefazServico::ConsultaProtocolo), consultas + 1);
        EXPECT_EQ(eventosJanela, QStringList({"criar", "liberar"}));
        if (c.autoriza) {
            EXPECT_EQ(statusBanco(), snfeAutorizada);
            EXPECT_EQ(chaveBanco(), mesma.chave());
            EXPECT_TRUE(travada());
            EXPECT_TRUE(retornos.isEmpty());
        } else {
            EXPECT_EQ(statusBanco(), snfeEmDigitacao);
            EXPECT_TRUE(chaveBanco().isEmpty());
            EXPECT_FALSE(travada());
            // Exactly one window, checked before its text is read.
            ASSERT_EQ(retornos.size(), 1);
            EXPECT_TRUE(retornos.first().contains("Duplicidade de NF-e")) << retornos.first().toStdString();
            EXPECT_TRUE(retornos.first().contains(c.motivo)) << retornos.first().toStdString();
        }
    }
}

// An answer lost to a time-out after SEFAZ authorised: the next send meets the duplicate and
// completes the NF-e.
TEST_P(SefazOpsTeste, RespostaPerdidaSeCompletaNoReenvio)
{
    // The delay hits the fetching of the result: SEFAZ has authorised the NF-e, but the engine
    // gives up before hearing of it.
    sim->Injetar(SefazServico::RetAutorizacao, SefazFalha::Atrasar(2500));
    esperarRetornoSefaz();
    EXPECT_THROW(engine.TransmitirNfe(0, false), ESilentAbort);
    EXPECT_EQ(statusBanco(), snfeEmDigitacao);
    // The two sides now disagree: authorised at the simulator, still being typed in the database.
    EXPECT_EQ(sim->situacao(Nota(1).chave()).cStat, 100);

    // Answers yes to the question about a failed earlier attempt, which the duplicate brings up on
    // the second send.
    banco.dialogos->QueueMessageResult(Util::mrYes);
    engine.TransmitirNfe(0, false);
    EXPECT_EQ(statusBanco(), snfeAutorizada);
    EXPECT_EQ(chaveBanco(), Nota(1).chave());
    engine.PesquisarMovimento(codMovimento);
    // The archived protocol must equal the one SEFAZ holds for the key.
    EXPECT_EQ(engine.ACBrNFe.item(0).nfe.protNFe->nProt, sim->situacao(Nota(1).chave()).nProt);
}

// The controller's status window follows the component during the send: one caption per step.
TEST_P(SefazOpsTeste, JanelaDeStatusSegueOEnvio)
{
    TNfe& controlador = *TNfe::getInstance();
    // Replaces the recording callbacks of SetUp, so that this engine opens and frees the real
    // controller's window.
    engine.OnCriarStatusEnvioNFe = [&] { controlador.CriarStatusEnvioLocal(); };
    engine.OnLiberarStatusEnvioNFe = [&] { controlador.LiberarStatusEnvioLocal(); };
    QStringList legendas;
    QObject::connect(&engine.ACBrNFe, &NFeComponent::statusMudou, &engine.ACBrNFe, [&](NFeStatus s) {
        // The window is updated before its caption is read; the other way round, each entry would
        // show the step before.
        controlador.AlterarStatusEnvioLocal(s);
        if (TfrmStatusNfe* janela = controlador.StatusEnvio())
            legendas << janela->cxgrpbxStatus->title();
    });

    engine.TransmitirNfe(0, false);

    // One entry per signal and not per different text, so the receiving caption appears twice.
    EXPECT_EQ(legendas, QStringList({"Enviando dados da NFe...", "Recebendo dados da NFe...", "Recebendo dados da NFe..."}));
    EXPECT_EQ(controlador.StatusEnvio(), nullptr);
}

// The controller's service status opens the window, follows the component and frees the
// window at the end, also when the call fails.
TEST_P(SefazOpsTeste, StatusDoServicoPeloControlador)
{
    // The process-wide controller keeps the engine it made on the first database for good.
    if (GetParam() != testsupport::backends().front())
        GTEST_SKIP() << "the controller's engine lives on the first backend's database";
    TNfe& controlador = *TNfe::getInstance();
    controlador.RetornarStatusNFe(codMovimento); // creates the controller's engine on this database
    TdtmdlNFe& motor = *controlador.DataModulo();
    const NFeComponentSettings teste = sefaztest::Configuracoes(sim->porta());
    NFeComponentSettings& cfg = motor.ACBrNFe.configuracoes();
    // Only folders, authority chain, address and time-out are copied. Assigning the whole object
    // would also replace the other settings this engine already has.
    cfg.pastaCertificados = teste.pastaCertificados;
    cfg.pastaSchemas = teste.pastaSchemas;
    cfg.cadeiaCA = teste.cadeiaCA;
    cfg.urlServico = teste.urlServico;
    cfg.timeoutMs = teste.timeoutMs;
    QStringList legendas;
    QObject::connect(&motor.ACBrNFe, &NFeComponent::statusMudou, &motor.ACBrNFe, [&](NFeStatus) {
        // The caption is just read here: the controller updates its own window, unlike in the test
        // above, where the test has to pass the status on.
        if (TfrmStatusNfe* janela = controlador.StatusEnvio())
            legendas << janela->cxgrpbxStatus->title();
    });
    // Discards messages left from opening the NF-e, so the first one read later is the service
    // status.
    mensagens();

    controlador.StatusServico();
    EXPECT_EQ(legendas, QStringList({"Verificando Status do servico...", "Verificando Status do servico..."}));
    // A null window shows that the controller freed it once the answer was in.
    EXPECT_EQ(controlador.StatusEnvio(), nullptr);
    EXPECT_TRUE(mensagens().value(0).startsWith("STATUS DO SERVIÇO NFE\r\n"));

    sim->Injetar(SefazServico::StatusServico, SefazFalha::Http500());
    EXPECT_ANY_THROW(controlador.StatusServico());
    // Freed on the error path too, or the next call would find the old window.
    EXPECT_EQ(controlador.StatusEnvio(), nullptr);
    EXPECT_TRUE(mensagens().isEmpty());
}

// Also runs the service status test written beside the recovery tests, as it belongs to this same
// suite.
VISTRO_BANCOS(SefazOpsTeste);
