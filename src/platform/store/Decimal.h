// Exact decimal numbers for prices and tip totals: no binary floating point on the way.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

/// A value of up to 38 significant decimal digits times a power of ten. Read and written as
/// its own digits, so 0.99 + 1.99 is 2.98 exactly. Equal values compare equal whatever their
/// trailing zeros (2.980 == 2.98).
class Decimal
{
public:
    Decimal() = default;
    /// An integer amount.
    explicit Decimal(long long value);

    /// Reads JSON number syntax ("-12.50", "3", "1.5e-3"); none for anything else, or for more
    /// significant digits than the type holds.
    static std::optional<Decimal> parse(std::string_view text);

    /// The plain digits, without exponent or trailing fraction zeros: "2.98", "3", "-0.5".
    std::string toString() const;
    /// Digits after the decimal point in toString.
    int scale() const;
    /// For display only; the stored digits stay exact.
    double toDouble() const;
    bool isNegative() const { return coefficient_ < 0; }

    /// The exact sum; none when it needs more digits than the type holds.
    std::optional<Decimal> plus(const Decimal &other) const;

    friend bool operator==(const Decimal &a, const Decimal &b);
    friend std::strong_ordering operator<=>(const Decimal &a, const Decimal &b);

private:
    __extension__ typedef __int128 Coefficient;

    Decimal(Coefficient coefficient, int exponent);
    void normalize();

    Coefficient coefficient_ = 0;
    int exponent_ = 0; // value = coefficient_ * 10^exponent_
};

} // namespace orbiscribe
