// Numbers in log lines: the shortest decimal that reads back as the same double.
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace orbiscribe::detail {

inline std::string shortestDecimal(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace orbiscribe::detail
