/*
 * Exercises PTPSonyCamera against a simulated Sony body. SonyRig puts a SimulatedCamera with the
 * SonyPersonality behind a simulated USB device and runs everything on a ManualQueue whose time
 * the tests move by hand. It also records what the camera tells its RecordingPTPDelegate. Each
 * test configures the simulation first, calls connect to run the session handshake, then drives
 * the camera through onQueue or the queue directly. The checks cover the operations the simulation
 * received, the SetControlDevice commands it decoded, and the delegate's reports, exposures and
 * log text. The naming and parsing helpers of the Sony records are tested on their own, without a
 * rig.
 */
#include "ptp/sony/PTPSonyCamera.h"

#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "fixtures/simcamera/SonyPersonality.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "ptp/PTPBytes.h"
#include "ptp/RecordingPTPDelegate.h"
#include "ptp/sony/PTPSonyRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orbiscribe {
namespace {

using namespace std::chrono_literals;
using test::RecordingPTPDelegate;
using test::SimulatedCamera;
using test::SimulatedCommand;
using test::SimulatedObject;
using test::SonyPersonality;

// Codes the tests look for in the simulation's records. A shutter value packs a numerator in its
// high 16 bits and a denominator in its low 16. So shutter125 is 1/125, and 0x000F000A (15/10) is
// labelled 1.5" further down.
constexpr std::uint16_t getObjectInfo = 0x1008;
constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t sdioConnect = 0x9201;
constexpr std::uint16_t getExtDeviceInfo = 0x9202;
constexpr std::uint16_t setControlDeviceA = 0x9205;
constexpr std::uint16_t setControlDeviceB = 0x9207;
constexpr std::uint16_t getAllDevicePropData = 0x9209;
constexpr std::uint16_t autofocusButton = 0xD2C1;
constexpr std::uint16_t captureButton = 0xD2C2;
constexpr std::uint16_t shutterSpeed = 0xD20D;
constexpr std::uint16_t iso = 0xD21E;
constexpr std::uint32_t shutter125 = 0x0001007D;

// A Sony camera over the simulated Sony body, on a manual device queue and a fake clock.
struct SonyRig
{
    // queue is declared before every member this list builds, so its address is valid when device
    // takes it. The no-op deleter leaves the queue owned by the rig, and members are destroyed in
    // reverse order, so the queue goes last.
    SonyRig()
        : sim(std::make_shared<SimulatedCamera>())
        , sony(SonyPersonality::install(*sim))
        , usb(std::make_shared<test::SimulatedUsbDevice>(
              test::stillImageDescription(PTPSonyCamera::usbVendorID, 0x0C34, "ILCE-7M3", "0001"),
              sim))
        , device(std::make_shared<ICCameraDevice>(
              usb, std::shared_ptr<DispatchQueue>(&queue, [](DispatchQueue *) {})))
        , delegate(std::make_shared<RecordingPTPDelegate>())
    {}

    // Anything the handshake should see (identity, properties, refusals) must be set on the
    // simulation before this call. The camera gets the fake clock's timers and date and the
    // temporary folder, and settle then runs the whole handshake.
    void connect()
    {
        camera = PTPCamera::create<PTPSonyCamera>(
            device, delegate, {clock.timerFactory(), temporary.path(), clock.dateOracle()});
        camera->requestOpenSession();
        settle();
    }

    // Runs the device until the camera and the host have nothing left to say.
    void settle()
    {
        // Five rounds each run every ready task and then move queue time by 100 ms, 500 ms in all,
        // so retry and poll timers due within that span fire. The final runAll handles work those
        // timers queued.
        for (int round = 0; round < 5; ++round) {
            queue.runAll();
            queue.advance(100ms);
        }
        queue.runAll();
    }

    // Runs one operation on the device queue, as the program's callers do.
    template <class F> void onQueue(F work)
    {
        // Posting instead of calling directly keeps the work on the device queue; settle then lets
        // the replies and any follow-up operations finish.
        queue.async(std::move(work));
        settle();
    }

    // The control operations of one kind as (property, value) pairs; the values of
    // SetControlDeviceB are read as signed.
    std::vector<std::pair<std::uint16_t, std::int64_t>> controls(std::uint16_t operation) const
    {
        // Example: a "-" step on ISO arrives as SetControlDeviceB with parameter 0xD21E, and ISO's
        // type, read as signed, decodes its data to -1. data.value() expects every recorded
        // command of the operation to have carried data.
        std::vector<std::pair<std::uint16_t, std::int64_t>> sent;
        for (const SimulatedCommand &command : sony->commands(operation)) {
            const auto code = static_cast<std::uint16_t>(command.parameters.at(0));
            auto type = sim->property(code)->dataType;
            if (operation == setControlDeviceB)
                type = SonyPersonality::signedType(type);
            sent.emplace_back(code, SonyPersonality::decodeValue(type, command.data.value()));
        }
        return sent;
    }

    std::vector<std::uint16_t> operationsSince(std::size_t start) const
    {
        const auto all = sim->receivedOperations();
        // start is clamped to the list's size, so a start beyond the end yields an empty list
        // rather than an iterator past the end.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(start, all.size())), all.end()};
    }

    ManualQueue queue;
    FakeClock clock;
    test::TemporaryFolder temporary;
    // sim is shared: sony is installed on it and usb serves it. camera stays empty until connect.
    std::shared_ptr<SimulatedCamera> sim;
    std::shared_ptr<SonyPersonality> sony;
    std::shared_ptr<test::SimulatedUsbDevice> usb;
    std::shared_ptr<ICCameraDevice> device;
    std::shared_ptr<RecordingPTPDelegate> delegate;
    std::shared_ptr<PTPSonyCamera> camera;
};

std::size_t countOf(const std::vector<std::uint16_t> &operations, std::uint16_t code)
{
    return static_cast<std::size_t>(std::ranges::count(operations, code));
}

using Controls = std::vector<std::pair<std::uint16_t, std::int64_t>>;

// ---- Code names -------------------------------------------------------------------------------

TEST(PTPSonyNames, NamesSonyCodesAndFallsBackToTheStandardTables)
{
    // Sony codes get Sony names, and codes in the standard tables (0x1014, 0x5001) keep their
    // standard names. Any other code falls back to its table's prefix plus lower-case hex.
    EXPECT_EQ(PTPSonyRequest::operationCodeName(0x9209), "PTPRequestCodeSonyGetAllDevicePropData");
    EXPECT_EQ(PTPSonyRequest::operationCodeName(0x9201), "PTPRequestCodeSonySDIOConnect");
    EXPECT_EQ(PTPSonyRequest::operationCodeName(0x1014), "PTPRequestCodeGetDevicePropDesc");
    EXPECT_EQ(PTPSonyRequest::operationCodeName(0x9208), "PTPRequestCode0x9208");
    EXPECT_EQ(PTPSonyEvent::eventCodeName(0xC202), "PTPEventCodeSonyObjectRemoved");
    EXPECT_EQ(PTPSonyEvent::eventCodeName(0xC204), "PTPEventCodeCode0xc204");
    EXPECT_EQ(PTPSonyProperty::propertyCodeName(0xD2C8), "PTPPropertyCodeSonyMovie");
    EXPECT_EQ(PTPSonyProperty::propertyCodeName(0xD20E), "PTPPropertyCode0xd20e");
    EXPECT_EQ(PTPSonyProperty::propertyCodeName(0x5001), "PTPPropertyCodeBatteryLevel");
    // Response codes are named from the standard table alone.
    EXPECT_EQ(PTPSonyResponse::responseCodeName(0x200F), PTPResponse::responseCodeName(0x200F));

    PTPSonyRequest request;
    request.operationCode = 0x9207;
    // The instance form names its own operationCode.
    EXPECT_EQ(request.operationCodeName(), "PTPRequestCodeSonySetControlDeviceB");
}

TEST(PTPSonyNames, DeviceInfoListingHasNoHeadings)
{
    PTPSonyDeviceInfo info;
    info.model = "ILCE-7M3";
    info.version = "1.00";
    info.standardVersion = 100;
    info.vendorExtensionDesc = "Sony PTP Extensions";
    info.vendorExtensionVersion = 100;
    info.operationsSupported = std::vector<std::uint16_t>{0x9201};
    info.eventsSupported = std::vector<std::uint16_t>{0xC203};
    info.propertiesSupported = std::vector<std::uint16_t>{0xD20D, 0x5001};
    info.properties.emplace();
    auto battery = std::make_shared<PTPSonyProperty>(0x5001);
    (*info.properties)[0x5001] = battery;
    // Versions of 100 print as V1.00. The lists follow in the order operations, events,
    // properties. The shutter code appears by name, and the battery code, which has a record in
    // properties, appears as that record's description.
    EXPECT_EQ(info.debug(), "ILCE-7M3 1.00, PTP V1.00 + Sony PTP Extensions V1.00\n"
                            "PTPRequestCodeSonySDIOConnect\n"
                            "PTPEventCodeSonyPropertyChanged\n"
                            "PTPPropertyCodeSonyShutterSpeed\n" +
                                battery->description() + "\n");
}

// ---- Extended device info ---------------------------------------------------------------------

TEST(PTPSonyDeviceInfo, SortsExtendedWordsByTheirKind)
{
    using Codes = std::vector<std::uint16_t>;
    struct Case
    {
        const char *name;
        std::vector<std::byte> data;
        std::uint16_t version;
        Codes properties, events, operations;
    };
    // The first two bytes are a little-endian version, returned by addExtendedCodes (0xC8,0x00 is
    // 200; 0x2C,0x01 is 300). The rest are little-endian 16-bit codes sorted by kind: in the first
    // case 0x5007 and 0xD21E become properties, 0xC201 an event and 0x9207 an operation. The third
    // case holds a repeated 0x5007, a word 0xF002 and a lone trailing byte, and still yields each
    // property once and nothing else.
    const Case cases[] = {
        {"10 bytes: one code of each kind",
         test::bytes({0xC8, 0x00, 0x07, 0x50, 0x1E, 0xD2, 0x01, 0xC2, 0x07, 0x92}),
         200,
         {0x5007, 0xD21E},
         {0xC201},
         {0x9207}},
        {"3 bytes: nothing", test::bytes({0xC8, 0x00, 0x07}), 200, {}, {}, {}},
        {"counts, a repeated code, an unknown kind and an odd byte",
         test::bytes({0x2C, 0x01, 0x02, 0x00, 0x00, 0x00, 0x07, 0x50, 0x07, 0x50, 0x02, 0xF0, 0x0D,
                      0xD2, 0x99}),
         300,
         {0x5007, 0xD20D},
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PTPSonyDeviceInfo info;
        EXPECT_EQ(info.addExtendedCodes(c.data), c.version);
        EXPECT_EQ(info.propertiesSupported, c.properties);
        EXPECT_EQ(info.eventsSupported, c.events);
        EXPECT_EQ(info.operationsSupported, c.operations);
    }
}

// ---- Bulk property data -----------------------------------------------------------------------

// One record: UInt16 type, the given flags, default, current, and an enumeration.
void appendRecord(std::vector<std::byte> &data, std::uint16_t code, std::uint8_t getSet,
                  std::uint16_t current, std::vector<std::uint16_t> values, int lists)
{
    // Order per record: code, data type, the getSet byte, one more byte, the default (the first
    // value, or 0 for none), the current value, form byte 2, then the enumeration. 0x500E is
    // written with getSet 0 and is expected read-only below.
    test::appendUInt16(data, code);
    test::appendUInt16(data, 0x0004);
    data.push_back(std::byte{getSet});
    data.push_back(std::byte{1});
    test::appendUInt16(data, values.empty() ? 0 : values.front());
    test::appendUInt16(data, current);
    data.push_back(std::byte{2});
    // Writing the count and values `lists` times gives the two-list layout that
    // readAllDevicePropData expects from version 300.
    for (int list = 0; list < lists; ++list) {
        test::appendUInt16(data, static_cast<std::uint16_t>(values.size()));
        for (std::uint16_t value : values)
            test::appendUInt16(data, value);
    }
}

// An 8-byte header (the record count as given, then a zero word) followed by three records.
// bulk(7, 1) therefore claims more records than it holds. With one list the first record is 11 + 2
// + 3 * 2 = 19 bytes.
std::vector<std::byte> bulk(std::uint32_t count, int lists)
{
    std::vector<std::byte> data;
    test::appendUInt32(data, count);
    test::appendUInt32(data, 0);
    appendRecord(data, 0x5005, 1, 4, {2, 4, 6}, lists);
    appendRecord(data, 0x500E, 0, 2, {1, 2, 3, 4}, lists);
    appendRecord(data, 0x5004, 1, 19, {16, 19}, lists);
    return data;
}

TEST(PTPSonyPropertyData, ReadsBothLayoutsAndNeverPastTheData)
{
    struct Case
    {
        const char *name;
        std::vector<std::byte> data;
        std::uint16_t version;
        std::size_t records;
        bool complete;
    };
    // Drops `drop` bytes from the end; drop must not exceed the size.
    auto cut = [](std::vector<std::byte> data, std::size_t drop) {
        data.resize(data.size() - drop);
        return data;
    };
    // Offset 8 + 2 skips the 8-byte header and the first record's 2-byte code, landing on the low
    // byte of its data type; the high byte is already 0.
    std::vector<std::byte> unknownType = bulk(3, 1);
    unknownType[8 + 2] = std::byte{0x0B}; // the first record's data type: 0x000B
    // The cases show parsing keeps every record it can read whole, stops at the first one it
    // cannot, and then fills problem. A type of unknown width stops it at record one, and 3 bytes
    // are too few even for the count. cut(bulk(3, 2), 3) removes part of the last record's second
    // list, leaving 2 records.
    const Case cases[] = {
        {"one list", bulk(3, 1), 200, 3, true},
        {"two lists from version 300", bulk(3, 2), 300, 3, true},
        {"count larger than the records", bulk(7, 1), 200, 3, false},
        {"last record cut inside its list", cut(bulk(3, 2), 3), 300, 2, false},
        {"record of a type of unknown width", unknownType, 200, 0, false},
        {"data shorter than the count", test::bytes({3, 0, 0}), 200, 0, false},
        {"no records", bulk(0, 1), 200, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = PTPSonyProperty::readAllDevicePropData(c.data, c.version);
        ASSERT_EQ(parsed.properties.size(), c.records);
        EXPECT_EQ(parsed.problem.empty(), c.complete) << parsed.problem;
        // Record index 1 is 0x500E, written with getSet 0, current 2 and four values, so flags,
        // value and enumeration are checked in either layout.
        if (c.records >= 2) {
            const auto &mode = *parsed.properties[1];
            EXPECT_EQ(mode.propertyCode, 0x500E);
            EXPECT_TRUE(mode.readOnly);
            EXPECT_EQ(mode.value.text(), "2");
            ASSERT_TRUE(mode.supportedValues);
            EXPECT_EQ(mode.supportedValues->size(), 4u);
        }
    }
}

// ---- Connection -------------------------------------------------------------------------------

TEST(PTPSonyCamera, ConnectsThroughTheThreePhaseHandshake)
{
    SonyRig rig;
    rig.connect();

    const auto all = rig.sim->receivedOperations();
    // Once the session is open (and the device has read the battery level): GetDeviceInfo,
    // every GetDevicePropDesc, then the SDIO phases.
    const auto opened = std::ranges::find(all, 0x1002);
    ASSERT_NE(opened, all.end());
    // Starts at the first GetDeviceInfo (0x1001) after OpenSession (0x1002), so operations sent
    // before the session opened are ignored.
    const std::vector<std::uint16_t> operations(std::find(opened, all.end(), 0x1001), all.end());
    const std::size_t described = SonyPersonality::sonyProperties().size();
    // The bound 1 + described + 6 keeps both slices below in range: GetDeviceInfo, one
    // GetDevicePropDesc per described property, then six handshake operations.
    ASSERT_GE(operations.size(), 1 + described + 6);
    EXPECT_EQ(operations[0], 0x1001);
    EXPECT_EQ(countOf({operations.begin() + 1, operations.begin() + 1 + described}, 0x1014),
              described);
    const std::vector<std::uint16_t> handshake(operations.begin() + 1 + described,
                                               operations.begin() + 1 + described + 6);
    // SDIOConnect phases 1 and 2, the extended info, phase 3, the bulk property read, then
    // GetStorageIDs (0x1004).
    EXPECT_EQ(handshake, (std::vector<std::uint16_t>{sdioConnect, sdioConnect, getExtDeviceInfo,
                                                     sdioConnect, getAllDevicePropData, 0x1004}));
    std::vector<std::uint32_t> phases;
    // Each SDIOConnect carries its phase as the first parameter followed by two zeros.
    for (const auto &command : rig.sony->commands(sdioConnect)) {
        EXPECT_EQ(command.parameters, (std::vector<std::uint32_t>{command.parameters[0], 0, 0}));
        phases.push_back(command.parameters[0]);
    }
    EXPECT_EQ(phases, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(rig.sony->commands(getExtDeviceInfo).at(0).parameters,
              std::vector<std::uint32_t>{200});

    const auto calls = rig.delegate->calls();
    // Gives the index of a call's first occurrence; a missing call yields calls.size(), which
    // fails the orderings below.
    auto position = [&](const std::string &call) {
        return std::ranges::find(calls, call) - calls.begin();
    };
    EXPECT_LT(position("can exposure"), position("can preview"));
    EXPECT_LT(position("can preview"), position("connected"));
    EXPECT_EQ(rig.delegate->count("connected"), 1u);
    // These expected values come from the simulated body: the name is Sony plus the model it
    // reports.
    EXPECT_EQ(rig.camera->name(), "Sony ILCE-7M3");
    EXPECT_EQ(rig.camera->extension(), 17);
    EXPECT_EQ(rig.camera->mode(), 1);
    EXPECT_EQ(rig.camera->shutterSpeed(), shutter125);
    EXPECT_EQ(rig.camera->batteryLevel(), 80);
    EXPECT_EQ(rig.camera->isBulb(), false);
    EXPECT_EQ(rig.camera->shutterSpeedProperty()->propertyCode, shutterSpeed);
    EXPECT_EQ(rig.camera->isoSpeedProperty()->propertyCode, iso);
    // The extended codes joined the lists once each.
    const auto &info = *rig.camera->info();
    EXPECT_EQ(std::ranges::count(*info.propertiesSupported, 0xD2C7), 1);
    EXPECT_EQ(std::ranges::count(*info.operationsSupported, setControlDeviceB), 1);
    // The Sony events come through the platform: the poll timer does nothing.
    rig.clock.advance(0.5);
    rig.settle();
    EXPECT_FALSE(rig.delegate->hasText("D", "Checking for event"));
}

TEST(PTPSonyCamera, HandshakeEdgeCases)
{
    struct Case
    {
        const char *name;
        std::function<void(SonyRig &)> configure;
        bool connected;
        bool canExposure;
    };
    // Each case builds a fresh rig and changes the simulation before connect, since the handshake
    // reads it then. answerNextWith makes only the next such operation answer 0x2002. The third
    // case also removes 0xD2C7: the camera still connects but never reports that it can expose.
    const Case cases[] = {
        {"a 3-byte extended info still leads to SDIOConnect 3 and the property data",
         [](SonyRig &rig) {
             rig.sony->setExtendedInfo(test::bytes({0xC8, 0x00, 0x07}));
         },
         true, true},
        {"extended info refused, with no data: the handshake goes on",
         [](SonyRig &rig) { rig.sim->answerNextWith(getExtDeviceInfo, 0x2002); }, true, true},
        {"no extended info offered: straight to the storage IDs",
         [](SonyRig &rig) {
             auto identity = rig.sim->identity();
             std::erase(identity.operations, getExtDeviceInfo);
             rig.sim->setIdentity(identity);
             rig.sim->removeProperty(0xD2C7);
         },
         true, false},
        {"GetDeviceInfo refused: never connected",
         [](SonyRig &rig) { rig.sim->answerNextWith(0x1001, 0x2002); }, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SonyRig rig;
        c.configure(rig);
        rig.connect();
        EXPECT_EQ(rig.delegate->count("connected"), c.connected ? 1u : 0u);
        EXPECT_EQ(rig.delegate->count("can exposure"), c.canExposure ? 1u : 0u);
    }
    // A 3-byte extended info carries no codes but must not cut the handshake short: the three
    // operations right after it are SDIOConnect, the bulk read and GetStorageIDs.
    SonyRig rig;
    rig.sony->setExtendedInfo(test::bytes({0xC8, 0x00, 0x07}));
    rig.connect();
    const auto operations = rig.sim->receivedOperations();
    const auto ext = std::ranges::find(operations, getExtDeviceInfo);
    ASSERT_NE(ext, operations.end());
    EXPECT_EQ(std::vector<std::uint16_t>(ext + 1, ext + 4),
              (std::vector<std::uint16_t>{sdioConnect, getAllDevicePropData, 0x1004}));
}

// ---- Property presentation --------------------------------------------------------------------

TEST(PTPSonyCamera, ReportsPropertiesWithSonyLabels)
{
    SonyRig rig;
    rig.connect();
    using Strings = std::vector<std::string>;
    struct Case
    {
        const char *name;
        std::uint16_t code;
        std::optional<std::int64_t> dial; // turned on the camera first
        std::string value;
        Strings values;
        Strings labels;
    };
    // The cases run in order on one rig, and each dial setting stays for the next; the checks
    // after the loop rely on the shutter ending at 300/10 and quality at 19. Values are the
    // current value in decimal, so 0x0001007D is 65661. The shutter's labels run opposite to its
    // values, and numeric labels are derived: 560 becomes f/5.6, -700 becomes -0.7, and 0x012C000A
    // (300/10) becomes 30".
    const Case cases[] = {
        {"shutter 1/125, labels reversed",
         shutterSpeed,
         std::nullopt,
         "65661",
         {"-", "65661", "+"},
         {"+", "1/125", "-"}},
        {"shutter bulb", shutterSpeed, 0, "0", {"-", "0", "+"}, {"+", "Bulb", "-"}},
        {"shutter 15/10",
         shutterSpeed,
         0x000F000A,
         "983050",
         {"-", "983050", "+"},
         {"+", "1.5\"", "-"}},
        {"shutter 300/10",
         shutterSpeed,
         0x012C000A,
         "19660810",
         {"-", "19660810", "+"},
         {"+", "30\"", "-"}},
        {"ISO auto", iso, 0xFFFFFF, "16777215", {"-", "16777215", "+"}, {"-", "Auto", "+"}},
        {"ISO 800", iso, 800, "800", {"-", "800", "+"}, {"-", "800", "+"}},
        {"aperture", 0x5007, 560, "560", {"-", "560", "+"}, {"-", "f/5.6", "+"}},
        {"exposure compensation", 0x5010, -700, "-700", {"-", "-700", "+"}, {"-", "-0.7", "+"}},
        {"dynamic range level 5",
         0xD201,
         0x15,
         "21",
         {"1", "31", "17", "18", "19", "20", "21"},
         {"Off", "DRO Auto", "DRO Lv1", "DRO Lv2", "DRO Lv3", "DRO Lv4", "DRO Lv5"}},
        {"quality",
         0x5004,
         19,
         "19",
         {"2", "3", "4", "16", "19"},
         {"Standard", "Fine", "Extra Fine", "RAW", "RAW + JPEG"}},
        {"focus mode: a fixed list",
         0x500A,
         0x8004,
         "32772",
         {"2", "32772", "32774", "1"},
         {"AF-S", "AF-C", "DMF", "MF"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Turning the dial changes the simulated value; settle lets the camera pick up the change
        // and report it.
        if (c.dial) {
            rig.sony->turnDial(c.code, *c.dial);
            rig.settle();
        }
        const auto report = rig.delegate->report(c.code);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->callback, 5);
        EXPECT_EQ(report->value, c.value);
        EXPECT_EQ(report->values, c.values);
        EXPECT_EQ(report->labels, c.labels);
    }
    EXPECT_EQ(rig.camera->imagesPerShot(), 2) << "quality 19 is raw plus JPEG";
    EXPECT_EQ(rig.camera->isBulb(), false) << "the shutter was turned back from bulb";
    EXPECT_EQ(rig.camera->focusMode(), 0x8004u);

    // An F-number of 0 leaves the last report standing.
    const std::size_t apertureReports = rig.delegate->reportCount(0x5007);
    rig.sony->turnDial(0x5007, 0);
    rig.settle();
    EXPECT_EQ(rig.delegate->reportCount(0x5007), apertureReports);
}

TEST(PTPSonyCamera, ReadOnlyRulesFollowTheExposureMode)
{
    struct Case
    {
        const char *name;
        std::int64_t mode;
        bool shutter, aperture, iso, compensation;
    };
    // Mode values 1 to 4 are M, P, A and S. The expected flags make the shutter writable only in M
    // and S, and the aperture only in M and A. ISO is writable in every mode but intelligent auto,
    // and compensation only in P, A and S, whatever settable flag the body gives.
    const Case cases[] = {
        {"M", 1, false, false, false, true},
        {"P", 2, true, true, false, false},
        {"A", 3, true, false, false, false},
        {"S", 4, false, true, false, false},
        {"intelligent auto", 0x8000, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SonyRig rig;
        // As an a6000 does: exposure values said not settable, whatever the mode.
        for (std::uint16_t code : {shutterSpeed, iso, std::uint16_t{0x5007}}) {
            auto property = *rig.sim->property(code);
            property.settable = false;
            rig.sim->setProperty(property);
        }
        rig.connect();
        // The dial is turned after connect, so the rules must be applied again on a mode change,
        // not only during the handshake.
        rig.sony->turnDial(0x500E, c.mode);
        rig.settle();
        EXPECT_EQ(rig.camera->mode(), c.mode);
        EXPECT_EQ(rig.delegate->report(shutterSpeed)->readOnly, c.shutter);
        EXPECT_EQ(rig.delegate->report(0x5007)->readOnly, c.aperture);
        EXPECT_EQ(rig.delegate->report(iso)->readOnly, c.iso);
        EXPECT_EQ(rig.delegate->report(0x5010)->readOnly, c.compensation);
        // The rule is kept in the stored property too.
        EXPECT_EQ(rig.camera->shutterSpeedProperty()->readOnly, c.shutter);
    }
}

TEST(PTPSonyCamera, ReadsTheTwoListLayoutOfNewerBodies)
{
    SonyRig rig;
    // At version 300 the body repeats each enumeration, as bulk(…, 2) does above. The absence of
    // "ended early" shows the camera read that layout to its end.
    rig.sony->setExtensionVersion(300);
    rig.connect();
    EXPECT_EQ(rig.camera->extensionVersion(), 300);
    EXPECT_FALSE(rig.delegate->hasText("L", "ended early"));
    for (const auto &property : SonyPersonality::sonyProperties())
        EXPECT_TRUE(rig.camera->info()->properties->contains(property.code)) << property.code;
    EXPECT_EQ(rig.delegate->report(iso)->value, "800");
}

TEST(PTPSonyCamera, BrokenPropertyDataKeepsTheWholeRecordsAndSaysSo)
{
    SonyRig rig;
    rig.connect();
    const std::size_t before = rig.delegate->reportCount(0xD2C7);
    // Only the next GetAllDevicePropData reply is cut, and turning the quality dial is what brings
    // that read about.
    rig.sim->truncateNextData(getAllDevicePropData, 40);
    // The cut falls inside the third record (white balance): battery and quality stay.
    rig.sony->turnDial(0x5004, 3);
    rig.settle();
    EXPECT_TRUE(rig.delegate->hasText("L", "The camera's property data ended early"));
    EXPECT_EQ(rig.delegate->report(0x5004)->value, "3");
    EXPECT_EQ(rig.delegate->reportCount(0xD2C7), before) << "past the cut: not reported";
}

// ---- Control ----------------------------------------------------------------------------------

TEST(PTPSonyCamera, SetsValuesOutrightOrByASingleStep)
{
    SonyRig rig;
    rig.connect();
    // All five calls run in one queue task. Each command's data has the width of the property's
    // type, as the byte checks below show: 4 bytes for the UInt32 shutter, 2 for 0x5005.
    rig.onQueue([&] {
        rig.camera->setProperty(shutterSpeed, "+");
        rig.camera->setProperty(shutterSpeed, "1/125"); // not a step: nothing is sent
        rig.camera->setProperty(0x5005, "4");
        rig.camera->setProperty(iso, "-");
        rig.camera->setProperty(0xD2AA, "1"); // not described: nothing is sent
    });
    EXPECT_EQ(rig.controls(setControlDeviceB), (Controls{{shutterSpeed, 1}, {iso, -1}}));
    EXPECT_EQ(rig.sony->commands(setControlDeviceB).at(0).data, test::bytes({1, 0, 0, 0}))
        << "the shutter is a UInt32";
    EXPECT_EQ(rig.controls(setControlDeviceA), (Controls{{0x5005, 4}}));
    EXPECT_EQ(rig.sony->commands(setControlDeviceA).at(0).data, test::bytes({4, 0}));
    // The camera's property event brings the new values back.
    EXPECT_EQ(rig.delegate->report(0x5005)->value, "4");
    // 0x00010FA0 is 1/4000, where the simulated body put the shutter after the "+" step from
    // 1/125.
    EXPECT_EQ(rig.delegate->report(shutterSpeed)->value, std::to_string(0x00010FA0));
}

TEST(PTPSonyCamera, SteppingRunsOnTimersAndReportsOnlyTheSteppedProperty)
{
    // The ordered shutter values iterate walks through. From 1/125 at index 3 to the target 30" at
    // index 1 takes two steps, each sent as -1.
    const std::vector<std::int64_t> shutterMap{0,          0x012C000A, 0x000F000A,
                                               0x0001007D, 0x00010FA0, -1};
    SonyRig rig;
    rig.connect();
    const std::size_t whiteBalanceReports = rig.delegate->reportCount(0x5005);
    // Only the start runs here, so iteratedProperty is checked while stepping is under way. Each
    // later round lets one poll delay pass.
    rig.queue.async([&] { rig.camera->iterate(shutterSpeed, 0x012C000A, shutterMap); });
    rig.queue.runAll();
    EXPECT_EQ(rig.camera->iteratedProperty(), shutterSpeed);
    // At most ten poll delays are allowed for the two steps to land.
    for (int i = 0; i < 10 && rig.camera->iteratedProperty() != 0; ++i) {
        rig.queue.advance(PTPSonyCamera::iteratePollDelay);
        rig.queue.runAll();
    }
    EXPECT_EQ(rig.camera->iteratedProperty(), 0);
    EXPECT_EQ(rig.controls(setControlDeviceB), (Controls{{shutterSpeed, -1}, {shutterSpeed, -1}}));
    EXPECT_EQ(std::get<std::int64_t>(rig.sim->property(shutterSpeed)->current), 0x012C000A);
    // While stepping only the shutter was reported; the last read reports everything again.
    EXPECT_EQ(rig.delegate->reportCount(0x5005), whiteBalanceReports + 1);
    EXPECT_EQ(rig.delegate->report(shutterSpeed)->labels[1], "30\"");

    // A camera that takes no step: ten polls, then the stepping stops where it is.
    rig.sony->setIgnoreSteps(true);
    const std::size_t polls = countOf(rig.sim->receivedOperations(), getAllDevicePropData);
    // This run starts from 30", where the first part left the shutter, and aims for 1/4000.
    rig.queue.async([&] { rig.camera->iterate(shutterSpeed, 0x00010FA0, shutterMap); });
    // Twenty rounds of one poll delay each leave room for the stepping to give up on its own.
    for (int i = 0; i < 20; ++i) {
        rig.queue.runAll();
        rig.queue.advance(PTPSonyCamera::iteratePollDelay);
    }
    rig.queue.runAll();
    EXPECT_EQ(rig.camera->iteratedProperty(), 0);
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), getAllDevicePropData), polls + 11);
    EXPECT_TRUE(rig.delegate->hasText("L", "Stopped stepping PTPPropertyCodeSonyShutterSpeed"));
}

// ---- Capture ----------------------------------------------------------------------------------

TEST(PTPSonyCamera, AutofocusCaptureWaitsForFocusThenPressesTheShutter)
{
    SonyRig rig;
    rig.connect();
    // startExposure returns 0. The values 2 and 1 press and release a button: autofocus
    // half-press, full press, full release, then half release.
    rig.onQueue([&] { EXPECT_EQ(rig.camera->startExposure(), 0); });

    EXPECT_EQ(
        rig.controls(setControlDeviceB),
        (Controls{
            {autofocusButton, 2}, {captureButton, 2}, {captureButton, 1}, {autofocusButton, 1}}));
    // The full press followed the focus report, which followed the half-press.
    const auto operations = rig.sim->receivedOperations();
    // The half-press is the first SetControlDeviceB, and a bulk property read (the focus report)
    // must fall between it and the full press.
    const auto halfPress = std::ranges::find(operations, setControlDeviceB);
    const auto read = std::find(halfPress, operations.end(), getAllDevicePropData);
    EXPECT_LT(read, std::find(halfPress + 1, operations.end(), setControlDeviceB));
    // The shot is complete once onQueue returns: nothing left to wait for, one shot taken, and the
    // raw sample delivered as image.arw.
    EXPECT_FALSE(rig.camera->waitForCapture());
    EXPECT_EQ(rig.sony->shotsTaken(), 1u);
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.delegate->exposures()[0].filename, "image.arw");
    EXPECT_EQ(rig.delegate->exposures()[0].data, SimulatedCamera::sampleRaw());
    EXPECT_EQ(rig.camera->remainingCount(), 0);
}

TEST(PTPSonyCamera, FocusFailuresEndTheExposure)
{
    struct Case
    {
        const char *name;
        std::optional<std::int64_t> focus;
        const char *failure;
    };
    // A focus result of 3 fails at once. With no report the camera waits until focusTimeout and
    // then gives up. Both cases release autofocus and never press the shutter.
    const Case cases[] = {
        {"focus failed", 3, "exposure failed: Failed to focus"},
        {"no focus report", std::nullopt,
         "exposure failed: Failed to focus: the camera reported no focus within 15 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SonyRig rig;
        rig.sony->setFocusResult(c.focus);
        rig.connect();
        rig.onQueue([&] { rig.camera->startExposure(); });
        // Before the timeout only the half-press has been sent and the capture is still pending.
        // Advancing the queue by focusTimeout fires the wait's timer.
        if (!c.focus) {
            EXPECT_EQ(rig.controls(setControlDeviceB), (Controls{{autofocusButton, 2}}));
            EXPECT_TRUE(rig.camera->waitForCapture());
            rig.queue.advance(PTPSonyCamera::focusTimeout);
            rig.settle();
        }
        EXPECT_EQ(rig.delegate->count(c.failure), 1u);
        EXPECT_FALSE(rig.camera->waitForCapture());
        EXPECT_EQ(rig.controls(setControlDeviceB),
                  (Controls{{autofocusButton, 2}, {autofocusButton, 1}}));
        EXPECT_EQ(rig.sony->shotsTaken(), 0u);
        EXPECT_TRUE(rig.delegate->exposures().empty());
    }
}

TEST(PTPSonyCamera, ManualFocusPressesAtOnce)
{
    struct Case
    {
        const char *name;
        std::uint32_t shutter;
        Controls atStart;
        Controls atStop;
    };
    // Focus mode 1 is MF (see the focus labels above). A timed shot presses and releases at once
    // and delivers at start; stop then adds one more capture release. A bulb shot releases
    // autofocus, holds the capture button until stopExposure, and delivers only then.
    const Case cases[] = {
        {"timed",
         shutter125,
         {{autofocusButton, 2}, {captureButton, 2}, {captureButton, 1}, {autofocusButton, 1}},
         {{captureButton, 1}}},
        {"bulb",
         0,
         {{autofocusButton, 2}, {autofocusButton, 1}, {captureButton, 2}},
         {{captureButton, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SonyRig rig;
        rig.connect();
        rig.sony->turnDial(0x500A, 1);
        rig.sony->turnDial(shutterSpeed, c.shutter);
        rig.settle();
        EXPECT_EQ(rig.camera->isBulb(), c.shutter == 0);
        rig.onQueue([&] { rig.camera->startExposure(); });
        EXPECT_TRUE(rig.delegate->hasText("L", "Exposure initiated"));
        EXPECT_EQ(rig.controls(setControlDeviceB), c.atStart);
        EXPECT_EQ(rig.sony->shutterHeld(), c.shutter == 0);
        EXPECT_EQ(rig.delegate->exposures().size(), c.shutter == 0 ? 0u : 1u);
        EXPECT_EQ(rig.camera->waitForCapture(), c.shutter == 0);

        // Skips the commands sent at start, so only those sent by stopExposure are compared.
        const std::size_t sent = c.atStart.size();
        rig.onQueue([&] { rig.camera->stopExposure(); });
        const Controls all = rig.controls(setControlDeviceB);
        EXPECT_EQ(Controls(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end()), c.atStop);
        EXPECT_FALSE(rig.camera->waitForCapture());
        ASSERT_EQ(rig.delegate->exposures().size(), 1u);
        EXPECT_EQ(rig.delegate->exposures()[0].filename, "image.arw");
    }
}

TEST(PTPSonyCamera, TransfersEveryFileOfAShot)
{
    struct Case
    {
        const char *name;
        std::vector<SimulatedObject> files;
        std::function<void(SonyRig &)> fault;
        std::vector<std::string> delivered;
        std::vector<std::string> failures;
    };
    const std::vector<std::byte> jpeg = SimulatedCamera::sampleJpeg();
    const std::vector<std::byte> raw = SimulatedCamera::sampleRaw();
    // Delivered names are image plus an extension: .arw and .jpeg for those formats, or the
    // camera's own lower-cased extension for another format. .bin is used when the camera's name
    // is no plain file name or the description is cut short.
    const Case cases[] = {
        {"raw plus JPEG: two descriptions and two transfers on one handle",
         {{"DSC00001.ARW", SonyPersonality::formatARW, raw, std::nullopt},
          {"DSC00001.JPG", SonyPersonality::formatJPEG, jpeg, std::nullopt}},
         nullptr,
         {"image.arw", "image.jpeg"},
         {}},
        {"a refused transfer is a failure, not an empty picture",
         {{"DSC00001.ARW", SonyPersonality::formatARW, raw, std::nullopt}},
         [](SonyRig &rig) { rig.sim->answerNextWith(getObject, 0x2002); },
         {},
         {"exposure failed: The camera did not send the picture (PTPResponseCodeGeneralError)"}},
        {"another format keeps the camera's extension",
         {{"DSC00001.HIF", 0xB110, jpeg, std::nullopt}},
         nullptr,
         {"image.hif"},
         {}},
        {"another format with a name that is no plain file name",
         {{"../../x/.", 0xB110, jpeg, std::nullopt}},
         nullptr,
         {"image.bin"},
         {}},
        {"an object description too short for its format",
         {{"DSC00001.ARW", SonyPersonality::formatARW, raw, std::nullopt}},
         [](SonyRig &rig) { rig.sim->truncateNextData(getObjectInfo, 5); },
         {"image.bin"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SonyRig rig;
        rig.connect();
        rig.sony->setShotFiles(c.files);
        // Two files need quality 19 (raw plus JPEG) for the camera to expect both files of the
        // shot.
        if (c.files.size() == 2) {
            rig.sony->turnDial(0x5004, 19);
            rig.settle();
        }
        // The fault is set after connect and the quality change, so it hits the shot's own
        // transfer and not the handshake.
        if (c.fault)
            c.fault(rig);
        // Counts only operations from this shot on: one description and one transfer per file,
        // even when the transfer is refused.
        const std::size_t start = rig.sim->receivedOperations().size();
        rig.onQueue([&] { rig.camera->startExposure(); });
        const auto operations = rig.operationsSince(start);
        EXPECT_EQ(countOf(operations, getObjectInfo), c.files.size());
        EXPECT_EQ(countOf(operations, getObject), c.files.size());
        std::vector<std::string> delivered;
        for (const auto &exposure : rig.delegate->exposures()) {
            delivered.push_back(exposure.filename);
            EXPECT_FALSE(exposure.data.empty());
        }
        EXPECT_EQ(delivered, c.delivered);
        for (const auto &failure : c.failures)
            EXPECT_EQ(rig.delegate->count(failure), 1u) << failure;
        EXPECT_EQ(rig.camera->remainingCount(), 0);
    }
}

// A body that keeps nothing offers a picture when no shot is owed one (one it held back, or one
// taken on its own button): it is fetched, as every picture the body offers, and handed on as no
// capture's, said in the log, never as the next shot's; the next shot still gets its own.
TEST(PTPSonyCamera, APictureNoShotIsOwedIsFetchedAndHandedOnAsNoCapturesOwn)
{
    SonyRig rig;
    rig.connect();
    // The first shot is credited as capture 1.
    rig.onQueue([&] { rig.camera->startExposure(); });
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.delegate->exposures()[0].capture, 1u);

    // offerFiles makes the body offer a picture while no shot is running.
    rig.sony->offerFiles(*rig.sim, {{"DSC00099.ARW", SonyPersonality::formatARW,
                                     SimulatedCamera::sampleRaw(), std::nullopt}});
    rig.settle();
    ASSERT_EQ(rig.delegate->exposures().size(), 2u);
    EXPECT_EQ(rig.delegate->exposures()[1].filename, "image.arw");
    EXPECT_EQ(rig.delegate->exposures()[1].capture, PTPCaptureFiles::noCapture);
    EXPECT_TRUE(rig.delegate->hasText("L", "The camera sent image.arw when no capture was owed "
                                           "a file"));

    rig.onQueue([&] { rig.camera->startExposure(); });
    ASSERT_EQ(rig.delegate->exposures().size(), 3u);
    EXPECT_EQ(rig.delegate->exposures()[2].capture, 2u);
    EXPECT_FALSE(std::ranges::any_of(rig.delegate->calls(), [](const std::string &call) {
        return call.starts_with("exposure failed");
    }));
}

// A late picture (of a shot given up, that a later shot's picture came before) that comes while
// the running shot still owes its own is the one file the body offers: nothing more is asked of
// the shot handle. Asked again, the body would refuse, and the refusal be taken as the file of
// the next shot given up, whose own picture would then be no shot's.
TEST(PTPSonyCamera, ALatePictureIsTheOnlyFileAskedForOfItsOffer)
{
    SonyRig rig;
    rig.connect();
    // Numbered captures tag each picture's data with its shot number, read back by
    // captureNumberOf. Held captures stay in the body until releaseHeldCapture.
    rig.sony->setNumberedCaptures(true);
    rig.sony->setHoldCaptures(true);
    // 30 s: long enough for the time of a picture to tell whose it may be.
    rig.sony->turnDial(shutterSpeed, 0x012C000A);
    rig.settle();
    // Starts a shot, then lets fake-clock time pass. 200 s, far past the 30 s exposure, leaves the
    // shot given up; 31 s is time enough for its picture.
    const auto shoot = [&rig](double seconds) {
        rig.onQueue([&rig] { rig.camera->startExposure(); });
        rig.clock.advance(seconds);
        rig.settle();
    };
    // Shots 1 and 2 are given up, their pictures held back; shot 3's own comes in time.
    shoot(200);
    shoot(200);
    shoot(31);
    ASSERT_TRUE(rig.sony->releaseHeldCapture(3));
    rig.settle();
    // During shot 4 the pictures of 1 and 2 come, late.
    rig.onQueue([&rig] { rig.camera->startExposure(); });
    // Taken after shot 4 began, so only the operations for the two late pictures are counted: one
    // description each.
    const std::size_t start = rig.sim->receivedOperations().size();
    for (const std::uint64_t late : {1, 2}) {
        ASSERT_TRUE(rig.sony->releaseHeldCapture(late));
        rig.settle();
    }

    EXPECT_EQ(countOf(rig.operationsSince(start), getObjectInfo), 2u);
    std::vector<std::uint64_t> captures, tags;
    for (const auto &exposure : rig.delegate->exposures()) {
        captures.push_back(exposure.capture);
        tags.push_back(SimulatedCamera::captureNumberOf(exposure.data));
    }
    // Shot 4's own picture is never released, so three pictures arrive, each credited to the shot
    // whose number it carries.
    EXPECT_EQ(tags, (std::vector<std::uint64_t>{3, 1, 2}));
    EXPECT_EQ(captures, tags) << "each picture is its own shot's";
    EXPECT_FALSE(rig.delegate->hasText("L", "The camera did not describe the new picture"));
}

// Where the body dates its pictures, the capture date in a picture's description tells whose it
// is: a picture taken on the body's own button right after a series whose last shot was given up
// was made during no shot that may still send one. It is no shot's, where the order of the files
// alone would give it to the shot given up.
TEST(PTPSonyCamera, APicturesDateTellsThatItIsNotTheOneOfAShotGivenUp)
{
    SonyRig rig;
    // The simulation dates pictures from the fake clock, so capture dates line up with the time
    // the camera sees.
    rig.sim->setCaptureClock(rig.clock.dateOracle());
    rig.connect();
    rig.sony->setNumberedCaptures(true);
    rig.sony->setHoldCaptures(true);
    rig.sony->turnDial(shutterSpeed, 0x012C000A); // 30 s
    rig.settle();
    const auto startExposure = [&rig] { rig.camera->startExposure(); };
    // seriesBegun and seriesEnded bracket the three shots. The picture checked is the one taken
    // after seriesEnded.
    rig.onQueue([&rig] { rig.camera->seriesBegun(); });
    // Shots 1 and 2 bring their pictures in time, which shows where the body's clock stands;
    // shot 3 is given up.
    for (const std::uint64_t shot : {1, 2}) {
        rig.onQueue(startExposure);
        rig.clock.advance(31);
        ASSERT_TRUE(rig.sony->releaseHeldCapture(shot));
        rig.settle();
    }
    rig.onQueue(startExposure);
    rig.clock.advance(200);
    rig.settle();
    rig.onQueue([&rig] { rig.camera->seriesEnded(); });
    rig.clock.advance(1);
    // Picture 99 is taken on the body 1 s after the series ended, while shot 3's own picture is
    // still held back.
    rig.sony->takePictureOnCamera(99);
    rig.settle();

    const auto exposures = rig.delegate->exposures();
    ASSERT_EQ(exposures.size(), 3u);
    // Three pictures arrive: shots 1 and 2, then picture 99, credited to no capture. Shot 3's
    // picture never comes.
    EXPECT_EQ(SimulatedCamera::captureNumberOf(exposures[2].data), 99u);
    EXPECT_EQ(exposures[2].capture, PTPCaptureFiles::noCapture);
    EXPECT_TRUE(rig.delegate->hasText("L", "The camera made image.arw (20"));
}

// The body keeps nothing of a file once it has handed it over, and offers the shot's next file
// on the same handle at once: the next file (of the shot, or of the next shot) is asked for only
// once the program has kept every file handed over before, so that a kill finds each file kept
// or still in the camera. Whichever of raw and JPEG comes first, over two shots, and whatever the
// camera answers the asks for the second file.
TEST(PTPSonyCamera, AsksForTheNextFileOnlyOnceTheFilesHandedOverAreKept)
{
    struct Case
    {
        const char *name;
        bool rawFirst;
        /// Set before the first shot's second file is asked for.
        std::function<void(SonyRig &)> fault;
        /// The first shot's files handed over, and what was logged of the second.
        std::vector<std::string> firstShot;
        std::string said;
    };
    // A refused description leaves the first shot with one file and nothing logged. A refused
    // transfer logs an error naming the other file of capture 1.
    const Case cases[] = {
        {"raw first", true, nullptr, {"image.arw", "image.jpeg"}, {}},
        {"JPEG first", false, nullptr, {"image.jpeg", "image.arw"}, {}},
        {"the second file's description answered busy for a while",
         true,
         [](SonyRig &rig) { rig.sim->setBusySpell({3s, getObjectInfo, std::nullopt}); },
         {"image.arw", "image.jpeg"},
         {}},
        {"the second file's description refused",
         true,
         [](SonyRig &rig) { rig.sim->answerNextWith(getObjectInfo, 0x2002); },
         {"image.arw"},
         {}},
        {"the second file's transfer refused",
         false,
         [](SonyRig &rig) { rig.sim->answerNextWith(getObject, 0x2002); },
         {"image.jpeg"},
         "The camera did not send the picture (PTPResponseCodeGeneralError) (the other file of "
         "capture 1, which had its picture)"},
    };
    const std::vector<std::byte> jpeg = SimulatedCamera::sampleJpeg();
    const std::vector<std::byte> raw = SimulatedCamera::sampleRaw();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SonyRig rig;
        // The simulation reads time from the queue, so the 3 s busy spell passes as the queue
        // advances.
        rig.sim->setClock([&rig] { return rig.queue.now(); });
        rig.connect();
        std::vector<SimulatedObject> files{
            {"DSC00001.ARW", SonyPersonality::formatARW, raw, std::nullopt},
            {"DSC00001.JPG", SonyPersonality::formatJPEG, jpeg, std::nullopt}};
        if (!c.rawFirst)
            std::ranges::reverse(files);
        rig.sony->setShotFiles(files);
        rig.sony->turnDial(0x5004, 19);
        rig.settle();
        // From here the delegate keeps each file's kept call back until keep() runs, so the test
        // decides when a handed-over file counts as kept.
        rig.delegate->holdsKeptCalls = true;
        const auto delivered = [&rig] {
            std::vector<std::string> names;
            for (const auto &exposure : rig.delegate->exposures())
                names.push_back(exposure.filename);
            return names;
        };
        const auto asks = [&rig](std::size_t start) {
            return countOf(rig.operationsSince(start), getObjectInfo);
        };

        std::size_t start = rig.sim->receivedOperations().size();
        rig.onQueue([&] { rig.camera->startExposure(); });
        // After the first shot only the first file has arrived, and one description was asked: the
        // second waits for the first to be kept.
        ASSERT_EQ(delivered().size(), 1u);
        EXPECT_EQ(asks(start), 1u) << "the second file waits in the camera";
        if (c.fault)
            c.fault(rig);
        // Keeping the first file lets the camera ask for the second. Ten settles, 5 s of queue
        // time, outlast the 3 s busy spell.
        rig.onQueue([&] { rig.delegate->keep(); });
        for (int second = 0; second < 10; ++second)
            rig.settle();
        EXPECT_EQ(delivered(), c.firstShot);
        if (!c.said.empty()) {
            EXPECT_TRUE(rig.delegate->hasText("L", c.said)) << c.said;
        }

        // The next shot comes while the first shot's last file handed over is not kept yet.
        const bool oneNotKept = !rig.delegate->keptCalls.empty();
        // A file is left unkept only when the first shot's second file was delivered.
        EXPECT_EQ(oneNotKept, c.firstShot.size() == 2);
        start = rig.sim->receivedOperations().size();
        rig.onQueue([&] { rig.camera->startExposure(); });
        EXPECT_EQ(rig.sony->shotsTaken(), 2u);
        if (oneNotKept) {
            EXPECT_EQ(asks(start), 0u) << "the next shot's files wait for it";
            EXPECT_EQ(delivered().size(), c.firstShot.size());
        }
        // Each keep frees the next ask, one file at a time, until nothing is held.
        while (!rig.delegate->keptCalls.empty())
            rig.onQueue([&] { rig.delegate->keep(); });
        EXPECT_EQ(delivered().size(), c.firstShot.size() + 2) << "each once the one before is kept";
        // Two descriptions for the second shot's two files, asked only after the earlier files
        // were kept.
        EXPECT_EQ(asks(start), 2u);
        EXPECT_EQ(rig.camera->remainingCount(), 0);
    }
}

TEST(PTPSonyCamera, CaptureWithoutShutterButtonsFailsAtOnce)
{
    // Without the capture button property, the exposure fails before any button command is sent.
    SonyRig rig;
    rig.sim->removeProperty(captureButton);
    rig.connect();
    rig.onQueue([&] { rig.camera->startExposure(); });
    EXPECT_EQ(rig.delegate->count("exposure failed: The camera offers no shutter release"), 1u);
    EXPECT_TRUE(rig.sony->commands(setControlDeviceB).empty());
}

// ---- Live view --------------------------------------------------------------------------------

// Runs the device queue until the delegate holds `frames` frames (or a failure), advancing the
// queue's time for the retry pauses.
void runLiveView(SonyRig &rig, std::size_t frames)
{
    // runNext runs the start task alone. From then on each step runs one task, or advances by the
    // retry delay when the queue is idle. The 20000 steps bound the loop if frames never come.
    rig.queue.async([&] { rig.camera->startPreview(); });
    rig.queue.runNext();
    for (int step = 0; step < 20000; ++step) {
        if (rig.delegate->exposures().size() >= frames || !rig.camera->liveView())
            return;
        if (!rig.queue.runNext())
            rig.queue.advance(PTPSonyCamera::liveViewRetryDelay);
    }
}

TEST(PTPSonyCamera, LiveViewWaitsOutTheWarmUpThenStreamsFrames)
{
    SonyRig rig;
    rig.connect();
    runLiveView(rig, 2);
    rig.queue.async([&] { rig.camera->stopPreview(); });
    rig.settle();

    ASSERT_GE(rig.delegate->exposures().size(), 2u);
    EXPECT_EQ(rig.delegate->exposures()[0].filename, "preview.jpeg");
    EXPECT_EQ(rig.delegate->exposures()[0].data, SonyPersonality::liveViewJpeg());
    // retryCount is back to 0 once frames flow.
    EXPECT_EQ(rig.camera->retryCount(), 0);
    // Three refusals, then frames.
    std::size_t refused = 0;
    // Every GetObject on the live-view handle counts, refusals and frames alike, so this means at
    // least 3 refusals plus 2 frames.
    for (const auto &command : rig.sony->commands(getObject))
        refused += command.parameters.at(0) == SonyPersonality::liveViewHandle ? 1 : 0;
    EXPECT_GE(refused, 3u + 2u);
    EXPECT_EQ(rig.delegate->count("exposure failed: LiveView failed"), 0u);
}

TEST(PTPSonyCamera, LiveViewEdgeCases)
{
    {
        SCOPED_TRACE("frames without an end marker are dropped and the next one is asked for");
        SonyRig rig;
        // No warm-up, and every frame lacks its end marker. The loop steps one task at a time
        // until three frames were sent, bounded at 200 steps.
        rig.sony->setLiveViewWarmUp(0);
        rig.sony->setLiveViewFramesCut(true);
        rig.connect();
        rig.queue.async([&] { rig.camera->startPreview(); });
        for (int step = 0; step < 200 && rig.sony->liveViewFramesSent() < 3; ++step)
            rig.queue.runNext();
        rig.queue.async([&] { rig.camera->stopPreview(); });
        rig.settle();
        EXPECT_GE(rig.sony->liveViewFramesSent(), 3u);
        EXPECT_TRUE(rig.delegate->exposures().empty());
    }
    {
        SCOPED_TRACE("a hundred retries without a frame end live view");
        SonyRig rig;
        // With a warm-up of 1000 no frame comes: the first ask and 100 retries make 101
        // GetObjects, then live view ends with one failure.
        rig.sony->setLiveViewWarmUp(1000);
        rig.connect();
        runLiveView(rig, 1);
        EXPECT_FALSE(rig.camera->liveView());
        EXPECT_EQ(rig.delegate->count("exposure failed: LiveView failed"), 1u);
        EXPECT_EQ(rig.sony->commands(getObject).size(), 101u);
    }
    {
        SCOPED_TRACE("a capture stops live view and its pending retry");
        SonyRig rig;
        rig.connect();
        // runAll leaves one refused live-view ask and its retry pending. The capture must stop
        // live view and drop that retry, so only the refusal and the picture's transfer are asked.
        rig.queue.async([&] { rig.camera->startPreview(); });
        rig.queue.runAll();
        rig.onQueue([&] { rig.camera->startExposure(); });
        rig.queue.advance(1s);
        rig.settle();
        EXPECT_FALSE(rig.camera->liveView());
        EXPECT_EQ(rig.sony->commands(getObject).size(), 2u) << "one refusal, one shot";
        EXPECT_EQ(rig.delegate->exposures().size(), 1u);
    }
}

} // namespace
} // namespace orbiscribe
