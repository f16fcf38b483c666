#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

struct evp_pkey_st;  // OpenSSL's EVP_PKEY

struct CertificateInfo {
    QString subject;     // one-line subject, e.g. "C=BR, O=ICP-Brasil, CN=EMPRESA:11222333000181"
    QString serial;      // hex, upper case, no separators
    QString cnpj;        // 14 digits from the subject (CN "NAME:CNPJ") or the ICP-Brasil SAN; may be empty
    QDateTime notBefore; // UTC
    QDateTime notAfter;  // UTC
    QString file;        // the PKCS#12 file it was read from
};

// A company's A1 certificate: a PKCS#12 file opened with its password. The password stays
// in memory only and never appears in a message or a log.
class Certificate {
public:
    Certificate();
    ~Certificate();
    Certificate(const Certificate&);
    Certificate& operator=(const Certificate&);

    // Opens the file. Raises EFiscalError (Portuguese) for a missing or unreadable file, a
    // wrong password, a file without key or certificate, and a certificate that is expired or
    // not yet valid at `now` (by default the current time).
    static Certificate Load(const QString& p12Path, const QString& password,
                            const QDateTime& now = QDateTime());

    bool isNull() const { return !d; }
    const CertificateInfo& info() const;
    QString p12Path() const;
    QString password() const;
    QByteArray pkcs12Data() const;        // the file's bytes as read
    QByteArray certificateDer() const;    // the end-entity certificate, DER
    QByteArray certificateBase64() const; // the same as base64 text, as X509Certificate holds it
    QByteArray certificatePem() const;
    evp_pkey_st* privateKey() const;      // owned by this object (shared between copies)

private:
    struct Data;
    friend class CertificateStore;
    static Certificate read(const QString& p12Path, const QString& password);
    std::shared_ptr<Data> d;
};

// The station's certificate folder: PKCS#12 files (*.pfx, *.p12), chosen by serial number.
class CertificateStore {
public:
    explicit CertificateStore(const QString& folder);

    QString folder() const { return m_folder; }

    // Every certificate in the folder that opens with the password, expired ones included
    // (the screen shows their dates). A missing folder raises EFiscalError.
    QList<CertificateInfo> List(const QString& password) const;

    // The certificate with this serial (case, separators and leading zeros ignored), checked
    // as Certificate::Load does. Raises EFiscalError when the folder or the serial is missing,
    // or when the password does not open it.
    Certificate Open(const QString& serial, const QString& password) const;

private:
    QStringList files() const;
    QString m_folder;
};

// Serial text reduced for comparison: hex digits only, upper case, no leading zeros.
QString NormalizeCertificateSerial(const QString& serial);
