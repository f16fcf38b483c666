/*
 * Registers cancellations and correction letters for authorised NF-e and follows them through the
 * simulated SEFAZ. A test first authorises a document, then sends an event holding only its own
 * data, and the component fills in the rest from the loaded NF-e. Results have two levels, the
 * batch and the event inside it, and the tests keep them apart. A later query shows what was
 * registered.
 */
#include "tests/sefaz/SefazFixture.h"

#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/XmlSigner.h"

using namespace sefaztest;

class sefaz_eventos : public SefazTest {
protected:
    // Leaves key, author, protocol and sequence unset so that the component has to complete them.
    // The spaces around the default text are deliberate: one test checks that they are trimmed.
    NFeEvento cancelamento(const QString& justificativa = "  Cancelamento por erro de digitação  ")
    {
        NFeEvento e;
        e.tpEvento = kEventoCancelamento;
        e.xJust = justificativa;
        return e;
    }
    NFeEvento carta(int seq, const QString& texto)
    {
        NFeEvento e;
        e.tpEvento = kEventoCartaCorrecao;
        e.nSeqEvento = seq;
        e.xCorrecao = texto;
        return e;
    }
    // Empties the queue first so that the batch carries just this event. The result is true when
    // the batch was processed, even if the event in it was rejected; the verdict is in
    // eventosRetornados().
    bool enviar(const NFeEvento& e, qint64 lote = 260101120000LL)
    {
        nfe->eventos().clear();
        nfe->eventos().append(e);
        return nfe->EnviarEvento(lote);
    }
};

TEST_F(sefaz_eventos, CancelamentoCompletadoPelaNotaCarregada)
{
    Autorizar(600);
    const QString chave = nfe->item(0).chave();
    // Drops the steps recorded while authorising, so the list compared below holds only those of
    // the event.
    status.clear();
    ASSERT_TRUE(enviar(cancelamento()));

    // 128 is the batch's code and 135 the event's; both are needed to know that the cancellation
    // was registered.
    EXPECT_EQ(nfe->retornoEvento().cStat, 128);
    EXPECT_EQ(nfe->retornoEvento().idLote, 260101120000LL);
    ASSERT_EQ(nfe->eventosRetornados().size(), 1);
    const EventoRetornado& r = nfe->eventosRetornados().first();
    EXPECT_EQ(r.retorno.cStat, 135);
    EXPECT_EQ(r.retorno.xMotivo, QString("Evento registrado e vinculado a NF-e"));
    // The identifier is the event type 110111, the access key and the sequence number in two
    // digits.
    EXPECT_EQ(r.idPedido, "ID110111" + chave + "01");
    EXPECT_FALSE(r.idArquivo().isEmpty());
    EXPECT_TRUE(ErroSchema(r.xml, "procEventoCancNFe_v1.00.xsd").isEmpty()) << ErroSchema(r.xml, "procEventoCancNFe_v1.00.xsd").toStdString();
    EXPECT_TRUE(VerifyXmlSignature(r.xml, "infEvento"));

    // Key, author, protocol and sequence came from the loaded NF-e; the text went trimmed.
    const NFeEvento enviado = ReadEvento(r.xmlEventoAssinado);
    EXPECT_EQ(enviado.chNFe, chave);
    EXPECT_EQ(enviado.CNPJCPF, nfe->item(0).nfe.emit.CNPJCPF);
    EXPECT_EQ(enviado.nProt, nfe->item(0).nfe.protNFe->nProt);
    EXPECT_EQ(enviado.nSeqEvento, 1);
    EXPECT_EQ(enviado.cOrgao, 35);
    EXPECT_EQ(enviado.xJust, QString("Cancelamento por erro de digitação"));
    EXPECT_EQ(sim->situacao(chave).cStat, 101);
    EXPECT_EQ(status, (QList<int>{int(NFeStatus::Cancelamento), int(NFeStatus::Ocioso)}));

    // Sent again: the same event is a duplicate.
    ASSERT_TRUE(enviar(cancelamento()));
    EXPECT_EQ(nfe->eventosRetornados().first().retorno.cStat, 573);
    EXPECT_EQ(nfe->eventosRetornados().first().retorno.xMotivo, QString("Rejeição: Duplicidade de Evento"));

    // The query now reports the cancellation with its event.
    const NFeRetConsSit s = nfe->Consultar();
    EXPECT_EQ(s.cStat, 101);
    ASSERT_EQ(s.procEventoNFe.size(), 1);
    EXPECT_EQ(s.procEventoNFe.first().evento.tpEvento, kEventoCancelamento);
}

TEST_F(sefaz_eventos, CartasDeCorrecaoEmSequenciaAparecemNaConsulta)
{
    Autorizar(601);
    ASSERT_TRUE(enviar(carta(1, "Endereço de entrega: Rua das Flores, 100")));
    // A second letter for the same NF-e is accepted because its sequence number is higher; with
    // the number repeated it would be the same event again.
    ASSERT_TRUE(enviar(carta(2, "Corrige o telefone do destinatário para 11 5555-0000")));
    for (const EventoRetornado& r : nfe->eventosRetornados()) {
        EXPECT_EQ(r.retorno.cStat, 135);
        EXPECT_TRUE(ErroSchema(r.xml, "procCCeNFe_v1.00.xsd").isEmpty()) << ErroSchema(r.xml, "procCCeNFe_v1.00.xsd").toStdString();
    }
    EXPECT_TRUE(sim->ultimaMensagem(SefazServico::RecepcaoEvento).contains("Carta de Correcao"));

    const NFeRetConsSit s = nfe->Consultar();
    // A correction letter leaves the NF-e authorised, unlike a cancellation, which turns the
    // answer into 101.
    EXPECT_EQ(s.cStat, 100);
    ASSERT_EQ(s.procEventoNFe.size(), 2);
    EXPECT_EQ(s.procEventoNFe[0].evento.nSeqEvento, 1);
    EXPECT_EQ(s.procEventoNFe[1].evento.nSeqEvento, 2);
    EXPECT_EQ(s.procEventoNFe[1].evento.xCorrecao, QString("Corrige o telefone do destinatário para 11 5555-0000"));
    EXPECT_EQ(status.value(status.size() - 1), int(NFeStatus::Ocioso));
}

TEST_F(sefaz_eventos, VeredictosDoEventoEDoLote)
{
    // cStatEvento matters only when processado is true. A refused batch returns no events, and its
    // code is compared with that of the injected fault.
    struct Caso {
        const char* nome;
        SefazFalha falha;
        bool processado;
        int cStatEvento;
    };
    const Caso casos[] = {
        {"fora de prazo", SefazFalha::Documento(155), true, 155},
        {"prazo vencido", SefazFalha::Documento(501), true, 501},
        {"consumo indevido", SefazFalha::Resposta(656), false, 0},
        {"ambiente", SefazFalha::Resposta(252), false, 0},
    };
    qint64 numero = 610;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Every case needs its own authorised NF-e, since a cancellation that went through would
        // affect the next one.
        Autorizar(++numero);
        sim->Injetar(SefazServico::RecepcaoEvento, c.falha);
        EXPECT_EQ(enviar(cancelamento()), c.processado);
        if (c.processado) {
            ASSERT_EQ(nfe->eventosRetornados().size(), 1);
            EXPECT_EQ(nfe->eventosRetornados().first().retorno.cStat, c.cStatEvento);
        } else {
            EXPECT_EQ(nfe->retornoEvento().cStat, c.falha.cStat);
            EXPECT_TRUE(nfe->eventosRetornados().isEmpty());
        }
    }
}

TEST_F(sefaz_eventos, EventoInvalidoNaoSaiDaEstacao)
{
    Autorizar(620);
    // Too short once trimmed: the schema refuses it before any call.
    EXPECT_THROW(enviar(cancelamento("   curto   ")), EFiscalError);
    // A cancellation needs the authorisation protocol of the loaded NF-e.
    nfe->Clear();
    // Added but not sent, so it has no protocol to put in the cancellation.
    nfe->Add(Nota(621));
    EXPECT_THROW(enviar(cancelamento()), EFiscalError);
    // Zero requests shows that both refusals above happened before anything was sent.
    EXPECT_EQ(sim->requisicoes(SefazServico::RecepcaoEvento), 0);

    // Transport failure raises instead of reporting a batch.
    Autorizar(622);
    sim->Injetar(SefazServico::RecepcaoEvento, SefazFalha::Http500());
    EXPECT_THROW(enviar(cancelamento()), EFiscalError);
    // The failed call must not have registered the event: the simulator still holds the NF-e as
    // authorised.
    EXPECT_EQ(sim->situacao(nfe->item(0).chave()).cStat, 100);
}
