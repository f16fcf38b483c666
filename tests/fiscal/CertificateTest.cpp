/*
 * Checks how certificates are found and opened in the folder of the test PKI. The tests go through
 * CertificateStore, which holds the folder and takes a password with each call, and in some error
 * cases straight through Certificate::Load on a file. Errors are judged by the text of the
 * exception, both by what it says and by what it must leave out.
 */
#include "fiscal/Certificate.h"
#include "fiscal/FiscalError.h"
#include "tests/common/TestPki.h"

#include <gtest/gtest.h>

namespace {

// Turns a failure into its text. A call that does not throw gives an empty string, which then
// fails the search for the expected words; an exception of another type passes through to the test
// framework.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EFiscalError& e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(fiscal_certificado, StoreListsWhatThePasswordOpens)
{
    const auto& pki = testsupport::testPki();
    const CertificateStore store(pki.certFolder);
    const QList<CertificateInfo> list = store.List(pki.clientPassword);
    // The same folder holds the expired certificate under another password, so the password
    // decides what is listed.
    ASSERT_EQ(list.size(), 1);
    const CertificateInfo& i = list.first();
    EXPECT_EQ(NormalizeCertificateSerial(i.serial), NormalizeCertificateSerial(pki.clientSerial));
    EXPECT_EQ(i.cnpj, pki.clientCnpj);
    EXPECT_TRUE(i.subject.contains(pki.clientCommonName)) << i.subject.toStdString();
    EXPECT_TRUE(i.notBefore.isValid() && i.notAfter > i.notBefore);
    EXPECT_TRUE(i.notAfter > QDateTime::currentDateTimeUtc());

    // Expired certificates are listed too (the settings window shows their dates).
    const QList<CertificateInfo> expired = store.List(pki.expiredPassword);
    ASSERT_EQ(expired.size(), 1);
    EXPECT_EQ(expired.first().notAfter.date().year(), 2021);
}

TEST(fiscal_certificado, OpenBySerial)
{
    const auto& pki = testsupport::testPki();
    const CertificateStore store(pki.certFolder);
    // Writes the serial another way: 0A1B becomes 0a:1b, and the call puts 00 in front. Open has
    // to match it whatever the case, colons and leading zeros.
    QString spaced;
    for (int i = 0; i < pki.clientSerial.size(); i += 2)
        spaced += (i ? ":" : "") + pki.clientSerial.mid(i, 2).toLower();
    const Certificate c = store.Open("00" + spaced, pki.clientPassword);
    EXPECT_FALSE(c.isNull());
    EXPECT_TRUE(c.privateKey());
    EXPECT_EQ(c.info().cnpj, pki.clientCnpj);
    EXPECT_FALSE(c.certificateDer().isEmpty());
}

TEST(fiscal_certificado, ClearErrorsWithoutThePassword)
{
    const auto& pki = testsupport::testPki();
    const CertificateStore store(pki.certFolder);
    const QString secret = "Senha-Errada-987";
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* expected;
    };
    // The rows with a missing folder or file pass the wrong password too, so the path has to be
    // reported first. The unknown serial comes with the right password, which leaves the serial as
    // the reason.
    const Case cases[] = {
        {"wrong password", [&] { store.Open(pki.clientSerial, secret); }, "senha"},
        {"wrong password on the file", [&] { Certificate::Load(pki.clientP12, secret); }, "senha"},
        {"expired", [&] { store.Open(pki.expiredSerial, pki.expiredPassword); }, "vencido"},
        {"unknown serial", [&] { store.Open("ABCDEF0123", pki.clientPassword); }, "não foi encontrado"},
        {"no serial", [&] { store.Open("  ", pki.clientPassword); }, "não foi informado"},
        {"missing folder", [&] { CertificateStore("/nonexistent/certs").Open(pki.clientSerial, secret); }, "pasta"},
        {"missing file", [&] { Certificate::Load(pki.folder + "/nao-existe.pfx", secret); }, "não foi encontrado"},
        {"not a PKCS#12 file", [&] { Certificate::Load(pki.caCertPem, secret); }, "PKCS#12"},
    };
    for (const Case& c : cases) {
        const QString message = errorOf(c.call);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << c.name << ": " << message.toStdString();
        EXPECT_FALSE(message.contains(secret)) << c.name;
        EXPECT_FALSE(message.contains(pki.clientPassword)) << c.name;
    }
}
