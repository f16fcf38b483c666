#include "tests/sefaz/SefazFixture.h"

#include "tests/common/TestPki.h"
#include "tests/common/TestSupport.h"

#include <httplib.h>

#include <QProcess>

#include <csignal>

using namespace sefaztest;

// The simulator as a program of its own, as a test outside this process would use it.
TEST(sefaz_processo, ProgramaAtendeRecebeFalhasEParaComSinal)
{
    // The refused handshake below closes the socket under this process's own writes.
    std::signal(SIGPIPE, SIG_IGN);
    const testsupport::TestPki& pki = testsupport::testPki();
    QProcess p;
    p.start(testsupport::binDir() + "/sefaz-simulator",
            {"--cert", pki.serverCertPem, "--chave", pki.serverKeyPem, "--ca", pki.caCertPem, "--schemas",
             testsupport::schemasDir()});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray linha;
    while (!linha.contains('\n') && p.waitForReadyRead(10000))
        linha += p.readAllStandardOutput();
    ASSERT_TRUE(linha.startsWith("PORTA=")) << linha.constData() << p.readAllStandardError().constData();
    const int porta = linha.mid(6).trimmed().toInt();
    ASSERT_GT(porta, 0);

    // Faults are injected over the same mutual-TLS port.
    httplib::SSLClient controle("127.0.0.1", porta, pki.clientCertPem.toStdString(), pki.clientKeyPem.toStdString());
    controle.set_ca_cert_path(pki.caCertPem.toStdString());
    const auto r = controle.Post("/simulador/falha?servico=NfeStatusServico&tipo=resposta&cStat=109&xObs=Sem%20previs%C3%A3o",
                                 "", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);

    NFeComponent c;
    c.configuracoes() = Configuracoes(porta);
    const RetConsStatServ status = c.StatusServico();
    EXPECT_EQ(status.cStat, 109);
    EXPECT_EQ(status.xObs, QString("Sem previsão"));
    EXPECT_EQ(c.StatusServico().cStat, 107);

    // A client without a certificate of the test CA is refused.
    httplib::SSLClient anonimo("127.0.0.1", porta);
    anonimo.enable_server_certificate_verification(false);
    EXPECT_FALSE(anonimo.Post("/simulador/limpar", "", "text/plain"));

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}
