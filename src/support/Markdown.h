// The pages' Markdown as HTML, with the style sheet that sizes their text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

/// The font sizes (in pixels) and families a page is drawn with, read when it is rendered.
struct MarkdownFonts
{
    double body = 0;
    double headline = 0;
    double subheadline = 0;
    std::string bodyFamily;
    std::string headlineFamily;
    std::string subheadlineFamily;
    std::string monospaceFamily;
};

/// Every element in the body font, first-level headings in the headline font, second-level
/// ones in the subheadline font, code in the monospace font at the body size. Sizes are the
/// shortest decimal text that reads back as the same number, always with a fraction ("17.0").
std::string markdownStyleSheet(const MarkdownFonts &fonts);

/// CommonMark to HTML with the default options, which drop raw HTML and unsafe links
/// (javascript:, vbscript:, file: and most data:); none when the converter fails.
std::optional<std::string> markdownToHtml(std::string_view markdown);

/// "<style>" + the style sheet + "</style>" + the page's HTML.
std::string styledHtml(std::string_view html, std::string_view styleSheet);

} // namespace orbiscribe
