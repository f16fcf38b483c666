/*
 * Builds the surroundings the controller tests share and brings them back to a known state before
 * each test. A global gtest environment creates the data folder, the scripted dialogs and the demo
 * database before the first test and destroys them after the last. Each SetUp then writes the
 * station file for the current simulator, resets the configuration and the dialog records, and
 * opens movement 1. The archiving helpers compress an NF-e's XML, store it as a document group and
 * link that group to the movement's NFE row. TearDown fails a test whose dialogs went wrong or
 * whose queued answers were not used up.
 */
#include "tests/nfe-operacoes/OperacoesFixture.h"
#include "fiscal/NFeXml.h"
#include "host/config/Configuracao.h"
#include "host/services/DNfe.h"
#include "host/services/Documento.h"
#include "host/util/Folders.h"
#include "host/util/SevenZip.h"
#include "nfe/engine/Nfe.Data.h"
#include "tests/common/TestPki.h"
#include "tests/common/TestSupport.h"
#include <QDateTime>
#include <QFile>
#include <QSettings>

// Created and deleted by Ambiente below; null before its SetUp and after its TearDown.
testsupport::TestDatabase* nfe_operacoes::db = nullptr;
std::shared_ptr<Util::ScriptedDialogs> nfe_operacoes::dialogos;
QTemporaryDir* nfe_operacoes::dados = nullptr;
QStringList nfe_operacoes::abertos;

namespace {

// Cuts 14 plain digits into 2-3-3-4-2: "11222333444455" becomes "11.222.333/4444-55". The length
// isn't checked; a shorter text just leaves the last pieces empty.
QString cnpjFormatado(const QString& d)
{
    return QString("%1.%2.%3/%4-%5").arg(d.mid(0, 2), d.mid(2, 3), d.mid(5, 3), d.mid(8, 4), d.mid(12, 2));
}

} // namespace

namespace {

// What the whole program shares: the controller keeps the engine it created on the first
// database, so that database, the dialogs and the data folder live until the last suite ends.
class Ambiente : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Kept before the variable is overwritten, so that TearDown can put it back.
        m_dadosAnterior = qgetenv("VISTRO_DATA_DIR");
        nfe_operacoes::dados = new QTemporaryDir();
        qputenv("VISTRO_DATA_DIR", nfe_operacoes::dados->path().toUtf8());
        nfe_operacoes::dialogos = std::make_shared<Util::ScriptedDialogs>();
        m_escopo = new Util::ScopedDialogs(nfe_operacoes::dialogos);
        // Records the path instead of opening a PDF. The list is static, so the lambda captures
        // nothing and doesn't depend on a test object.
        TDNfe::Visualizador() = [](const QString& f) { nfe_operacoes::abertos << f; };
        nfe_operacoes::db = new testsupport::TestDatabase(true);
        const testsupport::TestPki& pki = testsupport::testPki();
        // The company must match the test certificate: its CNPJ, here with punctuation, its serial
        // number and its password. NFE_TIP_AMB 2 is the homologation environment.
        nfe_operacoes::db->session().Exec(
            "UPDATE EMPRESA SET DES_CNPJ = :C, NFE_CERT_NUMERO = :N, NFE_CERT_SENHA = :S, NFE_TIP_AMB = 2 "
            "WHERE COD_EMPRESA = 1",
            {{"C", cnpjFormatado(pki.clientCnpj)}, {"N", pki.clientSerial}, {"S", pki.clientPassword}});
    }
    void TearDown() override
    {
        delete nfe_operacoes::db;
        nfe_operacoes::db = nullptr;
        delete m_escopo;
        nfe_operacoes::dialogos.reset();
        delete nfe_operacoes::dados;
        nfe_operacoes::dados = nullptr;
        // qgetenv gives an empty value for a missing variable too, so one that was set but empty
        // comes out unset.
        if (m_dadosAnterior.isEmpty())
            qunsetenv("VISTRO_DATA_DIR");
        else
            qputenv("VISTRO_DATA_DIR", m_dadosAnterior);
    }

private:
    Util::ScopedDialogs* m_escopo = nullptr;
    QByteArray m_dadosAnterior;
};

// Registered during static initialisation, hence before the tests run. gtest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const ambiente = ::testing::AddGlobalTestEnvironment(new Ambiente);

} // namespace

void nfe_operacoes::SetUp()
{
    sefaztest::SefazTest::SetUp();
    // The modules the controller creates read the station's settings: they reach the simulator.
    const testsupport::TestPki& pki = testsupport::testPki();
    const QString endpoints = dados->filePath("endpoints.ini");
    {
        // The block closes the file, and so flushes it, before the station file names it.
        QFile f(endpoints);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(sim->ArquivoEndpoints("SP"));
    }
    {
        // QSettings writes its pending values when destroyed; closing the block puts them on disk
        // before ExibirCadastro runs below.
        QSettings estacao(Util::RetornaArquivoEstacao(), QSettings::IniFormat);
        estacao.beginGroup("NFe");
        estacao.setValue("PastaCertificados", pki.certFolder);
        estacao.setValue("PastaSchemas", testsupport::schemasDir());
        estacao.setValue("ArquivoEndpoints", endpoints);
        estacao.setValue("CadeiaCA", pki.caCertPem);
    }
    // The configuration is a singleton, so values left by an earlier test are wiped before the
    // ones needed here are set.
    TConfiguracao& cfg = TConfiguracao::GetInstance();
    cfg.Limpar();
    cfg.CodEmpresa = 1;
    cfg.UFEmpresa = "SP";
    cfg.TipoTributacao = 0;
    cfg.ModoEnvioNFe = 0;
    dialogos->clearRecords();
    dialogos->SetAnswerOkMessages(true);
    abertos.clear();
    // An earlier test may have changed the demo movement's status; it is reset before the
    // controller loads it.
    db->session().Exec("UPDATE MOVIMENTO SET STATUS = 0 WHERE COD_MOVIMENTO = 1");
    c.ExibirCadastro(1);
}

void nfe_operacoes::TearDown()
{
    EXPECT_TRUE(dialogos->failures().isEmpty()) << dialogos->failures().join("; ").toStdString();
    EXPECT_EQ(dialogos->pendingAnswers(), 0);
}

// With aNaSefaz the XML and key come from the component after Autorizar; otherwise the note is
// written out locally and its key is computed from its own data, with no request to the simulator.
QString nfe_operacoes::ArquivarNota(int aCod, qint64 nNF, bool aNaSefaz)
{
    if (aNaSefaz) {
        Autorizar(nNF);
        return arquivarXml(aCod, nfe->item(0).xml(), nfe->item(0).chave());
    }
    const NFe nota = Nota(nNF);
    return arquivarXml(aCod, WriteNFe(nota), NFeChaveAcesso(nota).chave());
}

// The movement needs its NFE row beforehand: the UPDATE at the end would match nothing and raise
// no error.
QString nfe_operacoes::arquivarXml(int aCod, const QByteArray& aXml, const QString& aChave)
{
    QTemporaryDir tmp;
    QFile f(tmp.filePath("NFe.xml"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aXml);
    // Closed before compression, or bytes still in the buffer could be missing from the archive.
    f.close();
    Util::Compactar7z({f.fileName()}, tmp.filePath("NFe.7z"));
    const int grupo = TDDocumento(&db->conexao()).ArquivarDocumento(tmp.filePath("NFe.7z"), aChave + "-nfe.xml");
    db->session().Exec("UPDATE NFE SET COD_GPR_DOCUMENTO = :G, CHV_NFE = :K WHERE COD_MOVIMENTO = :M",
                       {{"G", grupo}, {"K", aChave}, {"M", aCod}});
    return aChave;
}

QString nfe_operacoes::NfeArquivada(int aCod, qint64 nNF, int aStatus, bool aNaSefaz)
{
    DbSession& s = db->session();
    // Rows that refer to the movement are deleted before it and inserted after it. Deleting first
    // also lets a test reuse the same aCod.
    s.Exec("DELETE FROM CARTA_CORRECAO_NFE WHERE COD_MOVIMENTO = :M", {{"M", aCod}});
    s.Exec("DELETE FROM NFE WHERE COD_MOVIMENTO = :M", {{"M", aCod}});
    s.Exec("DELETE FROM MOVIMENTO WHERE COD_MOVIMENTO = :M", {{"M", aCod}});
    s.Exec("INSERT INTO MOVIMENTO (COD_MOVIMENTO, COD_EMPRESA, COD_PESSOA, ORIGEM, STATUS) VALUES (:M, 1, 1, 3, :S)",
           {{"M", aCod}, {"S", aStatus}});
    s.Exec("INSERT INTO NFE (COD_MOVIMENTO) VALUES (:M)", {{"M", aCod}});
    return ArquivarNota(aCod, nNF, aNaSefaz);
}

bool nfe_operacoes::HouveMensagem(const QString& aTexto) const
{
    for (const auto& m : dialogos->messages())
        if (m.texto == aTexto)
            return true;
    return false;
}

QStringList nfe_operacoes::Janelas() const
{
    QStringList r;
    for (const auto& p : dialogos->requests())
        if (p.tipo == "Janela")
            r << p.texto;
    return r;
}

QVariant nfe_operacoes::Valor(const QString& aSql, const QVariantMap& aParametros)
{
    return db->session().Scalar(aSql, aParametros);
}
