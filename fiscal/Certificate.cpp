/*
 * Opens PKCS#12 files with a password and exposes the certificate, its private key and the details
 * read from it, such as subject, serial, CNPJ and validity. Certificate::read() does the opening
 * and parsing without judging the dates, and Load() adds the validity check on top of it. Copies
 * of a Certificate share one Data block, which owns the OpenSSL handles and frees them when the
 * last copy goes. CertificateStore lists a folder, uses read() to inspect its files by serial, and
 * passes the chosen one through Load().
 */
#include "fiscal/Certificate.h"
#include "fiscal/FiscalError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <mutex>

// Shared state behind every copy of a Certificate. It is filled once in read(); the accessors only
// read it, so copies can share it without seeing changes.
struct Certificate::Data {
    CertificateInfo info;
    QString password;
    QByteArray p12;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Runs when the last copy is gone. Both OpenSSL free functions accept null, so a partly filled
    // Data can be destroyed too.
    ~Data()
    {
        EVP_PKEY_free(key);
        X509_free(cert);
        // The password is wiped before the memory goes back.
        password.fill(QChar(0));
    }
};

namespace {

// Takes the oldest queued error, which is normally the root cause, and empties the rest so that it
// cannot be mistaken for the error of a later call. An empty queue gives an empty string.
QString opensslError()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e)
        return {};
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

// An absent or unparsable time gives an invalid QDateTime, and Load() skips the check for that
// limit.
QDateTime asn1Time(const ASN1_TIME* t)
{
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 is January
    // 2024.
    return QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                     QTime(tm.tm_hour, tm.tm_min, tm.tm_sec), Qt::UTC);
}

QString nameText(X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // Leaving out the ESC_MSB flag and converting to UTF-8 keeps accented letters readable instead
    // of printing them as escape sequences.
    X509_NAME_print_ex(bio, name, 0, (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // data points into the BIO's own buffer, so the text must be copied before BIO_free().
    const QString text = QString::fromUtf8(data, int(len));
    BIO_free(bio);
    return text;
}

// Converts whatever string type the certificate uses to UTF-8. OpenSSL allocates the buffer only
// on success; a negative length means there is nothing to free.
QString asn1Utf8(const ASN1_STRING* s)
{
    unsigned char* out = nullptr;
    const int len = ASN1_STRING_to_UTF8(&out, s);
    if (len < 0)
        return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(out), len);
    OPENSSL_free(out);
    return text;
}

// ICP-Brasil company certificates carry the CNPJ after a colon in the common name and in the
// subject alternative name with the OID 2.16.76.1.3.3.
QString cnpjOf(X509* cert)
{
    // Requires exactly 14 digits after a colon at the very end: "EMPRESA:11222333000181" gives
    // 11222333000181, while an 11-digit CPF in that place does not match and the search goes on to
    // the alternative name.
    static const QRegularExpression cnpjAtEnd(QStringLiteral(":(\\d{14})$"));
    X509_NAME* subject = X509_get_subject_name(cert);
    const int idx = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (idx >= 0) {
        const QString cn = asn1Utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, idx)));
        const auto m = cnpjAtEnd.match(cn.trimmed());
        if (m.hasMatch())
            return m.captured(1);
    }
    QString found;
    // Returns a newly decoded list that must be freed here, or null when the certificate has no
    // such extension.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (names) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names) && found.isEmpty(); ++i) {
            GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
            if (gn->type != GEN_OTHERNAME)
                continue;
            char oid[64];
            // The last argument asks for the dotted number instead of a registered name, so the
            // comparison does not depend on OpenSSL's object table.
            OBJ_obj2txt(oid, sizeof oid, gn->d.otherName->type_id, 1);
            if (qstrcmp(oid, "2.16.76.1.3.3") != 0)
                continue;
            const ASN1_TYPE* v = gn->d.otherName->value;
            // Issuers encode this value with different string types. The accepted ones all keep
            // their content in the asn1_string member of the union; other types are ignored.
            if (v && (v->type == V_ASN1_OCTET_STRING || v->type == V_ASN1_PRINTABLESTRING || v->type == V_ASN1_UTF8STRING
                      || v->type == V_ASN1_IA5STRING)) {
                const ASN1_STRING* s = v->value.asn1_string;
                QString digits = QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
                digits.remove(QRegularExpression(QStringLiteral("\\D")));
                // A value without exactly 14 digits is passed over and the loop tries the next
                // name; the first good one ends it.
                if (digits.size() == 14)
                    found = digits;
            }
        }
        GENERAL_NAMES_free(names);
    }
    return found;
}

QString serialOf(X509* cert)
{
    // Goes through a big number because a serial can be far longer than a 64-bit integer.
    // BN_bn2hex() writes whole bytes, so 0xABC comes out as "0ABC"; comparisons therefore use
    // NormalizeCertificateSerial().
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    char* hex = BN_bn2hex(bn);
    const QString text = QString::fromLatin1(hex).toUpper();
    OPENSSL_free(hex);
    BN_free(bn);
    return text;
}

// Older A1 files use algorithms that OpenSSL 3 keeps in its legacy provider.
void loadLegacyProviders()
{
    // Providers are loaded once per process. Loading one explicitly stops OpenSSL from loading the
    // default provider by itself, so "default" must be loaded along with "legacy" or the ordinary
    // algorithms would disappear.
    static std::once_flag once;
    std::call_once(once, [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
    });
}

QString fmtDate(const QDateTime& dt)
{
    return dt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace

// "00:1a:2b" becomes "1A2B". The size test keeps one digit, so "0000" becomes "0", and an empty
// result means that the text held no hex digit at all.
QString NormalizeCertificateSerial(const QString& serial)
{
    QString s = serial.toUpper();
    s.remove(QRegularExpression(QStringLiteral("[^0-9A-F]")));
    while (s.size() > 1 && s.startsWith('0'))
        s.remove(0, 1);
    return s;
}

Certificate::Certificate() = default;
Certificate::~Certificate() = default;
Certificate::Certificate(const Certificate&) = default;
Certificate& Certificate::operator=(const Certificate&) = default;

// Opens the file and extracts everything the accessors return, without checking the validity
// dates, so that List() can show expired certificates as well. Each early exit releases the
// OpenSSL objects obtained so far.
Certificate Certificate::read(const QString& p12Path, const QString& password)
{
    const QString name = QFileInfo(p12Path).fileName();
    if (p12Path.trimmed().isEmpty())
        throw EFiscalError("O arquivo do certificado digital não foi informado.");
    QFile f(p12Path);
    if (!f.exists())
        throw EFiscalError(QStringLiteral("O arquivo do certificado digital não foi encontrado: \"%1\".").arg(p12Path));
    if (!f.open(QIODevice::ReadOnly))
        throw EFiscalError(QStringLiteral("Não foi possível ler o arquivo do certificado digital \"%1\": %2.").arg(p12Path, f.errorString()));
    const QByteArray bytes = f.readAll();

    // Errors left by earlier calls are dropped so that opensslError() reports only what happens
    // from here on.
    ERR_clear_error();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    // d2i_PKCS12() advances the pointer it is given, which is why it receives p and not the start
    // of bytes.
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(bytes.size()));
    if (!p12)
        throw EFiscalError(QStringLiteral("O arquivo \"%1\" não é um certificado digital A1 (PKCS#12) válido.").arg(name));
    // The password goes to OpenSSL as UTF-8, unchanged.
    const QByteArray pass = password.toUtf8();
    // The MAC is verified before parsing so that a wrong password gets its own message. PKCS#12
    // treats an empty password and no password as different, so an empty one is tried both ways.
    if (!PKCS12_verify_mac(p12, pass.constData(), int(pass.size()))
        && !(pass.isEmpty() && PKCS12_verify_mac(p12, nullptr, 0))) {
        PKCS12_free(p12);
        ERR_clear_error();
        throw EFiscalError(QStringLiteral("A senha do certificado digital está incorreta (arquivo \"%1\").").arg(name));
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    int ok = PKCS12_parse(p12, pass.constData(), &key, &cert, &chain);
    // The first attempt uses the providers already active; the legacy ones are loaded only after
    // it fails, and the parse is then repeated once.
    if (!ok) {
        ERR_clear_error();
        loadLegacyProviders();
        ok = PKCS12_parse(p12, pass.constData(), &key, &cert, &chain);
    }
    PKCS12_free(p12);
    // The other certificates in the file are not kept; only the end-entity one and its key are.
    sk_X509_pop_free(chain, X509_free);
    if (!ok) {
        const QString why = opensslError();
        throw EFiscalError(QStringLiteral("Não foi possível abrir o certificado digital \"%1\"%2.")
                               .arg(name, why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    // Parsing can succeed with one half missing. The half that was found has no owner yet, so it
    // is freed here before raising.
    if (!key || !cert) {
        EVP_PKEY_free(key);
        X509_free(cert);
        throw EFiscalError(QStringLiteral("O arquivo \"%1\" não contém a chave privada e o certificado digital.").arg(name));
    }

    Certificate c;
    // From these assignments on, Data owns key and cert, and its destructor frees them.
    c.d = std::make_shared<Data>();
    c.d->key = key;
    c.d->cert = cert;
    c.d->p12 = bytes;
    c.d->password = password;
    c.d->info.subject = nameText(X509_get_subject_name(cert));
    c.d->info.serial = serialOf(cert);
    c.d->info.cnpj = cnpjOf(cert);
    c.d->info.notBefore = asn1Time(X509_get0_notBefore(cert));
    c.d->info.notAfter = asn1Time(X509_get0_notAfter(cert));
    c.d->info.file = QFileInfo(p12Path).absoluteFilePath();
    return c;
}

Certificate Certificate::Load(const QString& p12Path, const QString& password, const QDateTime& now)
{
    Certificate c = read(p12Path, password);
    const QDateTime at = now.isValid() ? now.toUTC() : QDateTime::currentDateTimeUtc();
    const CertificateInfo& i = c.info();
    // The limits themselves count as valid: a certificate is refused only strictly after notAfter
    // or strictly before notBefore. Both sides are in UTC; only the message shows local time.
    if (i.notAfter.isValid() && at > i.notAfter)
        throw EFiscalError(QStringLiteral("O certificado digital de número de série %1 está vencido desde %2.")
                               .arg(i.serial, fmtDate(i.notAfter)));
    if (i.notBefore.isValid() && at < i.notBefore)
        throw EFiscalError(QStringLiteral("O certificado digital de número de série %1 só é válido a partir de %2.")
                               .arg(i.serial, fmtDate(i.notBefore)));
    return c;
}

const CertificateInfo& Certificate::info() const
{
    // A null Certificate returns this shared empty record, so the reference stays valid for the
    // caller.
    static const CertificateInfo empty;
    return d ? d->info : empty;
}

QString Certificate::p12Path() const { return d ? d->info.file : QString(); }
QString Certificate::password() const { return d ? d->password : QString(); }
QByteArray Certificate::pkcs12Data() const { return d ? d->p12 : QByteArray(); }
// The pointer stays valid only while some copy of this Certificate exists; callers must not free
// it.
evp_pkey_st* Certificate::privateKey() const { return d ? d->key : nullptr; }

QByteArray Certificate::certificateDer() const
{
    if (!d)
        return {};
    // With a null output pointer i2d_X509() allocates the buffer itself, hence the OPENSSL_free()
    // after copying.
    unsigned char* out = nullptr;
    const int len = i2d_X509(d->cert, &out);
    if (len <= 0)
        return {};
    QByteArray der(reinterpret_cast<const char*>(out), len);
    OPENSSL_free(out);
    return der;
}

QByteArray Certificate::certificateBase64() const
{
    return certificateDer().toBase64();
}

QByteArray Certificate::certificatePem() const
{
    if (!d)
        return {};
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, d->cert);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(len));
    BIO_free(bio);
    return pem;
}

// ---------- store -----------------------------------------------------------------------

CertificateStore::CertificateStore(const QString& folder) : m_folder(folder) {}

QStringList CertificateStore::files() const
{
    QDir dir(m_folder);
    // An empty folder name is tested apart because QDir would take it as the current directory.
    if (m_folder.trimmed().isEmpty() || !dir.exists())
        throw EFiscalError(QStringLiteral("A pasta dos certificados digitais não foi encontrada: \"%1\".").arg(m_folder));
    QStringList out;
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& fi : entries) {
        const QString suffix = fi.suffix().toLower();
        if (suffix == "pfx" || suffix == "p12")
            out << fi.absoluteFilePath();
    }
    return out;
}

// Reads with read() and not Load(), so dates do not exclude a file. A missing folder still raises,
// since files() is called outside the try.
QList<CertificateInfo> CertificateStore::List(const QString& password) const
{
    QList<CertificateInfo> out;
    for (const QString& file : files()) {
        try {
            out << Certificate::read(file, password).info();
        } catch (const EFiscalError&) {
            // Files that this password does not open belong to someone else: not listed.
        }
    }
    return out;
}

Certificate CertificateStore::Open(const QString& serial, const QString& password) const
{
    const QString wanted = NormalizeCertificateSerial(serial);
    if (wanted.isEmpty())
        throw EFiscalError("O número de série do certificado digital não foi informado.");
    QStringList candidates = files();
    // A file named after the serial is tried first; its errors (wrong password) are the answer.
    for (const QString& file : candidates) {
        // Names are normalized like serials, so "1a-2b.pfx" is a candidate for serial 1A2B. The
        // name is only a hint: the serial inside the file decides, and a mismatch moves on to the
        // next file.
        if (NormalizeCertificateSerial(QFileInfo(file).completeBaseName()) != wanted)
            continue;
        Certificate c = Certificate::read(file, password);
        if (NormalizeCertificateSerial(c.info().serial) == wanted)
            return Certificate::Load(file, password);
    }
    int unreadable = 0;
    // No file name led to the certificate, so every file is opened in name order and the first
    // with the wanted serial is used.
    for (const QString& file : candidates) {
        try {
            Certificate c = Certificate::read(file, password);
            if (NormalizeCertificateSerial(c.info().serial) == wanted)
                return Certificate::Load(file, password);
        } catch (const EFiscalError&) {
            ++unreadable;
        }
    }
    QString message = QStringLiteral("O certificado digital de número de série %1 não foi encontrado na pasta \"%2\".")
                          .arg(serial.trimmed(), m_folder);
    if (unreadable > 0)
        message += QStringLiteral(" %1 arquivo(s) da pasta não abriram com a senha informada.").arg(unreadable);
    throw EFiscalError(message);
}
