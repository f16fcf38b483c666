/*
 * Checks Brazilian document numbers, state registrations and e-mail addresses by form and check
 * digits alone, without consulting any register. somenteDigitos first strips the punctuation; the
 * rules then compare the digits given with those computed from weighted sums. For a registration,
 * TValidaIE::ValidarIE finds the state in kUFs and calls the function held there. Each of those
 * functions must test the length before it reads a digit, because dig and soma index the text
 * directly. The same table serves the conversions between state abbreviation and code.
 */
#include "host/util/Validators.h"
#include <array>
#include <vector>

namespace Util {

namespace {

// Digits of a document written with its usual punctuation; empty when anything else is in it.
QString somenteDigitos(const QString& texto, bool permitirLetraP = false)
{
    QString out;
    for (QChar c : texto.trimmed()) {
        // isDigit also accepts digits of other scripts, which would break the subtraction in dig,
        // hence the ASCII limit.
        if (c.isDigit() && c.unicode() < 128)
            out += c;
        else if (permitirLetraP && out.isEmpty() && c.toUpper() == QLatin1Char('P'))
            out += QLatin1Char('P');
        else if (c != '.' && c != '-' && c != '/' && c != ' ')
            return {};
    }
    return out;
}

// Needs an ASCII digit at a position inside the text; callers check the length first.
int dig(const QString& s, int i) { return s.at(i).unicode() - '0'; }

bool todosIguais(const QString& s)
{
    return !s.isEmpty() && s.count(s.at(0)) == s.size();
}

// Weighted sum of the first weights.size() digits of s, starting at 'from'.
int soma(const QString& s, const std::vector<int>& pesos, int from = 0)
{
    // The weights decide how many digits are read, so the text must hold at least from +
    // pesos.size() of them.
    int total = 0;
    for (size_t i = 0; i < pesos.size(); ++i)
        total += dig(s, from + int(i)) * pesos[i];
    return total;
}

// Weights n, n-1, ..., 2.
std::vector<int> decrescente(int n)
{
    // n weights one digit fewer than n: decrescente(9) is 9 to 2, eight weights, which leaves the
    // ninth digit as the check digit.
    std::vector<int> p;
    for (int w = n; w >= 2; --w)
        p.push_back(w);
    return p;
}

// The usual modulo-11 digit: remainder 0 or 1 gives 0, otherwise 11 - remainder.
int dvMod11(int total)
{
    const int r = total % 11;
    return r < 2 ? 0 : 11 - r;
}

// 11 - remainder, where 10 and 11 give 0.
int dvMod11Zero(int total)
{
    // Arrives at the same digits as dvMod11: remainder 0 makes 11 and remainder 1 makes 10, and
    // both become 0.
    const int d = 11 - total % 11;
    return d >= 10 ? 0 : d;
}

bool mod11Simples(const QString& s, int tamanho)
{
    if (s.size() != tamanho)
        return false;
    return dvMod11(soma(s, decrescente(tamanho))) == dig(s, tamanho - 1);
}

bool mod11Zero(const QString& s, int tamanho)
{
    if (s.size() != tamanho)
        return false;
    return dvMod11Zero(soma(s, decrescente(tamanho))) == dig(s, tamanho - 1);
}

// Thirteen digits and two check digits (AC, DF).
bool treze(const QString& s)
{
    if (s.size() != 13)
        return false;
    const int d1 = dvMod11Zero(soma(s, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    // The second sum includes the first check digit as typed, so the result only counts together
    // with the comparison of d1.
    const int d2 = dvMod11Zero(soma(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    return d1 == dig(s, 11) && d2 == dig(s, 12);
}

bool ieAC(const QString& s) { return s.startsWith("01") && treze(s); }
bool ieDF(const QString& s) { return s.startsWith("07") && treze(s); }

bool ieAL(const QString& s)
{
    if (s.size() != 9 || !s.startsWith("24"))
        return false;
    // Multiplying by 10 gives 11 minus the remainder directly: a sum of 13 gives 130 % 11 = 9, the
    // same as 11 - 2. Only a result of 10 needs replacing.
    int d = soma(s, decrescente(9)) * 10 % 11;
    if (d == 10)
        d = 0;
    return d == dig(s, 8);
}

bool ieAP(const QString& s)
{
    if (s.size() != 9 || !s.startsWith("03"))
        return false;
    // The leading zero vanishes in the conversion, so the ranges are written with seven digits.
    // The range sets p, added to the sum, and d, used when the result is 11. For 03000001 the sum
    // is 26, plus 5 is 31, remainder 9, digit 2.
    const int numero = s.left(8).toInt();
    int p = 0, d = 0;
    if (numero >= 3000001 && numero <= 3017000) { p = 5; d = 0; }
    else if (numero >= 3017001 && numero <= 3019022) { p = 9; d = 1; }
    int dv = 11 - (p + soma(s, decrescente(9))) % 11;
    if (dv == 10) dv = 0;
    else if (dv == 11) dv = d;
    return dv == dig(s, 8);
}

bool ieAM(const QString& s)
{
    if (s.size() != 9)
        return false;
    const int total = soma(s, decrescente(9));
    // The branch matters for a sum of zero: it gives 11, which no digit equals, whereas dvMod11
    // would give 0 and let nine zeros pass.
    const int dv = total < 11 ? 11 - total : dvMod11(total);
    return dv == dig(s, 8);
}

bool ieBA(const QString& s)
{
    if (s.size() != 8 && s.size() != 9)
        return false;
    const int n = int(s.size());                // 8 or 9
    const int base = n - 2;                     // digits before the two check digits
    const int decisivo = n == 8 ? dig(s, 0) : dig(s, 1);
    // A deciding digit of 0 to 5 or 8 selects modulo 10; 6, 7 and 9 select modulo 11. Both check
    // digits use the same modulus.
    const bool modulo10 = decisivo <= 5 || decisivo == 8;
    auto dv = [&](int total) {
        if (modulo10) {
            const int r = total % 10;
            return r == 0 ? 0 : 10 - r;
        }
        return dvMod11(total);
    };
    // The second check digit comes first, over the base; the first over base + second.
    const int d2 = dv(soma(s, decrescente(base + 1)));
    // The computed digit is appended, not the typed one. For base 123456 the first sum is 77, so
    // d2 is 3; the sum over 1234563 is 104, so d1 is 6, and 12345663 is valid.
    QString comD2 = s.left(base) + QChar('0' + d2);
    const int d1 = dv(soma(comD2, decrescente(base + 2)));
    return d1 == dig(s, base) && d2 == dig(s, base + 1);
}

bool ieGO(const QString& s)
{
    if (s.size() != 9)
        return false;
    const QString pre = s.left(2);
    // Both sides have two characters, so comparing them as text orders them like numbers.
    if (pre != "10" && pre != "11" && pre != "15" && !(pre >= "20" && pre <= "29"))
        return false;
    const int numero = s.left(8).toInt();
    // This one number is accepted with either 0 or 1 as its check digit, so it must be handled
    // before the general rule.
    if (numero == 11094402)
        return dig(s, 8) == 0 || dig(s, 8) == 1;
    const int r = soma(s, decrescente(9)) % 11;
    int dv;
    // Remainder 1 would give 10, which is not a digit; it becomes 1 inside this range of numbers
    // and 0 outside it.
    if (r == 0) dv = 0;
    else if (r == 1) dv = (numero >= 10103105 && numero <= 10119997) ? 1 : 0;
    else dv = 11 - r;
    return dv == dig(s, 8);
}

bool ieMA(const QString& s) { return s.startsWith("12") && mod11Simples(s, 9); }
bool iePA(const QString& s) { return s.startsWith("15") && mod11Simples(s, 9); }

bool ieMT(const QString& ie)
{
    if (ie.size() > 11)
        return false;
    // Shorter numbers are padded on the left so that the weights line up with the last ten digits
    // before the check digit. Longer ones are refused above because rightJustified does not cut
    // them.
    const QString s = ie.rightJustified(11, '0');
    return dvMod11(soma(s, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2})) == dig(s, 10);
}

bool ieMS(const QString& s)
{
    if (s.size() != 9 || (!s.startsWith("28") && !s.startsWith("50")))
        return false;
    const int r = soma(s, decrescente(9)) % 11;
    int dv = r == 0 ? 0 : 11 - r;
    if (dv > 9) dv = 0;
    return dv == dig(s, 8);
}

bool ieMG(const QString& s)
{
    if (s.size() != 13)
        return false;
    // First digit: a zero goes in after the municipality code, weights 1 and 2 alternate and
    // the digits of the products are added.
    const QString aux = s.left(3) + '0' + s.mid(3, 8);
    int total = 0;
    for (int i = 0; i < 12; ++i) {
        const int p = dig(aux, i) * (i % 2 == 0 ? 1 : 2);
        // Adds the digits of the product: 7 * 2 = 14 counts as 1 + 4 = 5.
        total += p / 10 + p % 10;
    }
    // The outer modulo turns the 10 that a total ending in 0 produces into 0.
    const int d1 = (10 - total % 10) % 10;
    const int d2 = dvMod11(soma(s, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    return d1 == dig(s, 11) && d2 == dig(s, 12);
}

bool iePR(const QString& s)
{
    if (s.size() != 10)
        return false;
    const int d1 = dvMod11(soma(s, {3, 2, 7, 6, 5, 4, 3, 2}));
    // Nine weights: the eight base digits and the first check digit.
    const int d2 = dvMod11(soma(s, {4, 3, 2, 7, 6, 5, 4, 3, 2}));
    return d1 == dig(s, 8) && d2 == dig(s, 9);
}

bool iePE(const QString& s)
{
    if (s.size() == 9) {
        const int d1 = dvMod11(soma(s, decrescente(8)));
        const int d2 = dvMod11(soma(s, decrescente(9)));
        return d1 == dig(s, 7) && d2 == dig(s, 8);
    }
    if (s.size() == 14) { // the older registration
        int dv = 11 - soma(s, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
        // Subtracting 10 maps 10 to 0 and 11 to 1, unlike dvMod11, which gives 0 for both.
        if (dv > 9) dv -= 10;
        return dv == dig(s, 13);
    }
    return false;
}

bool ieRJ(const QString& s)
{
    return s.size() == 8 && dvMod11(soma(s, {2, 7, 6, 5, 4, 3, 2})) == dig(s, 7);
}

bool ieRN(const QString& s)
{
    if ((s.size() != 9 && s.size() != 10) || !s.startsWith("20"))
        return false;
    const int n = int(s.size());
    // The weights start at the length, 9 or 10, so one formula serves both sizes.
    int d = soma(s, decrescente(n)) * 10 % 11;
    if (d == 10) d = 0;
    return d == dig(s, n - 1);
}

bool ieRS(const QString& s)
{
    return s.size() == 10 && dvMod11Zero(soma(s, {2, 9, 8, 7, 6, 5, 4, 3, 2})) == dig(s, 9);
}

bool ieRO(const QString& s)
{
    if (s.size() == 14) {
        int dv = 11 - soma(s, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
        if (dv >= 10) dv -= 10;
        return dv == dig(s, 13);
    }
    if (s.size() == 9) { // the older registration: municipality (3) + company (5) + digit
        // The sum starts at the fourth digit, so the municipality code does not influence the
        // check digit.
        int dv = 11 - soma(s, {6, 5, 4, 3, 2}, 3) % 11;
        if (dv >= 10) dv -= 10;
        return dv == dig(s, 8);
    }
    return false;
}

bool ieRR(const QString& s)
{
    if (s.size() != 9 || !s.startsWith("24"))
        return false;
    // The weights rise and the remainder of 9 is itself the digit, so a registration ending in 9
    // never passes.
    return soma(s, {1, 2, 3, 4, 5, 6, 7, 8}) % 9 == dig(s, 8);
}

bool ieSP(const QString& s)
{
    if (s.startsWith('P')) { // rural producer: P + 8 digits + digit + 3 digits
        if (s.size() != 13)
            return false;
        // Without the P the check digit sits at index 8, as in the ordinary registration; the
        // three digits after it are not checked.
        const QString d = s.mid(1);
        return soma(d, {1, 3, 4, 5, 6, 7, 8, 10}) % 11 % 10 == dig(d, 8);
    }
    if (s.size() != 12)
        return false;
    // A remainder of 10 becomes 0 through the second modulo. For 110042490114 the first sum is
    // 164, remainder 10, digit 0; the second is 125, remainder 4, digit 4.
    const int d1 = soma(s, {1, 3, 4, 5, 6, 7, 8, 10}) % 11 % 10;
    const int d2 = soma(s, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}) % 11 % 10;
    return d1 == dig(s, 8) && d2 == dig(s, 11);
}

bool ieTO(const QString& s)
{
    if (s.size() == 9)
        return dvMod11(soma(s, decrescente(9))) == dig(s, 8);
    if (s.size() == 11) {
        const QString tipo = s.mid(2, 2);
        if (tipo != "01" && tipo != "02" && tipo != "03" && tipo != "99")
            return false;
        // The two type digits take no part in the sum; without them the nine-digit rule applies
        // unchanged.
        const QString semTipo = s.left(2) + s.mid(4);
        return dvMod11(soma(semTipo, decrescente(9))) == dig(semTipo, 8);
    }
    return false;
}

// One state: abbreviation, numeric code and the check for its registrations, which receives text
// already reduced by somenteDigitos.
struct UF {
    const char* sigla;
    int codigo;
    bool (*ie)(const QString&);
};

bool ieCE(const QString& s) { return mod11Zero(s, 9); }
bool ieES(const QString& s) { return mod11Simples(s, 9); }
bool iePB(const QString& s) { return mod11Zero(s, 9); }
bool iePI(const QString& s) { return mod11Zero(s, 9); }
bool ieSC(const QString& s) { return mod11Simples(s, 9); }
bool ieSE(const QString& s) { return mod11Zero(s, 9); }

constexpr std::array<UF, 27> kUFs{{
    {"RO", 11, ieRO}, {"AC", 12, ieAC}, {"AM", 13, ieAM}, {"RR", 14, ieRR}, {"PA", 15, iePA},
    {"AP", 16, ieAP}, {"TO", 17, ieTO}, {"MA", 21, ieMA}, {"PI", 22, iePI}, {"CE", 23, ieCE},
    {"RN", 24, ieRN}, {"PB", 25, iePB}, {"PE", 26, iePE}, {"AL", 27, ieAL}, {"SE", 28, ieSE},
    {"BA", 29, ieBA}, {"MG", 31, ieMG}, {"ES", 32, ieES}, {"RJ", 33, ieRJ}, {"SP", 35, ieSP},
    {"PR", 41, iePR}, {"SC", 42, ieSC}, {"RS", 43, ieRS}, {"MS", 50, ieMS}, {"MT", 51, ieMT},
    {"GO", 52, ieGO}, {"DF", 53, ieDF},
}};

// The pointer leads into the constant table, so it stays valid and nobody frees it; null means an
// unknown abbreviation.
const UF* procurarUF(const QString& uf)
{
    const QString sigla = uf.trimmed().toUpper();
    for (const UF& u : kUFs)
        if (sigla == QLatin1String(u.sigla))
            return &u;
    return nullptr;
}

} // namespace

bool ValidaCNPJ(const QString& cnpj)
{
    const QString s = somenteDigitos(cnpj);
    if (s.size() != 14 || todosIguais(s))
        return false;
    const int d1 = dvMod11(soma(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    const int d2 = dvMod11(soma(s, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    return d1 == dig(s, 12) && d2 == dig(s, 13);
}

bool ValidaCPF(const QString& cpf)
{
    const QString s = somenteDigitos(cpf);
    // Repeated digits can satisfy the arithmetic: 11111111111 gives sums of 54 and 65, both with
    // remainder 10, hence check digits 1 and 1.
    if (s.size() != 11 || todosIguais(s))
        return false;
    const int d1 = dvMod11(soma(s, decrescente(10)));
    const int d2 = dvMod11(soma(s, decrescente(11)));
    return d1 == dig(s, 9) && d2 == dig(s, 10);
}

bool ValidarEmail(const QString& email)
{
    if (email.isEmpty() || email.count('@') != 1)
        return false;
    for (QChar c : email)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    const int arroba = int(email.indexOf('@'));
    const QString local = email.left(arroba);
    const QString dominio = email.mid(arroba + 1);
    if (local.isEmpty() || dominio.isEmpty())
        return false;
    if (dominio.startsWith('.') || dominio.endsWith('.') || !dominio.contains('.')
        || dominio.contains(".."))
        return false;
    return true;
}

bool TValidaIE::ValidarIE(const QString& ie, const QString& uf)
{
    // Tested before the state is looked up and before somenteDigitos, which would reject the
    // letters.
    if (ie.trimmed().compare(QLatin1String("ISENTO"), Qt::CaseInsensitive) == 0)
        return true;
    const UF* u = procurarUF(uf);
    if (!u)
        return false;
    // Only code 35 (SP) has registrations with a leading P; for other states the letter empties
    // the text and the check fails.
    const QString s = somenteDigitos(ie, u->codigo == 35);
    // Zeros make a zero sum, for which rules such as ieCE compute the check digit 0 and would
    // accept the number.
    if (s.isEmpty() || (s.size() > 1 && todosIguais(s) && s.at(0) == '0'))
        return false;
    return u->ie(s);
}

int RetornaCodigoUF(const QString& uf)
{
    const UF* u = procurarUF(uf);
    return u ? u->codigo : 0;
}

QString RetornaUFPorCodigo(int codigo)
{
    for (const UF& u : kUFs)
        if (u.codigo == codigo)
            return QLatin1String(u.sigla);
    return {};
}

} // namespace Util
