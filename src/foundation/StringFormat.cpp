// printf-style formatting with "%@" for strings, bounded by the arguments actually given.
#include "foundation/StringFormat.h"

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace orbiscribe {

namespace {

// Widths and precisions beyond these come only from a broken translation.
constexpr int maximumWidth = 256;
constexpr int maximumPrecision = 64;

struct Conversion
{
    std::optional<std::size_t> position; // 1-based, from "%n$"
    std::string flags;                   // only "-+ 0#"
    int width = 0;
    std::optional<int> precision;
    char kind = 0;
    std::size_t length = 0; // characters of the format it spans, '%' included
};

// Reads the run of digits at `at`, moves past all of them and clamps the value to limit; returns
// none when no digit is there. While reading, the running value is held at limit + 1, so a long
// run cannot overflow: "99999" with limit 256 gives 256.
std::optional<int> readNumber(std::string_view text, std::size_t &at, int limit)
{
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    long long number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        number = std::min<long long>(number * 10 + (text[at] - '0'), limit + 1LL);
        ++at;
    }
    return static_cast<int>(std::min<long long>(number, limit));
}

/// Parses the conversion that starts at format[start] == '%'; none when it is not one we know.
std::optional<Conversion> parseConversion(std::string_view format, std::size_t start)
{
    Conversion conversion;
    std::size_t at = start + 1;
    std::size_t positionEnd = at;
    // A number counts as a position only when '$' follows it. Otherwise `at` stays just after '%'
    // and the same digits are read again below as flags and width, so "%05d" yields flag '0' and
    // width 5.
    if (auto number = readNumber(format, positionEnd, 1000);
        number && positionEnd < format.size() && format[positionEnd] == '$') {
        // "%0$d" is not a conversion, so formatString copies its '%' and then the rest as plain
        // text.
        if (*number == 0)
            return std::nullopt;
        conversion.position = static_cast<std::size_t>(*number);
        at = positionEnd + 1;
    }
    while (at < format.size() &&
           std::string_view("-+ 0#").find(format[at]) != std::string_view::npos)
        conversion.flags += format[at++];
    if (auto width = readNumber(format, at, maximumWidth))
        conversion.width = *width;
    if (at < format.size() && format[at] == '.') {
        ++at;
        // A '.' with no digits after it means precision 0, as in printf.
        conversion.precision = readNumber(format, at, maximumPrecision).value_or(0);
    }
    // Length modifiers are skipped, because the argument's own type picks the modifier passed to
    // snprintf.
    while (at < format.size() &&
           std::string_view("hlqLzjt").find(format[at]) != std::string_view::npos)
        ++at;
    if (at >= format.size())
        return std::nullopt;
    const char kind = format[at];
    if (std::string_view("@sdiuxXofFeEgG").find(kind) == std::string_view::npos)
        return std::nullopt;
    conversion.kind = kind;
    conversion.length = at + 1 - start;
    return conversion;
}

// Pads with spaces only: on the right under '-', otherwise on the left. The '0' flag has no effect
// here.
std::string pad(std::string text, const Conversion &conversion)
{
    if (static_cast<int>(text.size()) >= conversion.width)
        return text;
    const std::size_t fill = conversion.width - text.size();
    if (conversion.flags.find('-') != std::string::npos)
        return text + std::string(fill, ' ');
    return std::string(fill, ' ') + text;
}

/// The C locale, for numbers written the same whatever locale the program runs in (the GUI
/// toolkit adopts the user's locale at start-up, which would turn "2.5" into "2,5").
locale_t cLocale()
{
    // Created once, on first use, and kept for the life of the process.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

/// Runs snprintf over a format we build from checked parts, never over the caller's text.
template <class T>
std::string printNumber(const Conversion &conversion, const char *lengthModifier, char kind,
                        T number)
{
    // Only the flags the C library defines for this conversion.
    std::string_view allowed = "-+ 0#";
    // '#' has no defined meaning for d, and u takes neither sign flags nor '#', so those flags are
    // dropped. Floating conversions keep all five.
    if (kind == 'd')
        allowed = "-+ 0";
    else if (kind == 'u')
        allowed = "-0";
    else if (kind == 'x' || kind == 'X' || kind == 'o')
        allowed = "-0#";
    std::string format = "%";
    for (char flag : conversion.flags)
        if (allowed.find(flag) != std::string_view::npos)
            format += flag;
    if (conversion.width > 0)
        format += std::to_string(conversion.width);
    if (conversion.precision)
        format += "." + std::to_string(*conversion.precision);
    format += lengthModifier;
    format += kind;
    // Big enough for the largest allowed width and precision plus the digits of a double. If
    // snprintf reports more than that, the text that fit is returned.
    char buffer[maximumWidth + maximumPrecision + 400];
    // uselocale switches only the calling thread to the C locale, and the previous locale is
    // restored straight after, so other threads keep theirs.
    const locale_t previous = ::uselocale(cLocale());
    const int written = std::snprintf(buffer, sizeof buffer, format.c_str(), number);
    ::uselocale(previous);
    if (written < 0)
        return {};
    return std::string(buffer, std::min<std::size_t>(written, sizeof buffer - 1));
}

// Doubles are truncated toward zero (2.9 gives 2, -2.9 gives -2). NaN and infinities give 0, and
// values beyond the range of long long give its nearest limit.
long long toInteger(const std::variant<std::string, long long, double> &value)
{
    if (const auto *integer = std::get_if<long long>(&value))
        return *integer;
    const double number = std::get<double>(value);
    if (!std::isfinite(number))
        return 0;
    if (number >= static_cast<double>(std::numeric_limits<long long>::max()))
        return std::numeric_limits<long long>::max();
    if (number <= static_cast<double>(std::numeric_limits<long long>::min()))
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(number);
}

std::string render(const Conversion &conversion, const FormatArgument &argument)
{
    const auto &value = argument.value();
    // A string where a number was asked for (a translation that disagrees with its caller)
    // is shown as it is.
    if (const auto *text = std::get_if<std::string>(&value)) {
        std::string shown = *text;
        // Precision truncates string conversions only: "%.3@" of "Orion" gives "Ori", while "%.3d"
        // of "Orion" gives "Orion".
        if ((conversion.kind == '@' || conversion.kind == 's') && conversion.precision &&
            shown.size() > static_cast<std::size_t>(*conversion.precision))
            shown.resize(*conversion.precision);
        return pad(std::move(shown), conversion);
    }
    switch (conversion.kind) {
    case '@':
    case 's':
        if (const auto *integer = std::get_if<long long>(&value))
            return pad(std::to_string(*integer), conversion);
        // A double under a string conversion is printed with plain "%g" and then padded, so the
        // conversion's precision and flags are not used: 2.5 gives "2.5".
        return pad(printNumber(Conversion{}, "", 'g', std::get<double>(value)), conversion);
    case 'd':
    case 'i':
        return printNumber(conversion, "ll", 'd', toInteger(value));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        // A negative integer wraps under the unsigned conversions: -1 with "%u" gives
        // 18446744073709551615.
        return printNumber(conversion, "ll", conversion.kind,
                           static_cast<unsigned long long>(toInteger(value)));
    default: {
        // Floating conversions take an integer argument as a double, so 3 with "%.1f" gives "3.0".
        const double number = std::holds_alternative<double>(value)
                                  ? std::get<double>(value)
                                  : static_cast<double>(std::get<long long>(value));
        return printNumber(conversion, "", conversion.kind, number);
    }
    }
}

} // namespace

std::string formatString(std::string_view format, std::span<const FormatArgument> arguments)
{
    std::string result;
    result.reserve(format.size());
    std::size_t nextArgument = 0;
    std::size_t at = 0;
    while (at < format.size()) {
        const std::size_t percent = format.find('%', at);
        if (percent == std::string_view::npos) {
            result.append(format.substr(at));
            break;
        }
        result.append(format.substr(at, percent - at));
        // "%%" yields a single '%' and uses up no argument.
        if (percent + 1 < format.size() && format[percent + 1] == '%') {
            result += '%';
            at = percent + 2;
            continue;
        }
        const auto conversion = parseConversion(format, percent);
        // An unknown conversion keeps its '%', and scanning resumes right after it, so the rest
        // comes out as plain text: "%k" stays "%k", and a lone '%' at the end is kept.
        if (!conversion) {
            result += '%';
            at = percent + 1;
            continue;
        }
        // Positional conversions do not advance nextArgument, so "%2$@ %@" takes the second
        // argument and then the first.
        const std::size_t index = conversion->position ? *conversion->position - 1 : nextArgument++;
        // A missing argument prints nothing, but the conversion's characters are still skipped.
        if (index < arguments.size())
            result += render(*conversion, arguments[index]);
        // For example, "%5.1f%%" with 2.46 becomes "  2.5" followed by "%".
        at = percent + conversion->length;
    }
    return result;
}

} // namespace orbiscribe
