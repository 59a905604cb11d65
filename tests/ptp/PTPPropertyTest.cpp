// Tests of DevicePropDesc parsing, partial datasets and property descriptions.
#include "ptp/PTPProperty.h"

#include "ptp/PTPBytes.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using test::appendString;
using test::appendUInt16;
using test::bytes;

// Expected values carry the bit widths of the UInt8 and UInt16 datasets below.
PTPValue u8(std::uint64_t value)
{
    return PTPValue::fromUnsigned(value, 8);
}
PTPValue u16(std::uint64_t value)
{
    return PTPValue::fromUnsigned(value, 16);
}

// BatteryLevel, UInt8, read-only, range 0..100 step 1, default 100, value 75.
std::vector<std::byte> batteryRange()
{
    // Bytes follow the dataset order: a two-byte code and a two-byte type, one get/set byte, then
    // the default and the current value, a form flag (1 for a range), then min, max and step.
    return bytes({0x01, 0x50, 0x02, 0x00, 0x00, 0x64, 0x4B, 0x01, 0x00, 0x64, 0x01});
}

// WhiteBalance, UInt16, settable, enumeration of 2, 4 and 6.
std::vector<std::byte> whiteBalanceEnumeration()
{
    // Form flag 2 marks an enumeration: a two-byte count of 3 followed by the three UInt16 values.
    return bytes({0x05, 0x50, 0x04, 0x00, 0x01, 0x02, 0x00, 0x04, 0x00, 0x02, 0x03, 0x00, 0x02,
                  0x00, 0x04, 0x00, 0x06, 0x00});
}

// Artist, string, settable, enumeration of two texts.
std::vector<std::byte> artistEnumeration()
{
    // Type 0xFFFF takes string values here: the default is the empty text, the value is "Ada",
    // then form flag 2 with a count of two texts.
    std::vector<std::byte> data = bytes({0x1E, 0x50, 0xFF, 0xFF, 0x01});
    appendString(data, "");
    appendString(data, "Ada");
    data.push_back(std::byte{0x02});
    appendUInt16(data, 2);
    appendString(data, "Ada");
    appendString(data, "Grace");
    return data;
}

// A 64-bit range, so that every value can be cut in the middle.
std::vector<std::byte> exposureTimeRange()
{
    // After type 8 and get/set 1, the loop writes default, value, min, max and step as eight-byte
    // values 1 to 5, low byte first. The range flag goes in before the third, so a cut at most
    // byte positions falls inside a value.
    std::vector<std::byte> data = bytes({0x0D, 0x50, 0x08, 0x00, 0x01});
    for (std::uint8_t field = 1; field <= 5; ++field) {
        if (field == 3)
            data.push_back(std::byte{0x01});
        for (int i = 0; i < 8; ++i)
            data.push_back(static_cast<std::byte>(i == 0 ? field : 0));
    }
    return data;
}

TEST(PTPProperty, ParsesTheFormsOfADescription)
{
    // A range form fills min, max and step and leaves supportedValues unset.
    auto battery = PTPProperty::fromData(batteryRange());
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->propertyCode, 0x5001);
    EXPECT_EQ(battery->type, 0x0002);
    EXPECT_TRUE(battery->readOnly);
    EXPECT_EQ(battery->defaultValue, u8(100));
    EXPECT_EQ(battery->value, u8(75));
    EXPECT_EQ(battery->min, u8(0));
    EXPECT_EQ(battery->max, u8(100));
    EXPECT_EQ(battery->step, u8(1));
    EXPECT_FALSE(battery->supportedValues);

    // An enumeration form fills supportedValues and leaves min absent.
    auto whiteBalance = PTPProperty::fromData(whiteBalanceEnumeration());
    ASSERT_TRUE(whiteBalance);
    EXPECT_FALSE(whiteBalance->readOnly);
    EXPECT_EQ(whiteBalance->value, u16(4));
    EXPECT_TRUE(whiteBalance->min.isAbsent());
    EXPECT_EQ(whiteBalance->supportedValues, (std::vector<PTPValue>{u16(2), u16(4), u16(6)}));

    auto artist = PTPProperty::fromData(artistEnumeration());
    ASSERT_TRUE(artist);
    EXPECT_EQ(artist->defaultValue, PTPValue::fromText(""));
    EXPECT_EQ(artist->value, PTPValue::fromText("Ada"));
    EXPECT_EQ(artist->supportedValues,
              (std::vector<PTPValue>{PTPValue::fromText("Ada"), PTPValue::fromText("Grace")}));
}

// Data that ends at a field boundary keeps every field read so far. A form flag with nothing after
// it still gives no min, so hasForm is false in all three cases.
TEST(PTPProperty, DatasetThatEndsEarlyGivesAPartialProperty)
{
    struct Case
    {
        const char *name;
        std::vector<std::byte> data;
        bool hasValue;
        bool hasForm;
    };
    const Case cases[] = {
        {"ends after the default", bytes({0x01, 0x50, 0x02, 0x00, 0x00, 0x64}), false, false},
        {"ends after the current value", bytes({0x01, 0x50, 0x02, 0x00, 0x00, 0x64, 0x4B}), true,
         false},
        {"ends after the form flag", bytes({0x01, 0x50, 0x02, 0x00, 0x00, 0x64, 0x4B, 0x01}), true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto property = PTPProperty::fromData(c.data);
        ASSERT_TRUE(property);
        EXPECT_EQ(property->propertyCode, 0x5001);
        EXPECT_EQ(property->type, 0x0002);
        EXPECT_TRUE(property->readOnly);
        EXPECT_EQ(property->defaultValue, u8(100));
        EXPECT_EQ(!property->value.isAbsent(), c.hasValue);
        EXPECT_EQ(!property->min.isAbsent(), c.hasForm);
        EXPECT_TRUE(property->max.isAbsent());
        EXPECT_TRUE(property->step.isAbsent());
        EXPECT_FALSE(property->supportedValues);
    }
}

TEST(PTPProperty, RefusesDatasetsShorterThanFiveBytes)
{
    // Five bytes hold the code, the type and the get/set byte; anything shorter is refused, and
    // exactly five parses with absent values.
    EXPECT_FALSE(PTPProperty::fromData({}));
    EXPECT_FALSE(PTPProperty::fromData(bytes({0x01, 0x50, 0x02, 0x00})));
    EXPECT_TRUE(PTPProperty::fromData(bytes({0x01, 0x50, 0x02, 0x00, 0x01})));

    PTPProperty property(0x5007);
    property.readOnly = true;
    // A failed readDataset leaves the object as it was: the code stays 0x5007 and readOnly stays
    // true.
    EXPECT_FALSE(property.readDataset(bytes({0x01, 0x50})));
    EXPECT_EQ(property.propertyCode, 0x5007);
    EXPECT_TRUE(property.readOnly);
}

TEST(PTPProperty, AnyNonZeroGetSetMakesItSettable)
{
    // Only 0 means read-only; 1, 2 and 0xFF all give read-write.
    for (unsigned getSet : {0u, 1u, 2u, 0xFFu}) {
        SCOPED_TRACE(getSet);
        auto property = PTPProperty::fromData(bytes({0x01, 0x50, 0x02, 0x00, getSet, 0x64}));
        ASSERT_TRUE(property);
        EXPECT_EQ(property->readOnly, getSet == 0);
    }
}

TEST(PTPProperty, EmptyEnumerationIsAnEmptyListAndPrintsAsOne)
{
    // An enumeration with count 0 gives a present but empty list, unlike a property with no form,
    // and prints as "values = []".
    auto property = PTPProperty::fromData(
        bytes({0x0E, 0x50, 0x04, 0x00, 0x01, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00}));
    ASSERT_TRUE(property);
    ASSERT_TRUE(property->supportedValues);
    EXPECT_TRUE(property->supportedValues->empty());
    EXPECT_EQ(property->description(), "PTPPropertyCodeExposureProgramMode PTPDataTypeCodeUInt16 "
                                       "rw, values = [], default = 1, value = 2");
}

TEST(PTPProperty, EnumerationCutShortKeepsTheValuesPresent)
{
    // The count says 0xFFFF, but only one whole UInt16 and a single byte follow. Reading stops at
    // the end, keeping 2 and dropping the half value.
    auto data = bytes(
        {0x05, 0x50, 0x04, 0x00, 0x01, 0x02, 0x00, 0x04, 0x00, 0x02, 0xFF, 0xFF, 0x02, 0x00, 0x04});
    auto property = PTPProperty::fromData(data);
    ASSERT_TRUE(property);
    EXPECT_EQ(property->supportedValues, (std::vector<PTPValue>{u16(2)}));
}

TEST(PTPProperty, TypeItCannotReadConsumesNothing)
{
    // An array of 128-bit values reads as absent, so the following bytes are misread as the
    // form flag: the misread gives a list of absent values, not a crash.
    auto property = PTPProperty::fromData(bytes({0x00, 0xD0, 0x09, 0x40, 0x01, 0x02, 0x03, 0x00}));
    ASSERT_TRUE(property);
    EXPECT_TRUE(property->defaultValue.isAbsent());
    EXPECT_TRUE(property->value.isAbsent());
    ASSERT_TRUE(property->supportedValues);
    EXPECT_EQ(property->supportedValues->size(), 3u);
}

// For every cut of each dataset, from empty to whole, parsing must fail below five bytes and
// otherwise agree with the full parse: each value equal or absent, the list a leading part of the
// whole one, and a non-empty description.
TEST(PTPProperty, EveryPrefixParsesToASubsetOfTheWhole)
{
    const std::vector<std::byte> datasets[] = {batteryRange(), whiteBalanceEnumeration(),
                                               artistEnumeration(), exposureTimeRange()};
    for (const auto &dataset : datasets) {
        auto whole = PTPProperty::fromData(dataset);
        ASSERT_TRUE(whole);
        for (std::size_t length = 0; length <= dataset.size(); ++length) {
            SCOPED_TRACE(length);
            // A copy of exactly the prefix, so the sanitizer sees any read past its end.
            std::vector<std::byte> prefix(dataset.begin(), dataset.begin() + length);
            auto part = PTPProperty::fromData(prefix);
            ASSERT_EQ(part.has_value(), length >= 5);
            if (!part)
                continue;
            EXPECT_EQ(part->propertyCode, whole->propertyCode);
            EXPECT_EQ(part->readOnly, whole->readOnly);
            for (auto field : {&PTPProperty::defaultValue, &PTPProperty::value, &PTPProperty::min,
                               &PTPProperty::max, &PTPProperty::step}) {
                // A field may be absent in the part, but it must not hold a different value.
                EXPECT_TRUE((*part).*field == (*whole).*field || ((*part).*field).isAbsent());
            }
            // A part's list must be no longer than the whole's and equal to it element by element
            // from the start.
            if (part->supportedValues) {
                ASSERT_LE(part->supportedValues->size(), whole->supportedValues->size());
                EXPECT_TRUE(std::equal(part->supportedValues->begin(), part->supportedValues->end(),
                                       whole->supportedValues->begin()));
            }
            EXPECT_FALSE(part->description().empty());
        }
    }
}

TEST(PTPProperty, DescribesItself)
{
    auto battery = PTPProperty::fromData(batteryRange());
    ASSERT_TRUE(battery);
    EXPECT_EQ(battery->description(), "PTPPropertyCodeBatteryLevel PTPDataTypeCodeUInt8 ro, min = "
                                      "0, max = 100, step = 1, default = 100, value = 75");
    auto whiteBalance = PTPProperty::fromData(whiteBalanceEnumeration());
    ASSERT_TRUE(whiteBalance);
    EXPECT_EQ(whiteBalance->description(),
              "PTPPropertyCodeWhiteBalance PTPDataTypeCodeUInt16 rw, values = [2, 4, 6], default = "
              "2, value = 4");
    // An unparsed property prints its code in hex and type 0 as Undefined. It shows rw because
    // readOnly starts false, and "none" for each missing value.
    EXPECT_EQ(PTPProperty(0xD404).description(),
              "PTPPropertyCode0xd404 PTPDataTypeCodeUndefined rw, default = none, value = none");
}

TEST(PTPProperty, EmptyPropertyHasOnlyItsCode)
{
    // The constructor sets only the code; everything else keeps the defaults that the bare
    // description above relies on.
    PTPProperty property(0x5003);
    EXPECT_EQ(property.propertyCode, 0x5003);
    EXPECT_EQ(property.type, 0);
    EXPECT_FALSE(property.readOnly);
    EXPECT_TRUE(property.defaultValue.isAbsent());
    EXPECT_TRUE(property.value.isAbsent());
    EXPECT_FALSE(property.supportedValues);
}

} // namespace
} // namespace orbiscribe
