#pragma once
#include "host/data/Exceptions.h"

// An error of the NF-e component: bad document, schema rejection, signing or certificate
// trouble. The message is Portuguese and is shown as it stands; field() names the XML
// element at fault when there is one (schema validation, writer checks).
class EFiscalError : public EVistroError {
public:
    explicit EFiscalError(const QString& message, const QString& field = QString())
        : EVistroError(message), m_field(field) {}
    QString field() const { return m_field; }

private:
    QString m_field;
};
