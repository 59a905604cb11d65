/*
 * Checks the pure input helpers behind the shooting screens, calling each free function directly
 * on literal input so that no widget is needed. A filter decides whether an edit to a numeric
 * field is accepted, refused or rewritten. Parsers read counts and seconds from text and clamp
 * them into signed ranges. The other helpers give the spoken form of a shutter speed and check
 * that a collection's name and folder stay inside the documents folder.
 */
#include "shooting/ui/ShootingInputs.h"

#include "foundation/LocalizedString.h"

#include <gtest/gtest.h>

#include <limits>

namespace orbiscribe {
namespace {

// One edit as a text field reports it: the text before the edit, the replaced range [start, start
// + length), and the new text. In this table the second member of expected is set only for
// Kind::replace.
struct FilterCase
{
    const char *name;
    std::string current;
    std::size_t start;
    std::size_t length;
    std::string replacement;
    NumericEdit expected;
};

TEST(NumericFieldFilter, DecidesEachEdit)
{
    using Kind = NumericEdit::Kind;
    // Worked cases: on "0" with the caret at 1, typing "5" would give "05", so the filter answers
    // replace with "5". Typing before the zero, or overtyping the selected zero, is accepted as
    // is. On "12", start 5 and length 9 act as an insertion at the end, giving "123". Appending
    // "6" to "1844674407370955161" goes one past the 64-bit maximum and is refused.
    const FilterCase cases[] = {
        {"digit appended", "12", 2, 0, "3", {Kind::accept, {}}},
        {"digit typed after a lone zero replaces it", "0", 1, 0, "5", {Kind::replace, "5"}},
        {"digits pasted after a lone zero replace it", "0", 1, 0, "250", {Kind::replace, "250"}},
        {"digit typed before a lone zero is kept as typed", "0", 0, 0, "1", {Kind::accept, {}}},
        {"zero selected and overtyped", "0", 0, 1, "7", {Kind::accept, {}}},
        {"lone zero deleted", "0", 0, 1, "", {Kind::accept, {}}},
        {"letter typed", "12", 2, 0, "a", {Kind::refuse, {}}},
        {"paste with a letter", "", 0, 0, "12x4", {Kind::refuse, {}}},
        {"paste with a sign", "", 0, 0, "-5", {Kind::refuse, {}}},
        {"paste of a decimal", "", 0, 0, "2.5", {Kind::refuse, {}}},
        {"paste after a lone zero with a letter", "0", 1, 0, "5a", {Kind::refuse, {}}},
        {"largest 64-bit value", "", 0, 0, "18446744073709551615", {Kind::accept, {}}},
        {"one over 64 bits", "", 0, 0, "18446744073709551616", {Kind::refuse, {}}},
        {"typing past 64 bits", "1844674407370955161", 19, 0, "6", {Kind::refuse, {}}},
        {"everything deleted", "123", 0, 3, "", {Kind::accept, {}}},
        {"range past the end is cut to the text", "12", 5, 9, "3", {Kind::accept, {}}},
    };
    for (const auto &c : cases) {
        // Tags any failure with the case name, so the failing row of the table can be found.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filterNumericEdit(c.current, c.start, c.length, c.replacement), c.expected);
    }
}

TEST(ShootingInputs, NumbersAreReadAndClampedAtTheEdges)
{
    // parseUnsigned gives nullopt for empty text, for any non-digit and for values past 64 bits.
    // parseSeconds accepts decimals but falls back to 0.0 for unreadable text, for empty text and
    // for negatives.
    EXPECT_EQ(parseUnsigned("42"), 42u);
    EXPECT_EQ(parseUnsigned(""), std::nullopt);
    EXPECT_EQ(parseUnsigned("4x"), std::nullopt);
    EXPECT_EQ(parseUnsigned("18446744073709551616"), std::nullopt);

    EXPECT_DOUBLE_EQ(parseSeconds("30"), 30.0);
    EXPECT_DOUBLE_EQ(parseSeconds("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(parseSeconds("abc"), 0.0);
    EXPECT_DOUBLE_EQ(parseSeconds(""), 0.0);
    EXPECT_DOUBLE_EQ(parseSeconds("-3"), 0.0);

    // clampedCount caps an unsigned count at the int64 maximum. wholeSeconds caps huge values at
    // the same maximum, maps NaN to 0 and drops the fraction, so 29.9 gives 29.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(clampedCount(std::numeric_limits<std::uint64_t>::max()), largest);
    EXPECT_EQ(clampedCount(12), 12);
    EXPECT_EQ(wholeSeconds(1e300), largest);
    EXPECT_EQ(wholeSeconds(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(wholeSeconds(29.9), 29);
}

TEST(ShootingInputs, ShutterSpeedIsSpokenInSeconds)
{
    // The "s" marks around the value are removed, whether leading or trailing. A value of 1 takes
    // the singular "second", while a fraction or 2.5 takes the plural.
    EXPECT_EQ(shutterSpeedSpokenValue("1s"), "1 second");
    EXPECT_EQ(shutterSpeedSpokenValue("1/250"), "1/250 seconds");
    EXPECT_EQ(shutterSpeedSpokenValue("s2.5s"), "2.5 seconds");
}

TEST(ShootingInputs, CollectionsStayInsideDocuments)
{
    const std::filesystem::path documents = "/home/sky/Documents";
    // An empty name is not reported here, while a dot name, a separator or an absolute path each
    // is.
    EXPECT_EQ(collectionNameProblem("m31", documents), std::nullopt);
    EXPECT_EQ(collectionNameProblem("", documents), std::nullopt);
    for (const char *bad : {"..", ".", "a/b", "/etc"})
        EXPECT_NE(collectionNameProblem(bad, documents), std::nullopt) << bad;

    // A folder must be the documents folder itself or lie below it, compared by path components. A
    // parent, a path climbing out with "..", a sibling whose name only starts with the same text,
    // or a relative path is refused.
    EXPECT_EQ(collectionFolderProblem(documents, documents), std::nullopt);
    EXPECT_EQ(collectionFolderProblem(documents, documents / "night"), std::nullopt);
    EXPECT_NE(collectionFolderProblem(documents, "/home/sky"), std::nullopt);
    EXPECT_NE(collectionFolderProblem(documents, documents / ".." / "x"), std::nullopt);
    EXPECT_NE(collectionFolderProblem(documents, "/home/sky/Documents2"), std::nullopt);
    EXPECT_NE(collectionFolderProblem(documents, "night"), std::nullopt);

    // A relative path is split into a folder under documents and its last component, which becomes
    // the name.
    const auto resolved = resolveCollectionPath(documents, "night/m31");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->folder, documents / "night");
    EXPECT_EQ(resolved->name, "m31");

    std::string problem;
    // Each refused path yields a false result and writes a reason into the out string. Clearing
    // the string before each call proves the reason came from that call. A trailing slash and an
    // empty path are refused too.
    for (const char *bad : {"../m31", "night/../../m31", "/etc/m31", "night/", ""}) {
        SCOPED_TRACE(bad);
        problem.clear();
        EXPECT_FALSE(resolveCollectionPath(documents, bad, &problem));
        EXPECT_FALSE(problem.empty());
    }
}

} // namespace
} // namespace orbiscribe
