// printf-style formatting with "%@" for strings, bounded by the arguments actually given.
#pragma once

#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace orbiscribe {

/// One argument of a format: a string, an integer or a number.
class FormatArgument
{
public:
    FormatArgument(std::string text)
        : value_(std::move(text))
    {}
    FormatArgument(std::string_view text)
        : value_(std::string(text))
    {}
    FormatArgument(const char *text)
        : value_(std::string(text))
    {}
    template <std::integral T>
    FormatArgument(T number)
        : value_(static_cast<long long>(number))
    {}
    template <std::floating_point T>
    FormatArgument(T number)
        : value_(static_cast<double>(number))
    {}

    const std::variant<std::string, long long, double> &value() const { return value_; }

private:
    std::variant<std::string, long long, double> value_;
};

/// Formats like printf with "%@" (and "%s") for strings, "%d", "%f" and friends, flags, width,
/// precision and positions ("%2$d"). Each conversion takes the argument it names, converted to
/// the kind the conversion wants; a conversion whose argument was not given prints nothing, and
/// one it does not understand is copied as it stands. Formats come from translation files, so
/// they are never handed to the C library. Numbers use no locale: the decimal mark is a point.
std::string formatString(std::string_view format, std::span<const FormatArgument> arguments);

} // namespace orbiscribe
