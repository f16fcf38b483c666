/*
 * Sends one request to a SEFAZ web service over HTTPS with libcurl and gives back the XML element
 * the service answered with. Chamar wraps the data in a SOAP 1.2 envelope, posts it while the two
 * callbacks collect the body and keep the caller informed, then unwraps the answer. Failures of
 * the address, the transfer, the HTTP status or the envelope all end as EFiscalError with a
 * message for the user. Each call builds its own curl handle and transfer state, so no connection
 * is kept between calls.
 */
#include "fiscal/SoapClient.h"

#include "fiscal/FiscalError.h"
#include "fiscal/XmlSafe.h"

#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

constexpr const char* kSoap12Namespace = "http://www.w3.org/2003/05/soap-envelope";
constexpr qsizetype kRespostaMaxima = 32 * 1024 * 1024;  // far above any SEFAZ answer

QString nomeServico(SefazServico servico)
{
    return QString::fromUtf8(InfoServico(servico).descricao);
}

// curl_global_init must run before any handle is made; call_once makes concurrent first callers
// wait until it has finished.
void iniciarCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer, handed to both callbacks as their user pointer. It lives on Chamar's
// stack, and aoAguardar points at the client's own function, so both must outlast
// curl_easy_perform.
struct Transferencia {
    QByteArray corpo;
    bool excedeu = false;
    const std::function<void()>* aoAguardar = nullptr;
    QElapsedTimer ultimoAviso;
};

size_t receber(char* dados, size_t tamanho, size_t n, void* usuario)
{
    auto* t = static_cast<Transferencia*>(usuario);
    const size_t total = tamanho * n;
    // The check comes before the append, so the body never grows past the limit: exactly 33554432
    // bytes pass, one more is refused.
    if (t->corpo.size() + qsizetype(total) > kRespostaMaxima) {
        t->excedeu = true;
        // Returning fewer bytes than were offered makes libcurl stop with a write error; excedeu
        // lets Chamar report the real cause instead.
        return 0;
    }
    t->corpo.append(dados, qsizetype(total));
    return total;
}

int progresso(void* usuario, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transferencia*>(usuario);
    // libcurl may call this very often, so the caller's function runs only when 50 ms have passed
    // since its last run ended. It runs on the thread that is blocked in Chamar.
    if (t->aoAguardar && *t->aoAguardar && t->ultimoAviso.elapsed() >= 50) {
        (*t->aoAguardar)();
        t->ultimoAviso.restart();
    }
    // Any other value would abort the transfer.
    return 0;
}

// libcurl's codes in words a shop's staff can act on; the library's detail follows.
QString mensagemCurl(CURLcode codigo, const char* detalhe, SefazServico servico, const QString& host, const SoapSettings& s)
{
    QString texto;
    switch (codigo) {
    case CURLE_OPERATION_TIMEDOUT:
        // The limit is shown in seconds with one decimal: 15000 ms reads "15.0 s".
        texto = QString("Tempo esgotado aguardando a resposta da SEFAZ (%1, limite de %2 s).")
                    .arg(nomeServico(servico)).arg(s.timeoutMs / 1000.0, 0, 'f', 1);
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        texto = QString("Não foi possível conectar ao servidor da SEFAZ \"%1\" (%2).").arg(host, nomeServico(servico));
        break;
    case CURLE_SSL_CERTPROBLEM:
        texto = QString("O certificado digital não pôde ser usado na conexão com a SEFAZ: "
                        "verifique o arquivo e a senha do certificado.");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        texto = QString("O certificado do servidor da SEFAZ \"%1\" não é confiável.").arg(host);
        break;
    case CURLE_SSL_CONNECT_ERROR:
        texto = QString("Falha na conexão segura com a SEFAZ \"%1\" (%2).").arg(host, nomeServico(servico));
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        texto = QString("A conexão com a SEFAZ foi interrompida antes da resposta (%1).").arg(nomeServico(servico));
        break;
    default:
        texto = QString("Falha de comunicação com a SEFAZ (%1).").arg(nomeServico(servico));
        break;
    }
    // The error buffer holds the specific reason but may stay empty, in which case libcurl's
    // general text for the code is used.
    const QString d = QString::fromUtf8(detalhe && *detalhe ? detalhe : curl_easy_strerror(codigo)).trimmed();
    return d.isEmpty() ? texto : texto + "\r\nDetalhe: " + d;
}

// The reason of a SOAP fault (1.2 Reason/Text, or 1.1 faultstring), empty when none.
QString textoFalhaSoap(xmlNodePtr fault)
{
    if (xmlNodePtr reason = XmlFindElement(fault, "Reason"))
        return XmlText(reason).simplified();
    if (xmlNodePtr fs = XmlFindElement(fault, "faultstring"))
        return XmlText(fs).simplified();
    // Neither known form was found, so all the text inside the fault serves as the reason.
    return XmlText(fault).simplified();
}

} // namespace

// Prepares a document for nesting: XML allows a declaration only at the very start, so one left
// inside the envelope would make the whole message malformed. A declaration without its closing
// mark is left as it is.
QByteArray SemDeclaracaoXml(const QByteArray& xml)
{
    QByteArray t = xml.trimmed();
    if (t.startsWith("\xEF\xBB\xBF"))
        t = t.mid(3);
    if (t.startsWith("<?xml")) {
        const qsizetype fim = t.indexOf("?>");
        if (fim >= 0)
            t = t.mid(fim + 2).trimmed();
    }
    return t;
}

// The data goes in as bytes, neither escaped nor serialized again, so a signed document keeps the
// exact form that was signed. It must be well formed and declare its own default namespace, or it
// would inherit the one of nfeDadosMsg.
QByteArray MontarEnvelopeSoap(SefazServico servico, int cUF, const QByteArray& dados)
{
    const SefazServicoInfo& info = InfoServico(servico);
    QByteArray e;
    e += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    e += "<soap12:Envelope xmlns:soap12=\"";
    e += kSoap12Namespace;
    e += "\"><soap12:Header><nfeCabecMsg xmlns=\"";
    e += info.wsdlNamespace;
    e += "\"><cUF>" + QByteArray::number(cUF) + "</cUF><versaoDados>";
    e += info.versaoDados;
    e += "</versaoDados></nfeCabecMsg></soap12:Header><soap12:Body><nfeDadosMsg xmlns=\"";
    e += info.wsdlNamespace;
    e += "\">";
    e += SemDeclaracaoXml(dados);
    e += "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
    return e;
}

QByteArray ExtrairRetornoSoap(SefazServico servico, const QByteArray& resposta)
{
    XmlDoc doc;
    try {
        doc = ParseXmlSafe(resposta);
    } catch (const EFiscalError& e) {
        throw EFiscalError(QString("A resposta da SEFAZ (%1) não é um XML válido: %2").arg(nomeServico(servico), e.message()));
    }
    xmlNodePtr raiz = doc.root();
    if (!raiz || XmlName(raiz) != "Envelope")
        throw EFiscalError(QString("A resposta da SEFAZ (%1) não é um envelope SOAP.").arg(nomeServico(servico)));
    xmlNodePtr body = XmlChild(raiz, "Body");
    if (!body)
        throw EFiscalError(QString("A resposta da SEFAZ (%1) não tem corpo SOAP.").arg(nomeServico(servico)));
    // Looked for before the result element, because a fault takes its place and would otherwise be
    // reported as a missing element.
    if (xmlNodePtr fault = XmlChild(body, "Fault"))
        throw EFiscalError(QString("A SEFAZ recusou a mensagem (%1): %2").arg(nomeServico(servico), textoFalhaSoap(fault)));
    xmlNodePtr resultado = XmlFindElement(body, InfoServico(servico).elementoResultado);
    if (!resultado)
        throw EFiscalError(QString("A resposta da SEFAZ (%1) não traz o elemento %2.")
                               .arg(nomeServico(servico), QLatin1String(InfoServico(servico).elementoResultado)));
    // Whitespace or comments may precede the answer, so the first element child is taken, not the
    // first node.
    xmlNodePtr retorno = resultado->children;
    while (retorno && retorno->type != XML_ELEMENT_NODE)
        retorno = retorno->next;
    if (!retorno)
        throw EFiscalError(QString("A resposta da SEFAZ (%1) está vazia.").arg(nomeServico(servico)));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + XmlSerializeNode(retorno);
}

SoapClient::SoapClient(const SoapSettings& settings) : m_settings(settings) {}

QByteArray SoapClient::Chamar(const QString& url, SefazServico servico, int cUF, const QByteArray& dados) const
{
    const QUrl endereco(url);
    if (!endereco.isValid() || endereco.scheme().compare("https", Qt::CaseInsensitive) != 0 || endereco.host().isEmpty())
        throw EFiscalError(QString("Endereço do serviço da SEFAZ inválido: \"%1\" (é preciso um endereço https).").arg(url));

    iniciarCurl();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw EFiscalError("Não foi possível iniciar a comunicação com a SEFAZ.");
    CURL* c = curl.get();

    const SefazServicoInfo& info = InfoServico(servico);
    const QByteArray envelope = MontarEnvelopeSoap(servico, cUF, dados);
    const QByteArray urlBytes = url.toUtf8();
    // SOAP 1.2 carries the action as a parameter of the content type, not in a SOAPAction header
    // as 1.1 does.
    const QByteArray tipo = QByteArray("Content-Type: application/soap+xml; charset=utf-8; action=\"")
                            + info.wsdlNamespace + "/" + info.operacao + "\"";
    curl_slist* cabecalhos = curl_slist_append(nullptr, tipo.constData());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guardaCabecalhos(cabecalhos, &curl_slist_free_all);

    Transferencia t;
    t.aoAguardar = &m_aoAguardar;
    t.ultimoAviso.start();
    char erro[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps libcurl from using signals for its timeouts, which would be a problem in a program
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps only this pointer and does not copy the body, so envelope must stay alive and
    // unchanged until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, envelope.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receber);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Progress reports are off by default; without this line progresso would never be called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progresso);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(qMax(1, m_settings.timeoutConexaoMs)));
    // To libcurl 0 means no time limit at all, so a setting of 0 or less becomes 1 ms and fails at
    // once rather than waiting forever.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(qMax(1, m_settings.timeoutMs)));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the server's certificate match the host name, on top of the chain check
    // above.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);

    const QByteArray cadeia = m_settings.cadeiaCA.toLocal8Bit();
    // Without a configured chain libcurl keeps its default certificate authorities.
    if (!cadeia.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, cadeia.constData());

    const QByteArray certificado = m_settings.certificadoPkcs12.toLocal8Bit();
    const QByteArray senha = m_settings.senhaCertificado.toUtf8();
    if (!certificado.isEmpty()) {
        // A PKCS#12 file holds both the certificate and its private key, so no separate key option
        // is set; the password opens the file.
        curl_easy_setopt(c, CURLOPT_SSLCERTTYPE, "P12");
        curl_easy_setopt(c, CURLOPT_SSLCERT, certificado.constData());
        curl_easy_setopt(c, CURLOPT_KEYPASSWD, senha.constData());
    }

    // An empty proxy also keeps libcurl from taking one from the environment.
    const QByteArray proxy = m_settings.proxyHost.trimmed().toUtf8();
    const QByteArray proxyUsuario = m_settings.proxyUsuario.toUtf8();
    const QByteArray proxySenha = m_settings.proxySenha.toUtf8();
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
    if (!proxy.isEmpty()) {
        // With no port set, libcurl takes the one written in the proxy text, or its default.
        if (m_settings.proxyPorta > 0)
            curl_easy_setopt(c, CURLOPT_PROXYPORT, long(m_settings.proxyPorta));
        if (!proxyUsuario.isEmpty()) {
            // User and password go in separate options, so a colon in the user name is not taken
            // as the separator.
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUsuario.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxySenha.constData());
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, long(CURLAUTH_ANY));
        }
    }

    const CURLcode codigo = curl_easy_perform(c);
    // Tested before the code, since an oversized answer also ends as a write error and would get
    // the general message.
    if (t.excedeu)
        throw EFiscalError(QString("A resposta da SEFAZ (%1) excede o tamanho aceito.").arg(nomeServico(servico)));
    if (codigo != CURLE_OK)
        throw EFiscalError(mensagemCurl(codigo, erro, servico, endereco.host(), m_settings));

    long http = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http);
    if (http != 200) {
        // A SOAP fault usually comes with HTTP 500: show its reason when there is one.
        QString motivo;
        // Called only for its exception; a result is dropped, as a status other than 200 fails
        // either way. The message is kept only when the body mentions a fault, so an HTML error
        // page does not add a complaint about invalid XML.
        try {
            ExtrairRetornoSoap(servico, t.corpo);
        } catch (const EFiscalError& e) {
            if (t.corpo.contains("Fault"))
                motivo = e.message();
        }
        QString texto = QString("A SEFAZ respondeu com erro HTTP %1 (%2).").arg(http).arg(nomeServico(servico));
        if (!motivo.isEmpty())
            texto += "\r\n" + motivo;
        throw EFiscalError(texto);
    }
    return ExtrairRetornoSoap(servico, t.corpo);
}
