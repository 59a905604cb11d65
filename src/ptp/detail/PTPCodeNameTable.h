// Sorted code-to-name tables of the PTP records, shared by the base records and the vendor ones.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orbiscribe::detail {

struct PTPCodeName
{
    std::uint16_t code;
    std::string_view name;
};

/// Tables are searched by bisection, so each one checks this in a static_assert.
constexpr bool isSortedByCode(std::span<const PTPCodeName> table)
{
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i - 1].code >= table[i].code)
            return false;
    }
    return true;
}

inline std::optional<std::string_view> findCodeName(std::span<const PTPCodeName> table,
                                                    std::uint16_t code)
{
    auto entry =
        std::lower_bound(table.begin(), table.end(), code,
                         [](const PTPCodeName &row, std::uint16_t c) { return row.code < c; });
    if (entry == table.end() || entry->code != code)
        return std::nullopt;
    return entry->name;
}

/// The name of a code no table knows: the fallback prefix and "0x" with four lower-case digits.
inline std::string hexCodeName(std::string_view fallbackPrefix, std::uint16_t code)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(fallbackPrefix);
    name += "0x";
    for (int shift = 12; shift >= 0; shift -= 4)
        name += digits[(code >> shift) & 0xF];
    return name;
}

/// The table's name for the code, or the hexadecimal fallback.
inline std::string codeName(std::span<const PTPCodeName> table, std::string_view fallbackPrefix,
                            std::uint16_t code)
{
    if (auto name = findCodeName(table, code))
        return std::string(*name);
    return hexCodeName(fallbackPrefix, code);
}

} // namespace orbiscribe::detail
