// Tests of the Nikon records: code names with their fallbacks, the device-info listing, and the
// CheckEvent and live-view decoders on malformed data.
#include "ptp/nikon/PTPNikonRecords.h"

#include "ptp/nikon/PTPNikonData.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbiscribe {
namespace {

using Namer = std::function<std::string(std::uint16_t)>;

// Runs all 65536 codes through both the Nikon and the base namer and counts where they disagree. A
// code should differ only when the Nikon table names it, so the count must equal that table's size
// exactly, and each differing name must carry "Nikon". Adding or dropping a table entry changes
// the expected count.
TEST(PTPNikonRecords, EachTableNamesExactlyItsCodesAndLeavesTheRestToTheBase)
{
    // One row per code family; Namer wraps each static name function so that all four rows share
    // one type.
    struct Table
    {
        const char *name;
        Namer nikon;
        Namer base;
        // Number of codes that the Nikon table names differently from the base table.
        int vendorCodes;
    };
    const Table tables[] = {
        {"operations", [](std::uint16_t c) { return PTPNikonRequest::operationCodeName(c); },
         [](std::uint16_t c) { return PTPRequest::operationCodeName(c); }, 36},
        {"responses", [](std::uint16_t c) { return PTPNikonResponse::responseCodeName(c); },
         [](std::uint16_t c) { return PTPResponse::responseCodeName(c); }, 14},
        {"events", [](std::uint16_t c) { return PTPNikonEvent::eventCodeName(c); },
         [](std::uint16_t c) { return PTPEvent::eventCodeName(c); }, 4},
        {"properties", [](std::uint16_t c) { return PTPNikonProperty::propertyCodeName(c); },
         [](std::uint16_t c) { return PTPProperty::propertyCodeName(c); }, 268},
    };
    for (const Table &table : tables) {
        SCOPED_TRACE(table.name);
        int differing = 0;
        // The counter is 32-bit so that the loop can pass 0xFFFF and stop; a 16-bit counter would
        // wrap to 0 and never end.
        for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
            const auto c = static_cast<std::uint16_t>(code);
            if (table.nikon(c) != table.base(c)) {
                ++differing;
                EXPECT_NE(table.nikon(c).find("Nikon"), std::string::npos) << table.nikon(c);
            }
        }
        EXPECT_EQ(differing, table.vendorCodes);
    }
}

TEST(PTPNikonRecords, SpellsNamesExactlyAndFallsBack)
{
    // Pins each name character for character, including the spellings the tables use. Unnamed
    // codes fall back either to the base name or to a hex form, which is lowercase, as 0xa00d
    // shows.
    EXPECT_EQ(PTPNikonRequest::operationCodeName(0x90C7), "PTPRequestCodeNikonCheckEvent");
    EXPECT_EQ(PTPNikonRequest::operationCodeName(0x1001), PTPRequest::operationCodeName(0x1001));
    EXPECT_EQ(PTPNikonRequest::operationCodeName(0x9208), "PTPRequestCode0x9208");
    EXPECT_EQ(PTPNikonRequest::operationCodeName(0x9400),
              "PTPRequestCodeNikonGetPartialObjectHiSpeed");
    EXPECT_EQ(PTPNikonResponse::responseCodeName(0xA00D), "PTPResponseCode0xa00d");
    EXPECT_EQ(PTPNikonResponse::responseCodeName(0xA022),
              "PTPResponseCodeNikonAdvancedTransferCancel");
    EXPECT_EQ(PTPNikonProperty::propertyCodeName(0xD060), "PTPPropertyCode0xd060");
    EXPECT_EQ(PTPNikonProperty::propertyCodeName(0xD061), "PTPPropertyCodeNikonLiveViewAFFocus");
    EXPECT_EQ(PTPNikonProperty::propertyCodeName(0xD038), "PTPPropertyCodeNikon1Mode");
    EXPECT_EQ(PTPNikonProperty::propertyCodeName(0xD082), "PTPPropertyCodeNikonFultiselector");
    EXPECT_EQ(PTPNikonProperty::propertyCodeName(0xD14F), "PTPPropertyCodeNikonFlourescentType");
    EXPECT_EQ(PTPNikonProperty::propertyCodeName(0xD236), "PTPPropertyCodeNikonMovieNrHighISO");
    EXPECT_EQ(PTPNikonProperty::propertyCodeName(0x5001), PTPProperty::propertyCodeName(0x5001));

    // Records name their own code through the Nikon table.
    PTPNikonEvent event(0xC102, 1);
    // The description starts with the Nikon name, so the event record looks up its own code in the
    // Nikon table rather than in the base one.
    EXPECT_TRUE(event.description().starts_with("PTPEventCodeNikonCaptureCompleteRecInSdram"));
    PTPNikonRequest request;
    request.operationCode = 0x9207;
    // The member operationCodeName of a request record also goes through the Nikon table.
    EXPECT_EQ(request.operationCodeName(), "PTPRequestCodeNikonInitiateCaptureRecInMedia");
}

TEST(PTPNikonRecords, DeviceInfoListing)
{
    PTPNikonDeviceInfo info;
    info.standardVersion = 100;
    info.vendorExtension = 10;
    info.vendorExtensionVersion = 100;
    info.vendorExtensionDesc = "Nikon PTP Extensions";
    info.model = "D850";
    info.version = "V1.10";
    info.manufacturer = "Nikon Corporation";
    info.operationsSupported = std::vector<std::uint16_t>{0x1001, 0x90C7};
    info.eventsSupported = std::vector<std::uint16_t>{0xC101};
    info.propertiesSupported = std::vector<std::uint16_t>{0xD0E0};
    // Versions of 100 print as V1.00 and extension ID 10 as 0xa. The supported codes follow one
    // per line, operations first, then events, then properties, each named through the Nikon
    // tables, so 0x1001 keeps its base name.
    EXPECT_EQ(info.debug(), "D850 V1.10, PTP V1.00 + Nikon PTP Extensions V1.00\n"
                            "Model: D850\n"
                            "Manufacturer: Nikon Corporation\n"
                            "Extension: 0xa\n"
                            "PTPRequestCodeGetDeviceInfo\n"
                            "PTPRequestCodeNikonCheckEvent\n"
                            "PTPEventCodeNikonObjectAddedInSDRAM\n"
                            "PTPPropertyCodeNikonLensID\n");
}

// Turns ints into bytes so that each case can be written as a list of numbers.
std::vector<std::byte> bytes(std::initializer_list<int> values)
{
    std::vector<std::byte> out;
    for (int value : values)
        out.push_back(static_cast<std::byte>(value));
    return out;
}

TEST(PTPNikonRecords, CheckEventRecordsStopAtTheEndOfTheData)
{
    struct Case
    {
        const char *name;
        std::vector<std::byte> data;
        std::vector<PTPNikonEventRecord> records;
    };
    // After a two-byte count, each record takes six bytes, as the 14-byte two-record case shows (2
    // + 6 + 6); 0x06 0x40 reads as code 0x4006, low byte first. Reading stops at whichever ends
    // first, the count or the data. A cut-short count gives nothing, and count 0 ignores the
    // record after it. A count of 0xFFFF over 10 bytes yields the one whole record and drops the
    // two-byte tail.
    const Case cases[] = {
        {"empty", {}, {}},
        {"count cut short", bytes({2}), {}},
        {"count 0", bytes({0, 0, 6, 0x40, 1, 0, 0, 0}), {}},
        {"two records",
         bytes({2, 0, 6, 0x40, 1, 0x50, 0, 0, 2, 0x40, 7, 0, 0, 0}),
         {{0x4006, 0x5001}, {0x4002, 7}}},
        {"count larger than the data",
         bytes({0xFF, 0xFF, 6, 0x40, 1, 0x50, 0, 0, 2, 0x40}),
         {{0x4006, 0x5001}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ptpNikonReadEventRecords(c.data), c.records);
    }
}

TEST(PTPNikonRecords, LiveViewFramesNeedAJpegStartAtAKnownOffset)
{
    std::string problem;
    std::vector<std::byte> frame(130, std::byte{0});
    // The 130 zero bytes have no FF D8 where a JPEG start is looked for, so the read fails and
    // puts the reason in problem.
    EXPECT_FALSE(ptpNikonReadLiveViewFrame(frame, problem));
    EXPECT_EQ(problem, "JPEG magic not found");
    // The start at 384 needs both bytes inside the data.
    std::vector<std::byte> cut(385, std::byte{0});
    // 0xFF sits at 384 but its D8 would be at 385, past the end, so the check must fail without
    // reading there.
    cut[384] = std::byte{0xFF};
    EXPECT_FALSE(ptpNikonReadLiveViewFrame(cut, problem));

    frame[128] = std::byte{0xFF};
    frame[129] = std::byte{0xD8};
    // Width and centre are big-endian 16-bit values: 0x02 0x80 is 640.
    frame[8] = std::byte{0x02}; // width 640
    frame[9] = std::byte{0x80};
    frame[12] = std::byte{0x00}; // centre x 100: the frame starts left of the sensor
    frame[13] = std::byte{100};
    const auto read = ptpNikonReadLiveViewFrame(frame, problem);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->jpegOffset, 128u);
    EXPECT_EQ(read->width, 640);
    // left is the centre minus half the width: 100 - 640/2 = -220.
    EXPECT_EQ(read->left, -220);
    // Height stays 0 because only the width and centre bytes were set.
    EXPECT_EQ(read->height, 0);
}

} // namespace
} // namespace orbiscribe
