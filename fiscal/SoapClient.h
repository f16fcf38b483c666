#pragma once
#include "fiscal/Endpoints.h"

#include <QByteArray>
#include <QString>
#include <functional>

// How the SOAP calls reach SEFAZ: the company's PKCS#12 certificate for mutual TLS, the CA
// bundle that the server's certificate is checked against, an optional proxy and time-outs.
// Passwords stay in memory and never go into a message.
struct SoapSettings {
    QString certificadoPkcs12;      // path of the company's PKCS#12 file
    QString senhaCertificado;
    QString cadeiaCA;               // PEM bundle for the server; empty = the system's store
    QString proxyHost;
    int proxyPorta = 0;
    QString proxyUsuario;
    QString proxySenha;
    int timeoutConexaoMs = 15000;
    int timeoutMs = 60000;          // whole call
};

// A document's text without BOM and XML declaration, for embedding it in another document.
QByteArray SemDeclaracaoXml(const QByteArray& xml);

// The SOAP 1.2 envelope of one call: nfeCabecMsg (cUF, versaoDados) in the header and the
// message (without its XML declaration) inside nfeDadosMsg, both in the service's namespace.
QByteArray MontarEnvelopeSoap(SefazServico servico, int cUF, const QByteArray& dados);

// The answer document inside the SOAP answer (the first element of the service's result
// element), as a document of its own. A SOAP fault, a missing body or result, or text that is
// not XML raises EFiscalError naming the service.
QByteArray ExtrairRetornoSoap(SefazServico servico, const QByteArray& resposta);

// One SOAP 1.2 call over HTTPS with libcurl.
class SoapClient {
public:
    explicit SoapClient(const SoapSettings& settings);

    // Called while the transfer runs (about every 50 ms), so a window can repaint.
    void setAoAguardar(std::function<void()> callback) { m_aoAguardar = std::move(callback); }

    // Posts the envelope and returns the answer document (ExtrairRetornoSoap). Connection and
    // TLS failures, time-outs, HTTP errors and malformed answers raise EFiscalError with a
    // Portuguese message; nothing else is ever returned.
    QByteArray Chamar(const QString& url, SefazServico servico, int cUF, const QByteArray& dados) const;

private:
    SoapSettings m_settings;
    std::function<void()> m_aoAguardar;
};
