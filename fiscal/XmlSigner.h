#pragma once
#include <QByteArray>
#include <QString>

class Certificate;

// Enveloped XML-DSig of the element named elementName (infNFe, infEvento or infInut) by its
// Id attribute, as the NF-e standard asks: Signature as the next sibling of the signed element,
// Reference URI "#<Id>", C14N 1.0, RSA-SHA1, SHA1 digest, transforms enveloped-signature +
// C14N, KeyInfo/X509Data/X509Certificate only. A Signature already there is replaced.
// Raises EFiscalError when the element or its Id is missing or signing fails.
QByteArray SignXml(const QByteArray& xml, const QString& elementName, const Certificate& certificate);

// Checks the signature that follows elementName: the reference must point at that element,
// the digest must match and the signature must verify with the certificate it carries (the
// certificate's chain is not judged here). Returns false with a reason in *error.
bool VerifyXmlSignature(const QByteArray& xml, const QString& elementName, QString* error = nullptr);

// The certificate (base64 DER) in the Signature that follows elementName, empty when none.
QByteArray SignatureCertificate(const QByteArray& xml, const QString& elementName);

// The DigestValue of that Signature (base64 text), as protNFe/digVal repeats it.
QString SignatureDigestValue(const QByteArray& xml, const QString& elementName);
