/*
 * Prepares what the SEFAZ tests run against: a local simulator, a component whose service
 * addresses all point at it, and a one-item NF-e to send. The simulator lives in a static pointer
 * that the suite set-up must fill first, because SetUp resets it and reads its port. Each test
 * then gets a new component and an empty status list, filled by the component's signal. Autorizar
 * joins the pieces by loading a note, sending it and requiring its confirmation.
 */
#include "tests/sefaz/SefazFixture.h"

#include "fiscal/FiscalError.h"
#include "fiscal/SchemaValidator.h"
#include "tests/common/TestPki.h"
#include "tests/common/TestSupport.h"

namespace sefaztest {

SefazSimulator* SefazTest::sim = nullptr;

SefazSimulatorOptions SefazTest::opcoesSimulador()
{
    const testsupport::TestPki& pki = testsupport::testPki();
    SefazSimulatorOptions o;
    o.certificadoServidor = pki.serverCertPem;
    o.chaveServidor = pki.serverKeyPem;
    o.caClientes = pki.caCertPem;
    o.pastaSchemas = testsupport::schemasDir();
    return o;
}

void SefazTest::SetUpTestSuite()
{
    // The pointer is static and shared by the suites derived from this fixture, so an existing
    // simulator is kept rather than overwritten and leaked.
    if (!sim) {
        sim = new SefazSimulator(opcoesSimulador());
        sim->Iniciar();
    }
}

void SefazTest::TearDownTestSuite()
{
    delete sim;
    // Without the null, the guard in SetUpTestSuite would take the deleted simulator for a live
    // one in the next suite.
    sim = nullptr;
}

NFeComponentSettings Configuracoes(int porta)
{
    const testsupport::TestPki& pki = testsupport::testPki();
    NFeComponentSettings c;
    c.uf = "SP";
    c.tpAmb = 2;
    c.pastaCertificados = pki.certFolder;
    c.numeroSerieCertificado = pki.clientSerial;
    c.senhaCertificado = pki.clientPassword;
    c.pastaSchemas = testsupport::schemasDir();
    c.cadeiaCA = pki.caCertPem;
    c.aguardarConsultaRetMs = 0;
    c.intervaloTentativasMs = 10;
    c.timeoutConexaoMs = 3000;
    // Must stay below the 2500 ms delay that the transport test injects: at 1500 ms the component
    // gives up first, which is the error that test expects.
    c.timeoutMs = 1500;
    for (SefazServico servico : TodosServicos())
        c.urlServico.insert(servico, QString("https://127.0.0.1:%1/ws/%2").arg(porta).arg(QLatin1String(InfoServico(servico).chave)));
    return c;
}

void SefazTest::SetUp()
{
    // Has to precede each test, since some of them count requests and expect zero.
    sim->Reiniciar();
    nfe = std::make_unique<NFeComponent>();
    nfe->configuracoes() = Configuracoes(sim->porta());
    status.clear();
    // Statuses are kept as plain ints so that a test can compare the whole sequence with one
    // QList<int>.
    QObject::connect(nfe.get(), &NFeComponent::statusMudou, [this](NFeStatus s) { status.append(int(s)); });
}

NFe SefazTest::Nota(qint64 nNF, qint64 cNF)
{
    const testsupport::TestPki& pki = testsupport::testPki();
    NFe n;
    n.ide.cUF = 35;
    n.ide.cNF = cNF;
    n.ide.natOp = "VENDA DE MERCADORIA";
    n.ide.serie = 1;
    n.ide.nNF = nNF;
    n.ide.dhEmi = AgoraNaUF("SP");
    n.ide.cMunFG = 3550308;
    n.ide.tpAmb = 2;
    n.ide.indFinal = 1;
    n.ide.indPres = 1;
    n.ide.verProc = "1.0.0";

    NFeEndereco endereco;
    endereco.xLgr = "RUA DAS FLORES";
    endereco.nro = "100";
    endereco.xBairro = "CENTRO";
    endereco.cMun = 3550308;
    endereco.xMun = "SAO PAULO";
    endereco.UF = "SP";
    endereco.CEP = 1001000;

    n.emit.CNPJCPF = pki.clientCnpj;
    n.emit.xNome = "EMPRESA TESTE LTDA";
    n.emit.enderEmit = endereco;
    n.emit.IE = "111111111119";
    n.emit.CRT = 3;

    n.dest.CNPJCPF = "11444777000161";
    n.dest.xNome = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    n.dest.enderDest = endereco;
    n.dest.indIEDest = 9;

    NFeDet d;
    d.nItem = 1;
    d.prod.cProd = "PROD-001";
    d.prod.xProd = "CAMISETA";
    d.prod.NCM = "61091000";
    d.prod.CFOP = "5102";
    d.prod.uCom = "UN";
    // The amounts must agree with each other: 1 x 100 gives 100, and 18 % of that base gives an
    // ICMS of 18. With a single item, the note's totals further down repeat the same figures, so
    // change them together.
    d.prod.qCom = Currency(1);
    d.prod.vUnCom = Currency(100);
    d.prod.vProd = Currency(100);
    d.prod.uTrib = "UN";
    d.prod.qTrib = Currency(1);
    d.prod.vUnTrib = Currency(100);
    d.imposto.ICMS.CST = "00";
    d.imposto.ICMS.vBC = Currency(100);
    d.imposto.ICMS.pICMS = Currency(18);
    d.imposto.ICMS.vICMS = Currency(18);
    d.imposto.PIS.CST = "07";
    d.imposto.COFINS.CST = "07";
    n.det.append(d);

    n.ICMSTot.vBC = Currency(100);
    n.ICMSTot.vICMS = Currency(18);
    n.ICMSTot.vProd = Currency(100);
    n.ICMSTot.vNF = Currency(100);
    return n;
}

void SefazTest::Autorizar(qint64 nNF)
{
    // Emptying the component first makes item(0) the note just added, even when a test authorises
    // several in a row.
    nfe->Clear();
    nfe->Add(Nota(nNF));
    nfe->Enviar(1);
    ASSERT_TRUE(nfe->item(0).confirmada);
}

QString ErroSchema(const QByteArray& xml, const QString& schema)
{
    try {
        // Validate reports a bad document by throwing, so reaching the next line means that it is
        // valid. Exceptions of other types are not turned into text and go on to the caller.
        SchemaValidator(testsupport::schemasDir()).Validate(xml, schema);
        return {};
    } catch (const EFiscalError& e) {
        return e.message();
    }
}

} // namespace sefaztest
