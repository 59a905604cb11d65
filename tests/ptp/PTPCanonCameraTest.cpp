// The Canon camera against the simulated Canon body: connection, event stream, property writes,
// capture and download, live view, focus and closing.
#include "ptp/canon/PTPCanonCamera.h"

#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/simcamera/CanonPersonality.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/imagecapture/PTPContainer.h"
#include "ptp/RecordingPTPDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace orbiscribe {
namespace {

namespace record = test::canonRecord;
using test::CanonPersonality;
using test::RecordingPTPDelegate;
using test::SimulatedCamera;
using test::SimulatedUsbDevice;
using Bytes = std::vector<std::byte>;
using Strings = std::vector<std::string>;
using Words = std::vector<std::uint32_t>;

// Operation codes the tests count with sent() or make the simulated body refuse with
// answerNextWith(); deviceBusy is the one response code among them, used as a refusal the camera
// should treat as temporary.
constexpr std::uint16_t getObject = 0x9104;
constexpr std::uint16_t deleteObject = 0x9105;
constexpr std::uint16_t remoteRelease = 0x910F;
constexpr std::uint16_t setPropValueEx = 0x9110;
constexpr std::uint16_t getEvent = 0x9116;
constexpr std::uint16_t bulbStart = 0x9125;
constexpr std::uint16_t bulbEnd = 0x9126;
constexpr std::uint16_t releaseOn = 0x9128;
constexpr std::uint16_t releaseOff = 0x9129;
constexpr std::uint16_t getViewFinderData = 0x9153;
constexpr std::uint16_t driveLens = 0x9155;
constexpr std::uint16_t deviceBusy = 0x2019;

// Concatenates the blocks in argument order, so answer() can build one GetEvent payload from
// several records; an empty list gives an empty vector.
Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A Canon camera over the simulated body, on a manual device queue and a fake clock.
struct CanonRig
{
    // Members are built in declaration order, not in the order written here, so queue, clock and
    // temporary already exist when device and camera take them. The no-op deleter leaves the queue
    // owned by the rig, so nothing holding that pointer may outlive the rig. options.model goes
    // into the USB description, which is how the geometry test picks a body.
    explicit CanonRig(CanonPersonality::Options options = {})
        : sim(std::make_shared<SimulatedCamera>())
        , personality(CanonPersonality::install(*sim, options))
        , usb(std::make_shared<SimulatedUsbDevice>(
              test::stillImageDescription(PTPCanonCamera::usbVendorID, 0x3215, options.model,
                                          "0001"),
              sim))
        , device(std::make_shared<ICCameraDevice>(
              usb, std::shared_ptr<DispatchQueue>(&queue, [](DispatchQueue *) {})))
        , delegate(std::make_shared<RecordingPTPDelegate>())
        , camera(PTPCamera::create<PTPCanonCamera>(
              device, delegate, {clock.timerFactory(), temporary.path(), clock.dateOracle()}))
    {}

    // requestOpenSession only schedules work on the manual queue; runAll drives the whole exchange
    // with the simulated body to its end before the test looks at the result.
    void connect()
    {
        camera->requestOpenSession();
        queue.runAll();
    }

    /// One tick of the event timer.
    void poll()
    {
        // Half a second of fake time fires the event timer once, and runAll then runs the GetEvent
        // it queued; 600 calls make 300 s, the five-minute bulb further down.
        clock.advance(0.5);
        queue.runAll();
    }

    /// Lets the camera's 100 ms waits run.
    void wait(int milliseconds = 100)
    {
        // Advances the manual queue's own time, which is separate from the fake clock, so only
        // blocks delayed into this window run. The focus test shows 99 ms is not enough for a 100
        // ms step and 1 ms more is.
        queue.advance(std::chrono::milliseconds(milliseconds));
        queue.runAll();
    }

    /// The next poll answers with these records and the terminator.
    void answer(std::initializer_list<Bytes> records)
    {
        // The terminator is appended after the records so the reply is a complete event stream.
        // The override covers only the next GetEvent, and the poll right after consumes it.
        Bytes data = join(records);
        const Bytes end = record::terminator();
        data.insert(data.end(), end.begin(), end.end());
        personality->answerNextGetEventWith(std::move(data));
        poll();
    }

    // Counts every occurrence since the rig was built, connection included, so tests compare
    // against fixed counts or against a value taken earlier.
    std::size_t sent(std::uint16_t operation) const
    {
        return static_cast<std::size_t>(std::ranges::count(sim->receivedOperations(), operation));
    }

    // These three must stay declared before sim: the initializer list above reads them while
    // building usb, device and camera.
    ManualQueue queue;
    FakeClock clock;
    test::TemporaryFolder temporary;
    // The rig and the USB device share the simulated body, which records every operation the
    // camera sends.
    std::shared_ptr<SimulatedCamera> sim;
    std::shared_ptr<CanonPersonality> personality;
    std::shared_ptr<SimulatedUsbDevice> usb;
    std::shared_ptr<ICCameraDevice> device;
    std::shared_ptr<RecordingPTPDelegate> delegate;
    // Built last; it holds the device, the delegate and the clock's timer factory, so every other
    // member must already exist.
    std::shared_ptr<PTPCanonCamera> camera;
};

// True when `wanted` appears in `all` in this order, other codes between.
bool inOrder(const std::vector<std::uint16_t> &all, const std::vector<std::uint16_t> &wanted)
{
    // Finds each wanted code at or after the position just past the previous match. With all
    // {1,5,2,5}, {5,5} matches at indexes 1 and 3 and gives true, while {2,1} gives false. A
    // repeated code therefore needs as many occurrences in all, and an empty wanted list is always
    // true.
    auto at = all.begin();
    for (std::uint16_t code : wanted) {
        at = std::find(at, all.end(), code);
        if (at == all.end())
            return false;
        ++at;
    }
    return true;
}

// Connection runs to its end on the simulated body, then the test checks the stored device info,
// the decoded properties and the log lines that skipped or unknown records leave.
TEST(PTPCanonCamera, ConnectsThroughItsOwnSequenceAndReadsWhatRealBodiesSend)
{
    CanonRig rig;
    rig.connect();
    ASSERT_EQ(rig.delegate->count("connected"), 1u);
    // The four 0x9127 entries each need their own occurrence, because inOrder resumes after every
    // match. The list ends with a property write sent during connection.
    EXPECT_TRUE(inOrder(rig.sim->receivedOperations(),
                        {0x1001, 0x9108, 0x1014, 0x9114, 0x9115, 0x9116, 0x9127, 0x9127, 0x9127,
                         0x9127, 0x9116, 0x1004, setPropValueEx}));
    // Only one standard property is described during connection: the battery level.
    EXPECT_EQ(rig.sent(0x1014), 1u) << "only the standard battery level is described";
    EXPECT_EQ(rig.delegate->count("can focus"), 1u);
    EXPECT_TRUE(rig.camera->hasEventTimer());

    // The 60D reports the generic extension with an empty description.
    const auto &info = *rig.camera->info();
    EXPECT_EQ(info.vendorExtension, ptpVendorExtensionCanon);
    EXPECT_EQ(info.vendorExtensionDesc, "Canon & Microsoft PTP Extensions");
    EXPECT_EQ(rig.camera->width(), 5184);
    EXPECT_EQ(rig.camera->height(), 3456);
    EXPECT_FLOAT_EQ(rig.camera->pixelSize(), 4.3f);
    // The events list from the device info is kept as-is, including standard codes.
    EXPECT_NE(std::ranges::find(*info.eventsSupported, 0x4002), info.eventsSupported->end());

    // Manual with the shutter at Bulb.
    EXPECT_EQ(rig.camera->currentMode(), 3);
    EXPECT_EQ(rig.camera->currentShutterSpeed(), 12);
    EXPECT_EQ(rig.camera->isBulb(), true);

    // ISO came twice in one answer: the later value holds.
    EXPECT_EQ(rig.camera->isoSpeedProperty()->value.intValue(), 0x68);
    EXPECT_EQ(rig.delegate->report(0xD103)->value, "104");
    const auto aperture = rig.delegate->report(0xD101);
    ASSERT_TRUE(aperture);
    EXPECT_EQ(aperture->labels, (Strings{"f/2.8", "f/4", "f/5.6", "0x0031"}));
    EXPECT_FALSE(aperture->readOnly);
    const auto shutter = rig.delegate->report(0xD102);
    ASSERT_TRUE(shutter);
    EXPECT_EQ(shutter->labels, (Strings{"Bulb", "30s", "8s", "1.5s", "1/15s"}));
    // The record is shorter than the usual 16-byte value record, and its value is still read.
    EXPECT_EQ(rig.camera->exposureCompensationProperty()->value.intValue(), 0xFD)
        << "from a 13-byte record";
    const auto compensation = rig.delegate->report(0xD104);
    ASSERT_TRUE(compensation);
    // Reported as read-only Auto in Manual mode, whatever value the body holds.
    EXPECT_EQ(compensation->value, "Auto") << "Manual leaves no room for compensation";
    EXPECT_TRUE(compensation->readOnly);
    const auto format = rig.delegate->report(0xD120);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->value, std::to_string(0x10060004));
    EXPECT_EQ(format->labels, (Strings{"Large fine JPEG", "RAW", "RAW + Large fine JPEG"}));
    EXPECT_EQ(rig.camera->imagesPerShot(), 1);
    // Two formats packed with the upper half first: 0x10060004 in the high 32 bits and 0x10010003
    // in the low, which the camera counts as two images per shot.
    rig.personality->setValue(0xD120, (std::uint64_t{0x10060004} << 32) | 0x10010003);
    rig.poll();
    EXPECT_EQ(rig.camera->imagesPerShot(), 2) << "RAW + JPEG set on the body";
    const auto lockup = rig.delegate->report(0x860F);
    ASSERT_TRUE(lockup);
    EXPECT_EQ(lockup->labels, (Strings{"Disable", "Enable"}));
    EXPECT_TRUE(rig.camera->propertyIsSupported(0x860F));
    const auto owner = rig.delegate->report(0xD115);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->callback, 7);
    EXPECT_EQ(owner->value, "Orbiscribe Test");
    // At least two previews are announced during connection, so the test does not fix an exact
    // count.
    EXPECT_GE(rig.delegate->count("can preview"), 2u);

    // Lines the camera logs under the "D" tag for records it names generically or skips during
    // parsing.
    EXPECT_TRUE(rig.delegate->hasText("D", "PTPEventCodeCode0xc19d + 21bytes"));
    EXPECT_TRUE(rig.delegate->hasText("D", "skipped: elements of 12 bytes"));
    EXPECT_TRUE(rig.delegate->hasText("D", "skipped: list kind 7 with 0 values"));
    EXPECT_TRUE(rig.delegate->hasText("D", "Retrieved device info for camera type canon"));

    // Custom-function mirror lock-up is switched off on connecting.
    EXPECT_EQ(rig.personality->customFunctionValues(0x060F), Words{0});
}

// Width and pixel size come from a table matched against the model string. "7D" and "7D Mark II"
// resolve to different entries, a lower-case name still matches, and an unlisted model gives 0. No
// connect is needed, because the model is known at construction.
TEST(PTPCanonCamera, SensorGeometryComesFromTheExactModelName)
{
    struct Case
    {
        const char *model;
        std::int32_t width;
        float pixelSize;
    };
    const Case cases[] = {
        {"Canon EOS 7D Mark II", 5472, 4.07f},
        {"Canon EOS 7D", 5184, 4.3f},
        {"canon eos 5d", 4368, 8.2f},
        {"Canon EOS 5D Mark IV", 0, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        CanonPersonality::Options options;
        options.model = c.model;
        CanonRig rig(options);
        EXPECT_EQ(rig.camera->width(), c.width);
        EXPECT_FLOAT_EQ(rig.camera->pixelSize(), c.pixelSize);
    }
}

// Each case writes one property and compares the words the body received. The first word is the
// total byte length: 28 is 7 words and 12 is 3.
TEST(PTPCanonCamera, WritesPropertiesInCanonsLayout)
{
    CanonRig rig;
    rig.connect();
    const std::uint64_t rawAndJpeg = (std::uint64_t{0x10060004} << 32) | 0x10010003;
    struct Case
    {
        const char *name;
        std::uint16_t code;
        std::string value;
        Words words;
    };
    // Worked values: "268500995" is 0x10010003, split into the bytes 0x10 0x01 0x00 0x03, each
    // sent as a word. SInt8 300 keeps 300 mod 256 = 44. "Ann" plus its NUL packs little-endian as
    // 0x006E6E41. The custom function 0x8510 goes out as function 0x0510 of group 5 inside a
    // 0xD1A0 write; its lengths 44, 36 and 24 each count their own word and what follows.
    const Case cases[] = {
        {"one image format", 0xD120, "268500995", {28, 0xD120, 1, 0x10, 0x01, 0x00, 0x03}},
        {"two image formats, the upper half first",
         0xD120,
         std::to_string(rawAndJpeg),
         {44, 0xD120, 2, 0x10, 0x06, 0x00, 0x04, 0x10, 0x01, 0x00, 0x03}},
        {"UInt16", 0xD101, "300", {12, 0xD101, 300}},
        {"SInt8 keeps the low byte", 0xD1C3, "300", {12, 0xD1C3, 44}},
        {"a text with its NUL", 0xD1D0, "Ann", {12, 0xD1D0, 0x006E6E41}},
        {"a custom function of two values",
         0x8510,
         "1 0",
         {44, 0xD1A0, 36, 1, 5, 24, 1, 0x0510, 2, 1, 0}},
    };
    // An SInt8 property: no Canon property has that type, so one is made so here.
    rig.answer({record::value(0xD1C3, 1)});
    // The value record creates the property with the unknown type 0xFFFF, so its type is
    // overwritten here to make it SInt8.
    rig.camera->info()->properties->at(0xD1C3)->type = 0x0001;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Writes are queued; the runAll that follows sends each one before its words are read.
        rig.camera->setProperty(c.code, c.value);
        rig.queue.runAll();
        EXPECT_EQ(rig.personality->lastSetValueWords(), c.words);
    }
    // Left at 2 by the second image-format case; the last write to the function holds 1 and 0.
    EXPECT_EQ(rig.camera->imagesPerShot(), 2);
    EXPECT_EQ(rig.personality->customFunctionValues(0x0510), (Words{1, 0}));

    // Refused: too few numbers for the function, an unknown code, a type without a layout.
    const std::size_t before = rig.sent(setPropValueEx);
    // Only one number for a function that holds two; the log line checked below names the count it
    // needs.
    rig.camera->setProperty(0x8510, "1");
    rig.camera->setProperty(0xD1FF, "1");
    // Type 0x0007 has no write layout, so this write is refused as well.
    rig.camera->info()->properties->at(0xD1C3)->type = 0x0007;
    rig.camera->setProperty(0xD1C3, "1");
    rig.queue.runAll();
    EXPECT_EQ(rig.sent(setPropValueEx), before);
    EXPECT_TRUE(rig.delegate->hasText("L", "it holds 2 values"));
    EXPECT_EQ(rig.personality->customFunctionValues(0x0510), (Words{1, 0}));
}

// Each case gets a fresh connected rig and one event answer. Its check sees only the reports made
// after the connection's own reports.
TEST(PTPCanonCamera, ReportsEachKindOfEventRecord)
{
    using Report = RecordingPTPDelegate::PropertyReport;
    struct Case
    {
        const char *name;
        std::vector<Bytes> records;
        std::function<void(CanonRig &, const std::vector<Report> &)> check;
    };
    const Case cases[] = {
        {"the terminator alone reports nothing",
         {},
         [](CanonRig &, const std::vector<Report> &after) { EXPECT_TRUE(after.empty()); }},
        {"Manual, then the aperture: its labels, settable",
         {record::value(0xD105, 3), record::value(0xD101, 0x30)},
         [](CanonRig &rig, [[maybe_unused]] const std::vector<Report> &after) {
             // The mode record comes first in the same answer, so the aperture is judged under
             // Manual and stays settable.
             const auto report = rig.delegate->report(0xD101);
             ASSERT_TRUE(report);
             EXPECT_EQ(report->value, "48");
             EXPECT_EQ(report->labels, (Strings{"f/2.8", "f/4", "f/5.6", "0x0031"}));
             EXPECT_FALSE(report->readOnly);
             // The mode report names the seven ruled settings with the new mode's rule.
             EXPECT_EQ(std::ranges::count(after, 8, &Report::callback), 7);
         }},
        {"Program AE, then the aperture: Auto",
         {record::value(0xD105, 0), record::value(0xD101, 0x30)},
         [](CanonRig &rig, [[maybe_unused]] const std::vector<Report> &after) {
             // Under Program AE the aperture is shown only as read-only Auto.
             const auto report = rig.delegate->report(0xD101);
             ASSERT_TRUE(report);
             EXPECT_EQ(report->value, "Auto");
             EXPECT_EQ(report->labels, Strings{"Auto"});
             EXPECT_TRUE(report->readOnly);
             // With Program AE, isBulb() has no answer rather than false.
             EXPECT_EQ(rig.camera->isBulb(), std::nullopt);
         }},
        {"Bulb mode and the Bulb shutter",
         {record::value(0xD105, 4), record::value(0xD102, 12)},
         [](CanonRig &rig, [[maybe_unused]] const std::vector<Report> &after) {
             // In Bulb mode the shutter offers Bulb as its only value.
             const auto report = rig.delegate->report(0xD102);
             ASSERT_TRUE(report);
             EXPECT_EQ(report->value, "Bulb");
             EXPECT_EQ(report->values, Strings{"Bulb"});
             EXPECT_TRUE(report->readOnly);
             EXPECT_EQ(rig.camera->currentShutterSpeed(), 12);
             EXPECT_EQ(rig.camera->isBulb(), true);
         }},
        {"Manual with a timed shutter is no bulb",
         {record::value(0xD105, 3), record::value(0xD102, 0x58)},
         [](CanonRig &rig, const std::vector<Report> &) {
             // Mode 3 with the timed value 0x58 gives false, unlike the Bulb value 12.
             EXPECT_EQ(rig.camera->isBulb(), false);
         }},
        {"a 16-byte value of an unlisted code, as hex",
         {record::value(0xD1C3, 1)},
         [](CanonRig &rig, [[maybe_unused]] const std::vector<Report> &after) {
             // An unknown code is stored with type 0xFFFF, and its four value bytes are shown as
             // hex.
             const auto report = rig.delegate->report(0xD1C3);
             ASSERT_TRUE(report);
             EXPECT_EQ(report->callback, 7);
             EXPECT_EQ(report->value, "01 00 00 00");
             EXPECT_EQ(rig.camera->info()->properties->at(0xD1C3)->type, 0xFFFF);
         }},
        {"a custom function: mirror lock-up on",
         {record::customFunctions({{6, {{0x060F, {1}}}}})},
         [](CanonRig &rig, [[maybe_unused]] const std::vector<Report> &after) {
             // The group-6 function 0x060F is reported under 0x860F, with two values and labels.
             const auto report = rig.delegate->report(0x860F);
             ASSERT_TRUE(report);
             EXPECT_EQ(report->value, "1");
             EXPECT_EQ(report->values, (Strings{"0", "1"}));
             EXPECT_EQ(report->labels, (Strings{"Disable", "Enable"}));
         }},
        {"battery 3 is an unknown level",
         {record::value(0xD111, 3)},
         [](CanonRig &rig, [[maybe_unused]] const std::vector<Report> &after) {
             // Battery record value 3 is reported on 0x5001 as level 0, on a 0-to-100 range in
             // steps of 25.
             const auto report = rig.delegate->report(0x5001);
             ASSERT_TRUE(report);
             EXPECT_EQ(report->callback, 6);
             EXPECT_EQ(report->number.intValue(), 0);
             EXPECT_EQ(report->max.intValue(), 100);
             EXPECT_EQ(report->step.intValue(), 25);
         }},
        {"a property twice: reported twice, the later value holds",
         {record::value(0xD106, 1), record::value(0xD106, 0x11)},
         [](CanonRig &rig, [[maybe_unused]] const std::vector<Report> &after) {
             // Both records are reported, and the stored value is the later one, 0x11 = 17.
             EXPECT_EQ(std::ranges::count(after, 0xD106u, &Report::code), 2);
             EXPECT_EQ(rig.delegate->report(0xD106)->value, "17");
         }},
        {"a malformed record ends the walk; the records before it count",
         {record::value(0xD106, 1),
          Bytes{std::byte{4}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0x89},
                std::byte{0xC1}, std::byte{0}, std::byte{0}},
          record::value(0xD101, 0x20)},
         [](CanonRig &rig, [[maybe_unused]] const std::vector<Report> &after) {
             EXPECT_EQ(std::ranges::count(after, 0xD106u, &Report::code), 1);
             EXPECT_EQ(std::ranges::count(after, 0xD101u, &Report::code), 0);
             EXPECT_TRUE(rig.delegate->hasText("L", "size 4 under its header"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CanonRig rig;
        rig.connect();
        // Connection has already reported many properties; mark lets the check see only this
        // answer's reports.
        const std::size_t mark = rig.delegate->reports().size();
        Bytes data;
        for (const Bytes &part : c.records)
            data.insert(data.end(), part.begin(), part.end());
        const Bytes end = record::terminator();
        data.insert(data.end(), end.begin(), end.end());
        rig.personality->answerNextGetEventWith(std::move(data));
        rig.poll();
        const auto all = rig.delegate->reports();
        // The reports made after mark, passed to the case's check.
        const std::vector<Report> after(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
        c.check(rig, after);
    }
}

// The camera keeps a word buffer per custom-function group and logs a reallocation only when a
// group's size changes.
TEST(PTPCanonCamera, KeepsOneBufferPerCustomFunctionGroupUntilItsSizeChanges)
{
    CanonRig rig;
    rig.connect();
    ASSERT_TRUE(rig.camera->customFuncGroup(6));
    // 40 bytes is 10 words; the inner 28 covers the group's length word, its function count 2 and
    // the two functions (0x060F with one value, 0x0610 with none).
    EXPECT_EQ(*rig.camera->customFuncGroup(6), (Words{40, 1, 6, 28, 2, 0x060F, 1, 0, 0x0610, 0}));
    // Only groups the body reported have a buffer.
    EXPECT_FALSE(rig.camera->customFuncGroup(3));

    rig.answer({record::customFunctions({{6, {{0x060F, {1}}, {0x0610, {}}}}})});
    // Only a value changed, so the size stays 40 and no reallocation is logged.
    EXPECT_EQ(*rig.camera->customFuncGroup(6), (Words{40, 1, 6, 28, 2, 0x060F, 1, 1, 0x0610, 0}));
    EXPECT_FALSE(rig.delegate->hasText("D", "group 6 buffer reallocated"));

    rig.answer({record::customFunctions({{6, {{0x060F, {1}}}}, {12, {{0x0C01, {1}}}}})});
    // Group 6 now holds one function: 32 = 8 words and 20 = 5 words. The size change is logged as
    // a reallocation. Group 12 is refused, so its function 0x0C01 gets no 0x8C01 property.
    EXPECT_EQ(*rig.camera->customFuncGroup(6), (Words{32, 1, 6, 20, 1, 0x060F, 1, 1}));
    EXPECT_TRUE(rig.delegate->hasText("D", "customFuncEx - group 6 buffer reallocated"));
    EXPECT_TRUE(rig.delegate->hasText("L", "group 12 refused"));
    EXPECT_FALSE(rig.camera->propertyIsSupported(0x8C01));
}

// Left on the card, a downloaded file is reported with its handle and deleted with Canon's own
// operation once the receiver asks.
TEST(PTPCanonCamera, AFileKeptOnTheCardIsDeletedWhenAsked)
{
    // Shutter 0x58 is a timed value, so the capture is a single release. Download deletion stays
    // off, so the file remains on the card and its handle is passed on with the exposure.
    CanonRig rig;
    rig.connect();
    rig.personality->setValue(0xD102, 0x58);
    rig.poll();
    rig.camera->startExposure();
    rig.queue.runAll();
    rig.poll();
    const auto exposures = rig.delegate->exposures();
    ASSERT_EQ(exposures.size(), 1u);
    ASSERT_TRUE(exposures[0].objectOnCard);
    EXPECT_EQ(rig.sent(deleteObject), 0u);
    EXPECT_EQ(rig.personality->objectCount(), 1u);

    // The stored handle is used to remove the file, counted as Canon's delete operation.
    rig.camera->deleteObjectOnCard(*exposures[0].objectOnCard);
    rig.queue.runAll();
    EXPECT_EQ(rig.sent(deleteObject), 1u);
    EXPECT_EQ(rig.personality->objectCount(), 0u);
}

// A timed exposure releases and lets go at once, downloads on the next poll, and with deletion on
// leaves nothing on the card.
TEST(PTPCanonCamera, ATimedExposureReleasesOnceAndDownloadsItsFile)
{
    CanonRig rig;
    rig.connect();
    rig.camera->setDeleteDownloadedImage(true);
    rig.personality->setValue(0xD102, 0x58);
    rig.poll();
    EXPECT_EQ(rig.camera->isBulb(), false);

    // The return value is the delay in seconds before the shutter opens: 0 here and 2 with mirror
    // lock-up.
    EXPECT_EQ(rig.camera->startExposure(), 0.0);
    rig.queue.runAll();
    EXPECT_TRUE(inOrder(rig.sim->receivedOperations(), {releaseOn, releaseOff}));
    EXPECT_TRUE(rig.delegate->hasText("L", "Exposure initiated"));
    EXPECT_EQ(rig.personality->picturesTaken(), 1);
    // 0xD106 stays 0 without lock-up; with lock-up it becomes 0x11 for the 2 s self timer.
    EXPECT_EQ(rig.personality->value(0xD106), 0u) << "single shot";

    rig.poll();
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.delegate->exposures()[0].filename, "IMG_0001.JPG");
    EXPECT_EQ(rig.delegate->exposures()[0].data, SimulatedCamera::sampleJpeg());
    EXPECT_TRUE(rig.camera->pendingDownloads().empty());
    EXPECT_EQ(rig.camera->remainingCount(), 0);
    EXPECT_EQ(rig.personality->objectCount(), 0u) << "deleted once downloaded";

    // With mirror lock-up: the custom function and the 2 s self timer, and the wait returned.
    rig.camera->setUseMirrorLockup(true);
    EXPECT_EQ(rig.camera->startExposure(), 2.0);
    rig.queue.runAll();
    EXPECT_EQ(rig.personality->customFunctionValues(0x060F), Words{1});
    EXPECT_EQ(rig.personality->value(0xD106), 0x11u);
    rig.poll();
    EXPECT_EQ(rig.delegate->exposures().back().filename, "IMG_0002.JPG") << "ObjectAddedEx2";

    // A busy camera is asked again once it is ready; a refusal fails the exposure.
    const auto exposures = rig.delegate->exposures().size();
    // Only the next release is refused with busy. The camera asks again after its 100 ms wait,
    // which the advance below lets run, and the picture still arrives.
    rig.sim->answerNextWith(releaseOn, deviceBusy);
    rig.camera->startExposure();
    rig.queue.runAll();
    rig.queue.advance(std::chrono::milliseconds(100));
    rig.queue.runAll();
    rig.poll();
    EXPECT_EQ(rig.delegate->exposures().size(), exposures + 1);
    // A general error is not retried: the exposure fails with the code and its name.
    rig.sim->answerNextWith(releaseOn, 0x2002);
    rig.camera->startExposure();
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->count("exposure failed: RemoteRelease failed (0x2002 = "
                                  "PTPResponseCodeGeneralError)"),
              1u);
}

// Manual with the Bulb shutter presses the release and holds it, so only stopExposure lets go and
// the picture appears afterwards.
TEST(PTPCanonCamera, ManualWithTheBulbShutterHoldsTheReleaseUntilStopped)
{
    CanonRig rig;
    rig.connect();
    EXPECT_EQ(rig.camera->startExposure(), 0.0);
    rig.queue.runAll();
    EXPECT_EQ(rig.sent(releaseOn), 1u);
    EXPECT_EQ(rig.sent(releaseOff), 0u);
    EXPECT_EQ(rig.camera->isBulb(), true) << "so that the bulb timer ends it";
    EXPECT_TRUE(rig.personality->isBulbOpen());

    // Polling while the bulb is open produces no file yet.
    rig.poll();
    EXPECT_TRUE(rig.delegate->exposures().empty());
    rig.camera->stopExposure();
    rig.queue.runAll();
    EXPECT_FALSE(rig.personality->isBulbOpen());
    rig.poll();
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.delegate->exposures()[0].filename, "IMG_0001.JPG");
}

// A picture the body announces while a bulb is open (one taken on its own button, or one it held
// back) is fetched and handed on as no capture's, and puts no end to the bulb: it stays open
// for as long as it is meant to, fails nothing, and ends with its own picture once stopped.
TEST(PTPCanonCamera, APictureAnnouncedWhileABulbIsOpenPutsNoEndToIt)
{
    // The bulb is opened first. The picture offered afterwards has no capture of its own, so it is
    // passed on as noCapture.
    CanonRig rig;
    rig.connect();
    rig.camera->startExposure();
    rig.queue.runAll();
    ASSERT_TRUE(rig.personality->isBulbOpen());
    rig.poll();
    rig.personality->offerPicture(
        {"IMG_0100.JPG", 0x3801, SimulatedCamera::sampleJpeg(), std::nullopt});
    rig.poll();
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.delegate->exposures()[0].capture, PTPCaptureFiles::noCapture);
    // A five-minute bulb.
    for (int tick = 0; tick < 600; ++tick)
        rig.poll();
    // 600 ticks at 0.5 s make the five minutes. The streamed message names the first failure, if
    // any.
    EXPECT_TRUE(rig.delegate->failures().empty()) << rig.delegate->failures().front().first;
    EXPECT_TRUE(rig.personality->isBulbOpen());
    rig.camera->stopExposure();
    rig.queue.runAll();
    rig.poll();
    ASSERT_EQ(rig.delegate->exposures().size(), 2u);
    EXPECT_EQ(rig.delegate->exposures()[1].filename, "IMG_0001.JPG");
    // The bulb's own picture belongs to capture 1, the first started.
    EXPECT_EQ(rig.delegate->exposures()[1].capture, 1u);
    EXPECT_TRUE(rig.delegate->failures().empty());
}

// With the release switch turned off in the personality, a Bulb exposure uses BulbStart/BulbEnd
// and a timed one uses RemoteRelease.
TEST(PTPCanonCamera, BodiesWithoutTheReleaseSwitchUseRemoteReleaseAndBulbStart)
{
    CanonPersonality::Options options;
    options.remoteReleaseOnOff = false;
    CanonRig rig(options);
    rig.connect();
    rig.camera->startExposure();
    rig.queue.runAll();
    EXPECT_EQ(rig.sent(bulbStart), 1u);
    EXPECT_EQ(rig.sent(remoteRelease), 0u);
    rig.camera->stopExposure();
    rig.queue.runAll();
    EXPECT_EQ(rig.sent(bulbEnd), 1u);
    rig.poll();
    EXPECT_EQ(rig.delegate->exposures().size(), 1u);

    // 0x20 is a timed shutter value, so this exposure takes the RemoteRelease path.
    rig.personality->setValue(0xD102, 0x20);
    rig.poll();
    rig.camera->startExposure();
    rig.queue.runAll();
    EXPECT_EQ(rig.sent(remoteRelease), 1u);
    rig.poll();
    EXPECT_EQ(rig.delegate->exposures().size(), 2u);
}

// Objects announced with no capture running are not downloaded. With deletion on, they are only
// deleted.
TEST(PTPCanonCamera, DownloadsOnlyWhileCapturingAndReportsObjectsItCannotName)
{
    CanonRig rig;
    rig.connect();
    rig.answer({record::objectAdded(0x91000001, "IMG_9000.JPG")});
    EXPECT_EQ(rig.sent(getObject), 0u);
    EXPECT_EQ(rig.sent(deleteObject), 0u);

    rig.camera->setDeleteDownloadedImage(true);
    // With deletion on, the announced object is deleted without a download.
    rig.answer({record::objectAdded(0x91000002, "IMG_9001.JPG")});
    EXPECT_EQ(rig.sent(getObject), 0u);
    EXPECT_EQ(rig.sent(deleteObject), 1u);

    // The same object announced twice: one file.
    rig.personality->setValue(0xD102, 0x58);
    rig.poll();
    rig.camera->startExposure();
    rig.queue.runAll();
    // An empty reply to this poll delays the picture, so the answer below carries both
    // announcements.
    rig.personality->answerNextGetEventWith({}); // hold the picture back for one poll
    rig.poll();
    rig.answer({record::objectAdded(0x90000001, "IMG_0001.JPG"),
                record::objectAdded(0x90000001, "IMG_0001.JPG")});
    // Two announcements of one handle and name give one GetObject and one exposure.
    EXPECT_EQ(rig.sent(getObject), 1u);
    EXPECT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.camera->remainingCount(), 0);

    // A GetObject the camera refuses keeps its entry.
    rig.camera->startExposure();
    rig.queue.runAll();
    // Refusing the download leaves the object pending, so a later announcement can fetch it.
    rig.sim->answerNextWith(getObject, deviceBusy);
    rig.poll();
    EXPECT_EQ(rig.delegate->count("exposure failed: Download failed (0x2019 = "
                                  "PTPResponseCodeDeviceBusy)"),
              1u);
    EXPECT_EQ(rig.camera->pendingDownloads().size(), 1u);
}

// Once the program captures, a picture the body announces when no capture is owed one (one it
// held back, or one taken on its own button) is fetched and handed on as no capture's, said in
// the log, never as the next capture's; the next capture still gets its own.
TEST(PTPCanonCamera, APictureNoCaptureIsOwedIsFetchedAndHandedOnAsNoCapturesOwn)
{
    // Capture 1 gets its picture; an unrequested picture after it is marked noCapture and logged,
    // and capture 2 still gets the next one.
    CanonRig rig;
    rig.connect();
    rig.personality->setValue(0xD102, 0x58);
    rig.poll();
    rig.camera->startExposure();
    rig.queue.runAll();
    rig.poll();
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.delegate->exposures()[0].capture, 1u);

    rig.personality->offerPicture(
        {"IMG_0009.JPG", 0x3801, SimulatedCamera::sampleJpeg(), std::nullopt});
    rig.poll();
    ASSERT_EQ(rig.delegate->exposures().size(), 2u);
    EXPECT_EQ(rig.delegate->exposures()[1].filename, "IMG_0009.JPG");
    EXPECT_EQ(rig.delegate->exposures()[1].capture, PTPCaptureFiles::noCapture);
    EXPECT_TRUE(rig.delegate->hasText("L", "The camera sent IMG_0009.JPG when no capture was owed "
                                           "a file"));

    rig.camera->startExposure();
    rig.queue.runAll();
    rig.poll();
    ASSERT_EQ(rig.delegate->exposures().size(), 3u);
    EXPECT_EQ(rig.delegate->exposures()[2].capture, 2u);
}

// Where the body dates its pictures, the capture date in a picture's ObjectInfo tells whose it
// is: a picture taken on the body's own button right after a series whose last capture was given
// up was made during no capture that may still send one. It is no capture's, where the order of
// the files alone would give it to the capture given up.
TEST(PTPCanonCamera, APicturesDateTellsThatItIsNotTheOneOfACaptureGivenUp)
{
    // The body stamps pictures with the fake clock's date, numbers captures and holds them until
    // released. 0x10 is the 30 s shutter value the comment gives.
    CanonRig rig;
    rig.sim->setCaptureClock(rig.clock.dateOracle());
    rig.connect();
    rig.personality->setNumberedCaptures(true);
    rig.personality->setHoldCaptures(true);
    rig.personality->setValue(0xD102, 0x10); // 30 s
    rig.poll();
    const auto shoot = [&rig] {
        rig.camera->startExposure();
        rig.queue.runAll();
    };
    rig.camera->seriesBegun();
    // Captures 1 and 2 bring their pictures in time, which shows where the body's clock stands;
    // capture 3 is given up.
    for (const std::uint64_t capture : {1, 2}) {
        shoot();
        rig.clock.advance(31);
        ASSERT_TRUE(rig.personality->releaseHeldCapture(capture));
        rig.poll();
    }
    // Capture 3 is started, and its picture is never released during the 200 s that follow.
    shoot();
    rig.clock.advance(200);
    rig.queue.runAll();
    rig.camera->seriesEnded();
    // The picture taken on the camera is dated after the series ended. Going by file order alone,
    // it would go to capture 3.
    rig.clock.advance(1);
    rig.personality->takePictureOnCamera(*rig.sim, 99);
    rig.poll();

    const auto exposures = rig.delegate->exposures();
    ASSERT_EQ(exposures.size(), 3u);
    EXPECT_EQ(exposures[1].capture, 2u);
    EXPECT_EQ(SimulatedCamera::captureNumberOf(exposures[2].data), 99u);
    EXPECT_EQ(exposures[2].capture, PTPCaptureFiles::noCapture);
    // The log line names the picture with its capture date.
    EXPECT_TRUE(rig.delegate->hasText("L", "The camera made IMG_0099.JPG (20"));
}

// Bodies announce an object again: in the same answer, in a later one after the download, or
// after refusing its download. Each object is fetched once, under the name it was announced with.
TEST(PTPCanonCamera, AnObjectAnnouncedAgainIsFetchedOnceUnderItsOwnName)
{
    // Each object handle is downloaded only once, under its first name, whether it is announced
    // again in the same answer, after deletion, or after a refused download.
    CanonRig rig;
    rig.connect();
    rig.camera->setDeleteDownloadedImage(true);
    rig.personality->setValue(0xD102, 0x58);
    rig.poll();
    const auto files = [&] {
        Strings names;
        for (const auto &exposure : rig.delegate->exposures())
            names.push_back(exposure.filename);
        return names;
    };

    // A twin in the same answer as the camera's own announcement, ObjectAddedEx beside Ex2.
    rig.camera->startExposure();
    rig.queue.runAll();
    // A duplicate announcement queued into the same answer as the camera's own.
    rig.personality->queueRecord(record::objectAdded(0x90000001, "IMG_0001.JPG", true));
    rig.poll();
    EXPECT_EQ(rig.sent(getObject), 1u);
    EXPECT_EQ(files(), Strings{"IMG_0001.JPG"});

    // A late twin, after the object was fetched and deleted: nothing is asked for, nothing fails.
    rig.personality->queueRecord(record::objectAdded(0x90000001, "IMG_0001.JPG"));
    rig.poll();
    EXPECT_EQ(rig.sent(getObject), 1u);
    EXPECT_EQ(rig.sent(deleteObject), 1u);
    EXPECT_EQ(rig.delegate->count("exposure failed: Download failed (0x2009 = "
                                  "PTPResponseCodeInvalidObjectHandle)"),
              0u);

    // The camera refuses the download; its next announcement of the object fetches it once.
    rig.camera->startExposure();
    rig.queue.runAll();
    rig.sim->answerNextWith(getObject, deviceBusy);
    rig.poll();
    ASSERT_EQ(rig.camera->pendingDownloads().size(), 1u);
    rig.personality->queueRecord(record::objectAdded(0x90000002, "IMG_0002.JPG", true));
    rig.personality->queueRecord(record::objectAdded(0x90000002, "IMG_0002.JPG", true));
    rig.poll();
    // 3 = one fetch of the first picture, the refused fetch, and one more after the two new
    // announcements.
    EXPECT_EQ(rig.sent(getObject), 3u);
    EXPECT_EQ(files(), (Strings{"IMG_0001.JPG", "IMG_0002.JPG"}));
    EXPECT_TRUE(rig.camera->pendingDownloads().empty());
    EXPECT_EQ(rig.camera->remainingCount(), 0);

    // Two names under one handle in one answer: two objects, each under its own name, the
    // first announced first.
    rig.camera->startExposure();
    rig.queue.runAll();
    rig.personality->answerNextGetEventWith({}); // hold the picture back for one poll
    rig.poll();
    // The same handle under two names counts as two objects, fetched in announcement order.
    rig.answer({record::objectAdded(0x90000003, "IMG_0003.JPG"),
                record::objectAdded(0x90000003, "IMG_0003.CR2")});
    EXPECT_EQ(files(), (Strings{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0003.CR2"}));
    EXPECT_EQ(rig.camera->remainingCount(), 0);
}

// A body that keeps each picture in memory under one handle: every picture is a new object.
TEST(PTPCanonCamera, ABodyReusingOneHandleHasEachPictureFetchedUnderItsOwnName)
{
    // This body announces every picture under the same handle, 0xFFFF0001.
    CanonPersonality::Options options;
    options.captureHandle = 0xFFFF0001;
    CanonRig rig(options);
    rig.connect();
    rig.personality->setValue(0xD102, 0x58);
    rig.poll();
    const auto shoot = [&] {
        rig.camera->startExposure();
        rig.queue.runAll();
        rig.poll();
    };
    // The sample JPEG with the name appended, so the data shows which picture a download carried.
    const auto picture = [](const std::string &name) {
        Bytes bytes = SimulatedCamera::sampleJpeg();
        for (const char c : name)
            bytes.push_back(static_cast<std::byte>(c));
        return bytes;
    };

    shoot();
    shoot();
    ASSERT_EQ(rig.delegate->exposures().size(), 2u);
    EXPECT_EQ(rig.delegate->exposures()[0].filename, "IMG_0001.JPG");
    EXPECT_EQ(rig.delegate->exposures()[1].filename, "IMG_0002.JPG");
    EXPECT_EQ(rig.delegate->exposures()[1].data, picture("IMG_0002.JPG"));

    // A late twin of the second picture within its capture is not a third.
    rig.personality->queueRecord(record::objectAdded(0xFFFF0001, "IMG_0002.JPG"));
    rig.poll();
    EXPECT_EQ(rig.sent(getObject), 2u);

    // The third picture's download is refused, then the fourth takes the handle: the third is
    // gone from the camera, and the fourth's data comes under the fourth's name.
    rig.camera->startExposure();
    rig.queue.runAll();
    // The third picture's download is refused. The fourth reuses the handle, so the third is
    // logged as replaced and its pending entry is dropped.
    rig.sim->answerNextWith(getObject, deviceBusy);
    rig.poll();
    shoot();
    ASSERT_EQ(rig.delegate->exposures().size(), 3u);
    EXPECT_EQ(rig.delegate->exposures()[2].filename, "IMG_0004.JPG");
    EXPECT_EQ(rig.delegate->exposures()[2].data, picture("IMG_0004.JPG"));
    EXPECT_TRUE(rig.delegate->hasText("L", "'IMG_0003.JPG' was replaced on the camera"));
    EXPECT_TRUE(rig.camera->pendingDownloads().empty());
    EXPECT_EQ(rig.camera->remainingCount(), 0);
}

// Live view is switched on through property writes. Frames are requested every 100 ms once the
// body reports output to the computer; a not-ready answer is asked again, and stopping ends the
// loop without a failure.
TEST(PTPCanonCamera, LiveViewFetchesAFrameEveryHundredMillisecondsUntilStopped)
{
    CanonRig rig;
    rig.connect();
    rig.camera->startPreview();
    rig.queue.runAll();
    EXPECT_EQ(rig.personality->value(0xD1B1), 1u);
    EXPECT_EQ(rig.personality->value(0xD1B0), 2u);
    EXPECT_TRUE(rig.camera->isStartingPreview());

    // The body answers one frame request as not ready.
    rig.personality->answerViewFinderNotReady(1);
    rig.poll(); // the camera reports its output going to the computer
    EXPECT_TRUE(rig.camera->isInPreview());
    EXPECT_EQ(rig.sent(getViewFinderData), 0u) << "only after 100 ms";
    rig.wait();
    EXPECT_EQ(rig.sent(getViewFinderData), 1u);
    // Not ready produces no exposure and no failure; the next wait asks again.
    EXPECT_TRUE(rig.delegate->exposures().empty()) << "not ready yet: asked again";
    rig.wait();
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.delegate->exposures()[0].filename, "preview.jpeg");
    EXPECT_EQ(rig.delegate->exposures()[0].data, SimulatedCamera::sampleJpeg());
    rig.wait();
    EXPECT_EQ(rig.delegate->exposures().size(), 2u);

    rig.camera->stopPreview();
    rig.queue.runAll();
    EXPECT_EQ(rig.personality->value(0xD1B0), 0u);
    // Waits cover any frame request already scheduled; after that the count must stay fixed.
    rig.wait();
    rig.wait();
    const std::size_t requests = rig.sent(getViewFinderData);
    rig.wait();
    EXPECT_EQ(rig.sent(getViewFinderData), requests) << "the loop has ended";
    EXPECT_EQ(rig.delegate->exposures().size(), 2u);
    EXPECT_EQ(rig.delegate->count("exposure failed: No preview data received"), 0u);
    for (const auto &call : rig.delegate->calls())
        EXPECT_FALSE(call.starts_with("exposure failed")) << call;

    // A refused frame while live view is wanted ends it with the reason.
    rig.camera->startPreview();
    rig.queue.runAll();
    rig.poll();
    // A busy answer to a frame while live view is wanted ends live view and reports the code.
    rig.sim->answerNextWith(getViewFinderData, deviceBusy);
    rig.wait();
    EXPECT_EQ(rig.delegate->count("exposure failed: Preview failed (0x2019 = "
                                  "PTPResponseCodeDeviceBusy)"),
              1u);
    EXPECT_FALSE(rig.camera->isInPreview());
}

// focus(n) starts temporary live view and drives one lens step immediately and one every 100 ms
// after. After the last step live view is switched off, and focus done comes one wait later.
TEST(PTPCanonCamera, FocusDrivesOneStepPerHundredMillisecondsInTemporaryLiveView)
{
    CanonRig rig;
    rig.connect();
    rig.camera->focus(3);
    rig.queue.runAll();
    EXPECT_TRUE(rig.camera->isTemporaryLiveView());
    EXPECT_EQ(rig.personality->value(0xD1B0), 2u);
    EXPECT_EQ(rig.personality->lensSteps(), 1);
    rig.wait();
    EXPECT_EQ(rig.personality->lensSteps(), 2);
    // 99 ms is short of the 100 ms wait, so no step is taken; 1 ms more takes it.
    rig.wait(99);
    EXPECT_EQ(rig.personality->lensSteps(), 2);
    rig.wait(1);
    EXPECT_EQ(rig.personality->lensSteps(), 3);
    EXPECT_EQ(rig.delegate->count("focus done"), 0u);
    EXPECT_FALSE(rig.camera->isTemporaryLiveView());
    EXPECT_EQ(rig.personality->value(0xD1B0), 0u) << "live view off again";
    rig.wait();
    EXPECT_EQ(rig.delegate->count("focus done"), 1u);
    EXPECT_EQ(rig.personality->lensPosition(), 3);

    // Back two steps from 3 gives position 1.
    rig.camera->focus(-2);
    rig.queue.runAll();
    rig.wait();
    rig.wait();
    EXPECT_EQ(rig.personality->lensPosition(), 1);
    EXPECT_EQ(rig.delegate->count("focus done"), 2u);

    // Zero during a drive: the step in flight ends it, still with focus done.
    rig.camera->focus(5);
    rig.camera->focus(0);
    rig.queue.runAll();
    rig.wait();
    EXPECT_EQ(rig.personality->lensPosition(), 2);
    EXPECT_EQ(rig.delegate->count("focus done"), 3u);

    // The first step is refused, so focus fails with the code and focusSteps reads 1.
    rig.sim->answerNextWith(driveLens, deviceBusy);
    rig.camera->focus(2);
    rig.queue.runAll();
    rig.wait();
    EXPECT_EQ(rig.delegate->count("focus failed: DriveLens failed (0x2019 = "
                                  "PTPResponseCodeDeviceBusy)"),
              1u);
    EXPECT_EQ(rig.camera->focusSteps(), 1);
}

// Closing from live view sends its operations in a fixed order ending with the standard close,
// clears the custom-function buffers and reports disconnected.
TEST(PTPCanonCamera, ClosingLeavesRemoteAndEventModeAndDropsTheCustomFunctions)
{
    CanonRig rig;
    rig.connect();
    rig.camera->startPreview();
    rig.queue.runAll();
    rig.poll();
    ASSERT_TRUE(rig.camera->isInPreview());
    // Only the operations sent after this point are checked against the closing order.
    const std::size_t start = rig.sim->receivedOperations().size();
    rig.camera->requestCloseSession();
    rig.queue.runAll();
    const auto all = rig.sim->receivedOperations();
    const std::vector<std::uint16_t> closing(all.begin() + static_cast<std::ptrdiff_t>(start),
                                             all.end());
    EXPECT_TRUE(inOrder(closing, {setPropValueEx, 0x9114, 0x9115, 0x911C, 0x1003}));
    EXPECT_FALSE(rig.camera->isInPreview());
    EXPECT_FALSE(rig.camera->customFuncGroup(6));
    EXPECT_EQ(rig.delegate->count("disconnected"), 1u);
}

// Device info that is cut to 10 bytes or refused stops connection: one not-ready call with a
// reason, no connected call, and no event polling ever starts.
TEST(PTPCanonCamera, AnUnreadableDeviceInfoExStopsTheConnectionWithAReason)
{
    const std::function<void(SimulatedCamera &)> faults[] = {
        [](SimulatedCamera &sim) { sim.truncateNextData(0x9108, 10); },
        [](SimulatedCamera &sim) { sim.answerNextWith(0x9108, 0x2005); },
    };
    for (const auto &fault : faults) {
        CanonRig rig;
        fault(*rig.sim);
        rig.connect();
        EXPECT_EQ(rig.delegate->count("connected"), 0u);
        // Not ready, with the reason: never left connecting.
        EXPECT_EQ(std::ranges::count_if(rig.delegate->calls(),
                                        [](const std::string &call) {
                                            return call.starts_with("not ready");
                                        }),
                  1);
        // No GetEvent is sent, so the event timer never started.
        EXPECT_EQ(rig.sent(getEvent), 0u);
    }
}

} // namespace
} // namespace orbiscribe
