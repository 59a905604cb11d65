// Tests of the standard code-name tables: their sizes, spellings and hexadecimal fallbacks.
#include "ptp/PTPEvent.h"
#include "ptp/PTPProperty.h"
#include "ptp/PTPRequest.h"
#include "ptp/PTPResponse.h"
#include "ptp/PTPVendor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace orbiscribe {
namespace {

// One row per name table: a label for the trace, a lookup that wraps the table's static name
// function, the printf format its unnamed codes fall back to, and how many of the 65536 codes it
// gives a name of its own.
struct Table
{
    const char *name;
    std::function<std::string(std::uint16_t)> lookup;
    const char *fallbackFormat;
    // Counted by the test as the codes whose name differs from the fallback text; the operations
    // table, for example, must name exactly 44.
    int namedCodes;
};

// Each fallback format has to match the lookup's unnamed spelling character for character,
// including the event table's own spelling that SpellsNamesExactly checks at 0x4010; otherwise
// every code would count as named.
const Table tables[] = {
    {"operations", [](std::uint16_t c) { return PTPRequest::operationCodeName(c); },
     "PTPRequestCode0x%04x", 44},
    {"responses", [](std::uint16_t c) { return PTPResponse::responseCodeName(c); },
     "PTPResponseCode0x%04x", 43},
    {"events", [](std::uint16_t c) { return PTPEvent::eventCodeName(c); }, "PTPEventCodeCode0x%04x",
     17},
    {"properties", [](std::uint16_t c) { return PTPProperty::propertyCodeName(c); },
     "PTPPropertyCode0x%04x", 55},
    {"data types", [](std::uint16_t c) { return PTPProperty::typeName(c); },
     "PTPDataTypeCode0x%04x", 22},
    {"vendor extensions", [](std::uint16_t c) { return PTPVendor::vendorExtensionName(c); },
     "PTPVendorExtension0x%04x", 8},
};

// Formats the code the way a lookup does for a code it has no name for; %04x gives four lower-case
// digits, so 0x101D becomes "PTPRequestCode0x101d".
std::string fallback(const char *format, std::uint16_t code)
{
    char text[64];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

TEST(PTPCodeNames, EachTableNamesExactlyItsCodesAndFormatsTheRestInLowerCaseHex)
{
    for (const auto &table : tables) {
        SCOPED_TRACE(table.name);
        int named = 0;
        // The counter is 32 bits wide so that it can pass 0xFFFF and end the loop; a 16-bit
        // counter would wrap to 0 and the loop would never finish.
        for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
            auto name = table.lookup(static_cast<std::uint16_t>(code));
            // A name counts as its own only when it is not the fallback text, so the test also
            // proves that every other code is formatted in lower-case hex.
            if (name != fallback(table.fallbackFormat, static_cast<std::uint16_t>(code)))
                ++named;
        }
        EXPECT_EQ(named, table.namedCodes);
    }
}

// Besides named codes, the cases include neighbours of named ones, such as 0x101D after 0x101C or
// 0xA805 between named MTP responses, so that a table naming a gap shows up here.
TEST(PTPCodeNames, SpellsNamesExactly)
{
    struct Case
    {
        std::string actual;
        const char *expected;
    };
    const Case cases[] = {
        {PTPRequest::operationCodeName(0x1000), "PTPRequestCodeUndefined"},
        {PTPRequest::operationCodeName(0x1014), "PTPRequestCodeGetDevicePropDesc"},
        {PTPRequest::operationCodeName(0x1234), "PTPRequestCode0x1234"},
        {PTPRequest::operationCodeName(0x101C), "PTPRequestCodeInitiateOpenCapture"},
        {PTPRequest::operationCodeName(0x101D), "PTPRequestCode0x101d"},
        {PTPRequest::operationCodeName(0x9003), "PTPRequestCodeGetUserAssignedDeviceName"},
        {PTPRequest::operationCodeName(0x9807), "PTPRequestCodeMTPGetInterdependendPropdesc"},
        {PTPRequest::operationCodeName(0x9820), "PTPRequestCodeMTPSkip"},
        {PTPResponse::responseCodeName(0x2001), "PTPResponseCodeOK"},
        {PTPResponse::responseCodeName(0x2020),
         "PTPResponseCodeSpecificationOfDestinationUnsupported"},
        {PTPResponse::responseCodeName(0xA802), "PTPResponseCodeMTPInvalidObjectProp_Format"},
        {PTPResponse::responseCodeName(0xA803), "PTPResponseCodeMTPInvalidObjectProp_Value"},
        {PTPResponse::responseCodeName(0xA805), "PTPResponseCode0xa805"},
        {PTPResponse::responseCodeName(0xA80A), "PTPResponseCodeMTPObjectPropNotSupported"},
        {PTPEvent::eventCodeName(0x4002), "PTPEventCodeObjectAdded"},
        {PTPEvent::eventCodeName(0x4010), "PTPEventCodeCode0x4010"},
        {PTPEvent::eventCodeName(0xC002), "PTPEventCodeAppleUserAssignedNameChanged"},
        {PTPProperty::propertyCodeName(0x5001), "PTPPropertyCodeBatteryLevel"},
        {PTPProperty::propertyCodeName(0x502B), "PTPPropertyCodeAudioBitPerSample"},
        {PTPProperty::propertyCodeName(0xD404), "PTPPropertyCode0xd404"},
        {PTPProperty::propertyCodeName(0xD413), "PTPPropertyCodeMTPPlaybackPosition"},
        {PTPProperty::typeName(0x0000), "PTPDataTypeCodeUndefined"},
        {PTPProperty::typeName(0x400A), "PTPDataTypeCodeArrayOfUInt128"},
        {PTPProperty::typeName(0xFFFF), "PTPDataTypeCodeUnicodeString"},
        {PTPProperty::typeName(0x000B), "PTPDataTypeCode0x000b"},
        {PTPProperty::typeName(0xFFFE), "PTPDataTypeCode0xfffe"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

// The instance methods name the record's own fields: the response's responseCode, the code given
// to the property's constructor, and its type field.
TEST(PTPCodeNames, InstanceNamesUseTheRecordsOwnCode)
{
    PTPResponse response;
    response.responseCode = 0x2019;
    EXPECT_EQ(response.responseCodeName(), "PTPResponseCodeDeviceBusy");
    PTPProperty property(0x5007);
    property.type = 0x0004;
    EXPECT_EQ(property.propertyCodeName(), "PTPPropertyCodeFNumber");
    EXPECT_EQ(property.typeName(), "PTPDataTypeCodeUInt16");
}

} // namespace
} // namespace orbiscribe
