#pragma once
#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>

// Fixed-point money: a 64-bit count of ten-thousandths. Every value stored into it is
// rounded to four decimals, halves to even.
class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;
    Currency(int v) : m_raw(int64_t(v) * Scale) {}
    Currency(long long v) : m_raw(int64_t(v) * Scale) {}
    explicit Currency(double v) : m_raw(fromDouble(v)) {}

    static constexpr Currency fromRaw(int64_t raw) { Currency c; c.m_raw = raw; return c; }
    // Decimal text with "." or "," as separator ("1234.5", "-0,00005"); rounds half-even.
    static Currency fromString(const QString& text, bool* ok = nullptr);
    // Null and empty read as 0; numbers and numeric texts are converted exactly where possible.
    static Currency fromVariant(const QVariant& v);

    constexpr int64_t raw() const { return m_raw; }
    double toDouble() const { return double(m_raw) / Scale; }
    // Plain text with "." and the given decimals (rounded half-even), as the XML and SQL need.
    QString toString(int decimals = 4) const;
    QVariant toVariant() const { return QVariant(toString(4)); }

    // Rounding to a number of decimals (0..4), halves to even; truncation toward zero.
    Currency roundTo(int decimals) const;
    Currency truncateTo(int decimals) const;
    Currency abs() const { return fromRaw(m_raw < 0 ? -m_raw : m_raw); }
    bool isZero() const { return m_raw == 0; }

    Currency operator-() const { return fromRaw(-m_raw); }
    Currency& operator+=(Currency o) { m_raw += o.m_raw; return *this; }
    Currency& operator-=(Currency o) { m_raw -= o.m_raw; return *this; }
    friend Currency operator+(Currency a, Currency b) { return fromRaw(a.m_raw + b.m_raw); }
    friend Currency operator-(Currency a, Currency b) { return fromRaw(a.m_raw - b.m_raw); }
    // Products and quotients are rounded to four decimals, halves to even.
    friend Currency operator*(Currency a, Currency b);
    friend Currency operator/(Currency a, Currency b);
    Currency& operator*=(Currency o) { return *this = *this * o; }
    Currency& operator/=(Currency o) { return *this = *this / o; }

    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

private:
    static int64_t fromDouble(double v);
    int64_t m_raw = 0;
};

// Divides num by den (den != 0) and rounds the quotient half to even.
int64_t divRoundHalfEven(__int128 num, __int128 den);

Q_DECLARE_METATYPE(Currency)
