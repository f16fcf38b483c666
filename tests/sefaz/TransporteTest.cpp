/*
 * Checks how requests travel to SEFAZ and how failures come back. Most tests call StatusServico on
 * the fixture's component after injecting a fault or changing its settings, then look at the
 * reply, the reported statuses and the simulator's request count. Two tests use SoapClient
 * directly, to send a message or a certificate of their own choosing. The last test needs no
 * simulator, as it only asks the endpoint table for addresses.
 */
#include "tests/sefaz/SefazFixture.h"

#include "fiscal/FiscalError.h"
#include "fiscal/SoapClient.h"
#include "tests/common/TestPki.h"
#include "tests/common/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace sefaztest;

namespace {

// Returns the text of the EFiscalError that `f` throws, or an empty string when it finishes
// normally. Tests therefore read an empty result as "no error". Other exception types pass through
// and fail the test.
QString mensagemDe(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EFiscalError& e) {
        return e.message();
    }
    return {};
}

// A status request that the schema accepts. The rejection test swaps the <xServ> element by exact
// text, so a change to how that element is written here must be made there as well, or the
// replacement would silently do nothing.
const QByteArray kConsStatServ = "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"3.10\">"
                                 "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";

} // namespace

class sefaz_transporte : public SefazTest {};

TEST_F(sefaz_transporte, StatusServicoRespondeComCabecalhoEStatusEmOrdem)
{
    const RetConsStatServ r = nfe->StatusServico();
    EXPECT_EQ(r.cStat, 107);
    EXPECT_EQ(r.xMotivo, QString("Serviço em Operação"));
    EXPECT_EQ(r.tpAmb, 2);
    EXPECT_EQ(r.cUF, 35);
    EXPECT_TRUE(r.dhRecbto.isValid());
    // The list holds this one call only, because SetUp cleared it: the component enters the
    // service's status and goes back to idle.
    EXPECT_EQ(status, (QList<int>{int(NFeStatus::StatusServico), int(NFeStatus::Ocioso)}));

    const QByteArray cabecalho = sim->ultimoCabecalho(SefazServico::StatusServico);
    EXPECT_TRUE(cabecalho.contains("<cUF>35</cUF>")) << cabecalho.constData();
    EXPECT_TRUE(cabecalho.contains("<versaoDados>3.10</versaoDados>")) << cabecalho.constData();
}

TEST_F(sefaz_transporte, ServicoParalisadoVoltaComoRespostaComTextoIntegral)
{
    // These codes are answers from the service and not transport errors, so the call has to return
    // them with their full text instead of throwing. An injected reply serves a single request,
    // which is why it is queued anew in each round.
    for (int cStat : {108, 109}) {
        const QString motivo = QString("Serviço Paralisado: manutenção %1").arg(cStat);
        sim->Injetar(SefazServico::StatusServico, SefazFalha::Resposta(cStat, motivo, "Retorno previsto às 18h"));
        const RetConsStatServ r = nfe->StatusServico();
        EXPECT_EQ(r.cStat, cStat);
        EXPECT_EQ(r.xMotivo, motivo);
        EXPECT_EQ(r.xObs, QString("Retorno previsto às 18h"));
    }
}

TEST_F(sefaz_transporte, FalhasDeTransporteLevantamErroENuncaSucesso)
{
    struct Caso {
        const char* nome;
        SefazFalha falha;
        const char* trecho;
    };
    // Each case pairs a fault with a piece of the message it must produce. The delay of 2500 ms
    // works as a timeout because the fixture sets timeoutMs to 1500.
    const Caso casos[] = {
        {"conexão derrubada", SefazFalha::DerrubarConexao(), "interrompida"},
        {"HTTP 500", SefazFalha::Http500(), "HTTP 500"},
        {"XML malformado", SefazFalha::XmlMalformado(), "não é um XML válido"},
        {"tempo esgotado", SefazFalha::Atrasar(2500), "Tempo esgotado"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The component is reused from case to case, so an idle status left by the previous one
        // could otherwise satisfy the check below.
        status.clear();
        sim->Injetar(SefazServico::StatusServico, c.falha);
        const QString msg = mensagemDe([&] { nfe->StatusServico(); });
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.trecho))) << msg.toStdString();
        // After a failure the component must be idle again. If no status was reported, the index
        // is -1 and value() returns the default -1 instead of reading outside the list.
        EXPECT_EQ(status.value(status.size() - 1, -1), int(NFeStatus::Ocioso));
    }
    // The simulator is fine afterwards: the faults were one-shot.
    EXPECT_EQ(nfe->StatusServico().cStat, 107);
}

TEST_F(sefaz_transporte, MensagemForaDoSchemaRecebeRejeicao215)
{
    const testsupport::TestPki& pki = testsupport::testPki();
    // StatusServico takes no XML from its caller, so an invalid message can only be sent through
    // SoapClient, with the certificate settings filled in by hand.
    SoapSettings s;
    s.certificadoPkcs12 = pki.clientP12;
    s.senhaCertificado = pki.clientPassword;
    s.cadeiaCA = pki.caCertPem;
    QByteArray invalida = kConsStatServ;
    invalida.replace("<xServ>STATUS</xServ>", "<xServ>OUTRO</xServ>");
    // The rejection is an ordinary reply: Chamar returns it without throwing, and the reply must
    // itself satisfy the response schema.
    const QByteArray r = SoapClient(s).Chamar(sim->Url(SefazServico::StatusServico), SefazServico::StatusServico, 35, invalida);
    EXPECT_TRUE(r.contains("<cStat>215</cStat>")) << r.constData();
    EXPECT_TRUE(ErroSchema(r, "retConsStatServ_v3.10.xsd").isEmpty());
}

TEST_F(sefaz_transporte, CertificadosDoClienteEDoServidorSaoExigidos)
{
    const testsupport::TestPki& pki = testsupport::testPki();
    struct Caso {
        const char* nome;
        QString p12, senha, ca;
        const char* trecho;
    };
    // The first two cases vary what the client presents: no certificate, then one from a foreign
    // authority. The third presents the good certificate but checks the server against the foreign
    // authority, so there it is the client that refuses.
    const Caso casos[] = {
        {"sem certificado", QString(), QString(), pki.caCertPem, "SEFAZ"},
        {"AC desconhecida", pki.foreignP12, pki.foreignPassword, pki.caCertPem, "SEFAZ"},
        {"servidor não confiável", pki.clientP12, pki.clientPassword, pki.folder + "/foreign/ca.pem", "não é confiável"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        SoapSettings s;
        s.certificadoPkcs12 = c.p12;
        s.senhaCertificado = c.senha;
        s.cadeiaCA = c.ca;
        s.timeoutMs = 3000;
        const QString msg = mensagemDe([&] {
            SoapClient(s).Chamar(sim->Url(SefazServico::StatusServico), SefazServico::StatusServico, 35, kConsStatServ);
        });
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.trecho))) << msg.toStdString();
        // Every string contains the empty one, so the case without a password has to skip this
        // check.
        if (!c.senha.isEmpty())
            EXPECT_FALSE(msg.contains(c.senha));
    }
    // One count covers all three cases: none got as far as a request that the simulator
    // registered.
    EXPECT_EQ(sim->requisicoes(SefazServico::StatusServico), 0);
}

TEST_F(sefaz_transporte, SenhaErradaOuCertificadoVencidoNaoChegamASefaz)
{
    const testsupport::TestPki& pki = testsupport::testPki();
    nfe->configuracoes().senhaCertificado = "senha-errada-123";
    QString msg = mensagemDe([&] { nfe->StatusServico(); });
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_FALSE(msg.contains("senha-errada-123"));

    // The expired certificate is used with its own correct password, so the error cannot be
    // another password failure. The count at the end covers both attempts.
    nfe->configuracoes().numeroSerieCertificado = pki.expiredSerial;
    nfe->configuracoes().senhaCertificado = pki.expiredPassword;
    msg = mensagemDe([&] { nfe->StatusServico(); });
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_EQ(sim->requisicoes(SefazServico::StatusServico), 0);
}

TEST_F(sefaz_transporte, ArquivoDeEnderecosApontaOEstadoParaOSimulador)
{
    QTemporaryDir dir;
    const QString arquivo = dir.filePath("enderecos.json");
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(sim->ArquivoEndpoints("SP"));
    // Closing writes out the buffered content before the component opens the same file.
    f.close();

    // SetUp gave every service an explicit address. Unless those are removed, a reply of 107 would
    // not prove that the file led to the simulator.
    nfe->configuracoes().urlServico.clear();
    nfe->configuracoes().arquivoEndpoints = arquivo;
    EXPECT_EQ(nfe->StatusServico().cStat, 107);

    // Another state keeps the public addresses of the defaults.
    const SefazEndpoints e = SefazEndpoints::Carregar(arquivo);
    EXPECT_TRUE(e.Url(SefazServico::StatusServico, "RS", 2).startsWith("https://nfe-homologacao.sefazrs.rs.gov.br/"));
}

TEST(sefaz_enderecos, AutorizadorPorEstadoEmissaoEModelo)
{
    const SefazEndpoints e;
    struct Caso {
        const char* uf;
        int tpAmb, tpEmis;
        const char* inicio;
    };
    // The second row shows that the state's case does not matter and that the environment changes
    // the host. AC is served by a shared authoriser, while SP and RS have their own.
    const Caso casos[] = {
        {"SP", 1, 1, "https://nfe.fazenda.sp.gov.br/"},
        {"sp", 2, 1, "https://homologacao.nfe.fazenda.sp.gov.br/"},
        {"AC", 1, 1, "https://nfe.svrs.rs.gov.br/"},
        {"RS", 1, 1, "https://nfe.sefazrs.rs.gov.br/"},
    };
    for (const Caso& c : casos)
        EXPECT_TRUE(e.Url(SefazServico::Autorizacao, c.uf, c.tpAmb, c.tpEmis).startsWith(c.inicio)) << c.uf;

    // Contingency goes to its authoriser for authorisation and stays home for voiding.
    EXPECT_EQ(e.Autorizador("SP", 6), QString("SVC-AN"));
    EXPECT_EQ(e.Autorizador("SP", 7), QString("SVC-RS"));
    EXPECT_NE(e.Url(SefazServico::Autorizacao, "SP", 1, 6), e.Url(SefazServico::Autorizacao, "SP", 1, 1));

    // An unknown state, an environment of 3 and model 65 must each raise an error rather than
    // yield some address. The lambdas all have different types, so each is wrapped in the same
    // std::function to let the braced list have one element type.
    for (const auto& erro : {std::function<void()>([&] { e.Url(SefazServico::StatusServico, "XX", 1); }),
                             std::function<void()>([&] { e.Url(SefazServico::StatusServico, "SP", 3); }),
                             std::function<void()>([&] { e.Url(SefazServico::StatusServico, "SP", 1, 1, 65); })})
        EXPECT_FALSE(mensagemDe(erro).isEmpty());
    EXPECT_TRUE(mensagemDe([&] { e.Url(SefazServico::StatusServico, "SP", 1, 1, 65); }).contains("NFC-e"));

    SefazEndpoints ruim;
    // A service name that the table does not know is refused and quoted in the message, so a
    // typing error in an address file can be found. The next check feeds it text that is not JSON
    // at all.
    EXPECT_TRUE(mensagemDe([&] { ruim.Mesclar("{\"autorizadores\":{\"SP\":{\"1\":{\"Outro\":\"x\"}}}}", "teste"); })
                    .contains("Outro"));
    EXPECT_FALSE(mensagemDe([&] { ruim.Mesclar("{nada", "teste"); }).isEmpty());
}
