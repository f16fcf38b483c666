/*
 * Signs one element of an XML document with XML-DSig, checks such a signature, and reads its
 * certificate or digest back. Each entry point parses the bytes anew, finds the element by local
 * name and works with the Signature that is the next element after it. Signing and checking share
 * the one-time xmlsec setup and signedElement, which registers the Id before xmlsec has to resolve
 * the reference. Signing builds a template, strips its whitespace, attaches key and certificate,
 * lets xmlsec fill in the values, then tidies what lies outside SignedInfo. Signing reports
 * failure by raising EFiscalError, checking by returning false with a reason.
 */
#include "fiscal/XmlSigner.h"
#include "fiscal/Certificate.h"
#include "fiscal/FiscalError.h"
#include "fiscal/XmlSafe.h"

#include <libxml/tree.h>
#include <libxml/valid.h>

#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/templates.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

namespace {

const xmlChar* const kDsigNs = BAD_CAST "http://www.w3.org/2000/09/xmldsig#";

// The library's complaints, kept for the message of a failed signing.
thread_local QString t_lastXmlSecError;

void collectXmlSecError(const char*, int, const char* func, const char* errorObject, const char* errorSubject,
                        int reason, const char* msg)
{
    // The limit is tested before appending, so the text can pass 2000 characters by one message;
    // after that, further messages are dropped.
    if (t_lastXmlSecError.size() > 2000)
        return;
    if (!t_lastXmlSecError.isEmpty())
        t_lastXmlSecError += QStringLiteral("; ");
    // All four texts go in with a single arg call, so a percent sign inside one of them is not
    // taken for a placeholder.
    t_lastXmlSecError += QStringLiteral("%1 %2 %3: %4")
                            .arg(QString::fromUtf8(func ? func : ""), QString::fromUtf8(errorObject ? errorObject : ""),
                                 QString::fromUtf8(errorSubject ? errorSubject : ""), QString::fromUtf8(msg ? msg : ""))
                            .simplified();
    (void)reason;
}

// xmlsec is set up once for the process; its templates get no line feeds and its base64
// no line breaks, since SEFAZ refuses formatting characters between the tags.
void initXmlSec()
{
    static std::once_flag once;
    // Written only inside call_once and kept for the process: after a failed setup every later
    // call raises the same error without trying again.
    static QString failure;
    std::call_once(once, [] {
        xmlSecSetDefaultLineFeed(BAD_CAST "");
        // The line length becomes 1 << 20 = 1048576 characters. The 256 bytes of a 2048-bit RSA
        // signature take 344 base64 characters, so they stay on one line.
        xmlSecBase64SetDefaultLineSize(1 << 20);
        // Each step runs only if the one before it succeeded, and failure names the step that
        // stopped the chain.
        if (xmlSecInit() < 0)
            failure = "xmlSecInit";
        else if (xmlSecCheckVersion() != 1)
            failure = "versão da biblioteca xmlsec";
        else if (xmlSecCryptoAppInit(nullptr) < 0)
            failure = "xmlSecCryptoAppInit";
        else if (xmlSecCryptoInit() < 0)
            failure = "xmlSecCryptoInit";
        xmlSecErrorsSetCallback(collectXmlSecError);
    });
    if (!failure.isEmpty())
        throw EFiscalError(QStringLiteral("Não foi possível iniciar a biblioteca de assinatura XML (%1).").arg(failure));
}

// Frees the context on every way out of a function, throws included; the key stored in its signKey
// goes with it.
struct DsigCtx {
    xmlSecDSigCtxPtr ctx = nullptr;
    DsigCtx() : ctx(xmlSecDSigCtxCreate(nullptr)) {}
    ~DsigCtx() { if (ctx) xmlSecDSigCtxDestroy(ctx); }
};

// Matches local name and XML-DSig namespace together, so a Signature element from another
// namespace, or from none, does not count. Null gives false.
bool isDsig(xmlNodePtr n, const char* localName)
{
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST localName) == 0 && n->ns
        && xmlStrcmp(n->ns->href, kDsigNs) == 0;
}

// Skips text and comments, so a line break between the signed element and its Signature does not
// hide the latter. Null in gives null out.
xmlNodePtr nextElement(xmlNodePtr n)
{
    for (n = n ? n->next : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

// The element to sign and its Id, registered as an ID (no DTD declares it).
xmlNodePtr signedElement(xmlDocPtr doc, const QString& elementName, QString* idOut)
{
    const QByteArray name = elementName.toUtf8();
    xmlNodePtr node = XmlFindElement(xmlDocGetRootElement(doc), name.constData());
    if (!node)
        throw EFiscalError(QStringLiteral("O elemento %1 não foi encontrado no documento.").arg(elementName), elementName);
    xmlAttrPtr attr = xmlHasProp(node, BAD_CAST "Id");
    const QString id = XmlAttribute(node, "Id");
    if (!attr || id.isEmpty())
        throw EFiscalError(QStringLiteral("O elemento %1 não tem o atributo Id.").arg(elementName), elementName);
    const QByteArray idUtf8 = id.toUtf8();
    xmlAttrPtr known = xmlGetID(doc, BAD_CAST idUtf8.constData());
    // libxml2 does not treat a plain Id attribute as an ID by itself. Without this registration
    // xmlsec could not resolve the "#<Id>" reference to the element.
    if (!known)
        xmlAddID(nullptr, doc, BAD_CAST idUtf8.constData(), attr);
    else if (known != attr)
        throw EFiscalError(QStringLiteral("O Id %1 aparece mais de uma vez no documento.").arg(id), elementName);
    *idOut = id;
    return node;
}

// Formatting characters left by libraries go; only nodes outside SignedInfo are touched after
// the signature is computed, so the signature stays valid.
void stripBlankText(xmlNodePtr node)
{
    // The next sibling is read before c may be freed, and the test below also uses it to see
    // whether c stands alone.
    for (xmlNodePtr c = node->children; c;) {
        xmlNodePtr next = c->next;
        if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c)) {
            // In <a>, line break, <b/>, line break, </a> both breaks go: the first has a next
            // sibling, and the second is not the first child. In <a> </a> the blank is the only
            // child and stays.
            if (node->children != c || next) {  // a text-only element keeps its text
                xmlUnlinkNode(c);
                xmlFreeNode(c);
            }
        } else if (c->type == XML_ELEMENT_NODE) {
            stripBlankText(c);
        }
        c = next;
    }
}

void stripBase64Breaks(xmlNodePtr node)
{
    if (!node)
        return;
    QByteArray text = XmlText(node).toLatin1();
    // simplified() turns each run of whitespace into one space and replace() drops those: "AB",
    // line break, "CD" becomes "AB CD", then "ABCD".
    text = text.simplified().replace(' ', "");
    xmlNodeSetContent(node, BAD_CAST text.constData());
}

} // namespace

QByteArray SignXml(const QByteArray& xml, const QString& elementName, const Certificate& certificate)
{
    if (certificate.isNull() || !certificate.privateKey())
        throw EFiscalError("Nenhum certificado digital foi carregado para assinar o documento.");
    initXmlSec();
    XmlDoc doc = ParseXmlSafe(xml);
    QString id;
    xmlNodePtr target = signedElement(doc.get(), elementName, &id);

    // A signature from an earlier run is replaced.
    xmlNodePtr old = nextElement(target);
    if (isDsig(old, "Signature")) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }

    xmlNodePtr sig = xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!sig)
        throw EFiscalError("Falha ao montar a assinatura XML.");
    // From here the document owns sig, so the throws below need no cleanup for it. As a sibling it
    // lies outside the target's subtree, and inserting it does not alter what is digested.
    xmlAddNextSibling(target, sig);
    // An Id of NFe123 gives the reference #NFe123, the same form VerifyXmlSignature compares
    // against.
    const QByteArray uri = ("#" + id).toUtf8();
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr, BAD_CAST uri.constData(), nullptr);
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId)
        || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId))
        throw EFiscalError("Falha ao montar a referência da assinatura XML.");
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
    xmlNodePtr x509 = keyInfo ? xmlSecTmplKeyInfoAddX509Data(keyInfo) : nullptr;
    if (!x509 || !xmlSecTmplX509DataAddCertificate(x509))
        throw EFiscalError("Falha ao montar os dados do certificado na assinatura XML.");
    // Must run before signing: C14N keeps whitespace inside SignedInfo, so it is part of the
    // signed bytes and removing it afterwards would break the signature.
    stripBlankText(sig);

    DsigCtx dsig;
    if (!dsig.ctx)
        throw EFiscalError("Sem memória para assinar o documento XML.");
    EVP_PKEY* pkey = certificate.privateKey();
    // The key data takes over one reference to the key, and the certificate object keeps its own.
    // The extra reference is given back by hand only when adoption fails.
    EVP_PKEY_up_ref(pkey);
    xmlSecKeyDataPtr keyData = xmlSecOpenSSLEvpKeyAdopt(pkey);
    if (!keyData) {
        EVP_PKEY_free(pkey);
        throw EFiscalError("A chave privada do certificado digital não serve para assinar.");
    }
    dsig.ctx->signKey = xmlSecKeyCreate();
    // On success the key owns keyData and dsig frees it in the end; on failure it still belongs to
    // this function, hence the explicit destroy.
    if (!dsig.ctx->signKey || xmlSecKeySetValue(dsig.ctx->signKey, keyData) < 0) {
        xmlSecKeyDataDestroy(keyData);
        throw EFiscalError("Falha ao preparar a chave de assinatura.");
    }
    // Only the company's own certificate goes into X509Data, not its chain.
    const QByteArray der = certificate.certificateDer();
    // d2i_X509 advances the pointer it is given, so it gets a variable of its own.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* cert = d2i_X509(nullptr, &p, long(der.size()));
    xmlSecKeyDataPtr x509Data = xmlSecKeyEnsureData(dsig.ctx->signKey, xmlSecOpenSSLKeyDataX509Id);
    // cert passes to x509Data only when the adopt call succeeds. Each failure leaves it here to be
    // freed, and X509_free accepts the null of a failed parse.
    if (!cert || !x509Data || xmlSecOpenSSLKeyDataX509AdoptCert(x509Data, cert) < 0) {
        X509_free(cert);
        throw EFiscalError("Falha ao anexar o certificado digital à assinatura.");
    }

    // Drops complaints left by earlier work on this thread, so the message below carries only
    // those of this signing.
    t_lastXmlSecError.clear();
    if (xmlSecDSigCtxSign(dsig.ctx, sig) < 0)
        throw EFiscalError(QStringLiteral("Falha ao assinar o elemento %1 (%2).").arg(elementName, t_lastXmlSecError), elementName);

    xmlNodePtr sigValue = xmlSecFindChild(sig, BAD_CAST "SignatureValue", kDsigNs);
    stripBase64Breaks(sigValue);
    if (xmlNodePtr certNode = xmlSecFindNode(keyInfo, BAD_CAST "X509Certificate", kDsigNs))
        stripBase64Breaks(certNode);
    stripBlankText(keyInfo);
    return XmlSerialize(doc);
}

bool VerifyXmlSignature(const QByteArray& xml, const QString& elementName, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // An EFiscalError from setup, parsing or signedElement becomes a false result; other exception
    // types pass through to the caller.
    try {
        initXmlSec();
        XmlDoc doc = ParseXmlSafe(xml);
        QString id;
        xmlNodePtr target = signedElement(doc.get(), elementName, &id);
        xmlNodePtr sig = nextElement(target);
        if (!isDsig(sig, "Signature"))
            return fail(QStringLiteral("O documento não tem assinatura após o elemento %1.").arg(elementName));

        xmlNodePtr signedInfo = xmlSecFindChild(sig, BAD_CAST "SignedInfo", kDsigNs);
        xmlNodePtr ref = signedInfo ? xmlSecFindChild(signedInfo, BAD_CAST "Reference", kDsigNs) : nullptr;
        if (!ref)
            return fail("A assinatura não tem referência.");
        // Ties the signature to the requested element. Without this test a valid signature over
        // some other part of the document would be accepted for it.
        if (XmlAttribute(ref, "URI") != "#" + id)
            return fail(QStringLiteral("A assinatura não se refere ao elemento %1 (Id %2).").arg(elementName, id));

        // b64 holds the decoded DER bytes. A missing X509Certificate needs no test of its own:
        // XmlText gives an empty text for null, nothing is decoded, and d2i_X509 returns null.
        const QByteArray b64 = QByteArray::fromBase64(XmlText(xmlSecFindNode(sig, BAD_CAST "X509Certificate", kDsigNs)).toLatin1());
        const unsigned char* p = reinterpret_cast<const unsigned char*>(b64.constData());
        std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, long(b64.size())), X509_free);
        if (!cert)
            return fail("A assinatura não traz o certificado digital (X509Certificate).");
        EVP_PKEY* pub = X509_get_pubkey(cert.get());
        if (!pub)
            return fail("O certificado da assinatura não tem chave pública legível.");

        DsigCtx dsig;
        xmlSecKeyDataPtr keyData = xmlSecOpenSSLEvpKeyAdopt(pub);
        if (!keyData) {
            EVP_PKEY_free(pub);
            return fail("A chave do certificado da assinatura não é aceita.");
        }
        dsig.ctx->signKey = xmlSecKeyCreate();
        xmlSecKeySetValue(dsig.ctx->signKey, keyData);
        // Only the algorithms the standard names are accepted.
        dsig.ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
        xmlSecDSigCtxEnableReferenceTransform(dsig.ctx, xmlSecTransformEnvelopedId);
        xmlSecDSigCtxEnableReferenceTransform(dsig.ctx, xmlSecTransformInclC14NId);
        xmlSecDSigCtxEnableReferenceTransform(dsig.ctx, xmlSecTransformSha1Id);
        xmlSecDSigCtxEnableSignatureTransform(dsig.ctx, xmlSecTransformInclC14NId);
        xmlSecDSigCtxEnableSignatureTransform(dsig.ctx, xmlSecTransformRsaSha1Id);

        // A negative return means the check could not be carried out. A digest or signature that
        // does not match shows up in status instead, so both are tested.
        if (xmlSecDSigCtxVerify(dsig.ctx, sig) < 0)
            return fail("A assinatura não pôde ser conferida (estrutura ou algoritmo não aceito).");
        if (dsig.ctx->status != xmlSecDSigStatusSucceeded)
            return fail("A assinatura digital não confere com o conteúdo do documento.");
        if (xmlSecPtrListGetSize(&dsig.ctx->signedInfoReferences) != 1)
            return fail("A assinatura deve ter exatamente uma referência.");
        return true;
    } catch (const EFiscalError& e) {
        return fail(e.message());
    }
}

namespace {

// The text of a node inside the Signature that follows elementName, empty when unsigned.
QString signatureText(const QByteArray& xml, const QString& elementName, const char* node)
{
    // This only reads text and does not check the signature. XML that cannot be parsed raises,
    // while a missing element, Signature or node gives an empty string.
    XmlDoc doc = ParseXmlSafe(xml);
    xmlNodePtr target = XmlFindElement(doc.root(), elementName.toUtf8().constData());
    xmlNodePtr sig = nextElement(target);
    if (!isDsig(sig, "Signature"))
        return {};
    return XmlText(XmlFindElement(sig, node)).trimmed();
}

} // namespace

QByteArray SignatureCertificate(const QByteArray& xml, const QString& elementName)
{
    return signatureText(xml, elementName, "X509Certificate").toLatin1();
}

QString SignatureDigestValue(const QByteArray& xml, const QString& elementName)
{
    return signatureText(xml, elementName, "DigestValue");
}
