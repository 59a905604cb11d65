/*
 * Pins down the three Markdown helpers: the style sheet text built from font sizes, HTML
 * conversion with its default options, and styledHtml, which puts the sheet in a style element
 * before the body.
 */
#include "support/Markdown.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

TEST(Markdown, StyleSheetWritesEachSizeAsItsShortestDecimalWithAFraction)
{
    MarkdownFonts fonts;
    fonts.body = 17;
    fonts.headline = 17.5;
    fonts.subheadline = 15.1;
    const std::string sheet = markdownStyleSheet(fonts);
    // A whole size such as 17 is written as "17.0px", while 17.5 and 15.1 keep their single
    // fraction digit. The body size also sets code and pre.
    EXPECT_EQ(sheet, "* {\n    font-family: sans-serif;\n    font-size: 17.0px;\n}\n"
                     "h1 {\n    font-family: sans-serif;\n    font-size: 17.5px;\n}\n"
                     "h2 {\n    font-family: sans-serif;\n    font-size: 15.1px;\n}\n"
                     "code, pre {\n    font-family: monospace;\n    font-size: 17.0px;\n}");
}

TEST(Markdown, ConvertsWithTheDefaultOptionsWhichDropRawHtmlAndUnsafeLinks)
{
    const auto html = markdownToHtml("# Title\n\nText with [a link](https://example.org) and "
                                     "[a script](javascript:alert(1)).\n\n<script>x()</script>\n");
    ASSERT_TRUE(html);
    // Only the presence or absence of fragments is checked, so the markup around them may change
    // without failing the test.
    EXPECT_NE(html->find("<h1>Title</h1>"), std::string::npos);
    EXPECT_NE(html->find("href=\"https://example.org\""), std::string::npos);
    EXPECT_EQ(html->find("javascript:"), std::string::npos);
    EXPECT_EQ(html->find("<script>"), std::string::npos);
}

TEST(Markdown, StyledHtmlPutsTheStyleSheetFirst)
{
    EXPECT_EQ(styledHtml("<p>x</p>", "p {}"), "<style>p {}</style><p>x</p>");
}

} // namespace
} // namespace orbiscribe
