/*
 * Signs the sample document, then checks the signature's form, that altered copies fail
 * verification and that signing refuses unusable input. The tests share one signed document, built
 * at first use; tampering works on copies, so their order doesn't matter.
 */
#include "fiscal/FiscalError.h"
#include "fiscal/NFeXml.h"
#include "fiscal/XmlSigner.h"
#include "tests/common/TestPki.h"
#include "tests/fiscal/FiscalFixture.h"
#include "tests/fiscal/SampleNFe.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <functional>

using namespace fiscaltest;

namespace {

// Replaces by position, so the new text is taken literally, without back-references. With no match
// the document comes back unchanged, which callers must detect themselves.
QByteArray replaceFirst(QByteArray xml, const QRegularExpression& re, const QString& with)
{
    QString s = QString::fromUtf8(xml);
    const auto m = re.match(s);
    if (m.hasMatch())
        s.replace(m.capturedStart(), m.capturedLength(), with);
    return s.toUtf8();
}

// The local static signs once for the whole process and hands out a const reference to the same
// bytes.
const QByteArray& signedNFe()
{
    static const QByteArray xml = SignXml(WriteNFe(SampleNFe()), "infNFe", TestCertificate());
    return xml;
}

} // namespace

TEST(fiscal_assinatura, SignatureHasTheStandardShape)
{
    const QByteArray& xml = signedNFe();
    // Plain text search, so attribute order and quoting count too. One part requires the signature
    // to follow the signed element directly, with no white space between.
    for (const char* part : {"<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">",
                             "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>",
                             "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>",
                             "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>",
                             "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>",
                             "</infNFe><Signature", "<KeyInfo><X509Data><X509Certificate>"})
        EXPECT_TRUE(xml.contains(part)) << part;
    EXPECT_TRUE(xml.contains("<Reference URI=\"#NFe" + NFeChaveAcesso(SampleNFe()).chave().toLatin1() + "\">"));
    EXPECT_EQ(SignatureCertificate(xml, "infNFe"), TestCertificate().certificateBase64());
    // A SHA-1 digest has 20 bytes, which Base64 turns into 28 characters.
    EXPECT_EQ(SignatureDigestValue(xml, "infNFe").size(), 28);

    // Signing again replaces the signature instead of adding one.
    const QByteArray twice = SignXml(xml, "infNFe", TestCertificate());
    // The trailing space keeps SignatureMethod and SignatureValue out of the count.
    EXPECT_EQ(twice.count("<Signature "), 1);
    EXPECT_TRUE(VerifyXmlSignature(twice, "infNFe"));
}

TEST(fiscal_assinatura, TamperedDocumentsFailVerification)
{
    const auto& pki = testsupport::testPki();
    // Must outlive the table, because the last lambda captures it by reference. That capture is
    // also why Case holds a std::function.
    const Certificate foreign = Certificate::Load(pki.foreignP12, pki.foreignPassword);
    struct Case {
        const char* name;
        std::function<QByteArray(const QByteArray&)> tamper;
    };
    const Case cases[] = {
        {"value changed", [](const QByteArray& x) { return replaceFirst(x, QRegularExpression("<vNF>[0-9.]+</vNF>"), "<vNF>1.00</vNF>"); }},
        {"signature value changed",
         [](const QByteArray& x) { return replaceFirst(x, QRegularExpression("<SignatureValue>.{8}"), "<SignatureValue>AAAAAAAA"); }},
        {"reference to another Id",
         [](const QByteArray& x) { return replaceFirst(x, QRegularExpression("URI=\"#NFe[0-9]+\""), "URI=\"#outro\""); }},
        {"signature removed", [](const QByteArray& x) { return replaceFirst(x, QRegularExpression("<Signature .*</Signature>"), ""); }},
        {"certificate of someone else", [&](const QByteArray& x) {
             return replaceFirst(x, QRegularExpression("<X509Certificate>[^<]+"),
                                 "<X509Certificate>" + QString::fromLatin1(foreign.certificateBase64()));
         }},
    };
    // The untouched document has to pass first, or the failures below would prove nothing.
    ASSERT_TRUE(VerifyXmlSignature(signedNFe(), "infNFe"));
    for (const Case& c : cases) {
        const QByteArray tampered = c.tamper(signedNFe());
        // Catches a pattern that no longer matches and so changes nothing.
        ASSERT_NE(tampered, signedNFe()) << c.name;
        QString why;
        EXPECT_FALSE(VerifyXmlSignature(tampered, "infNFe", &why)) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }
    // Puts the changed total to a second check, so the refusal doesn't rest on VerifyXmlSignature
    // alone.
    EXPECT_FALSE(Xmlsec1Verify(cases[0].tamper(signedNFe()), "infNFe"));
}

TEST(fiscal_assinatura, SigningNeedsTheElementItsIdAndAKey)
{
    // Three separate gaps: no infNFe element, an infNFe without an Id, and a complete document
    // with an empty certificate.
    EXPECT_THROW(SignXml("<a xmlns=\"urn:x\"><b/></a>", "infNFe", TestCertificate()), EFiscalError);
    EXPECT_THROW(SignXml("<a><infNFe>x</infNFe></a>", "infNFe", TestCertificate()), EFiscalError);
    EXPECT_THROW(SignXml(WriteNFe(SampleNFe()), "infNFe", Certificate()), EFiscalError);
}
