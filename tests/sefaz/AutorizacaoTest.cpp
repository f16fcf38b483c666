/*
 * Sends NF-e to a simulated SEFAZ through the client component and checks what the loaded document
 * holds afterwards: confirmed with a protocol, or unconfirmed with an error. Answers come either
 * from what the simulator has registered or from a fault injected before the call, so the
 * injection must come first. Sending takes two exchanges, the batch and then its receipt, and
 * either can fail. The query tests use the same simulator to recover a protocol or learn that a
 * key is unknown.
 */
#include "tests/sefaz/SefazFixture.h"

#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/XmlSigner.h"

using namespace sefaztest;

namespace {

// Turns a refusal into its message so the table-driven tests can compare text; an empty string
// means Enviar raised nothing. Exceptions other than EFiscalError still reach the test.
QString erroEnviar(NFeComponent& c)
{
    try {
        c.Enviar(1);
    } catch (const EFiscalError& e) {
        return e.message();
    }
    return {};
}

} // namespace

class sefaz_autorizacao : public SefazTest {};

TEST_F(sefaz_autorizacao, LoteAutorizadoDeixaANotaComProtocoloENfeProc)
{
    nfe->Add(Nota(101));
    const RetAutorizacao r = nfe->Enviar(7);
    // 103 only says the batch was received and 104 that it was processed; whether the NF-e itself
    // is authorised is told by its protocol, checked below.
    EXPECT_EQ(r.envio.cStat, 103);
    EXPECT_EQ(r.recibo.cStat, 104);

    const NotaFiscal& n = nfe->item(0);
    ASSERT_TRUE(n.confirmada);
    ASSERT_TRUE(n.nfe.protNFe.has_value());
    EXPECT_EQ(n.nfe.protNFe->cStat, 100);
    EXPECT_EQ(n.nfe.protNFe->xMotivo, QString("Autorizado o uso da NF-e"));
    EXPECT_EQ(n.nfe.protNFe->chNFe, n.chave());
    // The protocol number is compared with the simulator's own record, so a number made up on the
    // client side would fail here.
    EXPECT_EQ(n.nfe.protNFe->nProt, sim->situacao(n.chave()).nProt);
    EXPECT_EQ(sim->situacao(n.chave()).cStat, 100);

    const QByteArray proc = n.xml();
    EXPECT_TRUE(ErroSchema(proc, "procNFe_v3.10.xsd").isEmpty()) << ErroSchema(proc, "procNFe_v3.10.xsd").toStdString();
    // The signature must still verify after the signed NF-e has been wrapped together with its
    // protocol.
    EXPECT_TRUE(VerifyXmlSignature(proc, "infNFe"));
    // indSinc 0 asks for asynchronous handling, which is why the result needs a receipt query.
    EXPECT_TRUE(sim->ultimaMensagem(SefazServico::Autorizacao).contains("<idLote>7</idLote><indSinc>0</indSinc>"));
    EXPECT_EQ(status, (QList<int>{int(NFeStatus::EnviandoNFe), int(NFeStatus::RecebendoNFe), int(NFeStatus::Ocioso)}));
}

TEST_F(sefaz_autorizacao, ReciboEmProcessamentoEConsultadoDeNovo)
{
    nfe->Add(Nota(102));
    sim->Injetar(SefazServico::RetAutorizacao, SefazFalha::Processando(2));
    nfe->Enviar(1);
    EXPECT_TRUE(nfe->item(0).confirmada);
    // Two answers still in processing and a third with the result.
    EXPECT_EQ(sim->requisicoes(SefazServico::RetAutorizacao), 3);

    // Still in processing after every attempt: an error, never a success.
    nfe->Clear();
    nfe->Add(Nota(103));
    // Five pending answers outnumber the two attempts allowed, so the client runs out of attempts
    // before a result arrives.
    nfe->configuracoes().tentativasConsultaRet = 2;
    sim->Injetar(SefazServico::RetAutorizacao, SefazFalha::Processando(5));
    const QString msg = erroEnviar(*nfe);
    EXPECT_TRUE(msg.contains("105 - Lote em processamento")) << msg.toStdString();
    EXPECT_FALSE(nfe->item(0).confirmada);
}

TEST_F(sefaz_autorizacao, VeredictoDaNotaChegaComCStatEXMotivo)
{
    // An empty trecho is contained in any message, so for the authorised case only the first two
    // checks decide.
    struct Caso {
        int cStat;
        bool autorizada;
        const char* trecho;
    };
    const Caso casos[] = {
        {150, true, ""},
        {110, false, "110 - Uso Denegado"},
        {301, false, "301 - Uso Denegado: Irregularidade fiscal do emitente"},
        {302, false, "302 - Uso Denegado: Irregularidade fiscal do destinatário"},
        {539, false, "539 - Rejeição: código 539"},
    };
    qint64 numero = 200;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.cStat);
        nfe->Clear();
        // Each case takes a fresh number, because an NF-e already registered by the simulator
        // would be answered as a duplicate.
        nfe->Add(Nota(++numero));
        // Documento sets the verdict of the NF-e inside a processed batch, unlike Resposta, which
        // refuses the batch itself. 150 counts as an authorisation just like 100.
        sim->Injetar(SefazServico::Autorizacao, SefazFalha::Documento(c.cStat));
        const QString msg = erroEnviar(*nfe);
        EXPECT_EQ(nfe->item(0).confirmada, c.autorizada);
        EXPECT_EQ(msg.isEmpty(), c.autorizada) << msg.toStdString();
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.trecho))) << msg.toStdString();
    }
}

TEST_F(sefaz_autorizacao, DuplicidadesVemDoEstadoDoSimulador)
{
    nfe->Add(Nota(300));
    nfe->Enviar(1);
    // Copied before Clear() drops the document, since the last check needs the key of the NF-e
    // that was authorised first.
    const QString chave = nfe->item(0).chave();

    // The same NF-e again.
    nfe->Clear();
    nfe->Add(Nota(300));
    QString msg = erroEnviar(*nfe);
    EXPECT_TRUE(msg.startsWith("204 - Rejeição: Duplicidade de NF-e [nRec:")) << msg.toStdString();

    // The same number under another key.
    nfe->Clear();
    // The second argument changes the access key while the number stays 300.
    nfe->Add(Nota(300, 87654321));
    msg = erroEnviar(*nfe);
    EXPECT_TRUE(msg.contains("Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe:" + chave)) << msg.toStdString();
}

// The first two cases fail while the batch is being sent and the last two while its receipt is
// queried. In the latter the outcome at SEFAZ is unknown, and the NF-e must stay unconfirmed with
// no protocol XML.
TEST_F(sefaz_autorizacao, LoteRecusadoOuSemRespostaNaoAutoriza)
{
    struct Caso {
        const char* nome;
        SefazServico servico;
        SefazFalha falha;
        const char* trecho;
    };
    const Caso casos[] = {
        {"lote recusado", SefazServico::Autorizacao, SefazFalha::Resposta(656), "656 - Rejeição: Consumo Indevido"},
        {"envio sem resposta", SefazServico::Autorizacao, SefazFalha::Atrasar(2500), "Tempo esgotado"},
        {"recibo com HTTP 500", SefazServico::RetAutorizacao, SefazFalha::Http500(), "HTTP 500"},
        {"recibo derrubado", SefazServico::RetAutorizacao, SefazFalha::DerrubarConexao(), "interrompida"},
    };
    qint64 numero = 400;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        nfe->Clear();
        nfe->Add(Nota(++numero));
        sim->Injetar(c.servico, c.falha);
        const QString msg = erroEnviar(*nfe);
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.trecho))) << msg.toStdString();
        EXPECT_FALSE(nfe->item(0).confirmada);
        EXPECT_TRUE(nfe->item(0).xmlProtNFe.isEmpty());
    }
}

class sefaz_consulta : public SefazTest {};

TEST_F(sefaz_consulta, ChaveDesconhecidaResponde217SemErro)
{
    nfe->Add(Nota(500));
    // Signed but never sent, so there is a key to query that the simulator does not know. The 217
    // comes back as a normal result, not as an exception.
    nfe->Assinar();
    const NFeRetConsSit r = nfe->Consultar();
    EXPECT_EQ(r.cStat, 217);
    EXPECT_EQ(r.xMotivo, QString("Rejeição: NF-e não consta na base de dados da SEFAZ"));
    EXPECT_FALSE(nfe->item(0).confirmada);
    EXPECT_EQ(status, (QList<int>{int(NFeStatus::ConsultandoNFe), int(NFeStatus::Ocioso)}));
}

TEST_F(sefaz_consulta, NotaSemProtocoloGanhaOProtocoloDaSefaz)
{
    Autorizar(501);
    // The signed XML and the protocol number are copied first because LoadFromString replaces the
    // loaded document.
    const QByteArray assinada = nfe->item(0).xmlAssinado;
    const QString nProt = nfe->item(0).nfe.protNFe->nProt;

    // As after a send whose answer was lost: only the signed document is at hand.
    nfe->LoadFromString(assinada);
    ASSERT_FALSE(nfe->item(0).confirmada);
    const NFeRetConsSit r = nfe->Consultar();
    EXPECT_EQ(r.cStat, 100);
    ASSERT_TRUE(nfe->item(0).confirmada);
    EXPECT_EQ(nfe->item(0).nfe.protNFe->nProt, nProt);
    // The protocol from the query is joined to the signed NF-e, and the result must be as valid as
    // one obtained by sending.
    EXPECT_TRUE(ErroSchema(nfe->item(0).xml(), "procNFe_v3.10.xsd").isEmpty());

    EXPECT_THROW(
        {
            sim->Injetar(SefazServico::ConsultaProtocolo, SefazFalha::XmlMalformado());
            nfe->Consultar();
        },
        EFiscalError);
}
