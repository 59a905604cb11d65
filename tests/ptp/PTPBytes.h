// Byte vectors for PTP tests, written as the hex the camera would send, and value printing.
#pragma once

#include "ptp/PTPValue.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace orbiscribe::test {

inline std::vector<std::byte> bytes(std::initializer_list<unsigned> values)
{
    std::vector<std::byte> result;
    result.reserve(values.size());
    for (unsigned value : values)
        result.push_back(static_cast<std::byte>(value));
    return result;
}

inline void appendBytes(std::vector<std::byte> &to, const std::vector<std::byte> &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

inline void appendUInt16(std::vector<std::byte> &to, std::uint16_t value)
{
    to.push_back(static_cast<std::byte>(value));
    to.push_back(static_cast<std::byte>(value >> 8));
}

inline void appendUInt32(std::vector<std::byte> &to, std::uint32_t value)
{
    appendUInt16(to, static_cast<std::uint16_t>(value));
    appendUInt16(to, static_cast<std::uint16_t>(value >> 16));
}

/// An ASCII text as a PTP string, NUL included.
inline void appendString(std::vector<std::byte> &to, const std::string &text)
{
    to.push_back(static_cast<std::byte>(text.size() + 1));
    for (char c : text)
        appendUInt16(to, static_cast<unsigned char>(c));
    appendUInt16(to, 0);
}

} // namespace orbiscribe::test

namespace orbiscribe {

/// Shows values in test failures by kind and text form.
inline void PrintTo(const PTPValue &value, std::ostream *out)
{
    static const char *const kinds[] = {"absent", "integer", "int128", "text", "list"};
    *out << kinds[static_cast<int>(value.kind())];
    if (const auto integer = value.integer())
        *out << (integer->isSigned ? " s" : " u") << int{integer->width};
    if (!value.isAbsent())
        *out << " \"" << value.text() << '"';
}

} // namespace orbiscribe
