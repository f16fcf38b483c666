/*
 * Converts money between text, doubles, variants and a 64-bit count of ten-thousandths, and does
 * the rounding its arithmetic needs. Text takes a quick path for plain digits and a general parser
 * for the rest; doubles close to a rounding tie are turned into text and follow the same route.
 * Rounding, products and quotients meet in divRoundHalfEven, whose 128-bit operands leave room for
 * the extra scale factor. Converters registered at start-up let a QVariant holding a Currency be
 * read as a number or text.
 */
#include "host/data/Currency.h"
#include <cmath>
#include <stdexcept>

// Integer division truncates toward zero, so the remainder decides whether q moves one step away
// from zero. On an exact half it moves when q is odd: 25/10 stays 2, 35/10 goes from 3 to 4.
int64_t divRoundHalfEven(__int128 num, __int128 den)
{
    if (den == 0)
        throw std::domain_error("Divisão por zero");
    if (den < 0) { num = -num; den = -den; }
    __int128 q = num / den;
    __int128 r = num % den;
    if (r != 0) {
        const __int128 twice = (r < 0 ? -r : r) * 2;
        // The sign is taken from num because q may be 0 and then carries none: -7/10 gives q 0 and
        // r -7, and must end at -1.
        const int sign = num < 0 ? -1 : 1;
        if (twice > den || (twice == den && (q % 2 != 0)))
            q += sign;
    }
    return int64_t(q);
}

namespace {

// "[+-]digits[.,]digits" in ASCII, at most 18 digits: the value without building strings.
// Anything else (spaces, exponents, other digits, errors) is left to the general parser,
// which gives the same result for these texts.
bool parsePlain(const QChar* p, qsizetype n, int64_t& raw)
{
    qsizetype i = 0;
    bool neg = false;
    if (i < n && (p[i] == u'-' || p[i] == u'+')) neg = p[i++] == u'-';
    int64_t num = 0;
    // frac stays -1 until a separator is seen, then counts decimals; that is also how a second
    // separator gets refused.
    int digits = 0, frac = -1;
    for (; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c >= u'0' && c <= u'9') {
            // Eighteen digits stay below 10^18, so num cannot overflow 64 bits. Leading zeros
            // count toward the limit.
            if (++digits > 18) return false;
            num = num * 10 + (c - u'0');
            if (frac >= 0) ++frac;
        } else if ((c == u'.' || c == u',') && frac < 0) {
            frac = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    if (frac < 0) frac = 0;
    if (frac <= 4) {
        __int128 v = __int128(num);
        for (int k = frac; k < 4; ++k) v *= 10;
        if (v > __int128(INT64_MAX)) return false;
        raw = int64_t(neg ? -v : v);
        return true;
    }
    __int128 den = 1;
    for (int k = 4; k < frac; ++k) den *= 10;
    // "2.00005" arrives as num 200005 with frac 5, so den is 10 and the tie 20000.5 goes to the
    // even 20000.
    raw = divRoundHalfEven(neg ? -__int128(num) : __int128(num), den);
    return true;
}

} // namespace

int64_t Currency::fromDouble(double v)
{
    if (!std::isfinite(v))
        throw std::range_error("Valor monetário inválido");
    // Below ten million the 15-digit text differs from v by under 1e-4 ten-thousandths, so
    // unless v lies near a half of the last decimal the nearest count is the text's rounding.
    if (std::fabs(v) < 1e7) {
        // x is the value in ten-thousandths. 0.12344 gives about 1234.4 and returns 1234 at once,
        // while 2.00005 gives about 20000.5 and falls through to the text.
        const double x = v * double(Scale);
        const double low = std::floor(x);
        const double part = x - low;
        if (std::fabs(part - 0.5) > 1e-3) return int64_t(part < 0.5 ? low : low + 1);
    }
    // Go through the shortest decimal text of the double so 0.1 stays 0.1 and halves
    // are judged on the decimal value the user sees.
    bool ok = false;
    Currency c = fromString(QString::number(v, 'g', 15), &ok);
    if (!ok)
        throw std::range_error("Valor monetário inválido");
    return c.m_raw;
}

Currency Currency::fromString(const QString& text, bool* ok)
{
    int64_t fast = 0;
    if (parsePlain(text.constData(), text.size(), fast)) {
        if (ok) *ok = true;
        return fromRaw(fast);
    }
    if (ok) *ok = false;
    QString s = text.trimmed();
    // Blank text is a valid 0; malformed text also returns 0 but leaves ok false.
    if (s.isEmpty()) { if (ok) *ok = true; return {}; }
    bool neg = false;
    if (s.startsWith('-')) { neg = true; s.remove(0, 1); }
    else if (s.startsWith('+')) s.remove(0, 1);
    int exp10 = 0;
    const int e = int(s.indexOf('e', 0, Qt::CaseInsensitive));
    if (e >= 0) {
        bool eok = false;
        exp10 = s.mid(e + 1).toInt(&eok);
        if (!eok) return {};
        s.truncate(e);
    }
    s.replace(',', '.');
    const int dot = s.indexOf('.');
    QString intPart = dot < 0 ? s : s.left(dot);
    QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    if (intPart.isEmpty() && frac.isEmpty()) return {};
    for (QChar ch : intPart + frac)
        if (!ch.isDigit()) return {};
    QString digits = intPart + frac;
    // "1,5e2" has digits 15 and scale 1 - 2 = -1, so num is multiplied by ten five times to
    // 1500000, which is 150.
    int scale = int(frac.size()) - exp10; // value = digits * 10^-scale
    // Keep at most 4 decimals plus what rounding needs.
    __int128 num = 0;
    for (QChar ch : digits) {
        num = num * 10 + (ch.unicode() - '0');
        if (num > (__int128(1) << 100)) return {};
    }
    __int128 den = 1;
    if (scale > 4) {
        for (int i = 0; i < scale - 4; ++i) {
            den *= 10;
            // den first passes the limit at 10^31 while num is at most about 1.27 x 10^30, so the
            // quotient is under 0.13 and 0 is its exact rounding.
            if (den > (__int128(1) << 100)) { num = 0; den = 1; break; }
        }
    } else {
        for (int i = 0; i < 4 - scale; ++i) num *= 10;
    }
    if (num > (__int128(INT64_MAX)) * den) return {};
    int64_t raw = divRoundHalfEven(neg ? -num : num, den);
    if (ok) *ok = true;
    return fromRaw(raw);
}

Currency Currency::fromVariant(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return {};
    if (v.userType() == qMetaTypeId<Currency>()) return v.value<Currency>();
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::LongLong: case QMetaType::UInt: case QMetaType::ULongLong:
        return Currency((long long)v.toLongLong());
    case QMetaType::Double: case QMetaType::Float:
        return Currency(v.toDouble());
    default: {
        bool ok = false;
        Currency c = fromString(v.toString(), &ok);
        if (!ok) throw std::invalid_argument(("Valor numérico inválido: " + v.toString()).toStdString());
        return c;
    }
    }
}

QString Currency::toString(int decimals) const
{
    if (decimals < 0) decimals = 0;
    if (decimals > 4) decimals = 4;
    const Currency r = roundTo(decimals);
    const int64_t raw = r.m_raw;
    const bool neg = raw < 0;
    // Adding 1 before negating keeps the smallest 64-bit value from overflowing.
    const unsigned long long a = neg ? (unsigned long long)(-(raw + 1)) + 1 : (unsigned long long)raw;
    const unsigned long long ip = a / Scale;
    unsigned long long fp = a % Scale;
    QString out = (neg ? "-" : "") + QString::number(ip);
    if (decimals > 0) {
        // For 1.05 with two decimals fp goes from 500 to 5, and the zero padding below restores
        // "05".
        for (int i = decimals; i < 4; ++i) fp /= 10;
        out += '.' + QString::number(fp).rightJustified(decimals, '0');
    }
    return out;
}

static int64_t pow10i(int n) { int64_t p = 1; while (n-- > 0) p *= 10; return p; }

Currency Currency::roundTo(int decimals) const
{
    if (decimals >= 4) return *this;
    if (decimals < 0) decimals = 0;
    // 1.2350 to two decimals: 12350 / 100 is 123.5, the tie goes to the even 124, and the result
    // is 12400, or 1.24.
    const int64_t unit = pow10i(4 - decimals);
    return fromRaw(divRoundHalfEven(m_raw, unit) * unit);
}

Currency Currency::truncateTo(int decimals) const
{
    if (decimals >= 4) return *this;
    if (decimals < 0) decimals = 0;
    const int64_t unit = pow10i(4 - decimals);
    return fromRaw((m_raw / unit) * unit);
}

Currency operator*(Currency a, Currency b)
{
    // The raw product carries the scale twice, so one factor is divided out: 15000 * 25000 / 10000
    // = 37500, which is 3.75.
    return Currency::fromRaw(divRoundHalfEven(__int128(a.m_raw) * b.m_raw, Currency::Scale));
}

Currency operator/(Currency a, Currency b)
{
    if (b.m_raw == 0)
        throw std::domain_error("Divisão por zero");
    // Scaling the dividend first keeps four decimals in the quotient: 1 / 3 is 100000000 / 30000,
    // rounded to 3333.
    return Currency::fromRaw(divRoundHalfEven(__int128(a.m_raw) * Currency::Scale, b.m_raw));
}

// QVariant holding a Currency reads as a number or text anywhere (toDouble, toLongLong, toString):
// callers that sum a field and read it as an integer get the value, not 0.
static const bool s_currencyConverters = [] {
    QMetaType::registerConverter<Currency, double>([](const Currency& c) { return c.toDouble(); });
    // Integer reads drop the fraction toward zero, so 2.75 reads as 2 and -2.75 as -2.
    QMetaType::registerConverter<Currency, qlonglong>([](const Currency& c) { return qlonglong(c.truncateTo(0).raw() / Currency::Scale); });
    QMetaType::registerConverter<Currency, int>([](const Currency& c) { return int(c.truncateTo(0).raw() / Currency::Scale); });
    QMetaType::registerConverter<Currency, QString>([](const Currency& c) { return c.toString(4); });
    return true;
}();
