// The length-prefixed fields of the program's notes: any byte in the text, and nothing taken
// from a field cut short or not followed by what must follow it.
#include "platform/storage/NoteFields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {
namespace {

using namespace std::string_literals;

// Each text, including empty ones and ones with newlines, colons or NUL bytes, reads back under
// either end. Reading leaves the following field "3:abc" untaken.
TEST(NoteFields, AFieldReadsBackWithAnyByteAndLeavesWhatFollows)
{
    for (const std::string &end : {""s, "\n"s}) {
        // The s suffix keeps the NUL byte and everything after it in the string.
        for (const std::string &text : {""s, "img_000001.NEF"s, "a:b\nc"s, "nul\0and/slash"s}) {
            SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, end of " +
                         std::to_string(end.size()));
            const std::string written = noteField(text, end) + "3:abc";
            std::string_view in(written);
            EXPECT_EQ(takeNoteField(in, end), text);
            EXPECT_EQ(in, "3:abc");
        }
    }
    // A field is its byte length, a colon, the text, then the end: "abc" is 3 bytes, so it becomes
    // "3:abc\n".
    EXPECT_EQ(noteField("abc", "\n"), "3:abc\n") << "the files' own format";
}

// Any malformed field yields nullopt and leaves the view where it was, so a caller can try again
// or report it.
TEST(NoteFields, NoWholeFieldIsTakenAndLeavesTheTextAsItWas)
{
    struct Case
    {
        const char *name;
        std::string_view text;
        std::string_view end;
    };
    // "3:abcd" with a newline end fails because the byte after the 3 bytes of text is 'd'. The
    // huge length overflows any size, and "9:abc" promises more bytes than follow.
    const Case cases[] = {
        {"no colon", "3abc", ""},
        {"no length", ":abc", ""},
        {"a length that is no number", "x3:abc", ""},
        {"a negative length", "-1:abc", ""},
        {"a length past any size", "99999999999999999999999:abc", ""},
        {"cut short", "9:abc", ""},
        {"without its end", "3:abcd", "\n"},
        {"cut short before its end", "3:abc", "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string_view in = c.text;
        EXPECT_EQ(takeNoteField(in, c.end), std::nullopt);
        EXPECT_EQ(in, c.text);
    }
}

// A plain name is not empty, not "." or "..", and holds no slash or NUL byte.
TEST(NoteFields, APlainNameIsOneItemInItsFolder)
{
    struct Case
    {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"img_000001.NEF", true},
        {".orbiscribe-1.part", true},
        {"", false},
        {".", false},
        {"..", false},
        {"Night/img.NEF", false},
        {"img\0.NEF"s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isPlainName(c.name), c.plain) << c.name;
}

} // namespace
} // namespace orbiscribe
