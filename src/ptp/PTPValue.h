// PTPValue: one decoded PTP data-phase value, with its text form and its integer view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orbiscribe {

/// An integer as the camera sent it: the bits, the width of its data type and its signedness.
struct PTPInteger
{
    /// Two's complement, sign-extended to 64 bits when signed.
    std::uint64_t bits = 0;
    /// 8, 16, 32 or 64.
    std::uint8_t width = 0;
    bool isSigned = false;

    static PTPInteger fromSigned(std::int64_t value, std::uint8_t width);
    static PTPInteger fromUnsigned(std::uint64_t value, std::uint8_t width);

    std::int64_t asInt64() const { return static_cast<std::int64_t>(bits); }
    std::uint64_t asUInt64() const { return bits; }
    /// Decimal digits, with a leading "-" when negative.
    std::string text() const;

    friend bool operator==(const PTPInteger &, const PTPInteger &) = default;
};

/// A value read by data type: absent, an integer, a 128-bit value held as hex text, a text, or
/// a list of integers of one data type.
class PTPValue
{
public:
    enum class Kind { absent, integer, int128, text, list };

    PTPValue() = default;
    PTPValue(PTPInteger integer);

    static PTPValue fromSigned(std::int64_t value, std::uint8_t width);
    static PTPValue fromUnsigned(std::uint64_t value, std::uint8_t width);
    /// A 128-bit value, as the hex text ptpReadInt128 gives.
    static PTPValue fromInt128Text(std::string hexText);
    static PTPValue fromText(std::string text);
    static PTPValue fromList(std::vector<PTPInteger> elements);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isAbsent() const { return kind() == Kind::absent; }
    bool isInteger() const { return kind() == Kind::integer; }

    std::optional<PTPInteger> integer() const;
    /// The elements of a list value; empty for any other kind.
    const std::vector<PTPInteger> &list() const;

    /// What crosses the delegate interface: decimal digits for an integer, the text itself, the
    /// hex text of a 128-bit value; "[a, b]" for a list; empty when absent.
    std::string text() const;

    /// The value as a signed 32-bit integer: a number truncated to 32 bits (0xFFFFFFFF is -1),
    /// anything else the decimal number at the start of its text form, 0 when there is none.
    std::int32_t intValue() const;

    friend bool operator==(const PTPValue &, const PTPValue &) = default;

private:
    struct Int128Text
    {
        std::string hex;
        friend bool operator==(const Int128Text &, const Int128Text &) = default;
    };

    // The order matches Kind.
    std::variant<std::monostate, PTPInteger, Int128Text, std::string, std::vector<PTPInteger>>
        storage_;
};

} // namespace orbiscribe
