#pragma once
#include <QString>

// Document and registration checks used by the billing-data check and the company settings.
// Every check accepts the text formatted ("12.345.678/0001-95") or as bare digits.
namespace Util {

// Check digits of a CNPJ (14 digits); all-equal digits are refused.
bool ValidaCNPJ(const QString& cnpj);
// Check digits of a CPF (11 digits); all-equal digits are refused.
bool ValidaCPF(const QString& cpf);
// One "@" with text before it, a domain with a dot after it, no blanks.
bool ValidarEmail(const QString& email);

// State registration (inscrição estadual): the check-digit rule of each of the 27 states.
// "ISENTO" (any case, surrounding blanks ignored) is accepted for every state.
class TValidaIE {
public:
    static bool ValidarIE(const QString& ie, const QString& uf);
};

// IBGE code of a state abbreviation ("SP" -> 35), 0 for an unknown one.
int RetornaCodigoUF(const QString& uf);
// The abbreviation of an IBGE state code (35 -> "SP"), empty for an unknown one.
QString RetornaUFPorCodigo(int codigo);

} // namespace Util
