#pragma once
#include "fiscal/Certificate.h"
#include "fiscal/SchemaValidator.h"
#include <QByteArray>
#include <QString>

namespace fiscaltest {

// The A1 test certificate of the company (made once per process by the test PKI).
const Certificate& TestCertificate();
// The official schema package the tests validate against.
const SchemaValidator& Schemas();

// Runs the xmlsec1 command on the document, trusting the test CA: true when it verifies.
// *output receives what the command printed.
bool Xmlsec1Verify(const QByteArray& xml, const QString& signedElement, QString* output = nullptr);

// The text between the first `from` and the next `to` after it (both included), empty if absent.
QByteArray Segment(const QByteArray& xml, const QByteArray& from, const QByteArray& to);

} // namespace fiscaltest
