/*
 * Builds a small set of throwaway keys and certificates by running the openssl command in a
 * private temporary folder. One authority signs the server, client and expired certificates, and a
 * second one signs the foreign certificate. Each is issued from a fresh key, then packed with that
 * key into a password-protected PKCS#12 file, and the paths, serials and passwords are collected
 * in one structure. The set is made on the first request and shared by later callers; the folder
 * goes when the holder is destroyed.
 */
#include "tests/common/TestPki.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace testsupport {

namespace {

// Runs openssl in `dir`; any failure aborts the whole set-up with openssl's own output.
QString runOpenssl(const QString& dir, const QStringList& args)
{
    // Arguments go to the process as a list, without a shell, so the spaces and slashes in
    // subjects need no quoting.
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", args);
    if (!p.waitForStarted(10000))
        throw std::runtime_error("TestPki: cannot start openssl");
    // With its input closed, openssl reads end of file if it asks a question, instead of waiting
    // for an answer.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(("TestPki: openssl " + args.join(' ') + " failed:\n" + out).toStdString());
    return out;
}

void writeText(const QString& path, const QByteArray& text)
{
    // A short write counts as a failure too, because the byte count must match the text.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error(("TestPki: cannot write " + path).toStdString());
}

// Positive 64-bit serial with a fixed width, so the hex form never loses a leading zero.
QString randomSerialHex()
{
    quint64 v = QRandomGenerator::global()->generate64();
    // The mask clears the top four bits and the OR sets them to 1, so 0xAB becomes
    // 0x10000000000000AB: always 16 hex digits, with the sign bit clear.
    v = (v & 0x0FFFFFFFFFFFFFFFull) | 0x1000000000000000ull;
    return QString::number(v, 16).toUpper();
}

QString randomPassword()
{
    return "Tst-" + QString::number(QRandomGenerator::global()->generate64(), 36);
}

// The relative paths resolve because openssl runs inside the authority's folder. Allowing repeated
// subjects lets one authority sign both the client and the expired certificate of the same
// company. Extensions come from the section named at issue time, not from the request.
const char* kCaConfig = R"([ ca ]
default_ca = testca
[ testca ]
database = index.txt
serial = serial
new_certs_dir = issued
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
preserve = yes
[ anything ]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied
[ server ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
[ client ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation,keyEncipherment
extendedKeyUsage = clientAuth,emailProtection
)";

// One certificate authority in a folder of its own. The constructor must finish first, since
// issuing reads its key, certificate, configuration and index. A certificate must be issued under
// a base name before that name can be packed.
class Authority
{
public:
    Authority(const QString& root, const QString& name, const QString& subject) : m_dir(root + "/" + name)
    {
        // Creating the subfolder also creates the authority's folder, which the writes and
        // openssl's working directory below depend on.
        QDir().mkpath(m_dir + "/issued");
        // The ca command needs its index file to exist, even when nothing has been issued yet.
        writeText(m_dir + "/index.txt", {});
        writeText(m_dir + "/ca.cnf", kCaConfig);
        runOpenssl(m_dir, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "3650",
                           "-keyout", "ca.key", "-out", "ca.pem", "-subj", subject,
                           "-addext", "basicConstraints=critical,CA:TRUE",
                           "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    }

    QString cert() const { return m_dir + "/ca.pem"; }
    QString key() const { return m_dir + "/ca.key"; }

    // Issues a certificate for a fresh key; returns the serial as openssl prints it.
    QString issue(const QString& base, const QString& subject, const QString& extensions,
                  const QString& start, const QString& end)
    {
        const QString serial = randomSerialHex();
        // Overwriting the serial file before each signing makes the ca command use this random
        // number instead of counting on from the last one.
        writeText(m_dir + "/serial", serial.toLatin1() + "\n");
        runOpenssl(m_dir, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", base + ".key",
                           "-out", base + ".csr", "-subj", subject});
        runOpenssl(m_dir, {"ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key",
                           "-in", base + ".csr", "-out", base + ".pem", "-notext",
                           "-startdate", start, "-enddate", end, "-extensions", extensions});
        // The serial is read back from the finished certificate: "serial=1ABC" gives "1ABC".
        const QString printed = runOpenssl(m_dir, {"x509", "-in", base + ".pem", "-noout", "-serial"}).trimmed();
        return printed.section('=', 1).trimmed().toUpper();
    }

    // PKCS#12 with SHA1/3DES protection: readable by every OpenSSL generation and by the
    // signing library without the legacy provider, like the A1 files the authorities hand out.
    void packPkcs12(const QString& base, const QString& password, const QString& outPath) const
    {
        runOpenssl(m_dir, {"pkcs12", "-export", "-in", base + ".pem", "-inkey", base + ".key",
                           "-certfile", "ca.pem", "-name", base, "-passout", "pass:" + password,
                           "-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1",
                           "-out", outPath});
    }

    QString path(const QString& file) const { return m_dir + "/" + file; }

private:
    QString m_dir;
};

// Owns the folder together with the paths that point into it, so the files last as long as the
// structure describing them.
struct PkiHolder
{
    QTemporaryDir dir;
    TestPki pki;
};

std::unique_ptr<PkiHolder> makePki()
{
    auto h = std::make_unique<PkiHolder>();
    if (!h->dir.isValid())
        throw std::runtime_error("TestPki: cannot create a temporary folder");
    TestPki& p = h->pki;
    p.folder = h->dir.path();
    QFile::setPermissions(p.folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString validFrom = "20200101000000Z";
    const QString validTo = "20491231235959Z";

    Authority ca(p.folder, "ca", "/C=BR/O=Vistro Testes/CN=AC Vistro Testes");
    p.caCertPem = ca.cert();
    p.caKeyPem = ca.key();

    ca.issue("server", "/C=BR/O=Vistro Testes/CN=localhost", "server", validFrom, validTo);
    p.serverCertPem = ca.path("server.pem");
    p.serverKeyPem = ca.path("server.key");
    p.serverPassword = randomPassword();
    p.serverP12 = ca.path("server.pfx");
    ca.packPkcs12("server", p.serverPassword, p.serverP12);

    // The last two digits, 81, are the correct check digits: the weighted sums 102 and 120 leave 3
    // and 10 modulo 11, giving 8 and 1.
    p.clientCnpj = "11222333000181";
    p.clientCommonName = "EMPRESA TESTE:" + p.clientCnpj;
    const QString companySubject = "/C=BR/O=ICP-Brasil/OU=Certificado PJ A1/CN=" + p.clientCommonName;

    p.certFolder = p.folder + "/certificados";
    // openssl does not create missing folders, so this one must exist before the packing below
    // writes into it.
    QDir().mkpath(p.certFolder);

    p.clientSerial = ca.issue("client", companySubject, "client", validFrom, validTo);
    p.clientPassword = randomPassword();
    p.clientCertPem = ca.path("client.pem");
    p.clientKeyPem = ca.path("client.key");
    p.clientP12 = p.certFolder + "/" + p.clientSerial + ".pfx";
    ca.packPkcs12("client", p.clientPassword, p.clientP12);

    // Same subject, authority and extensions as the client certificate, so the validity period is
    // what sets it apart.
    p.expiredSerial = ca.issue("expired", companySubject, "client", "20200101000000Z", "20210101000000Z");
    p.expiredPassword = randomPassword();
    p.expiredP12 = p.certFolder + "/" + p.expiredSerial + ".pfx";
    ca.packPkcs12("expired", p.expiredPassword, p.expiredP12);

    Authority foreign(p.folder, "foreign", "/C=BR/O=Outra AC/CN=AC Desconhecida");
    p.foreignSerial = foreign.issue("foreign", companySubject, "client", validFrom, validTo);
    p.foreignPassword = randomPassword();
    // This file stays in the foreign authority's folder, outside the certificate folder.
    p.foreignP12 = foreign.path("foreign.pfx");
    foreign.packPkcs12("foreign", p.foreignPassword, p.foreignP12);

    return h;
}

} // namespace

// Concurrent first callers wait for a single build. If the build throws, the flag stays unset and
// the next call tries again.
const TestPki& testPki()
{
    static std::once_flag once;
    static std::unique_ptr<PkiHolder> holder;
    std::call_once(once, [] { holder = makePki(); });
    return holder->pki;
}

} // namespace testsupport
