/*
 * Checks formatString, which fills printf-style placeholders from a vector of FormatArgument
 * holding strings, integers or doubles. %@ and %d take either kind, and %d truncates doubles. "n$"
 * selects an argument by 1-based position. Missing arguments print nothing, and unknown or
 * malformed conversions are copied as written. Numbers use a decimal point whatever the C numeric
 * locale is.
 */
#include "foundation/StringFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

TEST(StringFormat, Conversions)
{
    struct Case
    {
        const char *name;
        const char *format;
        std::vector<FormatArgument> arguments;
        std::string expected;
    };
    // A huge width gives no more than 255 spaces of padding, and multi-byte UTF-8 in the format or
    // the arguments is never split.
    const Case cases[] = {
        {"plain text passes through", "no placeholders", {}, "no placeholders"},
        {"string placeholder", "Tap to %@", {"Expose"}, "Tap to Expose"},
        {"positions select arguments", "%2$@ then %1$@", {"a", "b"}, "b then a"},
        {"integers", "%1$d out of %2$d", {3, 10}, "3 out of 10"},
        {"one decimal", "%0.1f s", {2.345}, "2.3 s"},
        {"percent sign", "100%% done", {}, "100% done"},
        {"integer shown for %@", "%@ frames", {12}, "12 frames"},
        {"string shown for %d", "%d frames", {"twelve"}, "twelve frames"},
        {"number truncated for %d", "%d", {2.9}, "2"},
        {"width and zero padding", "[%05d][%-4@]", {42, "ab"}, "[00042][ab  ]"},
        {"hexadecimal", "%x/%X", {255, 255}, "ff/FF"},
        {"missing argument prints nothing", "%@-%@-%@", {"a"}, "a--"},
        {"position past the arguments prints nothing", "%3$@!", {"a", "b"}, "!"},
        {"position zero is not a conversion", "%0$@", {"a"}, "%0$@"},
        {"unknown conversion is copied", "%n %q %", {"a"}, "%n %q %"},
        {"huge width is capped", "%999999999d", {1}, std::string(255, ' ') + "1"},
        {"utf-8 kept whole", "%@ 🥰", {"5 €"}, "5 € 🥰"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatString(c.format, c.arguments), c.expected);
    }
}

// The GUI toolkit adopts the user's locale at start-up; "Off by %0.1f pixels" must still read
// "0.5", not "0,5".
TEST(StringFormat, NumbersIgnoreTheProgramsLocale)
{
    // The name is copied into a std::string because a later setlocale call may overwrite the text
    // its returned pointer points to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char *commaLocale = nullptr;
    // Tries common names of decimal-comma locales and uses the first one installed; if none is
    // installed, the locale is left unchanged and the test is skipped.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            commaLocale = name;
            break;
        }
    if (!commaLocale)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // The same double conversions under a comma locale: %0.1f, %@ given a double, and %g.
    const auto text = formatString("%0.1f|%@|%g", std::vector<FormatArgument>{0.54, 2.5, 0.25});
    // The locale is restored before the assertion so that later tests run with the original
    // numeric locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "0.5|2.5|0.25") << "in " << commaLocale;
}

} // namespace
} // namespace orbiscribe
