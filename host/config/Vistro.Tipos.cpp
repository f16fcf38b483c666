/*
 * Decides whether a CFOP is a fuel one by keeping only its digits and comparing with the dotted
 * table.
 */
#include "host/config/Vistro.Tipos.h"
#include <cstring>

namespace {
constexpr bool tabelaCompleta()
{
    // A list shorter than the array leaves null entries at its end.
    for (const char* c : cCFOPCombustivel)
        if (c == nullptr)
            return false;
    return true;
}
}
static_assert(tabelaCompleta(), "cCFOPCombustivel must hold exactly 60 CFOPs");

bool IsCFOPCombustivel(const QString& cfop)
{
    QString digitos;
    for (QChar ch : cfop)
        if (ch.isDigit())
            digitos += ch;
    if (digitos.size() != 4)
        return false;
    // "5656" becomes "5.656", the table's form.
    const QString texto = digitos.left(1) + "." + digitos.mid(1);
    for (const char* c : cCFOPCombustivel)
        if (texto == QLatin1String(c))
            return true;
    return false;
}
