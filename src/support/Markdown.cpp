// cmark does the conversion; the style sheet is ours.
#include "support/Markdown.h"

#include <cmark.h>

#include <charconv>
#include <cstdlib>
#include <memory>

namespace orbiscribe {

// std::to_chars with no format gives the shortest text that reads back as the same double. A text
// with no '.', no exponent 'e' and no 'n' (as in "inf" or "nan") is a whole number and gets ".0",
// so 17 gives "17.0", while 17.5 and 1e+20 stay as they are.
static std::string shortestDecimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".en") == std::string::npos)
        text += ".0";
    return text;
}

// An empty name leaves only the generic fallback; otherwise the name is quoted ahead of it, so
// "Body" with "sans-serif" gives "\"Body\", sans-serif".
static std::string family(const std::string &name, const char *fallback)
{
    return name.empty() ? fallback : "\"" + name + "\", " + fallback;
}

std::string markdownStyleSheet(const MarkdownFonts &fonts)
{
    // Computed once because the body size is used twice, for every element and again for code and
    // pre.
    const std::string body = shortestDecimal(fonts.body);
    return "* {\n    font-family: " + family(fonts.bodyFamily, "sans-serif") +
           ";\n    font-size: " + body +
           "px;\n}\nh1 {\n    font-family: " + family(fonts.headlineFamily, "sans-serif") +
           ";\n    font-size: " + shortestDecimal(fonts.headline) +
           "px;\n}\nh2 {\n    font-family: " + family(fonts.subheadlineFamily, "sans-serif") +
           ";\n    font-size: " + shortestDecimal(fonts.subheadline) +
           "px;\n}\ncode, pre {\n    font-family: " + family(fonts.monospaceFamily, "monospace") +
           ";\n    font-size: " + body + "px;\n}";
}

std::optional<std::string> markdownToHtml(std::string_view markdown)
{
    // cmark returns a malloc'd buffer that the caller owns; the unique_ptr frees it with std::free
    // on every path, including after the copy below.
    std::unique_ptr<char, decltype(&std::free)> html(
        cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT), &std::free);
    if (!html)
        return std::nullopt;
    return std::string(html.get());
}

std::string styledHtml(std::string_view html, std::string_view styleSheet)
{
    std::string page = "<style>";
    page += styleSheet;
    page += "</style>";
    page += html;
    return page;
}

} // namespace orbiscribe
