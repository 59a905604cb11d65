/*
 * Checks the PTP value decoders and encoders against byte streams built by hand. The Bytes builder
 * writes containers and DeviceInfo datasets field by field, and the outcome helpers reduce each
 * decode to its description text or its Error. That lets one table-driven test compare successes
 * and failures alike. Further tests cover code names and how every raw 16-bit code maps to a named
 * case or to other. They also cover request encoding and text, the trailing strings of a full
 * DeviceInfo, and property datasets with enumeration and range forms.
 */
#include "camera/PTPValueTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using namespace orbiscribe::PTP;

/// Little-endian bytes, written field by field.
class Bytes
{
public:
    // Each writer appends the low bytes of its value, least significant first, so u16(0x2001)
    // pushes 01 then 20.
    Bytes &u8(std::uint8_t v) { return put(v, 1); }
    Bytes &u16(std::uint16_t v) { return put(v, 2); }
    Bytes &u32(std::uint32_t v) { return put(v, 4); }
    // Value-initialised std::byte is zero, so resizing appends n zero bytes.
    Bytes &zeros(std::size_t n) { data.resize(data.size() + n); return *this; }
    // Writes a PTP string as a count byte and then two bytes per UTF-16 unit. The count is written
    // as given and is not checked against the units, so a case can claim two units but supply only
    // one.
    Bytes &text(std::uint8_t count, std::vector<char16_t> units)
    {
        u8(count);
        for (auto unit : units)
            u16(unit);
        return *this;
    }
    /// A container header: length, type, code, transaction ID.
    Bytes &header(std::uint32_t length, std::uint16_t type, std::uint16_t code)
    {
        // The length is written as given rather than computed, so cases can claim more or fewer
        // bytes than follow. The transaction ID is always 7, and a header alone is 4+2+2+4 = 12
        // bytes.
        return u32(length).u16(type).u16(code).u32(7);
    }
    std::vector<std::byte> data;

private:
    // Shifting by 8*i and narrowing to std::byte keeps byte i of v; widths above the value's size
    // would write zero bytes.
    Bytes &put(std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i)
            data.push_back(static_cast<std::byte>(v >> (8 * i)));
        return *this;
    }
};

/// A DeviceInfo up to and including its vendor extension description.
Bytes deviceInfoHead() { return std::move(Bytes().u16(100).u32(6).u16(100).text(0, {})); }

// Every decoding reduced to one comparable outcome: the value's text or the error.
using Outcome = std::expected<std::string, Error>;

// A failed decode passes its Error through unchanged; a success becomes the decoded value's
// description() text.
template <typename T>
Outcome outcome(const Result<T> &result)
{
    if (!result)
        return std::unexpected(result.error());
    return result->description();
}

Outcome response(const Bytes &b) { return outcome(Response::init(b.data)); }
Outcome event(const Bytes &b) { return outcome(Event::init(b.data)); }
Outcome deviceInfo(const Bytes &b) { return outcome(DeviceInfo::init(b.data)); }
// Answers only the vendorExtensionDescription field, so string decoding is checked apart from the
// rest of the dataset.
Outcome description(const Bytes &b)
{
    auto info = DeviceInfo::init(b.data);
    if (!info)
        return std::unexpected(info.error());
    return info->vendorExtensionDescription;
}

// Each byte becomes two upper-case hex digits and a space; the 4-char buffer holds those three
// characters plus the terminator.
std::string hex(const std::vector<std::byte> &bytes)
{
    std::string text;
    for (auto b : bytes)
    {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X ", std::to_integer<unsigned>(b));
        text += digits;
    }
    return text;
}

// Error texts are compared verbatim, so these strings must match the decoder's messages exactly.
const std::string uint32Missing = "Not enough bytes to create a UInt32";
// Fields the data ended before are printed as none, and the empty description shows as nothing
// after its colon.
const std::string noneAfterDescription =
    "DeviceInfo(standardVersion: 100, vendorExtension: 6, vendorExtensionVersion: 100, "
    "vendorExtensionDescription: , functionalMode: none, supportedOperations: none, supportedProperties: none, "
    "manufacturer: none, model: none, version: none, serial: none)";
// After the description come functional mode 0, one operation and two properties; 0xD1A0 has no
// name, so it prints as lower-case hex.
const std::string noneAfterProperties =
    "DeviceInfo(standardVersion: 100, vendorExtension: 6, vendorExtensionVersion: 100, "
    "vendorExtensionDescription: , functionalMode: 0, supportedOperations: [PTPRequestCodeGetDeviceInfo], "
    "supportedProperties: [PTPPropertyCodeBatteryLevel, PTPPropertyCode0xd1a0], "
    "manufacturer: none, model: none, version: none, serial: none)";

// One named decode or encode, run lazily through run, and the outcome it must give.
struct CodecCase
{
    const char *name;
    std::function<Outcome()> run;
    Outcome expected;
};

TEST(PTPValueTypes, CodecCases)
{
    // The byte counts in the names follow from the builder: a header is 12 bytes, so header plus
    // zeros(21) is 33 and header plus zeros(13) is 25. In "length 14 in 20 bytes", the header's
    // length wins over the buffer size and the trailing parameters are not read.
    const CodecCase cases[] = {
        {"11-byte response", [] { return response(Bytes().u32(11).u16(3).u16(0x2001).u16(0).u8(0)); },
         std::unexpected(Error::tooShort())},
        {"33-byte response", [] { return response(Bytes().header(32, 3, 0x2001).zeros(21)); },
         std::unexpected(Error::tooLong())},
        {"25-byte event", [] { return event(Bytes().header(24, 4, 0x4002).zeros(13)); },
         std::unexpected(Error::tooLong())},
        {"event container read as a response", [] { return response(Bytes().header(12, 4, 0x4002)); },
         std::unexpected(Error::invalidType(4, 3))},
        {"length 20 with 16 bytes", [] { return response(Bytes().header(20, 3, 0x2001).u32(1)); },
         std::unexpected(Error::unableToParse(uint32Missing))},
        {"length 14 in 20 bytes ignores the rest", [] { return response(Bytes().header(14, 3, 0x2001).u32(1).u32(2)); },
         "PTPResponseCodeOK()"},
        {"length 11 in 20 bytes", [] { return response(Bytes().header(11, 3, 0x2001).zeros(8)); },
         std::unexpected(Error::tooShort())},
        {"length 40 in 20 bytes", [] { return response(Bytes().header(40, 3, 0x2001).zeros(8)); },
         std::unexpected(Error::tooLong())},
        {"0x2FFF is other", [] { return response(Bytes().header(16, 3, 0x2FFF).u32(0xABCDEF01)); },
         "PTPResponseCode0x2fff(0xABCDEF01)"},
        {"0xA805 is other", [] { return response(Bytes().header(12, 3, 0xA805)); }, "PTPResponseCode0xa805()"},
        {"event 0xC003 is other, three parameters",
         [] { return event(Bytes().header(24, 4, 0xC003).u32(1).u32(2).u32(3)); },
         "PTPEventCode0xc003(0x00000001, 0x00000002, 0x00000003)"},
        {"GetDeviceInfo encoded", [] { return Outcome(hex(Request{RequestCodes::Case::getDeviceInfo, {}}.data())); },
         "0C 00 00 00 01 00 01 10 00 00 00 00 "},
        {"OpenSession(1) encoded", [] { return Outcome(hex(Request{RequestCodes::Case::openSession, {1}}.data())); },
         "10 00 00 00 01 00 02 10 00 00 00 00 01 00 00 00 "},
        {"4-byte device info", [] { return deviceInfo(Bytes().u32(100)); }, std::unexpected(Error::tooShort())},
        {"5-byte device info", [] { return deviceInfo(Bytes().u16(100).u16(0).u8(0)); },
         std::unexpected(Error::unableToParse(uint32Missing))},
        {"device info ending after its description", [] { return deviceInfo(deviceInfoHead()); }, noneAfterDescription},
        {"device info ending after its property list",
         [] {
             // After the head: functional mode 0, an operation list of one (0x1001), an empty
             // event list, then a property list of two (0x5001, 0xD1A0). Nothing follows, so the
             // later fields print none.
             return deviceInfo(deviceInfoHead().u16(0).u32(1).u16(0x1001).u32(0).u32(2).u16(0x5001).u16(0xD1A0));
         },
         noneAfterProperties},
        {"string count 3, A B NUL", [] { return description(Bytes().u16(1).u32(0).u16(0).text(3, {'A', 'B', 0})); }, "AB"},
        {"string count 2, A B", [] { return description(Bytes().u16(1).u32(0).u16(0).text(2, {'A', 'B'})); }, "AB"},
        {"string count 0", [] { return description(Bytes().u16(1).u32(0).u16(0).text(0, {})); }, ""},
        {"string cut inside a unit", [] { return description(Bytes().u16(1).u32(0).u16(0).text(2, {'A'}).u8(0)); },
         std::unexpected(Error::unableToParse("Not enough bytes to create a UInt16"))},
        {"list of 3 with 4 bytes left", [] { return deviceInfo(deviceInfoHead().u16(0).u32(3).u16(1).u16(2)); },
         std::unexpected(Error::unableToParse(
             "Error trying to read array<UInt16>: Not enough space in buffer. (Need 6, have 4"))},
    };
    // SCOPED_TRACE tags every failure with the case name, since all cases share one test.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto got = c.run();
        // Success or failure is compared first; values are compared only when both succeeded, and
        // errors only when both failed.
        EXPECT_EQ(got.has_value(), c.expected.has_value());
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected);
        }
        if (!got && !c.expected) {
            // Streaming the actual error's description puts readable text beside the raw
            // comparison when the errors differ.
            EXPECT_EQ(got.error(), c.expected.error()) << got.error().description();
        }
    }
}

TEST(PTPValueTypes, CodeTextsAndMapping)
{
    EXPECT_EQ(RequestCode(RequestCodes::Case::getDeviceInfo).description(), "PTPRequestCodeGetDeviceInfo");
    EXPECT_EQ(RequestCode(RequestCodes::Case::MTPSkip).description(), "PTPRequestCodeMTPSkip");
    EXPECT_EQ(ResponseCode(0x2001).description(), "PTPResponseCodeOK");
    EXPECT_EQ(ResponseCode(0x2003).description(), "PTPResponseCodeSessionNotOpen");
    EXPECT_EQ(PropertyCode(0x501C).description(), "PTPPropertyCodeFocusMeteringMode");
    EXPECT_EQ(EventCode(0xC001).description(), "PTPEventCodeAppleDeviceUnlocked");
    // A code with no named case prints its prefix followed by four lower-case hex digits.
    EXPECT_EQ(RequestCode(0x1FFF).description(), "PTPRequestCode0x1fff");
    EXPECT_EQ(PropertyCode(0xD404).description(), "PTPPropertyCode0xd404");

    // A code built from its number equals the same code built from its named case, and named()
    // maps the number back.
    EXPECT_EQ(ResponseCode(0x2001), ResponseCode(ResponseCodes::Case::ok));
    EXPECT_EQ(ResponseCode(0x2001).named(), ResponseCodes::Case::ok);
    EXPECT_TRUE(ResponseCode(0x2FFF).isOther());
    EXPECT_EQ(ResponseCode(0x2FFF).rawValue(), 0x2FFF);
    EXPECT_NE(ResponseCode(0x2FFF), ResponseCode(0x2FFE));

    // Each table lists exactly its named cases; every other 16-bit code is `other`.
    auto named = [](auto make) {
        int count = 0;
        // The counter is 32-bit because a 16-bit one would wrap from 0xFFFF to 0, so raw <= 0xFFFF
        // would never end the loop.
        for (std::uint32_t raw = 0; raw <= 0xFFFF; ++raw)
            count += make(static_cast<std::uint16_t>(raw)).isOther() ? 0 : 1;
        return count;
    };
    // Each count is the number of the 65536 raw codes that map to a named case.
    EXPECT_EQ(named([](std::uint16_t r) { return RequestCode(r); }), 44);
    EXPECT_EQ(named([](std::uint16_t r) { return ResponseCode(r); }), 43);
    EXPECT_EQ(named([](std::uint16_t r) { return EventCode(r); }), 17);
    EXPECT_EQ(named([](std::uint16_t r) { return PropertyCode(r); }), 55);
}

TEST(PTPValueTypes, RequestTextAndDeviceInfoStrings)
{
    EXPECT_EQ((Request{RequestCodes::Case::openSession, {1}}.description()), "PTPRequestCodeOpenSession(0x00000001)");
    EXPECT_EQ((Request{RequestCodes::Case::getDeviceInfo, {}}.description()), "PTPRequestCodeGetDeviceInfo()");

    // A full dataset: formats are skipped, the four trailing texts read, a surrogate pair kept.
    Bytes full = deviceInfoHead();
    // Trace: functional mode 0, no operations, one event (0x4002), no properties, then a list of
    // one (0x3801) and an empty list, which are the format lists the decoder skips.
    full.u16(0).u32(0).u32(1).u16(0x4002).u32(0).u32(1).u16(0x3801).u32(0);
    // Count 3 with a trailing NUL reads as "XY". The units 0xD83D and 0xDE00 form one surrogate
    // pair, kept as a single four-byte UTF-8 character. Count 0 reads as an empty serial.
    full.text(3, {'X', 'Y', 0}).text(2, {0xD83D, 0xDE00}).text(1, {'1'}).text(0, {});
    auto info = DeviceInfo::init(full.data);
    ASSERT_TRUE(info) << info.error().description();
    EXPECT_EQ(info->supportedOperations, std::vector<RequestCode>{});
    EXPECT_EQ(info->supportedEvents, std::vector<EventCode>{EventCodes::Case::objectAdded});
    EXPECT_EQ(info->manufacturer, "XY");
    EXPECT_EQ(info->model, "\xF0\x9F\x98\x80");
    EXPECT_EQ(info->version, "1");
    EXPECT_EQ(info->serial, "");
    EXPECT_TRUE(info->properties.empty());
}

TEST(PTPValueTypes, PropertyDescriptions)
{
    // UInt16 exposure index with an enumeration form.
    auto iso = Property::init(Bytes().u16(0x500F).u16(0x0004).u8(1).u16(100).u16(800).u8(2).u16(2).u16(100).u16(800).data);
    ASSERT_TRUE(iso) << iso.error().description();
    EXPECT_EQ(iso->description(), "PTPPropertyCodeExposureIndex");
    EXPECT_EQ(iso->type, Property::DataType::unsignedInt16);
    EXPECT_FALSE(iso->readOnly);
    EXPECT_EQ(iso->currentValue, Value(std::uint64_t{800}));
    EXPECT_EQ(iso->supportedValues,
              Property::AcceptableValues(std::vector<Value>{std::uint64_t{100}, std::uint64_t{800}}));

    // Int8 bias with a range form, read only: negative values keep their sign.
    auto bias = Property::init(Bytes().u16(0x5010).u16(0x0001).u8(0).u8(0).u8(0xFD).u8(1).u8(0xFA).u8(6).u8(1).data);
    ASSERT_TRUE(bias) << bias.error().description();
    EXPECT_TRUE(bias->readOnly);
    EXPECT_EQ(bias->currentValue, Value(std::int64_t{-3}));
    EXPECT_EQ(bias->supportedValues, Property::AcceptableValues(Property::Range{-6, 6, 1}));

    // An array whose count runs past the buffer and an unknown data type fail as values.
    auto array = Property::init(Bytes().u16(0x5001).u16(0x4006).u8(0).u32(1000).u32(1).data);
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error(), Error::unableToParse(
                                 "Error trying to read array<UInt32>: Not enough space in buffer. (Need 4000, have 4"));
    // Type code 0x1234 is not a known data type, so the property fails to decode.
    EXPECT_FALSE(Property::init(Bytes().u16(0x5001).u16(0x1234).u8(0).u32(0).data));
    EXPECT_EQ(dataTypeFromCode(0xFFFF), Property::DataType::string);
    EXPECT_EQ(dataTypeFromCode(0x400A), Property::DataType::unsignedInt128Array);
}

} // namespace
} // namespace orbiscribe
