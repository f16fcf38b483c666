/*
 * Gives the fiscal tests a certificate and a schema validator that are loaded on first use and
 * then shared, a second opinion on signatures from the xmlsec1 command, and a cutter for pieces of
 * XML. The shared objects are function statics, so the references stay good until the process
 * ends.
 */
#include "tests/fiscal/FiscalFixture.h"
#include "tests/common/TestPki.h"
#include "tests/common/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace fiscaltest {

const Certificate& TestCertificate()
{
    static const Certificate cert = [] {
        const auto& pki = testsupport::testPki();
        return Certificate::Load(pki.clientP12, pki.clientPassword);
    }();
    return cert;
}

const SchemaValidator& Schemas()
{
    static const SchemaValidator validator(testsupport::schemasDir());
    return validator;
}

bool Xmlsec1Verify(const QByteArray& xml, const QString& signedElement, QString* output)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("doc.xml");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size())
        return false;
    // Flushes the buffered bytes to disk before xmlsec1 opens the file by name.
    f.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Without a DTD xmlsec1 cannot tell that Id is an ID attribute, and the signature's reference
    // would find no element.
    p.start("xmlsec1", {"--verify", "--id-attr:Id", signedElement, "--trusted-pem", testsupport::testPki().caCertPem, file});
    p.waitForFinished(60000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray Segment(const QByteArray& xml, const QByteArray& from, const QByteArray& to)
{
    const qsizetype start = xml.indexOf(from);
    if (start < 0)
        return {};
    const qsizetype end = xml.indexOf(to, start + from.size());
    if (end < 0)
        return {};
    // With [ and ] in a[12]b, start is 1 and end is 4, so 4 + 1 - 1 takes the four characters
    // [12].
    return xml.mid(start, end + to.size() - start);
}

} // namespace fiscaltest
