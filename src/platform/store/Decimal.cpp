// Decimal arithmetic over a 128-bit coefficient.
#include "platform/store/Decimal.h"

#include <algorithm>
#include <cmath>

namespace orbiscribe {

namespace {

// __extension__ keeps pedantic builds quiet about the GCC/Clang 128-bit integer.
__extension__ typedef __int128 Int128;

// 10^38 still fits in a signed 128-bit integer, whose largest value is about 1.7 × 10^38, so every
// 38-digit coefficient and its negation fit.
constexpr int maxDigits = 38;

constexpr Int128 powerOfTen(int exponent)
{
    Int128 result = 1;
    for (int i = 0; i < exponent; ++i)
        result *= 10;
    return result;
}

/// 10^38: one more than the largest coefficient.
constexpr Int128 coefficientLimit = powerOfTen(maxDigits);

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// coefficient * 10^shift, or none when that leaves the coefficient range.
std::optional<Int128> shifted(Int128 coefficient, int shift)
{
    // Checked before each multiply: a magnitude of 10^37 or more would reach the 10^38 limit once
    // multiplied. For example, 5 shifted by 2 gives 500. A shift of zero or less returns the
    // coefficient unchanged.
    for (int i = 0; i < shift; ++i) {
        if (coefficient >= coefficientLimit / 10 || coefficient <= -coefficientLimit / 10)
            return std::nullopt;
        coefficient *= 10;
    }
    return coefficient;
}

} // namespace

// Normalized like every value, so 1000 is kept as coefficient 1 with exponent 3.
Decimal::Decimal(long long value)
    : coefficient_(value)
{
    normalize();
}

Decimal::Decimal(Coefficient coefficient, int exponent)
    : coefficient_(coefficient)
    , exponent_(exponent)
{
    normalize();
}

void Decimal::normalize()
{
    // Every zero gets exponent 0, so zeros compare equal field by field.
    if (coefficient_ == 0) {
        exponent_ = 0;
        return;
    }
    // Trailing zeros move into the exponent, so each value has one form: 2980e-3 becomes 298e-2.
    // operator== relies on this.
    while (coefficient_ % 10 == 0) {
        coefficient_ /= 10;
        ++exponent_;
    }
}

std::optional<Decimal> Decimal::parse(std::string_view text)
{
    // Strict JSON syntax: no leading '+', no spaces, no leading '.', and nothing after the number.
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative)
        ++at;
    std::string digits;
    int exponent = 0;
    const std::size_t integerStart = at;
    // Integer and fraction digits go into one string; each fraction digit lowers the exponent by
    // one, so "-12.50" gives digits "1250" with exponent -2.
    while (at < text.size() && isDigit(text[at]))
        digits.push_back(text[at++]);
    const std::size_t integerDigits = at - integerStart;
    // JSON allows no leading zero before further integer digits.
    if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0'))
        return std::nullopt;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t fractionStart = at;
        while (at < text.size() && isDigit(text[at])) {
            digits.push_back(text[at++]);
            --exponent;
        }
        // "1." is refused: a point must be followed by a digit.
        if (at == fractionStart)
            return std::nullopt;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negativeExponent = text[at++] == '-';
        const std::size_t exponentStart = at;
        long long value = 0;
        while (at < text.size() && isDigit(text[at])) {
            value = value * 10 + (text[at++] - '0');
            // Capped while reading so `value` cannot overflow; the real limit is the ±200 check on
            // the final exponent.
            if (value > 10000)
                return std::nullopt;
        }
        if (at == exponentStart)
            return std::nullopt;
        // "1.5e-3": digits "15" with exponent -1, then -3 more gives 15e-4, which is 0.0015.
        exponent += negativeExponent ? -int(value) : int(value);
    }
    if (at != text.size())
        return std::nullopt;

    // Zeros at either end carry no digits of the value.
    const std::size_t first = digits.find_first_not_of('0');
    // Only zeros, such as "0.000" or "-0", give plain zero and drop the sign.
    if (first == std::string::npos)
        return Decimal();
    std::size_t last = digits.find_last_not_of('0');
    // Trailing zeros raise the exponent and leading ones are skipped: "1250" at -2 becomes "125"
    // at -1 (12.5), and "0.05" ("005" at -2) becomes 5e-2.
    exponent += int(digits.size() - 1 - last);
    const std::string_view significant(digits.data() + first, last - first + 1);
    // Only significant digits count, so zeros around them do not use up the 38.
    if (significant.size() > std::size_t(maxDigits))
        return std::nullopt;
    Int128 coefficient = 0;
    for (char c : significant)
        coefficient = coefficient * 10 + (c - '0');
    // Judged after trimming, so "1000e-201" (1e-198) passes.
    if (exponent < -200 || exponent > 200)
        return std::nullopt;
    return Decimal(negative ? -coefficient : coefficient, exponent);
}

std::string Decimal::toString() const
{
    Int128 magnitude = coefficient_ < 0 ? -coefficient_ : coefficient_;
    std::string digits;
    // do-while, so a zero coefficient still prints "0".
    do {
        digits.push_back(char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude > 0);
    std::reverse(digits.begin(), digits.end());
    if (exponent_ >= 0) {
        digits.append(std::size_t(exponent_), '0');
    } else {
        const std::size_t fraction = std::size_t(-exponent_);
        // 5e-3 has one digit for three fraction places, so "5" is padded to "0005" and the point
        // goes after the first digit: "0.005". 298e-2 needs no padding and becomes "2.98".
        if (digits.size() <= fraction)
            digits.insert(0, fraction - digits.size() + 1, '0');
        digits.insert(digits.size() - fraction, 1, '.');
    }
    return coefficient_ < 0 ? "-" + digits : digits;
}

int Decimal::scale() const
{
    // Normalization leaves no trailing fraction zeros, so 2.98 gives 2 and 300 gives 0.
    return exponent_ < 0 ? -exponent_ : 0;
}

double Decimal::toDouble() const
{
    // Both factors are rounded to double, so the result is approximate.
    return double(coefficient_) * std::pow(10.0, exponent_);
}

std::optional<Decimal> Decimal::plus(const Decimal &other) const
{
    // Both sides are aligned to the smaller exponent: 1.5 (15e-1) plus 2 (2e0) becomes 15 + 20 =
    // 35e-1, which is 3.5.
    const int exponent = std::min(exponent_, other.exponent_);
    const auto a = shifted(coefficient_, exponent_ - exponent);
    const auto b = shifted(other.coefficient_, other.exponent_ - exponent);
    if (!a || !b)
        return std::nullopt;
    const Int128 sum = *a + *b;
    // Two coefficients inside the range can still sum beyond it, so the sum is checked again.
    if (sum >= coefficientLimit || sum <= -coefficientLimit)
        return std::nullopt;
    // The constructor normalizes, so 0.5 + 0.5 = 10e-1 is stored as 1e0.
    return Decimal(sum, exponent);
}

bool operator==(const Decimal &a, const Decimal &b)
{
    // Field equality is enough because normalization gives each value one form.
    return a.coefficient_ == b.coefficient_ && a.exponent_ == b.exponent_;
}

std::strong_ordering operator<=>(const Decimal &a, const Decimal &b)
{
    if (a == b)
        return std::strong_ordering::equal;
    // Aligned as in plus(); equal values already returned above.
    const int exponent = std::min(a.exponent_, b.exponent_);
    const auto left = shifted(a.coefficient_, a.exponent_ - exponent);
    const auto right = shifted(b.coefficient_, b.exponent_ - exponent);
    if (left && right)
        return *left <=> *right;
    // Too far apart to align: the one that cannot be shifted is the larger in magnitude.
    const bool aIsLarger = !left;
    // One of the two shifts is by zero and always succeeds, so exactly one side failed. The sign
    // of that side decides: -1e50 against 1 is less.
    const Int128 larger = aIsLarger ? a.coefficient_ : b.coefficient_;
    if (aIsLarger)
        return larger > 0 ? std::strong_ordering::greater : std::strong_ordering::less;
    return larger > 0 ? std::strong_ordering::less : std::strong_ordering::greater;
}

} // namespace orbiscribe
