// Re-reading an NF-e at SEFAZ (what the query finds is registered) and the service status.
#include "SefazOpsFixture.h"
#include "fiscal/FiscalError.h"
#include "host/data/Exceptions.h"
#include "host/util/Dbutil.h"

// Puts the NF-e into a given state at SEFAZ through the fixture's component, behind the engine's
// back, so that the recovery has something to find that the database lacks.
class RecuperacaoTeste : public SefazOpsTeste {
protected:
    // What SEFAZ holds of the NF-e, sent there by another road with the same signed document.
    void autorizar() { autorizarNaSefaz(engine.documento); }
    // Acts on the document that autorizar() left in the component, so it has to be called after
    // it.
    void evento(int aTipo)
    {
        NFeEvento e;
        e.tpEvento = aTipo;
        if (aTipo == kEventoCancelamento)
            e.xJust = "Cancelada em outra estação";
        else
            e.xCorrecao = "Correção do endereço do destinatário";
        nfe->eventos() = {e};
        ASSERT_TRUE(nfe->EnviarEvento(1));
        // 135 means the event was registered. value(0) yields a default entry when nothing came
        // back, which fails the comparison instead of reading past the end.
        ASSERT_EQ(nfe->eventosRetornados().value(0).retorno.cStat, 135);
    }
};

TEST_P(RecuperacaoTeste, RegistraOQueASefazTem)
{
    const QString chave = Nota(1).chave();
    struct Caso {
        const char* nome;
        std::function<void()> sefaz;
        QVariant cancelamentoAntes; // COD_CANCELAMENTO already linked
        int status;
        bool cancelamentoNovo;      // a new cancellation group linked
        int cartas;                 // correction letters registered
        QString retorno;            // the answer window's text, when it opens
    };
    const Caso casos[] = {
        {"autorizada", [this] { autorizar(); }, {}, snfeAutorizada, false, 0, {}},
        {"cancelada", [this] { autorizar(); evento(kEventoCancelamento); }, {}, snfeCancelada, true, 0, {}},
        {"cancelada, já arquivada", [this] { autorizar(); evento(kEventoCancelamento); }, 777,
         snfeCancelada, false, 0, {}},
        {"com carta de correção", [this] { autorizar(); evento(kEventoCartaCorrecao); }, {},
         snfeAutorizada, false, 1, {}},
        {"não consta", [] {}, {}, snfeAssinada, false, 0,
         "217 - Rejeição: NF-e não consta na base de dados da SEFAZ"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sim->Reiniciar();
        // A new movement per case, as the one before may be registered, cancelled or locked by
        // now.
        codMovimento = banco.novaNfe(snfeEmDigitacao);
        engine.PesquisarMovimento(codMovimento);
        engine.ValidarNfe(); // the archived XML the recovery starts from
        c.sefaz();
        // The group is planted by SQL after the validation and before the reopening, so the engine
        // loads the NF-e with a cancellation already linked.
        if (c.cancelamentoAntes.isValid())
            banco.exec("UPDATE NFE SET COD_CANCELAMENTO = :G WHERE COD_MOVIMENTO = :M",
                       {{"G", c.cancelamentoAntes}, {"M", codMovimento}});
        engine.PesquisarMovimento(codMovimento);
        retornos.clear();
        // Only the "não consta" case opens the answer window, so only there is an answer queued.
        if (!c.retorno.isEmpty())
            esperarRetornoSefaz();

        engine.RecuperarNFe();

        EXPECT_EQ(statusBanco(), c.status);
        EXPECT_EQ(retornos, c.retorno.isEmpty() ? QStringList() : QStringList{c.retorno});
        // ValidarNfe left the movement signed. Still signed after the query means that SEFAZ had
        // nothing to register, so lock, key and series must be as before.
        const bool registrada = c.status != snfeAssinada;
        EXPECT_EQ(travada(), registrada);
        EXPECT_EQ(chaveBanco(), registrada ? chave : QString());
        EXPECT_EQ(campoNfe("SER").toString(), registrada ? "1" : "");
        // A group linked beforehand has to survive: 777 stays 777 although SEFAZ reports the
        // cancellation again. Otherwise a positive group must exist exactly when the case expects
        // a new one.
        const QVariant cancelamento = campoNfe("COD_CANCELAMENTO");
        if (c.cancelamentoAntes.isValid())
            EXPECT_EQ(cancelamento.toInt(), c.cancelamentoAntes.toInt());
        else
            EXPECT_EQ(!cancelamento.isNull() && cancelamento.toInt() > 0, c.cancelamentoNovo);
        // Only letters with an archived document count; a bare row would not be enough.
        EXPECT_EQ(banco.valor("SELECT COUNT(*) FROM CARTA_CORRECAO_NFE WHERE COD_MOVIMENTO = :M AND COD_GPR_DOCUMENTO > 0",
                              {{"M", codMovimento}})
                      .toInt(),
                  c.cartas);
        if (registrada) {
            // The archive now holds the authorised document.
            engine.ACBrNFe.Clear();
            // Loaded into an emptied component, so the single NF-e checked below comes from the
            // archive and not from memory.
            engine.CarregarNFe();
            ASSERT_EQ(engine.ACBrNFe.count(), 1);
            EXPECT_TRUE(engine.ACBrNFe.item(0).confirmada);
            EXPECT_EQ(sefaztest::ErroSchema(engine.ACBrNFe.item(0).xml(), "procNFe_v3.10.xsd"), "");
        }
    }
}

TEST_P(RecuperacaoTeste, FalhasNaoMudamONFe)
{
    struct Caso {
        const char* nome;
        bool arquivada;
        std::function<void()> falha;
        QString inicio;
    };
    const Caso casos[] = {
        {"sem XML arquivado", false, [] {}, "Erro ao consulta a NF-e:"},
        {"HTTP 500", true, [&] { sim->Injetar(SefazServico::ConsultaProtocolo, SefazFalha::Http500()); },
         "Erro ao consulta a NF-e:"},
        {"tempo esgotado", true, [&] { sim->Injetar(SefazServico::ConsultaProtocolo, SefazFalha::Atrasar(2500)); },
         "Erro ao consulta a NF-e:"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sim->Reiniciar();
        codMovimento = banco.novaNfe(snfeEmDigitacao);
        engine.PesquisarMovimento(codMovimento);
        // The first case skips this and has no XML to query with. In the others SEFAZ does hold
        // the NF-e authorised, so just the failed query keeps the database from learning it.
        if (c.arquivada) {
            engine.ValidarNfe();
            autorizar();
        }
        // Read per case because it differs: still being typed in the first, signed after
        // ValidarNfe in the others.
        const int antes = statusBanco();
        c.falha();
        const QString erro = erroDe([&] { engine.RecuperarNFe(); });
        // The length check asks for a cause after the fixed heading.
        EXPECT_TRUE(erro.startsWith(c.inicio) && erro.size() > c.inicio.size()) << erro.toStdString();
        EXPECT_EQ(statusBanco(), antes);
        EXPECT_TRUE(chaveBanco().isEmpty());
        EXPECT_FALSE(travada());
    }
}

// Belongs to the base suite, which is instantiated beside the transmission tests and not at the
// end here.
TEST_P(SefazOpsTeste, StatusDoServicoMostraAResposta)
{
    // A SEFAZ serving production, for the environment line.
    SefazSimulatorOptions opcoes = opcoesSimulador();
    opcoes.tpAmb = 1;
    // A second simulator with its own port runs beside sim, so the production case needs no change
    // to the shared one.
    SefazSimulator producao(opcoes);
    producao.Iniciar();

    struct Caso {
        const char* nome;
        SefazSimulator* sefaz;
        std::optional<SefazFalha> resposta;
        QString ambiente, status, observacao;
    };
    const Caso casos[] = {
        {"em operação", sim, std::nullopt, "Homologação", "107 - Serviço em Operação", ""},
        {"paralisado", sim, SefazFalha::Resposta(108, {}, "Manutenção programada"), "Homologação",
         "108 - Serviço Paralisado Momentaneamente (curto prazo)", "Manutenção programada"},
        {"produção", &producao, std::nullopt, "Produção", "107 - Serviço em Operação", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        NFeComponentSettings& cfg = engine.ACBrNFe.configuracoes();
        cfg = sefaztest::Configuracoes(c.sefaz->porta());
        // Has to follow the assignment above, which replaces the whole settings object and with it
        // the environment. 2 is homologation, 1 production.
        cfg.tpAmb = c.sefaz == sim ? 2 : 1;
        if (c.resposta)
            c.sefaz->Injetar(SefazServico::StatusServico, *c.resposta);
        // Drops messages recorded so far, so the comparison below sees this query's window alone.
        mensagens();

        engine.StatusServico();

        // The whole text is compared: the "Observação" label stays even when SEFAZ sends no
        // remark.
        EXPECT_EQ(mensagens(), QStringList({"STATUS DO SERVIÇO NFE\r\n\r\nAmbiente: " + c.ambiente
                                            + "\r\nVersão do Aplicativo: SIMULADOR-1.00\r\nEstado: São Paulo\r\nStatus: "
                                            + c.status + "\r\nObservação: " + c.observacao}));
    }

    // A failed call reaches the caller unchanged; nothing is shown.
    engine.ACBrNFe.configuracoes() = sefaztest::Configuracoes(sim->porta());
    // The loop ended on the production simulator. The component has just been pointed back at sim,
    // or this fault would wait at a server nobody calls.
    sim->Injetar(SefazServico::StatusServico, SefazFalha::Http500());
    // The fiscal error arrives as it is, unlike in RecuperarNFe, which puts its own heading before
    // the cause.
    EXPECT_THROW(engine.StatusServico(), EFiscalError);
    EXPECT_TRUE(mensagens().isEmpty());
}

VISTRO_BANCOS(RecuperacaoTeste);
