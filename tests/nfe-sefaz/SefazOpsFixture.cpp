/*
 * Prepares a company, a typed NF-e and an engine aimed at the simulator, and gives the tests short
 * ways to read the results. SetUp must insert the company and the movement before the engine opens
 * it. Engine callbacks, the PDF viewer and the answer window are redirected into lists that tests
 * compare. Two helpers bring about an authorised NF-e: one through the separate component, unknown
 * to the engine, the other through the engine itself.
 */
#include "SefazOpsFixture.h"
#include "TestPki.h"
#include "host/data/Exceptions.h"
#include "host/services/DNfe.h"
#include "host/util/Dbutil.h"
#include <QLabel>

// Other exception types are not caught and fail the test.
QString erroDe(const std::function<void()>& aAcao)
{
    try {
        aAcao();
    } catch (const EVistroError& e) {
        return e.message();
    }
    return {};
}

void SefazOpsTeste::SetUp()
{
    SefazTest::SetUp();
    const testsupport::TestPki& pki = testsupport::testPki();
    banco.exec("INSERT INTO EMPRESA (COD_EMPRESA, COD_CIDADE, DES_RAZAO, DES_FANTASIA, DES_CNPJ, NFE_TIP_AMB,"
               " NFE_CERT_NUMERO, NFE_CERT_SENHA) VALUES (1, 1, 'EMPRESA TESTE LTDA', 'TESTE', :J, 2, :S, :P)",
               {{"J", pki.clientCnpj}, {"S", pki.clientSerial}, {"P", pki.clientPassword}});
    codMovimento = banco.novaNfe(snfeEmDigitacao);
    engine.ACBrNFe.configuracoes() = sefaztest::Configuracoes(sim->porta());
    engine.documento = Nota(1);
    engine.OnCriarStatusEnvioNFe = [this] { eventosJanela << "criar"; };
    engine.OnLiberarStatusEnvioNFe = [this] { eventosJanela << "liberar"; };
    TDNfe::Visualizador() = [this](const QString& aPdf) { danfes << aPdf; };
    engine.PesquisarMovimento(codMovimento);
}

void SefazOpsTeste::TearDown()
{
    // The viewer is static and its lambda holds this fixture's pointer, so it is replaced before
    // the fixture goes away.
    TDNfe::Visualizador() = [](const QString&) {};
}

int SefazOpsTeste::statusBanco()
{
    return banco.valor("SELECT STATUS FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", codMovimento}}).toInt();
}

QString SefazOpsTeste::chaveBanco() { return campoNfe("CHV_NFE").toString(); }

QVariant SefazOpsTeste::campoNfe(const QString& aCampo)
{
    // A column name can't be a bound parameter, so it is spliced into the SQL; callers pass fixed
    // names.
    return banco.valor(QString("SELECT %1 FROM NFE WHERE COD_MOVIMENTO = :M").arg(aCampo), {{"M", codMovimento}});
}

bool SefazOpsTeste::travada()
{
    for (TClientDataSet* ds : engine.ClientDataSets())
        if (ds->Tag() == 1 && !ds->ReadOnly())
            return false;
    return true;
}

void SefazOpsTeste::esperarRetornoSefaz(int aVezes)
{
    // The text is copied while the window exists; its label is found by object name.
    for (int i = 0; i < aVezes; ++i)
        banco.dialogos->QueueWindow("frmRetornoSefaz", [this](QObject* janela) {
            retornos << janela->findChild<QLabel*>("cxlblRetornoSefaz")->text();
            return Util::mrOk;
        });
}

// Reading also clears, so a bare call serves to discard earlier messages.
QStringList SefazOpsTeste::mensagens()
{
    QStringList r;
    for (const auto& m : banco.dialogos->messages())
        r << m.texto;
    banco.dialogos->clearRecords();
    return r;
}

void SefazOpsTeste::autorizarNaSefaz(const NFe& aNota)
{
    nfe->Clear();
    nfe->Add(aNota);
    nfe->Enviar(1);
    ASSERT_TRUE(nfe->item(0).confirmada);
}

void SefazOpsTeste::transmitirEReabrir()
{
    engine.TransmitirNfe(0, false);
    ASSERT_EQ(statusBanco(), snfeAutorizada);
    engine.PesquisarMovimento(codMovimento);
    // Leaves the records empty, so a test sees just what its own operation causes.
    eventosJanela.clear();
    danfes.clear();
    mensagens();
}
