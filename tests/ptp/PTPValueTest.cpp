// Tests of the text form and the integer view of PTP values.
#include "ptp/PTPValue.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

TEST(PTPValue, TextFormOfEachKind)
{
    struct Case
    {
        const char *name;
        PTPValue value;
        std::string text;
    };
    // The cases cover each kind of value: an absent value prints as an empty string, both 64-bit
    // extremes print in full decimal, 128-bit text comes back as it was given, and lists print
    // bracketed and comma-separated, with "[]" when empty.
    const Case cases[] = {
        {"absent", {}, ""},
        {"negative", PTPValue::fromSigned(-2, 16), "-2"},
        {"unsigned 64-bit maximum", PTPValue::fromUnsigned(0xFFFFFFFFFFFFFFFF, 64),
         "18446744073709551615"},
        {"signed 64-bit minimum", PTPValue::fromSigned(INT64_MIN, 64), "-9223372036854775808"},
        {"text", PTPValue::fromText("D5300"), "D5300"},
        {"128-bit", PTPValue::fromInt128Text("00 ff"), "00 ff"},
        {"list",
         PTPValue::fromList({PTPInteger::fromUnsigned(5, 16), PTPInteger::fromSigned(-7, 16)}),
         "[5, -7]"},
        {"empty list", PTPValue::fromList({}), "[]"},
    };
    for (const auto &c : cases) {
        // Names the case in any failure message, because all cases share one assertion line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.text(), c.text);
    }
}

TEST(PTPValue, IntegerViewExistsForEveryValue)
{
    struct Case
    {
        const char *name;
        PTPValue value;
        std::int32_t expected;
    };
    // Unsigned 0xFFFFFFFF reads as -1, and a 64-bit value keeps only its low 32 bits
    // (0x1'0000'0007 gives 7). Text is read as an optional sign after leading spaces, then digits
    // up to the first non-digit, clamped to the int32 range. Text with no leading digits, absent
    // values and lists all give 0.
    const Case cases[] = {
        {"0xFFFFFFFF is -1", PTPValue::fromUnsigned(0xFFFFFFFF, 32), -1},
        {"64-bit truncated to 32", PTPValue::fromUnsigned(0x1'0000'0007, 64), 7},
        {"signed 8-bit", PTPValue::fromSigned(-3, 8), -3},
        {"text with spaces, sign and trailing letters", PTPValue::fromText("  -12abc"), -12},
        {"text with a plus sign", PTPValue::fromText("+42"), 42},
        {"text without digits", PTPValue::fromText("f/2.8"), 0},
        {"text beyond 32 bits saturates", PTPValue::fromText("99999999999"), INT32_MAX},
        {"negative text beyond 32 bits saturates", PTPValue::fromText("-99999999999"), INT32_MIN},
        {"128-bit reads its leading digits", PTPValue::fromInt128Text("01 02"), 1},
        {"absent", {}, 0},
        {"list", PTPValue::fromList({PTPInteger::fromUnsigned(5, 8)}), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.intValue(), c.expected);
    }
}

TEST(PTPValue, KeepsWidthAndSignedness)
{
    auto value = PTPValue::fromSigned(-2, 16);
    ASSERT_TRUE(value.integer());
    EXPECT_EQ(value.integer()->width, 16);
    EXPECT_TRUE(value.integer()->isSigned);
    EXPECT_EQ(value.integer()->asInt64(), -2);
    // Equality also compares signedness, and the kind of value even when the text is the same.
    EXPECT_NE(PTPValue::fromSigned(5, 16), PTPValue::fromUnsigned(5, 16));
    EXPECT_NE(PTPValue::fromText("01"), PTPValue::fromInt128Text("01"));
    // A text value has no integer part, even when its text is all digits.
    EXPECT_FALSE(PTPValue::fromText("5").integer());
}

} // namespace
} // namespace orbiscribe
