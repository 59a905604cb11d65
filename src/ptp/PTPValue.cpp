// PTPValue: text form and integer view of decoded PTP values.
#include "ptp/PTPValue.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <string_view>

namespace orbiscribe {

// The number at the start of a text, as a C library's integer scan reads it; saturates.
static std::int32_t leadingInt32(std::string_view text)
{
    // Reads whitespace, then one sign, then digits, and stops at the first non-digit, so "12abc"
    // gives 12 and "abc" or "-" gives 0. The cast to unsigned char keeps std::isspace defined for
    // bytes above 127.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // limit is 2^31, the magnitude of INT32_MIN. Clamping to it while scanning keeps magnitude *
    // 10 + 9 inside int64 however many digits follow.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    // Negating limit gives exactly INT32_MIN, so "-99999999999" returns -2147483648. A positive
    // magnitude at the limit saturates to INT32_MAX, so "3000000000" returns 2147483647.
    if (negative)
        return static_cast<std::int32_t>(-magnitude);
    if (magnitude >= limit)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(magnitude);
}

PTPInteger PTPInteger::fromSigned(std::int64_t value, std::uint8_t width)
{
    // The int64 to uint64 cast keeps the two's complement bits, so -1 is stored as all ones. width
    // is recorded, but the bits are not masked to it.
    return {static_cast<std::uint64_t>(value), width, /*isSigned=*/true};
}

PTPInteger PTPInteger::fromUnsigned(std::uint64_t value, std::uint8_t width)
{
    return {value, width, /*isSigned=*/false};
}

std::string PTPInteger::text() const
{
    // 24 bytes hold the longest output, 20 characters for either INT64_MIN or UINT64_MAX. So
    // to_chars cannot run out of room, and result.ptr marks the end of the digits.
    char buffer[24];
    auto result = isSigned ? std::to_chars(buffer, buffer + sizeof buffer, asInt64())
                           : std::to_chars(buffer, buffer + sizeof buffer, asUInt64());
    return std::string(buffer, result.ptr);
}

PTPValue::PTPValue(PTPInteger integer)
    : storage_(integer)
{}

PTPValue PTPValue::fromSigned(std::int64_t value, std::uint8_t width)
{
    return PTPValue(PTPInteger::fromSigned(value, width));
}

PTPValue PTPValue::fromUnsigned(std::uint64_t value, std::uint8_t width)
{
    return PTPValue(PTPInteger::fromUnsigned(value, width));
}

PTPValue PTPValue::fromInt128Text(std::string hexText)
{
    PTPValue value;
    // Wrapping the hex text in Int128Text gives it its own variant alternative, so kind() tells a
    // 128-bit value from a plain text although both hold a string.
    value.storage_ = Int128Text{std::move(hexText)};
    return value;
}

PTPValue PTPValue::fromText(std::string text)
{
    PTPValue value;
    value.storage_ = std::move(text);
    return value;
}

PTPValue PTPValue::fromList(std::vector<PTPInteger> elements)
{
    PTPValue value;
    value.storage_ = std::move(elements);
    return value;
}

std::optional<PTPInteger> PTPValue::integer() const
{
    if (const auto *integer = std::get_if<PTPInteger>(&storage_))
        return *integer;
    return std::nullopt;
}

const std::vector<PTPInteger> &PTPValue::list() const
{
    // A function-local static lets every kind return a reference that stays valid after the call.
    static const std::vector<PTPInteger> empty;
    if (const auto *elements = std::get_if<std::vector<PTPInteger>>(&storage_))
        return *elements;
    return empty;
}

std::string PTPValue::text() const
{
    switch (kind()) {
    case Kind::absent:
        return {};
    case Kind::integer:
        return std::get<PTPInteger>(storage_).text();
    case Kind::int128:
        return std::get<Int128Text>(storage_).hex;
    case Kind::text:
        return std::get<std::string>(storage_);
    case Kind::list: {
        std::string text = "[";
        for (const auto &element : std::get<std::vector<PTPInteger>>(storage_)) {
            // A size above 1 means an element already follows the "[", so the separator goes only
            // between elements: {1, 2} becomes "[1, 2]" and an empty list becomes "[]".
            if (text.size() > 1)
                text += ", ";
            text += element.text();
        }
        return text + "]";
    }
    }
    return {};
}

std::int32_t PTPValue::intValue() const
{
    // An integer keeps only its low 32 bits, read as signed, so unsigned 3000000000 gives
    // -1294967296. Every other kind goes through its text form: "42 mm" gives 42, a list's leading
    // "[" gives 0, and absent gives 0.
    if (const auto *integer = std::get_if<PTPInteger>(&storage_))
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(integer->bits));
    return leadingInt32(text());
}

} // namespace orbiscribe
