#pragma once
#include <QString>

namespace testsupport {

// Throwaway certificates for the tests, made once per test process with the `openssl`
// command in a private temporary folder (removed when the process ends). Nothing here is
// ever written to the source tree.
struct TestPki
{
    QString folder;            // the private temporary folder holding everything below

    // Test certificate authority: the trust anchor of the server and of the client certificates.
    QString caCertPem;
    QString caKeyPem;

    // Server certificate for 127.0.0.1 / localhost (subjectAltName), signed by the CA; key without password.
    QString serverCertPem;
    QString serverKeyPem;
    QString serverP12;         // the same pair as PKCS#12, for signing the simulator's answers
    QString serverPassword;

    // A1-style company certificate: subject CN "EMPRESA TESTE:<cnpj>", PKCS#12 with a password.
    QString clientP12;
    QString clientPassword;
    QString clientSerial;      // hex, upper case, as `openssl x509 -serial` prints it
    QString clientCnpj;        // 14 digits
    QString clientCommonName;  // "EMPRESA TESTE:<cnpj>"
    QString clientCertPem;     // the same certificate and key as PEM, for tools that want them
    QString clientKeyPem;

    // Same company, validity 2020-01-01 .. 2021-01-01 (expired), also signed by the CA.
    QString expiredP12;
    QString expiredPassword;
    QString expiredSerial;

    // Company certificate signed by a different CA, which the simulator must not trust.
    QString foreignP12;
    QString foreignPassword;
    QString foreignSerial;

    // A certificate folder holding the client and expired PKCS#12 files (named "<serial>.pfx").
    QString certFolder;
};

// Made on first use; raises std::runtime_error when `openssl` fails.
const TestPki& testPki();

} // namespace testsupport
