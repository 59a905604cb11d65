// Tests of DeviceInfo parsing, vendor correction, partial datasets and the listings.
#include "ptp/PTPDeviceInfo.h"

#include "ptp/PTPBytes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orbiscribe {
namespace {

using test::appendString;
using test::appendUInt16;
using test::appendUInt32;

struct DeviceInfoFields
{
    // The default pairs the generic ID 6 with a Nikon manufacturer. Fed whole, it is corrected to
    // 10, which the prefix test relies on.
    std::uint32_t vendorExtensionID = 6;
    std::uint16_t vendorExtensionVersion = 110;
    std::string vendorExtensionDesc = "microsoft.com: 1.0";
    std::vector<std::uint16_t> operations = {0x1001, 0x100E, 0x1014};
    std::vector<std::uint16_t> events = {0x4002};
    std::vector<std::uint16_t> properties = {0x5001, 0x5007};
    std::string manufacturer = "Nikon Corporation";
    std::string model = "D5300";
    std::string version = "V1.02";
    std::string serial = "6012345";
};

// Writes a PTP array as a 32-bit count followed by each 16-bit code. An empty vector writes only a
// zero count.
void appendArray(std::vector<std::byte> &data, const std::vector<std::uint16_t> &codes)
{
    appendUInt32(data, static_cast<std::uint32_t>(codes.size()));
    for (std::uint16_t code : codes)
        appendUInt16(data, code);
}

// Builds a dataset in the order that fromData reads it: the standard version (fixed at 100), the
// vendor ID, the vendor version and the description, then functional mode 0. Next come the three
// code lists, two format lists that no test varies, and the manufacturer, model, version and
// serial texts. The layout test further down rebuilds this same order field by field and asserts
// that it matches byte for byte.
std::vector<std::byte> deviceInfoDataset(const DeviceInfoFields &fields)
{
    std::vector<std::byte> data;
    appendUInt16(data, 100);
    appendUInt32(data, fields.vendorExtensionID);
    appendUInt16(data, fields.vendorExtensionVersion);
    appendString(data, fields.vendorExtensionDesc);
    appendUInt16(data, 0);
    appendArray(data, fields.operations);
    appendArray(data, fields.events);
    appendArray(data, fields.properties);
    appendArray(data, {0x3801});
    appendArray(data, {0x3801, 0x3000});
    appendString(data, fields.manufacturer);
    appendString(data, fields.model);
    appendString(data, fields.version);
    appendString(data, fields.serial);
    return data;
}

TEST(PTPDeviceInfo, ParsesEveryField)
{
    DeviceInfoFields fields;
    fields.manufacturer = "Example Optics";
    // Only the low 16 bits are kept, so 0x0005'000E is read as 14.
    fields.vendorExtensionID = 0x0005'000E; // the high 16 bits are not part of the ID
    auto info = PTPDeviceInfo::fromData(deviceInfoDataset(fields));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->standardVersion, 100);
    EXPECT_EQ(info->vendorExtension, 14);
    EXPECT_EQ(info->vendorExtensionVersion, 110);
    EXPECT_EQ(info->vendorExtensionDesc, "microsoft.com: 1.0");
    EXPECT_EQ(info->functionalMode, 0);
    EXPECT_EQ(info->operationsSupported, fields.operations);
    EXPECT_EQ(info->eventsSupported, fields.events);
    EXPECT_EQ(info->propertiesSupported, fields.properties);
    EXPECT_EQ(info->manufacturer, "Example Optics");
    EXPECT_EQ(info->model, "D5300");
    EXPECT_EQ(info->version, "V1.02");
    EXPECT_EQ(info->serial, "6012345");
    // A complete dataset gives a property map that is present but empty. A partial one leaves it
    // absent.
    ASSERT_TRUE(info->properties);
    EXPECT_TRUE(info->properties->empty());
}

// A zero count gives an absent list, not an empty one. A non-empty list next to it is still read.
TEST(PTPDeviceInfo, EmptyArraysLeaveTheListsAbsent)
{
    DeviceInfoFields fields;
    fields.operations = {};
    fields.events = {};
    auto info = PTPDeviceInfo::fromData(deviceInfoDataset(fields));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->operationsSupported);
    EXPECT_FALSE(info->eventsSupported);
    EXPECT_TRUE(info->propertiesSupported);
}

// Each case feeds in a reported ID and a manufacturer, and checks the ID, description and
// extension version that come out. Generic ID 6 with a Nikon or Canon maker becomes that maker's
// ID, with the "& Microsoft" description and version 100. Nikon is matched before Canon. Sony
// gains a new description but keeps the reported version 110. Canon's own or another ID stays as
// reported.
TEST(PTPDeviceInfo, CorrectsTheVendorByTheManufacturer)
{
    struct Case
    {
        const char *name;
        std::uint32_t reportedID;
        std::string manufacturer;
        std::uint16_t id;
        std::string desc;
        std::uint16_t extensionVersion;
    };
    const std::string reportedDesc = "microsoft.com: 1.0";
    const Case cases[] = {
        {"generic Nikon", 6, "Nikon Corporation", 10, "Nikon & Microsoft PTP Extensions", 100},
        {"generic Canon", 6, "Canon Inc.", 11, "Canon & Microsoft PTP Extensions", 100},
        {"generic, both names: Nikon wins", 6, "Canon Nikon", 10,
         "Nikon & Microsoft PTP Extensions", 100},
        {"generic Sony stays generic", 6, "Sony Corporation", 6, reportedDesc, 110},
        {"own Nikon ID", 10, "Nikon Corporation", 10, "Nikon PTP Extensions", 100},
        {"other ID, Nikon", 1, "Nikon", 10, "Nikon PTP Extensions", 100},
        {"own Sony ID keeps its version", 17, "Sony Corporation", 17, "Sony PTP Extensions", 110},
        {"other ID, Sony", 14, "Sony", 17, "Sony PTP Extensions", 110},
        {"own Canon ID is kept as reported", 11, "Canon Inc.", 11, reportedDesc, 110},
        {"other ID, Canon", 14, "Canon Inc.", 14, reportedDesc, 110},
        {"matching is case-sensitive", 6, "NIKON CORPORATION", 6, reportedDesc, 110},
        {"unknown maker", 6, "Example Optics", 6, reportedDesc, 110},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceInfoFields fields;
        fields.vendorExtensionID = c.reportedID;
        fields.manufacturer = c.manufacturer;
        auto info = PTPDeviceInfo::fromData(deviceInfoDataset(fields));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->vendorExtension, c.id);
        EXPECT_EQ(info->vendorExtensionDesc, c.desc);
        EXPECT_EQ(info->vendorExtensionVersion, c.extensionVersion);
    }
}

// Eleven bytes are refused and twelve are accepted. A failed readDataset leaves the object's
// existing fields untouched, so vendorExtension keeps 17.
TEST(PTPDeviceInfo, RefusesDatasetsShorterThanTwelveBytes)
{
    auto data = deviceInfoDataset({});
    EXPECT_FALSE(PTPDeviceInfo::fromData(std::span<const std::byte>(data).first(11)));
    EXPECT_TRUE(PTPDeviceInfo::fromData(std::span<const std::byte>(data).first(12)));

    PTPDeviceInfo info;
    info.vendorExtension = 17;
    EXPECT_FALSE(info.readDataset(std::span<const std::byte>(data).first(11)));
    EXPECT_EQ(info.vendorExtension, 17);
}

// With no manufacturer to match, no vendor correction happens, so the generic ID 6 stays even
// though the three lists are whole.
TEST(PTPDeviceInfo, DatasetEndingAfterThePropertyListIsPartialAndUncorrected)
{
    DeviceInfoFields fields;
    std::vector<std::byte> data;
    appendUInt16(data, 100);
    appendUInt32(data, 6);
    appendUInt16(data, 110);
    appendString(data, "microsoft.com: 1.0");
    appendUInt16(data, 0);
    appendArray(data, fields.operations);
    appendArray(data, fields.events);
    appendArray(data, fields.properties);

    auto info = PTPDeviceInfo::fromData(data);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->propertiesSupported, fields.properties);
    EXPECT_FALSE(info->manufacturer);
    EXPECT_FALSE(info->serial);
    EXPECT_FALSE(info->properties);
    EXPECT_EQ(info->vendorExtension, 6);
}

// Cuts the default dataset at every length from 0 to its whole size. Below 12 bytes there is no
// result at all.
TEST(PTPDeviceInfo, EveryPrefixParsesToASubsetOfTheWhole)
{
    const auto dataset = deviceInfoDataset({});
    auto whole = PTPDeviceInfo::fromData(dataset);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(whole->properties);
    for (std::size_t length = 0; length <= dataset.size(); ++length) {
        SCOPED_TRACE(length);
        // A copy of exactly the prefix, so the sanitizer sees any read past its end.
        std::vector<std::byte> prefix(dataset.begin(), dataset.begin() + length);
        auto part = PTPDeviceInfo::fromData(prefix);
        ASSERT_EQ(part.has_value(), length >= 12);
        if (!part)
            continue;
        EXPECT_EQ(part->standardVersion, 100);
        for (auto list : {&PTPDeviceInfo::operationsSupported, &PTPDeviceInfo::eventsSupported,
                          &PTPDeviceInfo::propertiesSupported}) {
            // The pointer to a member lets one check cover all three lists. An absent list passes;
            // a present one must equal the whole dataset's list.
            EXPECT_TRUE(!((*part).*list) || (*part).*list == (*whole).*list);
        }
        for (auto text : {&PTPDeviceInfo::manufacturer, &PTPDeviceInfo::model,
                          &PTPDeviceInfo::version, &PTPDeviceInfo::serial}) {
            EXPECT_TRUE(!((*part).*text) || (*part).*text == (*whole).*text);
        }
        const bool complete = length == dataset.size();
        // The property map and the vendor correction (6 becomes 10 for the default Nikon maker)
        // appear only at full length. They do not appear once the manufacturer text alone is
        // present.
        EXPECT_EQ(part->properties.has_value(), complete);
        EXPECT_EQ(part->vendorExtension, complete ? 10 : 6);
        // Even a minimal part must produce a non-empty listing.
        EXPECT_FALSE(part->debugDescription().empty());
    }
}

// A dataset cut short, anywhere: the fields it holds whole are counted, and none after the one it
// ends inside is read from what follows (a list cut inside its codes must not take its codes for
// the next list's count). Only one that holds its three lists whole tells what the camera can do.
TEST(PTPDeviceInfo, ADatasetCutShortCountsTheFieldsItHoldsWhole)
{
    const DeviceInfoFields fields;
    const auto dataset = deviceInfoDataset(fields);
    // Where each field ends, built the way deviceInfoDataset lays them out.
    std::vector<std::byte> growing;
    // ends[i] is the byte length once field i is complete. Index 5 to 7 are the operations, events
    // and properties lists, 8 and 9 the format lists, and 10 to 13 the texts.
    std::vector<std::size_t> ends;
    auto field = [&](auto append) {
        append();
        ends.push_back(growing.size());
    };
    field([&] { appendUInt16(growing, 100); });
    field([&] { appendUInt32(growing, fields.vendorExtensionID); });
    field([&] { appendUInt16(growing, fields.vendorExtensionVersion); });
    field([&] { appendString(growing, fields.vendorExtensionDesc); });
    field([&] { appendUInt16(growing, 0); });
    for (const auto *list : {&fields.operations, &fields.events, &fields.properties})
        field([&] { appendArray(growing, *list); });
    field([&] { appendArray(growing, {0x3801}); });
    field([&] { appendArray(growing, {0x3801, 0x3000}); });
    for (const auto *text : {&fields.manufacturer, &fields.model, &fields.version, &fields.serial})
        field([&] { appendString(growing, *text); });
    // Confirms that ends follows the real layout, so the offsets below are trustworthy.
    ASSERT_EQ(growing, dataset);

    for (std::size_t length = 12; length <= dataset.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<std::byte> prefix(dataset.begin(), dataset.begin() + length);
        auto part = PTPDeviceInfo::fromData(prefix);
        ASSERT_TRUE(part);
        // Counts the fields that end at or before the cut. A length exactly at ends[5] counts six
        // fields: the first five plus the operations list.
        const auto whole = static_cast<int>(
            std::ranges::count_if(ends, [&](std::size_t end) { return end <= length; }));
        EXPECT_EQ(part->fieldsRead, whole);
        // True only once all three code lists are whole, that is from ends[7] onward.
        EXPECT_EQ(part->holdsLists(), length >= ends[7]);
        EXPECT_EQ(part->operationsSupported.has_value(), length >= ends[5]);
        EXPECT_EQ(part->eventsSupported.has_value(), length >= ends[6]);
        EXPECT_EQ(part->propertiesSupported.has_value(), length >= ends[7]);
        // The manufacturer is present from ends[10], after the two format lists that no test
        // inspects.
        EXPECT_EQ(part->manufacturer.has_value(), length >= ends[10]);
    }
}

TEST(PTPDeviceInfo, DescribesItself)
{
    DeviceInfoFields fields;
    fields.manufacturer = "Example Optics";
    fields.vendorExtensionID = 14;
    fields.vendorExtensionDesc = "fx";
    auto info = PTPDeviceInfo::fromData(deviceInfoDataset(fields));
    ASSERT_TRUE(info);
    // Versions are stored in hundredths: 100 prints as V1.00 and 110 as V1.10. The short
    // description "fx" appears padded with leading spaces.
    EXPECT_EQ(info->description(), "D5300 V1.02, PTP V1.00 +       fx V1.10");

    // Only an entry in the property map gives a property its detail line. 0x5007 is still listed
    // by name alone, because it has no entry.
    auto battery = std::make_shared<PTPProperty>(0x5001);
    battery->type = 0x0002;
    battery->readOnly = true;
    battery->value = PTPValue::fromUnsigned(75, 8);
    info->properties->emplace(0x5001, battery);
    EXPECT_EQ(info->debugDescription(),
              "D5300 V1.02, PTP V1.00 +       fx V1.10\n"
              "\nOperations:\n"
              "PTPRequestCodeGetDeviceInfo\nPTPRequestCodeInitiateCapture\n"
              "PTPRequestCodeGetDevicePropDesc\n"
              "\nEvents:\nPTPEventCodeObjectAdded\n"
              "\nProperties:\n"
              "PTPPropertyCodeBatteryLevel PTPDataTypeCodeUInt8 ro, default = none, value = 75\n"
              "PTPPropertyCodeFNumber\n");
}

// Only events are set, so the Operations and Properties sections are left out entirely. An unknown
// code such as 0xC201 is named with its code in lower-case hex.
TEST(PTPDeviceInfo, ListingLeavesOutEmptySections)
{
    PTPDeviceInfo info;
    info.model = "M";
    info.version = "1";
    info.vendorExtensionDesc = "Sony PTP Extensions";
    info.standardVersion = 110;
    info.vendorExtensionVersion = 200;
    info.eventsSupported = std::vector<std::uint16_t>{0xC201};
    EXPECT_EQ(info.debugDescription(),
              "M 1, PTP V1.10 + Sony PTP Extensions V2.00\n\nEvents:\nPTPEventCodeCode0xc201\n");
}

// Known vendor IDs get names. Any other ID is shown as 0x plus four lower-case hex digits, so 0xAB
// becomes 0x00ab. The static form and the instance form must agree.
TEST(PTPVendor, NamesVendorExtensions)
{
    struct Case
    {
        std::uint16_t id;
        const char *name;
    };
    const Case cases[] = {
        {1, "PTPVendorExtensionEastmanKodak"}, {6, "PTPVendorExtensionMicrosoft"},
        {10, "PTPVendorExtensionNikon"},       {11, "PTPVendorExtensionCanon"},
        {13, "PTPVendorExtensionPentax"},      {14, "PTPVendorExtensionFuji"},
        {17, "PTPVendorExtensionSony"},        {26, "PTPVendorExtensionSamsung"},
        {0, "PTPVendorExtension0x0000"},       {0xAB, "PTPVendorExtension0x00ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PTPVendor::vendorExtensionName(c.id), c.name);
        EXPECT_EQ(PTPVendor(c.id).vendorExtensionName(), c.name);
    }
}

} // namespace
} // namespace orbiscribe
