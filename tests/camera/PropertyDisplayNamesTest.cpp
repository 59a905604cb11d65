/*
 * Checks the four property-name lookups: the standard table and the Nikon, Canon and Sony tables.
 * One case table pins chosen names, with texts kept exactly as the tables hold them, and the
 * fallback order. A vendor function answers from its own rows, then as the standard table does,
 * and that table answers four lower-case hex digits for codes it does not name. A second test
 * walks all 65536 codes for each function and counts the names it owns against the size recorded
 * for it.
 */
#include "camera/PropertyDisplayNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace orbiscribe {
namespace {

using NameFunction = std::string (*)(std::uint16_t);

// The prefix marks a table's own rows, and an empty prefix marks the standard table. The size is
// how many codes the function names itself, not counting fallbacks.
struct Table
{
    const char *name;
    NameFunction function;
    // The Nikon prefix has no trailing blank because one Nikon name reads "(Nikon)1 Mode";
    // "(Nikon) " would not match that row and would undercount.
    const char *prefix;
    int size;
};

const Table tables[] = {
    {"generic", genericPropertyName, "", 55},
    {"nikon", nikonPropertyName, "(Nikon)", 268},
    {"canon", canonPropertyName, "(Canon) ", 176},
    {"sony", sonyPropertyName, "(Sony) ", 16},
};

TEST(PropertyDisplayNames, NamesAndFallbacks)
{
    struct Case
    {
        const char *name;
        NameFunction function;
        std::uint16_t code;
        const char *expected;
    };
    // Each vendor function is checked at its first and last rows, inside a gap, and past its
    // range. Code 0xD200 names different properties for Sony and Nikon.
    const Case cases[] = {
        {"standard name", genericPropertyName, 0x5007, "F Number"},
        {"first standard code", genericPropertyName, 0x5000, "Undefined"},
        {"last PTP standard code", genericPropertyName, 0x502C, "Audio Volume"},
        {"MTP name", genericPropertyName, 0xD413, "MTP Playback Position"},
        {"past the standard codes: hex", genericPropertyName, 0x502D, "0x502d"},
        {"gap among the MTP codes: hex", genericPropertyName, 0xD404, "0xd404"},
        {"zero: hex", genericPropertyName, 0x0000, "0x0000"},
        {"highest code: hex", genericPropertyName, 0xFFFF, "0xffff"},

        {"nikon first", nikonPropertyName, 0xD010, "(Nikon) Shooting Bank"},
        {"nikon without blank", nikonPropertyName, 0xD038, "(Nikon)1 Mode"},
        {"nikon lower-case start", nikonPropertyName, 0xD05B, "(Nikon) exposure base center"},
        {"nikon lower-case lens", nikonPropertyName, 0xD0E1, "(Nikon) lens Sort"},
        {"nikon lower-case flash", nikonPropertyName, 0xD075, "(Nikon) flash shutter speed"},
        {"nikon lower-case time", nikonPropertyName, 0xD100, "(Nikon) exposure time"},
        {"nikon spelling kept", nikonPropertyName, 0xD082, "(Nikon) Fultiselector"},
        {"nikon fluorescent kept", nikonPropertyName, 0xD14F, "(Nikon) Flourescent Type"},
        {"nikon noise kept", nikonPropertyName, 0xD0AA, "(Nikon) Mov Wind Noice Reduction"},
        {"nikon live view", nikonPropertyName, 0xD1A2, "(Nikon) Live View Status"},
        {"nikon AC power", nikonPropertyName, 0xD101, "(Nikon) AC Power"},
        {"nikon last", nikonPropertyName, 0xD236, "(Nikon) Movie NR High ISO"},
        {"nikon falls back to standard", nikonPropertyName, 0x5001, "Battery Level"},
        {"nikon gap falls back to hex", nikonPropertyName, 0xD060, "0xd060"},

        {"canon custom function", canonPropertyName, 0x860F, "(Canon) Ex Mirror Lockup"},
        {"canon first", canonPropertyName, 0x8101, "(Canon) Ex Exposure Level Increments"},
        {"canon spelling kept", canonPropertyName, 0x810F,
         "(Canon) Ex Flasg Sync Speed In Av Mode"},
        {"canon continuous kept", canonPropertyName, 0xD1C9, "(Canon) Continous AF Mode"},
        {"canon two blanks", canonPropertyName, 0xD160, "(Canon) Picture Style User  1"},
        {"canon two blanks, last", canonPropertyName, 0xD162, "(Canon) Picture Style User  3"},
        {"canon unknown property", canonPropertyName, 0xD19D, "(Canon) Unknown Property D19D"},
        {"canon aperture", canonPropertyName, 0xD101, "(Canon) Aperture"},
        {"canon last", canonPropertyName, 0xD1DF, "(Canon) CA Dark Bright"},
        {"canon falls back to standard", canonPropertyName, 0x5004, "Compression Setting"},
        {"canon gap falls back to hex", canonPropertyName, 0xD117, "0xd117"},

        {"sony first", sonyPropertyName, 0xD200, "(Sony) DPC Compensation"},
        {"sony ISO", sonyPropertyName, 0xD21E, "(Sony) ISO"},
        {"sony last", sonyPropertyName, 0xD2C8, "(Sony) Movie"},
        {"sony past the last: hex", sonyPropertyName, 0xD2C9, "0xd2c9"},
        {"sony falls back to MTP", sonyPropertyName, 0xD402, "MTP Device Friendly Name"},

        {"one code, two makers: nikon", nikonPropertyName, 0xD200,
         "(Nikon) Active Pic Control Item"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.function(c.code), c.expected);
    }
}

// Every code of the 16-bit range: a table holds exactly its rows, each carrying its maker's
// prefix, and every other code reads as the standard table does.
TEST(PropertyDisplayNames, EveryTableHoldsItsRowsAndFallsBackForTheRest)
{
    for (const Table &table : tables) {
        SCOPED_TRACE(table.name);
        // Standard names carry no prefix, so the standard table counts its own rows by the absence
        // of hex instead.
        const bool vendor = *table.prefix != '\0';
        int named = 0;
        // The 32-bit counter lets the loop pass 0xFFFF and stop; a 16-bit one would wrap to 0 and
        // loop forever.
        for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
            const auto name = table.function(static_cast<std::uint16_t>(code));
            ASSERT_FALSE(name.empty());
            // A name with the vendor's prefix is one of the table's own rows, so it is counted and
            // nothing more is checked.
            if (vendor && name.starts_with(table.prefix)) {
                ++named;
                continue;
            }
            if (vendor) {
                // Any other vendor answer must be exactly the standard answer for the same code.
                ASSERT_EQ(name, genericPropertyName(static_cast<std::uint16_t>(code)));
            } else if (!name.starts_with("0x")) {
                ++named;
            } else {
                // "0x" plus four digits plus the terminator needs 7 bytes, within the 8 given.
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%04x", static_cast<unsigned>(code));
                ASSERT_EQ(name, hex);
            }
        }
        // Catches both rows the lookup never reaches and stray codes that gain a prefix.
        EXPECT_EQ(named, table.size);
    }
}

} // namespace
} // namespace orbiscribe
