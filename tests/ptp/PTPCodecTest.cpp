// Tests of the PTP data-phase readers and writers, including reads past the end.
#include "ptp/PTPCodec.h"

#include "ptp/PTPBytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbiscribe {
namespace {

using test::bytes;

// Layout: SInt8 at byte 0 (0xFE is -2), UInt16 from bytes 1 to 2 (0xFFFE), SInt32 from bytes 3 to
// 6 (-2), so the offset is 7; then eight bytes 01 to 08 read low byte first, leaving seven 0xFF
// bytes.
TEST(PTPCodec, ReadsFixedWidthIntegersLittleEndian)
{
    auto data = bytes({0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04,
                       0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    PTPReadCursor cursor(data);
    EXPECT_EQ(ptpReadSInt8(cursor), -2);
    EXPECT_EQ(ptpReadUInt16(cursor), 0xFFFE);
    EXPECT_EQ(ptpReadSInt32(cursor), -2);
    EXPECT_EQ(cursor.offset(), 7u);
    EXPECT_EQ(ptpReadUInt64(cursor), 0x0807060504030201u);
    // An overrunning read gives 0, not the partial bytes, marks the cursor, and moves it to the
    // end of the data (22), not back to where the read began.
    EXPECT_EQ(ptpReadSInt64(cursor), 0) << "7 bytes left: the read passes the end";
    EXPECT_TRUE(cursor.overran());
    EXPECT_EQ(cursor.offset(), data.size());
}

// For each width, a buffer one byte short must give 0 and leave the cursor at its end; a buffer of
// exactly that width, filled with 0x01, must give a value that is not zero (0x0101 for UInt16)
// with no overrun.
TEST(PTPCodec, FixedWidthReadPastTheEndGivesZeroAndStopsAtTheEnd)
{
    struct Case
    {
        const char *name;
        std::size_t width;
        std::function<std::int64_t(PTPReadCursor &)> read;
    };
    const Case cases[] = {
        {"SInt8", 1, [](PTPReadCursor &c) { return std::int64_t{ptpReadSInt8(c)}; }},
        {"UInt8", 1, [](PTPReadCursor &c) { return std::int64_t{ptpReadUInt8(c)}; }},
        {"SInt16", 2, [](PTPReadCursor &c) { return std::int64_t{ptpReadSInt16(c)}; }},
        {"UInt16", 2, [](PTPReadCursor &c) { return std::int64_t{ptpReadUInt16(c)}; }},
        {"SInt32", 4, [](PTPReadCursor &c) { return std::int64_t{ptpReadSInt32(c)}; }},
        {"UInt32", 4, [](PTPReadCursor &c) { return std::int64_t{ptpReadUInt32(c)}; }},
        {"SInt64", 8, [](PTPReadCursor &c) { return ptpReadSInt64(c); }},
        {"UInt64", 8, [](PTPReadCursor &c) { return static_cast<std::int64_t>(ptpReadUInt64(c)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // For the one-byte types this is an empty buffer, so the read starts already at the end.
        std::vector<std::byte> data(c.width - 1, std::byte{0x7F});
        PTPReadCursor cursor(data);
        EXPECT_EQ(c.read(cursor), 0);
        EXPECT_TRUE(cursor.overran());
        EXPECT_EQ(cursor.offset(), data.size());

        std::vector<std::byte> exact(c.width, std::byte{0x01});
        PTPReadCursor exactCursor(exact);
        EXPECT_NE(c.read(exactCursor), 0);
        EXPECT_FALSE(exactCursor.overran());
        EXPECT_TRUE(exactCursor.atEnd());
    }
}

// Writers append little-endian and keep only the low bytes of a wider value: 0x1234 as UInt8 is
// 34, and 0x1'0000'0005 as UInt32 is 05 00 00 00.
TEST(PTPCodec, WritersStoreTheLowBytesLittleEndian)
{
    struct Case
    {
        const char *name;
        std::function<void(PTPWriteCursor &)> write;
        std::vector<std::byte> expected;
    };
    const Case cases[] = {
        {"SInt8 -2", [](PTPWriteCursor &c) { ptpWriteSInt8(c, -2); }, bytes({0xFE})},
        {"UInt8 truncates", [](PTPWriteCursor &c) { ptpWriteUInt8(c, 0x1234); }, bytes({0x34})},
        {"SInt16 -2", [](PTPWriteCursor &c) { ptpWriteSInt16(c, -2); }, bytes({0xFE, 0xFF})},
        {"UInt16", [](PTPWriteCursor &c) { ptpWriteUInt16(c, 0x5001); }, bytes({0x01, 0x50})},
        {"SInt32 -1", [](PTPWriteCursor &c) { ptpWriteSInt32(c, -1); },
         bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {"UInt32 truncates", [](PTPWriteCursor &c) { ptpWriteUInt32(c, 0x1'0000'0005); },
         bytes({0x05, 0x00, 0x00, 0x00})},
        {"SInt64", [](PTPWriteCursor &c) { ptpWriteSInt64(c, -2); },
         bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"UInt64", [](PTPWriteCursor &c) { ptpWriteUInt64(c, 0x0102030405060708); },
         bytes({0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> buffer;
        PTPWriteCursor cursor(buffer);
        c.write(cursor);
        EXPECT_EQ(buffer, c.expected);
        // The write cursor's offset tracks the bytes appended, here the whole expected encoding.
        EXPECT_EQ(cursor.offset(), c.expected.size());
    }
}

// A count of 0 gives no array at all (an empty optional), not an empty vector, and consumes only
// the four count bytes, leaving the trailing 0xAA unread.
TEST(PTPCodec, EmptyArrayOfEveryTypeIsAbsentAfterItsCount)
{
    const std::vector<std::function<bool(PTPReadCursor &)>> readers = {
        [](PTPReadCursor &c) { return ptpReadArrayOfSInt8(c).has_value(); },
        [](PTPReadCursor &c) { return ptpReadArrayOfUInt8(c).has_value(); },
        [](PTPReadCursor &c) { return ptpReadArrayOfSInt16(c).has_value(); },
        [](PTPReadCursor &c) { return ptpReadArrayOfUInt16(c).has_value(); },
        [](PTPReadCursor &c) { return ptpReadArrayOfSInt32(c).has_value(); },
        [](PTPReadCursor &c) { return ptpReadArrayOfUInt32(c).has_value(); },
        [](PTPReadCursor &c) { return ptpReadArrayOfSInt64(c).has_value(); },
        [](PTPReadCursor &c) { return ptpReadArrayOfUInt64(c).has_value(); },
    };
    auto data = bytes({0x00, 0x00, 0x00, 0x00, 0xAA});
    for (std::size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(i);
        PTPReadCursor cursor(data);
        EXPECT_FALSE(readers[i](cursor));
        EXPECT_EQ(cursor.offset(), 4u);
    }
    // The typed path agrees: each array type code from 0x4001 to 0x4008 gives an absent value
    // after the same four bytes.
    for (std::uint16_t type = 0x4001; type <= 0x4008; ++type) {
        SCOPED_TRACE(type);
        PTPReadCursor cursor(data);
        EXPECT_TRUE(ptpReadValue(cursor, type).isAbsent());
        EXPECT_EQ(cursor.offset(), 4u);
    }
}

// An array is a little-endian 32-bit count followed by that many elements, read in wire order:
// count 2, then 0x0005 and 0x0007.
TEST(PTPCodec, ReadsArraysInWireOrder)
{
    auto data = bytes({0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x07, 0x00});
    PTPReadCursor cursor(data);
    EXPECT_EQ(ptpReadArrayOfUInt16(cursor), (std::vector<std::uint16_t>{5, 7}));
    EXPECT_EQ(cursor.offset(), 8u);

    auto signedData = bytes({0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0});
    PTPReadCursor signedCursor(signedData);
    EXPECT_EQ(ptpReadArrayOfSInt32(signedCursor), (std::vector<std::int32_t>{-1, 1}));
}

// A count larger than the data gives no array and the cursor ends at the end of the data; a count
// of 2^31 or more gives an empty list after the count alone, leaving its elements unread.
TEST(PTPCodec, ArrayCountBeyondTheDataReadsNothingPastTheEnd)
{
    struct Case
    {
        const char *name;
        std::vector<std::byte> data;
        bool present;
        std::size_t consumed;
    };
    const Case cases[] = {
        // A hostile count must neither size an allocation nor read past the end.
        {"count 2^31 - 1 with 4 elements", bytes({0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 2, 0, 3, 0, 4, 0}),
         false, 12},
        {"count 3 with 2 elements", bytes({0x03, 0, 0, 0, 1, 0, 2, 0}), false, 8},
        {"count cut short", bytes({0x03, 0x00}), false, 2},
        // A count of 2^31 or more is taken as an empty list and only the count is consumed.
        {"count 2^31", bytes({0x00, 0x00, 0x00, 0x80, 1, 0}), true, 4},
        {"count 2^32 - 1", bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0}), true, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PTPReadCursor cursor(c.data);
        auto values = ptpReadArrayOfUInt16(cursor);
        EXPECT_EQ(values.has_value(), c.present);
        if (values) {
            EXPECT_TRUE(values->empty());
        }
        EXPECT_EQ(cursor.offset(), c.consumed);
        // Whatever the count, the offset never passes the data's end.
        EXPECT_LE(cursor.offset(), c.data.size());
    }
}

// The first byte counts UTF-16 units including the NUL. The text stops at the first NUL but every
// counted unit is consumed: count 3 is A, NUL, B, which is "A" after 1 + 3 × 2 = 7 bytes. D83D
// DE00 joins to one four-byte code point; a lone surrogate becomes U+FFFD. Units past the end give
// the empty text, set overran and leave the cursor at the end.
TEST(PTPCodec, ReadsStrings)
{
    struct Case
    {
        const char *name;
        std::vector<std::byte> data;
        std::string text;
        std::size_t consumed;
        bool overran;
    };
    const Case cases[] = {
        {"text ends at the first NUL", bytes({0x03, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00}), "A", 7,
         false},
        {"count 0 is the empty text", bytes({0x00, 0x41}), "", 1, false},
        {"no NUL keeps every unit", bytes({0x02, 0x41, 0x00, 0x42, 0x00}), "AB", 5, false},
        {"non-ASCII becomes UTF-8", bytes({0x02, 0xE9, 0x00, 0x00, 0x00}), "\xC3\xA9", 5, false},
        {"surrogate pair", bytes({0x03, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00}), "\xF0\x9F\x98\x80", 7,
         false},
        {"lone surrogate", bytes({0x02, 0x3D, 0xD8, 0x00, 0x00}), "\xEF\xBF\xBD", 5, false},
        {"units past the end", bytes({0x05, 0x41, 0x00, 0x42}), "", 4, true},
        {"no count byte", {}, "", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PTPReadCursor cursor(c.data);
        EXPECT_EQ(ptpReadString(cursor), c.text);
        EXPECT_EQ(cursor.offset(), c.consumed);
        EXPECT_EQ(cursor.overran(), c.overran);
    }
}

// The writer returns the number of bytes written: the count byte is the number of units plus one
// for the NUL, so "" is count 1 and one NUL unit, three bytes.
TEST(PTPCodec, WritesStrings)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::vector<std::byte> expected;
    };
    const Case cases[] = {
        {"AB", "AB", bytes({0x03, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00})},
        {"the empty text is count 1 and a NUL", "", bytes({0x01, 0x00, 0x00})},
        {"UTF-8 becomes UTF-16", "\xC3\xA9", bytes({0x02, 0xE9, 0x00, 0x00, 0x00})},
        {"astral code point is a surrogate pair", "\xF0\x9F\x98\x80",
         bytes({0x03, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00})},
        {"malformed UTF-8 becomes U+FFFD", "\xFF", bytes({0x02, 0xFD, 0xFF, 0x00, 0x00})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> buffer;
        PTPWriteCursor cursor(buffer);
        EXPECT_EQ(ptpWriteString(cursor, c.text), c.expected.size());
        EXPECT_EQ(buffer, c.expected);

        PTPReadCursor reader(buffer);
        // Malformed input is written as U+FFFD, which reads back as EF BF BD rather than FF, so no
        // round trip is checked for it.
        if (c.text != "\xFF") {
            EXPECT_EQ(ptpReadString(reader), c.text);
        }
    }
}

// 255 units plus a NUL would need a count of 256, which does not fit the count byte, so the text
// is refused.
TEST(PTPCodec, RefusesTextLongerThanAPTPString)
{
    std::vector<std::byte> buffer = bytes({0xAA});
    PTPWriteCursor cursor(buffer);
    EXPECT_EQ(ptpWriteString(cursor, std::string(255, 'x')), ptpWriteStringRefused);
    EXPECT_EQ(buffer, bytes({0xAA})) << "a refused text writes nothing";
    // The offset is 1, just past the byte already in the buffer, so the refused text added
    // nothing.
    EXPECT_EQ(cursor.offset(), 1u);

    // The limit counts UTF-16 units, not UTF-8 bytes: 128 two-unit code points is 256 units.
    std::string astral;
    for (int i = 0; i < 128; ++i)
        astral += "\xF0\x9F\x98\x80";
    EXPECT_EQ(ptpWriteString(cursor, astral), ptpWriteStringRefused);

    std::vector<std::byte> longest;
    PTPWriteCursor longestCursor(longest);
    // The longest accepted text writes one count byte of 255 (254 units and the NUL) followed by
    // 255 units of two bytes: 1 + 510 = 511 bytes.
    EXPECT_EQ(ptpWriteString(longestCursor, std::string(ptpStringMaxUnits, 'x')), 511u);
    EXPECT_EQ(longest.front(), std::byte{255});
    PTPReadCursor reader(longest);
    EXPECT_EQ(ptpReadString(reader), std::string(254, 'x'));
}

// A 128-bit integer is kept as text: its 16 bytes in wire order, each as two lower-case hex
// digits, separated by spaces, which gives 16 × 2 + 15 = 47 characters.
TEST(PTPCodec, ReadsInt128AsSpacedLowerCaseHex)
{
    std::vector<std::byte> data;
    for (unsigned i = 1; i <= 16; ++i)
        data.push_back(static_cast<std::byte>(i));
    PTPReadCursor cursor(data);
    const std::string expected = "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10";
    EXPECT_EQ(ptpReadInt128(cursor), expected);
    EXPECT_EQ(expected.size(), 47u);
    EXPECT_EQ(cursor.offset(), 16u);

    PTPReadCursor valueCursor(data);
    EXPECT_EQ(ptpReadValue(valueCursor, 0x000A), PTPValue::fromInt128Text(expected));
    // Fifteen bytes are one short of a 128-bit value: the result is absent and the cursor ends at
    // the end, 15.
    PTPReadCursor shortCursor(std::span<const std::byte>(data).first(15));
    EXPECT_TRUE(ptpReadValue(shortCursor, 0x0009).isAbsent());
    EXPECT_EQ(shortCursor.offset(), 15u);
}

// Every fixed-width case reads the same buffer FE FF FF ..., so each signed type gives -2 and each
// unsigned type its largest value less 1. Undefined, the 128-bit array types and an unknown code
// give the empty value and consume nothing; a value cut short gives the empty value with the
// cursor at the end of the data.
TEST(PTPCodec, ReadValueFollowsTheDataTypeTable)
{
    struct Case
    {
        const char *name;
        std::uint16_t type;
        std::vector<std::byte> data;
        PTPValue expected;
        std::size_t consumed;
    };
    const auto fe = bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    const Case cases[] = {
        {"Undefined", 0x0000, fe, {}, 0},
        {"SInt8", 0x0001, fe, PTPValue::fromSigned(-2, 8), 1},
        {"UInt8", 0x0002, fe, PTPValue::fromUnsigned(254, 8), 1},
        {"SInt16", 0x0003, fe, PTPValue::fromSigned(-2, 16), 2},
        {"UInt16", 0x0004, fe, PTPValue::fromUnsigned(65534, 16), 2},
        {"SInt32", 0x0005, fe, PTPValue::fromSigned(-2, 32), 4},
        {"UInt32", 0x0006, fe, PTPValue::fromUnsigned(0xFFFFFFFE, 32), 4},
        {"SInt64", 0x0007, fe, PTPValue::fromSigned(-2, 64), 8},
        {"UInt64", 0x0008, fe, PTPValue::fromUnsigned(0xFFFFFFFFFFFFFFFE, 64), 8},
        {"ArrayOfSInt8", 0x4001, bytes({2, 0, 0, 0, 0xFF, 0x01}),
         PTPValue::fromList({PTPInteger::fromSigned(-1, 8), PTPInteger::fromSigned(1, 8)}), 6},
        {"ArrayOfUInt8", 0x4002, bytes({1, 0, 0, 0, 0xFF}),
         PTPValue::fromList({PTPInteger::fromUnsigned(255, 8)}), 5},
        {"ArrayOfSInt16", 0x4003, bytes({1, 0, 0, 0, 0xFE, 0xFF}),
         PTPValue::fromList({PTPInteger::fromSigned(-2, 16)}), 6},
        {"ArrayOfUInt16", 0x4004, bytes({2, 0, 0, 0, 5, 0, 7, 0}),
         PTPValue::fromList({PTPInteger::fromUnsigned(5, 16), PTPInteger::fromUnsigned(7, 16)}), 8},
        {"ArrayOfSInt32", 0x4005, bytes({1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}),
         PTPValue::fromList({PTPInteger::fromSigned(-2, 32)}), 8},
        {"ArrayOfUInt32", 0x4006, bytes({1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}),
         PTPValue::fromList({PTPInteger::fromUnsigned(0xFFFFFFFE, 32)}), 8},
        {"ArrayOfSInt64", 0x4007,
         bytes({1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         PTPValue::fromList({PTPInteger::fromSigned(-2, 64)}), 12},
        {"ArrayOfUInt64", 0x4008, bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
         PTPValue::fromList({PTPInteger::fromUnsigned(1, 64)}), 12},
        {"ArrayOfSInt128", 0x4009, fe, {}, 0},
        {"ArrayOfUInt128", 0x400A, fe, {}, 0},
        {"UnicodeString", 0xFFFF, bytes({0x02, 0x41, 0x00, 0x00, 0x00}), PTPValue::fromText("A"),
         5},
        {"unknown code", 0x1234, fe, {}, 0},
        {"UInt32 past the end", 0x0006, bytes({1, 2}), {}, 2},
        {"string past the end", 0xFFFF, bytes({0x04, 0x41, 0x00}), {}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PTPReadCursor cursor(c.data);
        auto value = ptpReadValue(cursor, c.type);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(cursor.offset(), c.consumed);
    }
}

// The same bytes FE FF read as 65534 under the unsigned type 0x0004 and as -2 under the signed
// type 0x0003; text() gives the decimal number.
TEST(PTPCodec, ReadValueOfTheSameBytesDependsOnSignedness)
{
    auto data = bytes({0xFE, 0xFF});
    PTPReadCursor unsignedCursor(data);
    EXPECT_EQ(ptpReadValue(unsignedCursor, 0x0004).text(), "65534");
    PTPReadCursor signedCursor(data);
    EXPECT_EQ(ptpReadValue(signedCursor, 0x0003).text(), "-2");
}

// Each code is checked just past the end of a defined range: 0x000B after 0x000A, and 0x4000 and
// 0x400B around the array types. None of them is a data type.
TEST(PTPCodec, KnowsWhichDataTypeCodesExist)
{
    EXPECT_EQ(ptpDataTypeCode(0x0000), PTPDataTypeCode::undefined);
    EXPECT_EQ(ptpDataTypeCode(0x000A), PTPDataTypeCode::uInt128);
    EXPECT_EQ(ptpDataTypeCode(0x4001), PTPDataTypeCode::arrayOfSInt8);
    EXPECT_EQ(ptpDataTypeCode(0xFFFF), PTPDataTypeCode::unicodeString);
    EXPECT_FALSE(ptpDataTypeCode(0x000B));
    EXPECT_FALSE(ptpDataTypeCode(0x4000));
    EXPECT_FALSE(ptpDataTypeCode(0x400B));
}

} // namespace
} // namespace orbiscribe
