// Canon's own datasets (the GetEvent walk, custom functions, image formats, GetDeviceInfoEx,
// viewfinder records), its code names and its value labels.
#include "ptp/canon/PTPCanonWire.h"

#include "fixtures/simcamera/CanonPersonality.h"
#include "platform/imagecapture/PTPContainer.h"
#include "ptp/canon/PTPCanonLabels.h"
#include "ptp/canon/PTPCanonRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace orbiscribe {
namespace {

namespace record = test::canonRecord;
using Bytes = std::vector<std::byte>;

// Concatenates the parts in the order given, so a test body can be built from record builders and
// raw filler bytes. An empty list yields an empty buffer.
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Encodes each value as four little-endian bytes through appendLittleEndian32, the order the
// parsers read words in. For example, words({20, 0xC181}) gives eight bytes starting 14 00 00 00.
Bytes words(std::initializer_list<std::uint32_t> values)
{
    Bytes out;
    for (std::uint32_t value : values)
        appendLittleEndian32(out, value);
    return out;
}

TEST(PTPCanonEvents, WalksRecordsOfAnySizeByTheirOwnSize)
{
    // Sizes real bodies send: 13 (a one-byte value), 21, 22, 23 and 25, so that later records
    // start at odd offsets; unknown types are kept for the log; the walk ends at the terminator.
    const Bytes data = join({record::value(0xD104, 0xFD, 1), record::make(0xC19D, Bytes(13)),
                             record::make(0xC1A4, Bytes(14)), record::make(0xC1A5, Bytes(15)),
                             record::make(0xC19D, Bytes(17)), record::value(0xD101, 0x28),
                             record::terminator(), record::value(0xD102, 0x10)});
    // The walk must step by each record's own size word, not by what its type implies.
    // record::make adds an 8-byte size-and-type header, so 13 bytes of body give 21 and put every
    // later record at an odd offset.
    const auto stream = ptpCanonParseEvents(data);
    EXPECT_EQ(stream.problem, "");
    // Six records come before the terminator, and the 0xD102 value record built after it must not
    // be read.
    ASSERT_EQ(stream.records.size(), 6u) << "nothing after the terminator";
    EXPECT_EQ(stream.records[0].size, 13u);
    EXPECT_EQ(stream.records[0].propertyCode, 0xD104);
    ASSERT_EQ(stream.records[0].value.size(), 1u);
    EXPECT_EQ(stream.records[0].value[0], std::byte{0xFD});
    // 0xC19D is not decoded by the parser, yet the record is still returned with kind other
    // instead of ending the walk.
    EXPECT_EQ(stream.records[1].kind, PTPCanonEventRecord::Kind::other);
    // The body of 17 bytes plus the 8-byte header gives the expected size of 25.
    EXPECT_EQ(stream.records[4].size, 25u);
    EXPECT_EQ(stream.records[5].propertyCode, 0xD101);

    // Empty input has nothing to walk, and a lone terminator ends the walk at once, so both give
    // an empty record list.
    EXPECT_TRUE(ptpCanonParseEvents({}).records.empty());
    EXPECT_TRUE(ptpCanonParseEvents(record::terminator()).records.empty());
}

TEST(PTPCanonEvents, EndsTheWalkAtTheFirstRecordThatDoesNotFit)
{
    // A well-formed record is placed after each broken one. The walk stops at the first record
    // that does not fit, so the expected count shows whether that record was reached.
    const Bytes good = record::value(0xD105, 3);
    // Size 20 covers the 8-byte header, a third word and 8 filler bytes, which the cases treat as
    // too short for an object's name.
    const Bytes shortObject = join({words({20, 0xC181, 7}), Bytes(8)});
    struct Case
    {
        const char *name;
        Bytes data;
        // The number of records returned before the walk stops, including the trailing good record
        // when the walk gets that far.
        std::size_t records;
        const char *problem; // a fragment, or "" for a clean walk
    };
    // Worked sizes: 16 is the header plus code and kind, with the count cut off. 28 holds two
    // values where the count says three. 44 is 20 bytes of list header plus two 12-byte elements,
    // and 56 is 20 plus 36. A count of 70000, past 65534, is also skipped by the record's size
    // rather than read as values.
    const Case cases[] = {
        {"fewer than 8 bytes left", join({good, Bytes(7)}), 1, "7 bytes left"},
        {"size under the header", join({good, words({4, 0xC189}), good}), 1, "size 4"},
        {"size 0 never loops", join({good, words({0, 0})}), 1, "size 0"},
        {"size past the data", join({good, words({64, 0xC189, 0xD101})}), 1, "past the 12"},
        {"a value record without its code", join({words({8, 0xC189}), good}), 0, "fields past"},
        {"a list header cut short", join({good, words({16, 0xC18A, 0xD101, 3})}), 1, "fields past"},
        {"a list with fewer values than its count",
         join({words({28, 0xC18A, 0xD101, 3, 3, 0x20, 0x28}), good}), 0, "fields past"},
        {"an image-format block of three images",
         join({words({36, 0xC18A, 0xD120, 3, 1, 3, 1, 2, 3}), good}), 0, "fields past"},
        {"an object without room for its name", join({shortObject, good}), 0, "fields past"},
        {"a record larger than its fields is walked by its size",
         join({words({24, 0xC189, 0xD105, 3, 0xAAAAAAAA, 0xBBBBBBBB}), good}), 2, ""},
        {"a list of elements of 12 bytes is skipped",
         join({words({44, 0xC18A, 0xD17D, 3, 2}), Bytes(24), good}), 2, ""},
        {"a list of 36-byte elements is skipped",
         join({words({56, 0xC18A, 0xD1CD, 3, 1}), Bytes(36), good}), 2, ""},
        {"a count beyond 65534 is skipped",
         join({words({24, 0xC18A, 0xD101, 3, 70000, 0x20}), good}), 2, ""},
    };
    // Problems are matched by fragment, so the wording around the quoted part can change without
    // breaking a case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = ptpCanonParseEvents(c.data);
        EXPECT_EQ(stream.records.size(), c.records);
        // An empty fragment marks a clean walk and needs an exactly empty problem, since find("")
        // would match any string.
        if (*c.problem == '\0')
            EXPECT_EQ(stream.problem, "");
        else
            EXPECT_NE(stream.problem.find(c.problem), std::string::npos) << stream.problem;
    }
}

TEST(PTPCanonEvents, ReadsListsOnlyOfKindThreeWithValues)
{
    // Kinds 0, 1 and 7 come without values, kind 3 can have none; 0xD126 adds one word.
    struct Case
    {
        const char *name;
        Bytes data;
        // nullopt means the record carries no value list at all, which the comparison keeps apart
        // from an empty list.
        std::optional<std::vector<std::uint64_t>> values;
    };
    // For 0xD126 the size 36 covers header, code, kind, count 3, three values and an extra 0xFFFF
    // word, which must stay out of listValues. An image-format list holds 64-bit values, with a
    // pair of images filling both halves.
    const Case cases[] = {
        {"kind 0", record::list(0xD10F, 0, {}), std::nullopt},
        {"kind 1", record::list(0xD10F, 1, {}), std::nullopt},
        {"kind 7", record::list(0xD10F, 7, {}), std::nullopt},
        {"kind 3, none", record::list(0xD11C, 3, {}), std::nullopt},
        {"kind 3", record::list(0xD101, 3, {0x20, 0x28}), std::vector<std::uint64_t>{0x20, 0x28}},
        {"one word beyond the values", words({36, 0xC18A, 0xD126, 3, 3, 1, 2, 3, 0xFFFF}),
         std::vector<std::uint64_t>{1, 2, 3}},
        {"image formats",
         record::list(0xD120, 3, {0x10010003, (std::uint64_t{0x10060004} << 32) | 0x10010003}),
         std::vector<std::uint64_t>{0x10010003, 0x1006000410010003}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stream = ptpCanonParseEvents(c.data);
        ASSERT_EQ(stream.records.size(), 1u);
        // The whole optional is compared, so "no list" and "an empty list" count as different
        // results.
        EXPECT_EQ(stream.records[0].listValues, c.values);
        EXPECT_EQ(stream.problem, "");
    }
}

TEST(PTPCanonEvents, ObjectNamesKeepOnlyTheirLastPathComponent)
{
    // The second name has parent steps and the third is only "..". Each must reduce to its last
    // path component, and the true flag builds the record with type 0xC1A7.
    const auto stream = ptpCanonParseEvents(
        join({record::objectAdded(0x90000001, "IMG_0001.CR2"),
              record::objectAdded(2, "../../etc/passwd", true), record::objectAdded(3, "..")}));
    ASSERT_EQ(stream.records.size(), 3u);
    EXPECT_EQ(stream.records[0].objectHandle, 0x90000001u);
    EXPECT_EQ(stream.records[0].fileName, "IMG_0001.CR2");
    EXPECT_EQ(stream.records[1].type, 0xC1A7u);
    EXPECT_EQ(stream.records[1].fileName, "passwd");
    // A name that is only ".." leaves fileName empty rather than keeping a parent reference.
    EXPECT_EQ(stream.records[2].fileName, "");
}

TEST(PTPCanonCustomFunctions, ReadsGroupsAndRefusesWhatHasNoSlotOrDoesNotFit)
{
    // Value: size word, group count, then per group: number, L, function count, entries.
    const Bytes twoGroups =
        words({0, 2, 6, 20, 1, 0x060F, 1, 1, 5, 32, 2, 0x0510, 2, 1, 0, 0x0511, 0});
    // A group's size counts its own size word. Group 6's 20 bytes are that word plus 1, 0x060F, 1,
    // 1: one function with one value. Group 5's 32 bytes are that word plus seven more: two
    // functions, the second with a value count of 0.
    const auto parsed = ptpCanonParseCustomFunctions(twoGroups);
    EXPECT_EQ(parsed.problem, "");
    ASSERT_EQ(parsed.groups.size(), 2u);
    EXPECT_EQ(parsed.groups[0].number, 6u);
    EXPECT_EQ(parsed.groups[0].size, 20u);
    // words keeps the group's body after its size word as read, next to the parsed functions.
    EXPECT_EQ(parsed.groups[0].words, (std::vector<std::uint32_t>{1, 0x060F, 1, 1}));
    ASSERT_EQ(parsed.groups[1].functions.size(), 2u);
    EXPECT_EQ(parsed.groups[1].functions[0].values, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(parsed.groups[1].functions[1].id, 0x0511) << "an entry without values moves on";
    EXPECT_TRUE(parsed.groups[1].functions[1].values.empty());

    struct Case
    {
        const char *name;
        Bytes value;
        std::size_t groups;
        std::vector<std::uint32_t> refused;
        const char *problem;
    };
    // Group 10 goes to refusedGroups and is not counted in groups, while group 2 after it still
    // parses. A group of size 12 has room for a function's id but not its value count. One of size
    // 16 announces 9 values with no room for them.
    const Case cases[] = {
        {"group 10 has no slot", words({0, 2, 10, 8, 0, 2, 8, 0}), 1, {10}, ""},
        {"a size under 4", words({0, 1, 2, 2}), 0, {}, "size 2"},
        {"a size that is not whole words", words({0, 1, 2, 6, 0, 0}), 0, {}, "size 6"},
        {"a size past the value", words({0, 1, 2, 400, 0}), 0, {}, "size 400"},
        {"more groups than the value holds", words({0, 2, 2, 8, 0}), 1, {}, "header past"},
        {"a function past its group", words({0, 1, 2, 12, 2, 0x0201}), 0, {}, "function 0"},
        {"values past the group", words({0, 1, 2, 16, 1, 0x0201, 9}), 0, {}, "9 values"},
        {"a value under its header", words({0}), 0, {}, "under its header"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ptpCanonParseCustomFunctions(c.value);
        EXPECT_EQ(result.groups.size(), c.groups);
        EXPECT_EQ(result.refusedGroups, c.refused);
        // As above, an empty fragment requires an empty problem; otherwise only the quoted part
        // must appear.
        if (*c.problem == '\0')
            EXPECT_EQ(result.problem, "");
        else
            EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
    }
}

TEST(PTPCanonImageFormat, PacksOneByteAWordAndWritesItBackTheSameWay)
{
    // An image count of 1, then four words each holding one byte, which pack into 0x10010003.
    const Bytes one = words({1, 0x10, 0x01, 0x00, 0x03});
    PTPReadCursor cursor(one);
    EXPECT_EQ(ptpCanonReadImageFormat(cursor), 0x10010003u);

    Bytes written;
    PTPWriteCursor out(written);
    // Writing returns the image count, 2 here, and emits the upper 32 bits as the first image, the
    // same order the reader packs them.
    EXPECT_EQ(ptpCanonWriteImageFormat(out, (std::uint64_t{0x10060004} << 32) | 0x10010003), 2u);
    EXPECT_EQ(written, words({2, 0x10, 0x06, 0x00, 0x04, 0x10, 0x01, 0x00, 0x03}));

    // Each buffer must be refused: a count of 0, a count of 3 with only four words after it, and
    // one image with only two of its four words.
    for (const Bytes &bad : {words({0}), words({3, 1, 2, 3, 4}), words({1, 0x10, 0x01})}) {
        PTPReadCursor badCursor(bad);
        EXPECT_FALSE(ptpCanonReadImageFormat(badCursor));
    }
}

TEST(PTPCanonDeviceInfoEx, ReadsTheTwoListsAfterTheLengthAndLeavesWhatFollows)
{
    std::string problem;
    // The first word, 36, is the byte length of the nine words. Then come an event count with its
    // codes and a property count with its codes. The trailing 1 and 0xB101 are left unread.
    const auto info = ptpCanonParseDeviceInfoEx(
        words({36, 2, 0xC181, 0x4002, 2, 0xD101, 0x5001, 1, 0xB101}), problem);
    ASSERT_TRUE(info) << problem;
    // The codes come out as 16-bit values, though each is stored in a 32-bit word.
    EXPECT_EQ(info->events, (std::vector<std::uint16_t>{0xC181, 0x4002}));
    EXPECT_EQ(info->properties, (std::vector<std::uint16_t>{0xD101, 0x5001}));

    // Each must fail: empty input; length 8 with an event count of 1 and no code; length 12 that
    // ends inside the property list; and a count of 0x40000000 whose entries cannot fit.
    for (const Bytes &bad :
         {Bytes{}, words({8, 1}), words({12, 0, 3, 0xD101}), words({8, 0x40000000, 0})}) {
        // problem is cleared before each call, since the check is only that the failing call wrote
        // something to it.
        problem.clear();
        EXPECT_FALSE(ptpCanonParseDeviceInfoEx(bad, problem));
        EXPECT_NE(problem, "");
    }
}

TEST(PTPCanonViewfinder, FindsTheFirstFrameRecordAndStopsAtOneThatDoesNotFit)
{
    std::string problem;
    // A minimal payload, checked to come back byte for byte from the frame view.
    const Bytes jpeg{std::byte{0xFF}, std::byte{0xD8}, std::byte{0xFF}, std::byte{0xD9}};
    // The frame is a view into the data, which must outlive it.
    const auto data = test::CanonPersonality::viewFinderData(jpeg);
    const auto frame = ptpCanonFindViewfinderFrame(data, problem);
    ASSERT_TRUE(frame);
    EXPECT_EQ(Bytes(frame->begin(), frame->end()), jpeg);

    // A correctly sized record of another type is walked to the end: no frame, and no problem
    // either.
    EXPECT_FALSE(ptpCanonFindViewfinderFrame(words({12, 4, 0}), problem)) << "no frame";
    EXPECT_EQ(problem, "");
    // Size 4 is under the 8-byte record header, and size 400 runs past the 12 bytes given. Both
    // return nothing and set problem.
    EXPECT_FALSE(ptpCanonFindViewfinderFrame(words({4, 1, 0}), problem)) << "a size under 8";
    EXPECT_NE(problem, "");
    // Cleared so that the last check proves the third call sets problem itself.
    problem.clear();
    EXPECT_FALSE(ptpCanonFindViewfinderFrame(words({400, 1, 0}), problem)) << "past the data";
    EXPECT_NE(problem, "");
}

// One code family under test: a trace label, its name lookup, and how many codes in 0..0xFFFF get
// a name containing "Canon".
struct NameTable
{
    const char *name;
    std::function<std::string(std::uint16_t)> lookup;
    const char *baseFallback;
    int canonCodes;
};

TEST(PTPCanonCodeNames, NamesItsOwnCodesAndLeavesTheRestToTheStandardTables)
{
    const NameTable tables[] = {
        {"operations", [](std::uint16_t c) { return PTPCanonRequest::operationCodeName(c); },
         "PTPRequestCode", 86},
        {"responses", [](std::uint16_t c) { return PTPCanonResponse::responseCodeName(c); },
         "PTPResponseCode", 5},
        {"events", [](std::uint16_t c) { return PTPCanonEvent::eventCodeName(c); }, "PTPEventCode",
         27},
        {"properties", [](std::uint16_t c) { return PTPCanonProperty::propertyCodeName(c); },
         "PTPPropertyCode", 176},
    };
    const std::string canon = "Canon";
    for (const NameTable &table : tables) {
        SCOPED_TRACE(table.name);
        int named = 0;
        // The counter is 32-bit because a 16-bit one would wrap after 0xFFFF and the loop would
        // never end.
        for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
            const std::string name = table.lookup(static_cast<std::uint16_t>(code));
            // Only names containing "Canon" are counted. Codes left to the standard tables, or
            // printed as a prefix with hex digits, are not, so each total pins how many codes the
            // Canon tables name.
            if (name.find(canon) != std::string::npos)
                ++named;
        }
        EXPECT_EQ(named, table.canonCodes);
    }

    // Spot checks of each path. A standard code keeps its standard name, and an unnamed code gets
    // the prefix plus its hex digits, lowercase for events. Named codes must match the table text
    // exactly, spelling and casing included.
    const std::pair<std::string, std::string> spots[] = {
        {PTPCanonRequest::operationCodeName(0x9116), "PTPRequestCodeCanonGetEvent"},
        {PTPCanonRequest::operationCodeName(0x1001), "PTPRequestCodeGetDeviceInfo"},
        {PTPCanonRequest::operationCodeName(0x9150), "PTPRequestCode0x9150"},
        {PTPCanonRequest::operationCodeName(0x91FF), "PTPRequestCodeCanonFAPIMessageRX"},
        {PTPCanonResponse::responseCodeName(0xA102), "PTPResponseCodeCanonNotReady"},
        {PTPCanonResponse::responseCodeName(0x2001), "PTPResponseCodeOK"},
        {PTPCanonEvent::eventCodeName(0xC18C), "PTPEventCodeCode0xc18c"},
        {PTPCanonEvent::eventCodeName(0xC1F1), "PTPEventCodeCanonRequestObjectTransferFTP"},
        {PTPCanonProperty::propertyCodeName(0x860F), "PTPPropertyCodeCanonExMirrorLockup"},
        {PTPCanonProperty::propertyCodeName(0x8510), "PTPPropertyCode0x8510"},
        {PTPCanonProperty::propertyCodeName(0x810F),
         "PTPPropertyCodeCanonExFlasgSyncSpeedInAvMode"},
        {PTPCanonProperty::propertyCodeName(0x8203),
         "PTPPropertyCodeCanonExHHighlightTonePriority"},
        {PTPCanonProperty::propertyCodeName(0xD1C9), "PTPPropertyCodeCanonContinousAFMode"},
        {PTPCanonProperty::propertyCodeName(0xD19A), "PTPPropertyCodeCanonUnknownPropD19A"},
        {PTPCanonProperty::propertyCodeName(0x5001), "PTPPropertyCodeBatteryLevel"},
    };
    for (const auto &[name, expected] : spots)
        EXPECT_EQ(name, expected);

    // The member form looks up the request's own operationCode and yields the same name as the
    // static lookup.
    PTPCanonRequest request;
    request.operationCode = 0x9128;
    EXPECT_EQ(request.operationCodeName(), "PTPRequestCodeCanonRemoteReleaseOn");
}

TEST(PTPCanonDeviceInfo, ListsEveryCodeByItsCanonNameWithoutHeadings)
{
    PTPCanonDeviceInfo info;
    info.model = "Canon EOS 60D";
    info.version = "3-1.1.1";
    info.standardVersion = 100;
    info.vendorExtensionDesc = "Canon & Microsoft PTP Extensions";
    info.vendorExtensionVersion = 100;
    info.operationsSupported = std::vector<std::uint16_t>{0x1001, 0x9116};
    info.eventsSupported = std::vector<std::uint16_t>{0xC189};
    info.propertiesSupported = std::vector<std::uint16_t>{0xD101, 0x860F};
    // debug() writes model and version, then standardVersion 100 as V1.00 and the extension
    // version the same way. It then gives one Canon-aware name per line for operations, events and
    // properties, in that order, with no headings.
    EXPECT_EQ(info.debug(), "Canon EOS 60D 3-1.1.1, PTP V1.00 + Canon & Microsoft PTP Extensions "
                            "V1.00\n"
                            "PTPRequestCodeGetDeviceInfo\n"
                            "PTPRequestCodeCanonGetEvent\n"
                            "PTPEventCodeCanonPropValueChanged\n"
                            "PTPPropertyCodeCanonAperture\n"
                            "PTPPropertyCodeCanonExMirrorLockup\n");
}

TEST(PTPCanonLabels, MapsAreBuiltOnceAndLabelTheCodesAsTheCameraSendsThem)
{
    // The same address on two calls shows the map is built once and handed back by reference.
    EXPECT_EQ(&canonLabels::shutterSpeed(), &canonLabels::shutterSpeed());
    EXPECT_EQ(canonLabels::shutterSpeed().size(), 74u);
    // Keys are the raw codes the camera sends. at() throws on a missing code, which fails the test
    // instead of passing quietly.
    EXPECT_EQ(canonLabels::shutterSpeed().at(0x34), "1.5s") << "the half stop of 2s and 1s";
    EXPECT_EQ(canonLabels::shutterSpeed().at(0x0C), "Bulb");
    EXPECT_EQ(canonLabels::aperture().size(), 53u);
    EXPECT_EQ(canonLabels::aperture().at(0x0D), "f/1.2");
    EXPECT_EQ(canonLabels::isoSpeed().size(), 29u);
    EXPECT_EQ(canonLabels::exposureCompensation().size(), 41u);
    EXPECT_EQ(canonLabels::exposureCompensation().at(0xFD), "-1/3");
    EXPECT_EQ(canonLabels::exposureMode().size(), 17u);
    EXPECT_EQ(canonLabels::driveMode().at(0x11), "2s self timer");
    EXPECT_EQ(canonLabels::whiteBalance().size(), 18u);
    EXPECT_EQ(canonLabels::pictureStyle().at(0x43), "PC 3");
    EXPECT_EQ(canonLabels::imageFormat().size(), 21u);

    // The 64-bit overload labels a single image or a packed pair, joining the pair's labels with "
    // + ". An unknown format gives an empty string.
    EXPECT_EQ(canonLabels::imageFormat(0x10060004), "RAW");
    EXPECT_EQ(canonLabels::imageFormat((std::uint64_t{0x10060004} << 32) | 0x10010003),
              "RAW + Large fine JPEG");
    EXPECT_EQ(canonLabels::imageFormat(0x12345678), "");

    ASSERT_TRUE(canonLabels::customFunction(0xD13A));
    // Two different property codes lead to equal results, so they share one table of labels.
    EXPECT_EQ(canonLabels::customFunction(0xD13A), canonLabels::customFunction(0x860F));
    EXPECT_EQ(canonLabels::customFunction(0x850E)->at(2), "Only external flash emits");
    // 0x8510 has no table, so the result tests false.
    EXPECT_FALSE(canonLabels::customFunction(0x8510));
}

} // namespace
} // namespace orbiscribe
