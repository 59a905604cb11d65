#include "ptp/PTPCamera.h"

#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/storage/DownloadFolder.h"
#include "ptp/RecordingPTPDelegate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>

namespace orbiscribe {
namespace {

using test::TemporaryFolder;

using test::RecordingPTPDelegate;
using test::SimulatedCamera;
using test::SimulatedObject;
using test::SimulatedProperty;
using test::SimulatedUsbDevice;

constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t getDevicePropDesc = 0x1014;
constexpr std::uint16_t setDevicePropValue = 0x1016;

std::size_t countOf(const std::vector<std::uint16_t> &operations, std::uint16_t code)
{
    return static_cast<std::size_t>(std::ranges::count(operations, code));
}

// A base PTPCamera over the simulated camera, on a manual device queue and a fake clock.
struct CameraRig
{
    explicit CameraRig(std::size_t packetSize = 512)
        : sim(std::make_shared<SimulatedCamera>())
        , usb(std::make_shared<SimulatedUsbDevice>(
              test::stillImageDescription(0x1234, 0x0001, "SimCam 1", "0001"), sim, packetSize))
        , device(std::make_shared<ICCameraDevice>(
              usb, std::shared_ptr<DispatchQueue>(&queue, [](DispatchQueue *) {})))
        , delegate(std::make_shared<RecordingPTPDelegate>())
    {}

    std::shared_ptr<PTPCamera> makeCamera()
    {
        camera = PTPCamera::create(device, delegate,
                                   {clock.timerFactory(), temporary.path(), clock.dateOracle()});
        return camera;
    }

    void connect()
    {
        if (!camera)
            makeCamera();
        camera->requestOpenSession();
        queue.runAll();
    }

    void capture()
    {
        camera->startExposure();
        queue.runAll();
        // The device looks at the interrupt pipe after each transaction and on its own poll.
        queue.advance(std::chrono::milliseconds(100));
        queue.runAll();
    }

    /// Writes a file to the card and announces it, as a camera does once a picture is stored.
    void announceFile(const std::string &name, std::uint16_t format = 0x3801,
                      const std::string &captureDate = {})
    {
        const std::uint32_t handle =
            sim->addObject({name, format, SimulatedCamera::sampleJpeg(), {}, captureDate});
        sim->queueEvent(0x4002, {handle});
        queue.advance(std::chrono::milliseconds(100));
        queue.runAll();
    }

    /// Starts a capture whose picture the camera does not announce by itself; its number.
    std::uint64_t captureWithoutFile()
    {
        sim->endNextCaptureWithoutObject(std::nullopt);
        capture();
        return camera->captureNumber();
    }

    /// The names of the files handed over as the given capture's.
    std::vector<std::string> filesOf(std::uint64_t capture) const
    {
        std::vector<std::string> names;
        for (const auto &taken : delegate->exposures())
            if (taken.capture == capture)
                names.push_back(taken.filename);
        return names;
    }

    ManualQueue queue;
    FakeClock clock;
    TemporaryFolder temporary;
    std::shared_ptr<SimulatedCamera> sim;
    std::shared_ptr<SimulatedUsbDevice> usb;
    std::shared_ptr<ICCameraDevice> device;
    std::shared_ptr<RecordingPTPDelegate> delegate;
    std::shared_ptr<PTPCamera> camera;
};

TEST(PTPCamera, ConnectsAfterDeviceInfoEveryPropertyAndStorage)
{
    CameraRig rig;
    rig.connect();
    const auto calls = rig.delegate->calls();
    ASSERT_GE(calls.size(), 2u);
    // Offered for exposure once connected, never while connecting.
    EXPECT_EQ(calls[calls.size() - 2], "can exposure");
    EXPECT_EQ(calls.back(), "connected");
    const auto properties = SimulatedCamera::defaultProperties();
    EXPECT_EQ(rig.delegate->reports().size(), properties.size());
    for (std::size_t i = 0; i < properties.size(); ++i)
        EXPECT_EQ(rig.delegate->reports()[i].code, properties[i].code) << "in DeviceInfo order";
    ASSERT_TRUE(rig.camera->info());
    EXPECT_EQ(rig.camera->info()->properties->size(), properties.size());
    EXPECT_TRUE(rig.delegate->hasText("L", "Initialized SimCam 1"));
    EXPECT_TRUE(rig.delegate->hasText("D", "Recieved device info, default camera type."));

    // The poll timer runs every half second and hops onto the device queue.
    EXPECT_TRUE(rig.camera->hasEventTimer());
    EXPECT_EQ(rig.clock.liveTimers(), 1u);
    rig.clock.advance(0.5);
    EXPECT_FALSE(rig.delegate->hasText("D", "Checking for event"));
    rig.queue.runAll();
    EXPECT_TRUE(rig.delegate->hasText("D", "Checking for event"));
}

// Every connect said "Did open session with error: (null)" where the session opened fine: the
// log says an error only where the camera answered with one.
TEST(PTPCamera, SaysAnErrorOpeningTheSessionOnlyWhereThereWasOne)
{
    const auto saidWithError = [](const RecordingPTPDelegate &delegate) {
        return std::ranges::count_if(delegate.texts(), [](const std::string &line) {
            return line.find("Did open session with error") != std::string::npos ||
                   line.find("(null)") != std::string::npos;
        });
    };
    {
        SCOPED_TRACE("the session opens");
        CameraRig rig;
        rig.connect();
        EXPECT_EQ(rig.delegate->calls().back(), "connected");
        EXPECT_TRUE(rig.delegate->hasText("L", "Did open session"));
        EXPECT_EQ(saidWithError(*rig.delegate), 0);
    }
    {
        SCOPED_TRACE("the camera refuses the session");
        CameraRig rig;
        rig.sim->answerNextWith(0x1002, 0x2002);
        rig.connect();
        EXPECT_TRUE(rig.delegate->hasText("L", "Did open session with error: "));
        EXPECT_FALSE(rig.delegate->hasText("L", "(null)"));
    }
}

TEST(PTPCamera, ConnectFlowEdgeCases)
{
    struct Case
    {
        const char *name;
        std::function<void(SimulatedCamera &)> configure;
        bool connected;
        bool canExposure;
        std::size_t reports;
        const char *logged;
    };
    const Case cases[] = {
        {"no properties: connected without reports",
         [](SimulatedCamera &sim) {
             for (const auto &property : SimulatedCamera::defaultProperties())
                 sim.removeProperty(property.code);
         },
         true, true, 0, nullptr},
        {"no InitiateCapture: connected without can-exposure",
         [](SimulatedCamera &sim) {
             auto identity = sim.identity();
             std::erase(identity.operations, 0x100E);
             sim.setIdentity(identity);
         },
         true, false, 10, nullptr},
        {"GetStorageIDs refused: not ready, never offered for exposure",
         [](SimulatedCamera &sim) { sim.answerNextWith(0x1004, 0x2002); }, false, false, 10,
         "stopped at PTPRequestCodeGetStorageIDs"},
        {"GetStorageIDs answered StoreNotAvailable (no card): connected",
         [](SimulatedCamera &sim) { sim.answerNextWith(0x1004, 0x2013); }, true, true, 10,
         "without its storage"},
        {"GetDeviceInfo refused: never connected",
         [](SimulatedCamera &sim) { sim.answerNextWith(0x1001, 0x2002); }, false, false, 0,
         "stopped at PTPRequestCodeGetDeviceInfo"},
        {"truncated DeviceInfo: never connected",
         [](SimulatedCamera &sim) { sim.truncateNextData(0x1001, 11); }, false, false, 0,
         "for getting device info"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        c.configure(*rig.sim);
        rig.connect();
        EXPECT_EQ(rig.delegate->count("connected"), c.connected ? 1u : 0u);
        EXPECT_EQ(std::ranges::count_if(rig.delegate->calls(),
                                        [](const std::string &call) {
                                            return call.starts_with("not ready");
                                        }),
                  c.connected ? 0 : 1)
            << "never left connecting";
        EXPECT_EQ(rig.delegate->count("can exposure"), c.canExposure ? 1u : 0u);
        EXPECT_EQ(rig.delegate->reports().size(), c.reports);
        EXPECT_EQ(rig.camera->hasEventTimer(), c.connected);
        EXPECT_EQ(rig.clock.liveTimers(), c.connected ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(rig.delegate->hasText("L", c.logged));
        }
    }
}

TEST(PTPCamera, ReportsPropertiesWithTheirLabels)
{
    CameraRig rig;
    SimulatedProperty battery = *rig.sim->property(0x5001);
    battery.form = SimulatedProperty::Form::enumeration;
    battery.values = {std::int64_t{25}, std::int64_t{75}};
    rig.sim->setProperty(battery);
    SimulatedProperty noValue = *rig.sim->property(0x500E);
    rig.sim->setProperty(noValue);
    rig.connect();

    using Strings = std::vector<std::string>;
    struct Case
    {
        const char *name;
        std::uint16_t code;
        Strings values;
        Strings labels;
        std::string value;
    };
    const Case cases[] = {
        {"exposure time",
         0x500D,
         {"1", "40", "250", "20000", "4294967295"},
         {"1/8000 s", "1/250 s", "1/40 s", "2 s", "Bulb"},
         "250"},
        {"exposure bias", 0x5010, {"-1333", "0", "500"}, {"-1.3", "0.0", "0.5"}, "0"},
        {"f-number", 0x5007, {"280", "400", "560", "800"}, {"f/2.8", "f/4", "f/5.6", "f/8"}, "400"},
        {"white balance with an unmapped value",
         0x5005,
         {"2", "4", "6", "32770"},
         {"Auto", "Daylight", "Incandescent", "0x8002"},
         "2"},
        {"compression",
         0x5004,
         {"0", "1", "2", "4", "5"},
         {"JPEG Basic", "JPEG Norm", "JPEG Fine", "RAW", "RAW + JPEG Basic"},
         "2"},
        {"ISO",
         0x500F,
         {"100", "200", "400", "800", "1600", "3200"},
         {"100", "200", "400", "800", "1600", "3200"},
         "800"},
        {"program mode",
         0x500E,
         {"1", "2", "3", "4"},
         {"Manual", "Program", "Aperture priority", "Shutter priority"},
         "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = rig.delegate->report(c.code);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->callback, 5);
        EXPECT_EQ(report->values, c.values);
        EXPECT_EQ(report->labels, c.labels);
        EXPECT_EQ(report->value, c.value);
        EXPECT_FALSE(report->readOnly);
    }

    const auto focal = rig.delegate->report(0x5008);
    ASSERT_TRUE(focal);
    EXPECT_EQ(focal->callback, 6);
    EXPECT_EQ(focal->number.text(), "35");
    EXPECT_EQ(focal->min.text(), "18");
    EXPECT_EQ(focal->max.text(), "55");
    EXPECT_TRUE(focal->step.isAbsent());
    EXPECT_TRUE(focal->readOnly);

    const auto batteryReport = rig.delegate->report(0x5001);
    ASSERT_TRUE(batteryReport);
    EXPECT_EQ(batteryReport->callback, 6) << "battery level is a number, its list dropped";
    EXPECT_EQ(batteryReport->number.text(), "75");

    const auto date = rig.delegate->report(0x5011);
    ASSERT_TRUE(date);
    EXPECT_EQ(date->callback, 7);
    EXPECT_EQ(date->value, "20240101T000000");
}

// The label maps' own rules, on hand-made descriptions: an absent value, an unmapped negative
// value, a map that lists every choice, and a type no callback can show.
TEST(PTPCamera, MapsLabelsByTheirOwnRules)
{
    CameraRig rig;
    auto camera = rig.makeCamera();
    const PTPValueLabelMap map{{3, "three"}, {1, "one"}, {2, "two"}};

    PTPProperty noValue(0x5005);
    noValue.type = 0x0004;
    noValue.supportedValues = std::vector{PTPValue::fromUnsigned(1, 16)};
    camera->mapValueList(noValue, map);
    auto report = rig.delegate->report(0x5005);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->callback, 5);
    EXPECT_FALSE(report->value);
    EXPECT_TRUE(report->values.empty());
    EXPECT_TRUE(report->labels.empty());
    EXPECT_TRUE(report->readOnly);

    PTPProperty negative(0xD001);
    negative.type = 0x0003;
    negative.value = PTPValue::fromSigned(-2, 16);
    negative.supportedValues =
        std::vector{PTPValue::fromSigned(-2, 16), PTPValue::fromSigned(1, 16)};
    camera->mapValueList(negative, map);
    report = rig.delegate->report(0xD001);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->values, (std::vector<std::string>{"-2", "1"}));
    EXPECT_EQ(report->labels, (std::vector<std::string>{"0xfffffffe", "one"}));
    EXPECT_EQ(report->value, "-2");
    EXPECT_FALSE(report->readOnly);

    PTPProperty interval(0xD002);
    interval.type = 0x0002;
    interval.readOnly = true;
    interval.value = PTPValue::fromUnsigned(2, 8);
    interval.min = PTPValue::fromUnsigned(0, 8);
    interval.max = PTPValue::fromUnsigned(9, 8);
    camera->mapValueInterval(interval, map);
    report = rig.delegate->report(0xD002);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->callback, 5);
    EXPECT_EQ(report->values, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(report->labels, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(report->value, "2");
    EXPECT_TRUE(report->readOnly);

    // Vendor maps write an unsigned 0xFFFFFFFF as -1: the lookup reads values the same way.
    const PTPValueLabelMap signedMap{{-1, "Bulb"}, {-3, "Time"}, {250, "1/40 s"}};
    PTPProperty unsignedValues(0xD004);
    unsignedValues.type = 0x0006;
    unsignedValues.value = PTPValue::fromUnsigned(0xFFFFFFFF, 32);
    unsignedValues.supportedValues =
        std::vector{PTPValue::fromUnsigned(250, 32), PTPValue::fromUnsigned(0xFFFFFFFD, 32),
                    PTPValue::fromUnsigned(0xFFFFFFFF, 32), PTPValue::fromUnsigned(0xFFFFFFFE, 32)};
    camera->mapValueList(unsignedValues, signedMap);
    report = rig.delegate->report(0xD004);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->labels, (std::vector<std::string>{"1/40 s", "Time", "Bulb", "0xfffffffe"}));
    EXPECT_EQ(report->value, "4294967295");

    auto array = std::make_shared<PTPProperty>(0xD003);
    array->type = 0x4004;
    camera->processPropertyDescription(array);
    camera->processPropertyDescription(nullptr);
    EXPECT_EQ(rig.delegate->reportCount(0xD003), 0u);
    EXPECT_TRUE(rig.delegate->hasText("D", "Ignored PTPPropertyCode0xd003"));
    EXPECT_TRUE(rig.delegate->hasText("D", "Ignored (null)"));
}

TEST(PTPCamera, ExposureTimeLabelsGuardZeroAndNegativeValues)
{
    struct Case
    {
        std::int32_t value;
        const char *label;
    };
    const Case cases[] = {{1, "1/8000 s"}, {2, "1/5000 s"},   {3, "1/3200 s"}, {80, "1/125 s"},
                          {250, "1/40 s"}, {20000, "2 s"},    {-1, "Bulb"},    {-3, "Time"},
                          {0, "0x0000"},   {-7, "0xfffffff9"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(PTPCamera::exposureTimeLabel(c.value), c.label);
    }
}

TEST(PTPCamera, CompressionSettingDecidesFilesPerShot)
{
    const std::pair<std::int64_t, std::int32_t> cases[] = {{4, 1}, {5, 2}, {7, 2}, {8, 1}};
    for (const auto &[setting, files] : cases) {
        SCOPED_TRACE(setting);
        CameraRig rig;
        SimulatedProperty compression = *rig.sim->property(0x5004);
        compression.current = setting;
        compression.values = {std::int64_t{4}, std::int64_t{5}, std::int64_t{7}, std::int64_t{8}};
        rig.sim->setProperty(compression);
        rig.connect();
        EXPECT_EQ(rig.camera->imagesPerShot(), files);
    }
}

TEST(PTPCamera, SetsPropertiesInTheirDataTypeAndReadsThemBack)
{
    auto bytes = [](std::initializer_list<unsigned> values) {
        std::vector<std::byte> out;
        for (unsigned v : values)
            out.push_back(static_cast<std::byte>(v));
        return out;
    };
    struct Case
    {
        const char *name;
        std::uint16_t code;
        std::string value;
        std::vector<std::byte> data;
        std::optional<std::string> readBack;
    };
    const Case cases[] = {
        {"UInt16", 0x5007, "560", bytes({0x30, 0x02}), "560"},
        {"SInt16 negative", 0x5010, "-1333", bytes({0xCB, 0xFA}), "-1333"},
        {"UInt32", 0x500D, "20000", bytes({0x20, 0x4E, 0x00, 0x00}), "20000"},
        {"UInt32 bulb", 0x500D, "4294967295", bytes({0xFF, 0xFF, 0xFF, 0xFF}), "4294967295"},
        {"UInt8", 0x5004, "5", bytes({0x05}), "5"},
        {"text that is not a number gives 0", 0x5004, "fine", bytes({0x00}), "0"},
        {"string", 0x5011, "AB", bytes({0x03, 'A', 0, 'B', 0, 0, 0}), "AB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        rig.connect();
        const std::size_t before = rig.delegate->reportCount(c.code);
        rig.camera->setProperty(c.code, c.value);
        rig.queue.runAll();
        EXPECT_EQ(rig.sim->lastDataReceived(setDevicePropValue), c.data);
        ASSERT_GT(rig.delegate->reportCount(c.code), before) << "the value is read back";
        EXPECT_EQ(rig.delegate->report(c.code)->value, c.readBack);
    }

    CameraRig rig;
    rig.connect();
    rig.camera->setProperty(0x5099, "1");
    rig.queue.runAll();
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), setDevicePropValue), 0u)
        << "an unknown code sends nothing";
}

TEST(PTPCamera, DropsATextTooLongForAPTPStringInsteadOfSendingNothing)
{
    CameraRig rig;
    rig.connect();
    rig.camera->setProperty(0x5011, std::string(255, 'x'));
    rig.queue.runAll();
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), setDevicePropValue), 0u);

    rig.camera->setProperty(0x5011, std::string(254, 'x'));
    rig.queue.runAll();
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), setDevicePropValue), 1u)
        << "the longest text that fits is still sent";
}

TEST(PTPCamera, CapturesDownloadsAndHandsOverTheFile)
{
    CameraRig rig;
    rig.connect();
    rig.sim->setCaptureFiles(
        {{"DCIM/100SIM/../../DSC_0042.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}}});
    rig.camera->setDeleteDownloadedImage(true);
    rig.capture();

    const auto exposures = rig.delegate->exposures();
    ASSERT_EQ(exposures.size(), 1u);
    EXPECT_EQ(exposures[0].filename, "DSC_0042.JPG");
    EXPECT_EQ(exposures[0].data, SimulatedCamera::sampleJpeg());
    const auto calls = rig.delegate->calls();
    const auto frame = std::ranges::find(calls, "frame 0 0 -1 -1");
    const auto done = std::ranges::find(calls, "exposure done DSC_0042.JPG");
    EXPECT_LT(frame, done);
    EXPECT_EQ(rig.delegate->count("exposure failed: Image data out of sequence"), 0u);
    EXPECT_EQ(rig.camera->remainingCount(), 0);
    EXPECT_FALSE(rig.camera->objectAdded()) << "CaptureComplete closed the capture";
    EXPECT_EQ(rig.sim->objectCount(), 0u) << "deleted on the camera after the download";
    EXPECT_FALSE(exposures[0].objectOnCard) << "nothing is left to delete";

    // The download folder is private and left holding no download: only its ledger.
    std::vector<std::filesystem::path> folders;
    for (const auto &entry : std::filesystem::directory_iterator(rig.temporary.path()))
        folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(folders[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    for (const auto &entry : std::filesystem::directory_iterator(folders[0]))
        EXPECT_EQ(entry.path().filename(), downloadLedgerName) << entry.path();
}

// Without delete-after-download the file stays on the card and is reported with its handle,
// which deletes it when the receiver has kept it.
TEST(PTPCamera, AFileKeptOnTheCardIsReportedWithItsHandleAndDeletedWhenAsked)
{
    CameraRig rig;
    rig.connect();
    rig.sim->setCaptureFiles({{"DCIM/100SIM/DSC_0043.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}}});
    rig.capture();

    const auto exposures = rig.delegate->exposures();
    ASSERT_EQ(exposures.size(), 1u);
    ASSERT_TRUE(exposures[0].objectOnCard);
    ASSERT_EQ(rig.sim->objectCount(), 1u);
    EXPECT_TRUE(rig.sim->hasObject(*exposures[0].objectOnCard));

    rig.camera->deleteObjectOnCard(*exposures[0].objectOnCard);
    rig.queue.runAll();
    EXPECT_EQ(rig.sim->objectCount(), 0u);
}

// A delete the camera answers busy is not waited out (the next capture must not wait behind its
// retries): it is sent again after the next capture's start, or when the exposure is stopped
// (the series' end), so that a saved frame leaves the card.
TEST(PTPCamera, ADeleteRefusedAsBusyIsSentAgainLater)
{
    for (const bool byTheNextCapture : {true, false}) {
        SCOPED_TRACE(byTheNextCapture ? "with the next capture" : "when the exposure is stopped");
        CameraRig rig;
        rig.connect();
        rig.capture();
        const auto exposures = rig.delegate->exposures();
        ASSERT_EQ(exposures.size(), 1u);
        ASSERT_TRUE(exposures[0].objectOnCard);
        rig.camera->icCamera()->setBusyWaitLimit(std::chrono::milliseconds(1000));
        rig.sim->refuseDeletes(0x2019);
        rig.camera->queue().async(
            [&] { rig.camera->deleteObjectOnCard(*exposures[0].objectOnCard); });
        for (int tick = 0; tick < 30; ++tick) {
            rig.queue.advance(std::chrono::milliseconds(100));
            rig.queue.runAll();
        }
        EXPECT_TRUE(rig.sim->hasObject(*exposures[0].objectOnCard));
        EXPECT_TRUE(rig.delegate->hasText("L", "deleted later"));
        EXPECT_EQ(countOf(rig.sim->receivedOperations(), 0x100B), 1u) << "asked once";

        rig.sim->refuseDeletes(std::nullopt);
        if (byTheNextCapture) {
            rig.capture();
            // The capture went first, the delete after it.
            const auto received = rig.sim->receivedOperations();
            const auto start = std::ranges::find(received.rbegin(), received.rend(), 0x100E);
            const auto retried = std::ranges::find(received.rbegin(), received.rend(), 0x100B);
            EXPECT_LT(retried - received.rbegin(), start - received.rbegin());
        } else {
            rig.camera->queue().async([&] { rig.camera->stopExposure(); });
            rig.queue.runAll();
        }
        EXPECT_FALSE(rig.sim->hasObject(*exposures[0].objectOnCard));
    }
}

// Bodies that keep the picture in memory announce every capture under one handle; others refuse
// to delete. A frame whose predecessor still waits for its save (or whose delete was refused)
// under the same handle is a new frame all the same, and the late delete of the older frame must
// not remove the newer one from the camera.
TEST(PTPCamera, ACameraThatReusesOneHandleHasEveryFrameDownloaded)
{
    constexpr std::uint32_t memoryHandle = 0xFFFF0001;
    constexpr std::uint16_t deleteObject = 0x100B;
    for (const bool refusesDeletes : {false, true}) {
        SCOPED_TRACE(refusesDeletes ? "deletes refused" : "each delete asked for after the next frame");
        CameraRig rig;
        rig.connect();
        rig.sim->setCaptureHandle(memoryHandle);
        if (refusesDeletes)
            rig.sim->refuseDeletes(0x200D); // ObjectWriteProtected
        std::vector<std::function<bool()>> onCard;
        for (int frame = 1; frame <= 3; ++frame) {
            SCOPED_TRACE(frame);
            const std::string name = "DSC_000" + std::to_string(frame) + ".JPG";
            rig.sim->setCaptureFiles({{name, 0x3801, SimulatedCamera::sampleJpeg(), {}}});
            rig.capture();
            const auto exposures = rig.delegate->exposures();
            ASSERT_EQ(exposures.size(), static_cast<std::size_t>(frame));
            EXPECT_EQ(exposures.back().filename, name);
            EXPECT_EQ(exposures.back().objectOnCard, memoryHandle);
            // Whether the camera still holds a picture: the newest does, the one before it
            // is gone once the newer took its handle.
            onCard.push_back(rig.camera->fileOnCard(memoryHandle));
            EXPECT_TRUE(onCard.back()());
            if (onCard.size() > 1)
                EXPECT_FALSE(onCard[onCard.size() - 2]());
            if (refusesDeletes) {
                rig.camera->deleteObjectOnCard(memoryHandle);
                rig.queue.runAll();
            }
        }
        for (const auto &call : rig.delegate->calls())
            EXPECT_FALSE(call.starts_with("exposure failed")) << call;
        EXPECT_EQ(countOf(rig.sim->receivedOperations(), getObject), 3u);

        if (refusesDeletes)
            continue;
        // The saves end late: the first two frames' deletes would remove the third frame.
        rig.camera->deleteObjectOnCard(memoryHandle);
        rig.camera->deleteObjectOnCard(memoryHandle);
        rig.queue.runAll();
        EXPECT_EQ(countOf(rig.sim->receivedOperations(), deleteObject), 0u);
        ASSERT_TRUE(rig.sim->hasObject(memoryHandle));
        EXPECT_EQ(rig.sim->objects().at(0).filename, "DSC_0003.JPG");
        rig.camera->deleteObjectOnCard(memoryHandle);
        rig.queue.runAll();
        EXPECT_FALSE(rig.sim->hasObject(memoryHandle)) << "the last frame's own delete";

        // A save that ends while the next capture waits its turn on the camera: the delete is
        // decided when its own turn comes, after the capture stored the next picture.
        rig.sim->setCaptureFiles({{"DSC_0004.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}}});
        rig.capture();
        ASSERT_EQ(rig.delegate->exposures().size(), 4u);
        rig.sim->setCaptureFiles({{"DSC_0005.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}}});
        rig.camera->startExposure();
        rig.camera->deleteObjectOnCard(memoryHandle);
        rig.queue.runAll();
        rig.queue.advance(std::chrono::milliseconds(100));
        rig.queue.runAll();
        ASSERT_EQ(rig.delegate->exposures().size(), 5u);
        EXPECT_EQ(rig.delegate->exposures().back().filename, "DSC_0005.JPG");
        EXPECT_TRUE(rig.sim->hasObject(memoryHandle));
    }
}

// A body that keeps only its latest picture may store a newer one under the handle (a late
// picture, sent right after the frame's) once the frame was read and before the frame's removal
// comes, its announcement not read yet. The removal asks what the handle holds right before it
// deletes: only the picture that was read is deleted; another, or none, is left, and the newer
// picture comes as every picture does. Also when the camera answered the removal busy and it is
// tried again; a removal skipped or failed is said in the log, naming the handle and the file.
TEST(PTPCamera, ARemovalDeletesOnlyThePictureItRead)
{
    constexpr std::uint32_t memoryHandle = 0x0001F001;
    constexpr std::uint16_t getObjectInfo = 0x1008;
    constexpr std::uint16_t deleteObject = 0x100B;
    constexpr std::uint16_t deviceBusy = 0x2019;
    const std::string date = "20240101T221500.0";
    const SimulatedObject read{"DSC_0001.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}, date};
    const SimulatedObject another{"DSC_0002.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}, date};
    auto larger = SimulatedCamera::sampleJpeg();
    larger.push_back(std::byte{0});
    /// When the camera stores the newer picture under the handle, announced but not read yet.
    enum class Stored {
        beforeTheRemoval,
        beforeItsRetry, ///< after the first try, which the camera answered busy
        /// right after it answered the check, its announcement's ObjectInfo then answered busy
        /// for a while
        rightAfterTheCheck,
    };
    struct Case
    {
        const char *name;
        std::optional<SimulatedObject> newer;
        Stored stored = Stored::beforeTheRemoval;
        /// Answers forced on the first check and the first delete (0: the camera's own).
        std::uint16_t checkAnswer = 0;
        std::uint16_t deleteAnswer = 0;
        bool deleted = false;
        std::size_t deletesSent = 0;
        const char *logged = nullptr;
        /// The session closes where a removal answered busy would be tried again.
        bool sessionCloses = false;
    };
    const Case cases[] = {
        {"the handle still holds the picture read", std::nullopt, Stored::beforeTheRemoval, 0, 0,
         true, 1, nullptr},
        {"a newer picture under another name", another, Stored::beforeTheRemoval, 0, 0, false, 0,
         "Skipped the removal of DSC_0001.JPG (object 126977) from the camera: it holds another "
         "picture now (DSC_0002.JPG)"},
        {"a newer picture under the same name, of another date",
         SimulatedObject{
             "DSC_0001.JPG", 0x3801, SimulatedCamera::sampleJpeg(), {}, "20240101T221510.0"},
         Stored::beforeTheRemoval, 0, 0, false, 0,
         "Skipped the removal of DSC_0001.JPG (object 126977)"},
        {"a newer picture of the same name and date, of another size",
         SimulatedObject{"DSC_0001.JPG", 0x3801, larger, {}, date}, Stored::beforeTheRemoval, 0, 0,
         false, 0, "Skipped the removal of DSC_0001.JPG (object 126977)"},
        {"no object under the handle", std::nullopt, Stored::beforeTheRemoval, 0x2009, 0, false, 0,
         "Skipped the removal of DSC_0001.JPG (object 126977) from the camera: the camera holds "
         "no object under it now"},
        {"the check answered busy, a newer picture by its retry", another, Stored::beforeItsRetry,
         deviceBusy, 0, false, 0, "Skipped the removal of DSC_0001.JPG (object 126977)"},
        {"the delete answered busy, a newer picture by its retry", another, Stored::beforeItsRetry,
         0, deviceBusy, false, 1, "Skipped the removal of DSC_0001.JPG (object 126977)"},
        {"the delete answered busy, deleted by its retry", std::nullopt, Stored::beforeTheRemoval,
         0, deviceBusy, true, 2,
         "The camera was still busy: DSC_0001.JPG (object 126977) is deleted later"},
        {"a newer picture right after the check, announced to a busy camera", another,
         Stored::rightAfterTheCheck, 0, 0, false, 0,
         "Skipped the removal of DSC_0001.JPG (object 126977)"},
        {"the delete answered busy, the session closed before its retry", std::nullopt,
         Stored::beforeTheRemoval, 0, deviceBusy, false, 1,
         "Could not remove DSC_0001.JPG (object 126977) from the camera: it was still busy when "
         "the session closed; it is left there",
         true},
        {"the check refused", std::nullopt, Stored::beforeTheRemoval, 0x2002, 0, false, 0,
         "Could not remove DSC_0001.JPG (object 126977) from the camera"},
        {"the delete refused", std::nullopt, Stored::beforeTheRemoval, 0, 0x200D, false, 1,
         "Could not remove DSC_0001.JPG (object 126977) from the camera"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        rig.connect();
        rig.sim->setClock([&queue = rig.queue] { return queue.now(); });
        rig.sim->setCaptureHandle(memoryHandle);
        rig.sim->setCaptureFiles({read});
        rig.capture();
        ASSERT_EQ(rig.delegate->exposures().size(), 1u);
        ASSERT_EQ(rig.delegate->exposures()[0].objectOnCard, memoryHandle);

        if (c.checkAnswer)
            rig.sim->answerNextWith(getObjectInfo, c.checkAnswer);
        if (c.deleteAnswer)
            rig.sim->answerNextWith(deleteObject, c.deleteAnswer);
        const auto storeNewer = [&] {
            if (c.newer)
                rig.sim->queueEvent(0x4002, {rig.sim->addObject(*c.newer)});
        };
        switch (c.stored) {
        case Stored::beforeTheRemoval:
            storeNewer();
            break;
        case Stored::beforeItsRetry:
            break;
        case Stored::rightAfterTheCheck:
            rig.sim->afterAnswering(getObjectInfo, storeNewer);
            rig.sim->setBusySpell({std::chrono::seconds(1), getObjectInfo, getObjectInfo});
            break;
        }
        rig.camera->queue().async([&] { rig.camera->deleteObjectOnCard(memoryHandle); });
        rig.queue.runAll();
        if (c.stored == Stored::beforeItsRetry)
            storeNewer();
        for (int tick = 0; tick < 20; ++tick) {
            rig.queue.advance(std::chrono::milliseconds(100));
            rig.queue.runAll();
        }
        // A removal answered busy is tried again at a stop.
        if (c.sessionCloses)
            rig.camera->requestCloseSession();
        else
            rig.camera->queue().async([&] { rig.camera->stopExposure(); });
        rig.queue.runAll();
        rig.queue.advance(std::chrono::milliseconds(100));
        rig.queue.runAll();

        const auto received = rig.sim->receivedOperations();
        EXPECT_EQ(countOf(received, deleteObject), c.deletesSent);
        // Each delete right after the check of what the handle holds.
        for (auto at = std::ranges::find(received, deleteObject); at != received.end();
             at = std::find(at + 1, received.end(), deleteObject))
            EXPECT_EQ(*(at - 1), getObjectInfo);
        std::vector<std::string> handedOver;
        for (const auto &exposure : rig.delegate->exposures())
            handedOver.push_back(exposure.filename);
        std::vector<std::string> expected{"DSC_0001.JPG"};
        if (c.newer)
            expected.push_back(c.newer->filename);
        EXPECT_EQ(handedOver, expected) << "the newer picture is fetched and handed on, once";
        if (c.newer) {
            const std::vector<SimulatedObject> left = rig.sim->objects();
            EXPECT_TRUE(left.size() == 1 && left[0].filename == c.newer->filename &&
                        left[0].bytes == c.newer->bytes &&
                        left[0].captureDate == c.newer->captureDate)
                << "the newer picture is left on the camera";
            EXPECT_EQ(rig.delegate->exposures().back().data, c.newer->bytes);
        } else {
            EXPECT_EQ(rig.sim->objectCount(), c.deleted ? 0u : 1u);
        }
        if (c.logged)
            EXPECT_TRUE(rig.delegate->hasText("L", c.logged)) << c.logged;
        else
            EXPECT_FALSE(rig.delegate->hasText("L", "removal")) << "nothing to say";
        EXPECT_FALSE(rig.delegate->hasText("L", "no usable ObjectInfo"));
        for (const auto &call : rig.delegate->calls())
            EXPECT_FALSE(call.starts_with("exposure failed")) << call;
    }
}

TEST(PTPCamera, ReportsFailedCapturesAsFailures)
{
    struct Case
    {
        const char *name;
        std::function<void(CameraRig &)> inject;
        const char *message;
        /// Seconds the failure may take: a CaptureComplete before any object leaves the object
        /// the capture's time to come.
        double within = 0;
    };
    const Case cases[] = {
        {"camera refuses the object",
         [](CameraRig &rig) { rig.sim->answerNextWith(getObject, 0x2002); },
         "exposure failed: Could not download DSC_0001.JPG"},
        {"object cut short", [](CameraRig &rig) { rig.sim->truncateNextData(getObject, 10); },
         "exposure failed: Could not download DSC_0001.JPG"},
        {"camera refuses to capture",
         [](CameraRig &rig) { rig.sim->answerNextWith(0x100E, 0x2002); },
         "exposure failed: SimCam 1 refused to take a picture (response 0x2002)"},
        {"capture complete without an object",
         [](CameraRig &rig) { rig.sim->endNextCaptureWithoutObject(0x400D); },
         "exposure failed: Image data out of sequence", PTPCamera::captureWatchdogMargin + 1},
        {"capture accepted, then the card is full",
         [](CameraRig &rig) { rig.sim->endNextCaptureWithoutObject(0x400A); },
         "exposure failed: The camera's storage is full"},
        {"capture accepted, then the camera resets",
         [](CameraRig &rig) { rig.sim->endNextCaptureWithoutObject(0x400B); },
         "exposure failed: The camera was reset during the capture"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        rig.connect();
        c.inject(rig);
        rig.capture();
        if (c.within > 0) {
            EXPECT_EQ(rig.delegate->failures().size(), 0u) << "not before the capture's time";
            rig.clock.advance(c.within);
            rig.queue.runAll();
        }
        EXPECT_TRUE(rig.delegate->exposures().empty()) << "never a success with empty data";
        const auto calls = rig.delegate->calls();
        EXPECT_EQ(std::ranges::count_if(
                      calls,
                      [&](const std::string &call) { return call.starts_with("exposure failed"); }),
                  1)
            << "one failure, starting with: " << c.message;
        EXPECT_TRUE(std::ranges::any_of(
            calls, [&](const std::string &call) { return call.starts_with(c.message); }))
            << "no call starting with: " << c.message;
        EXPECT_EQ(rig.clock.liveTimers(), 1u) << "the failure ends the capture's watchdog";
    }
}

// A picture the temporary folder cannot take (here a file stands where the folder should be) is
// told as that folder's refusal, with where and why, not as the camera's failure.
TEST(PTPCamera, APictureTheTemporaryFolderCannotTakeIsToldAsItsRefusal)
{
    CameraRig rig;
    const auto inPlace = rig.temporary.path() / "not-a-folder";
    std::ofstream(inPlace) << "x";
    rig.camera = PTPCamera::create(rig.device, rig.delegate,
                                   {rig.clock.timerFactory(), inPlace, rig.clock.dateOracle()});
    rig.connect();
    rig.capture();
    EXPECT_TRUE(rig.delegate->exposures().empty());
    EXPECT_EQ(rig.delegate->count("temporary folder refused: " + inPlace.string() + ": " +
                                  std::make_error_code(std::errc::not_a_directory).message()),
              1u);
    EXPECT_EQ(rig.delegate->count("exposure failed: Could not download DSC_0001.JPG"), 0u);
    ASSERT_EQ(rig.delegate->failures().size(), 1u);
    EXPECT_EQ(rig.clock.liveTimers(), 1u) << "the failure ends the capture's watchdog";
}

// The camera accepts the capture and then says nothing. Its watchdog fails the exposure after
// twice the exposure time (1/40 s here) and the margin; a file that turns up later is still
// fetched and handed on (it is a frame taken), with no capture left for it to end.
TEST(PTPCamera, ACaptureTheCameraNeverEndsFailsAfterItsWatchdog)
{
    CameraRig rig;
    rig.connect();
    rig.sim->endNextCaptureWithoutObject(std::nullopt);
    rig.capture();
    rig.clock.advance(PTPCamera::captureWatchdogMargin - 1);
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->count("exposure failed: The camera delivered no picture within 60 s"),
              0u);
    rig.clock.advance(2);
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->count("exposure failed: The camera delivered no picture within 60 s"),
              1u);

    rig.announceFile("DSC_0002.JPG");
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.delegate->exposures()[0].filename, "DSC_0002.JPG");
    EXPECT_EQ(rig.delegate->exposures()[0].data, SimulatedCamera::sampleJpeg());
}

// Events out of turn take nothing that is not theirs. A camera whose events name the capture
// before the one they answer (a TransactionID of a capture that already has its file), or that
// sends CaptureComplete before ObjectAdded, still has each capture end once, with its own file.
TEST(PTPCamera, EventsOutOfTurnGiveEachCaptureItsOwnFile)
{
    struct Case
    {
        const char *name;
        bool staleTransactionIDs;
        bool completeFirst;
    };
    const Case cases[] = {
        {"events name the capture before", true, false},
        {"CaptureComplete before ObjectAdded", false, true},
        {"both", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        rig.connect();
        rig.sim->setNumberedCaptures(true);
        rig.sim->setEventTransactionIDs(true);
        rig.sim->setStaleEventTransactionIDs(c.staleTransactionIDs);
        rig.sim->setCaptureCompleteFirst(c.completeFirst);
        for (std::uint64_t capture = 1; capture <= 3; ++capture) {
            rig.capture();
            ASSERT_EQ(rig.filesOf(capture).size(), 1u) << "capture " << capture;
            EXPECT_EQ(SimulatedCamera::captureNumberOf(rig.delegate->exposures().back().data),
                      capture);
        }
        EXPECT_TRUE(rig.delegate->failures().empty());
        rig.clock.advance(PTPCamera::captureWatchdogMargin + 1);
        rig.queue.runAll();
        EXPECT_TRUE(rig.delegate->failures().empty()) << "no watchdog is left running";
        EXPECT_EQ(rig.delegate->exposures().size(), 3u) << "nothing under an ended capture";
    }
}

// CaptureComplete first and the picture much later, within the capture's time: the capture has
// one answer, its picture. A picture that never comes fails it once, when its time is up.
TEST(PTPCamera, ACaptureCompletedBeforeItsPictureWaitsForItWithinItsTime)
{
    CameraRig rig;
    rig.connect();
    rig.sim->endNextCaptureWithoutObject(0x400D);
    rig.capture();
    rig.clock.advance(30);
    rig.queue.runAll();
    rig.announceFile("DSC_0001.JPG");
    ASSERT_EQ(rig.filesOf(rig.camera->captureNumber()),
              std::vector<std::string>{"DSC_0001.JPG"});
    EXPECT_TRUE(rig.delegate->failures().empty());
    rig.clock.advance(PTPCamera::captureWatchdogMargin + 1);
    rig.queue.runAll();
    EXPECT_TRUE(rig.delegate->failures().empty());
}

// A file belongs to the capture that made it. Cameras send files in the order they took them:
// the picture of a capture its watchdog gave up, when it comes during the next capture, is named
// as the given-up capture's (with its raw+JPEG companion), and the next capture still ends with
// its own. A capture whose file never comes shifts no more than one later file.
TEST(PTPCamera, ALateFileGoesWithTheCaptureThatMadeIt)
{
    CameraRig rig;
    rig.connect();
    const auto giveUpCapture = [&] {
        const std::uint64_t capture = rig.captureWithoutFile();
        rig.clock.advance(PTPCamera::captureWatchdogMargin + 1);
        rig.queue.runAll();
        return capture;
    };

    rig.camera->setImagesPerShot(2);
    const std::uint64_t first = giveUpCapture();
    const std::uint64_t second = rig.captureWithoutFile();
    ASSERT_NE(first, second);
    rig.announceFile("DSC_0001.NEF");
    rig.announceFile("DSC_0001.JPG");
    EXPECT_EQ(rig.filesOf(first), (std::vector<std::string>{"DSC_0001.NEF", "DSC_0001.JPG"}));
    EXPECT_TRUE(rig.filesOf(second).empty()) << "the running capture goes on";
    rig.announceFile("DSC_0002.NEF");
    EXPECT_EQ(rig.filesOf(second), std::vector<std::string>{"DSC_0002.NEF"});
    rig.camera->setImagesPerShot(1);

    // A given-up capture whose file never comes: the next capture's file is taken for it once,
    // and from the capture after that on every file is its own capture's again.
    const std::uint64_t lost = giveUpCapture();
    const std::uint64_t robbed = giveUpCapture();
    rig.announceFile("DSC_0004.JPG"); // came too late to be told from the lost capture's
    const std::uint64_t healed = rig.captureWithoutFile();
    rig.announceFile("DSC_0005.JPG");
    EXPECT_EQ(rig.filesOf(lost), std::vector<std::string>{"DSC_0004.JPG"});
    EXPECT_TRUE(rig.filesOf(robbed).empty());
    EXPECT_EQ(rig.filesOf(healed), std::vector<std::string>{"DSC_0005.JPG"});
}

// A capture given up whose file never comes, against one whose file comes late: by the order of
// the files alone they look alike. The camera's date of a file tells them apart when the dates of
// its earlier files show where its clock stands against ours: a file made after the next capture
// began is that capture's. Dates that cannot tell (none, garbage, a frozen or jumping clock, no
// seconds, captures begun too close together) leave the order to decide, as before: a late file
// is still saved as its own, and a file that never comes shifts one later file.
TEST(PTPCamera, TheCameraDateOfAFileTellsALostFileFromALateOne)
{
    using namespace std::chrono;
    using Clock = system_clock::time_point;
    // The texts cameras write for a picture made at a moment of our clock.
    const auto tenths = [](Clock made) { return SimulatedCamera::dateText(made); };
    const auto hoursOff = [](Clock made) {
        const std::string text = SimulatedCamera::dateText(made - hours(7) + seconds(23));
        return text.substr(0, 15); // whole seconds
    };
    const auto inZone = [](Clock made) {
        return SimulatedCamera::dateText(made + hours(9)).substr(0, 15) + "+0900";
    };
    const auto empty = [](Clock) { return std::string(); };
    const auto neverSet = [](Clock) { return std::string("00000000T000000"); };
    const auto frozen = [](Clock) { return std::string("20150101T120034"); };
    const auto noSeconds = [](Clock made) { return SimulatedCamera::dateText(made).substr(0, 13); };
    const auto wholeMinutes = [](Clock made) {
        return SimulatedCamera::dateText(made).substr(0, 13) + "00";
    };
    // The second picture's date is a minute behind (a clock being set while shooting).
    auto dated = std::make_shared<int>(0);
    const auto slipping = [dated](Clock made) {
        return SimulatedCamera::dateText(made - (++*dated == 2 ? minutes(1) : minutes(0)));
    };

    struct Case
    {
        const char *name;
        std::function<std::string(Clock)> dateOf;
        bool datesTell;
        double giveUpAfter = PTPCamera::captureWatchdogMargin + 1;
    };
    const Case cases[] = {
        {"right clock, tenths of a second", tenths, true},
        {"clock hours off", hoursOff, true},
        {"another zone, written with it", inZone, true},
        {"no date", empty, false},
        {"a clock never set", neverSet, false},
        {"a frozen clock", frozen, false},
        {"a date without seconds", noSeconds, false},
        {"dates cut to the minute", wholeMinutes, false},
        {"one earlier date a minute off", slipping, false},
        {"begun over at once", tenths, false, 0},
    };
    for (const Case &c : cases) {
        for (const bool lateFileComes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lateFileComes ? ", late file" : ", lost file"));
            *dated = 0;
            CameraRig rig;
            rig.connect();
            // Each capture's picture is stored once its 20 s exposure is over, dated then.
            constexpr double exposure = 20;
            const auto store = [&](const std::string &name, Clock made) {
                rig.announceFile(name, 0x3801, c.dateOf(made));
            };
            const auto expose = [&] {
                rig.clock.advance(exposure);
                rig.queue.runAll();
            };

            for (const char *name : {"DSC_0001.JPG", "DSC_0002.JPG"}) {
                const std::uint64_t capture = rig.captureWithoutFile();
                expose();
                store(name, rig.clock.now());
                ASSERT_EQ(rig.filesOf(capture), std::vector<std::string>{name});
            }
            const std::uint64_t givenUp = rig.captureWithoutFile();
            const Clock givenUpMade = rig.clock.now() + seconds(20);
            rig.clock.advance(c.giveUpAfter);
            rig.queue.runAll();
            const std::uint64_t next = rig.captureWithoutFile();
            expose();
            if (lateFileComes)
                store("DSC_0003.JPG", givenUpMade); // held back, announced only now
            store("DSC_0004.JPG", rig.clock.now());
            const std::uint64_t after = rig.captureWithoutFile();
            expose();
            store("DSC_0005.JPG", rig.clock.now());

            const std::vector<std::string> none;
            if (lateFileComes) {
                EXPECT_EQ(rig.filesOf(givenUp), std::vector<std::string>{"DSC_0003.JPG"});
                EXPECT_EQ(rig.filesOf(next), std::vector<std::string>{"DSC_0004.JPG"});
            } else if (c.datesTell) {
                EXPECT_EQ(rig.filesOf(givenUp), none);
                EXPECT_EQ(rig.filesOf(next), std::vector<std::string>{"DSC_0004.JPG"});
                EXPECT_TRUE(rig.delegate->hasText("L", "capture " + std::to_string(givenUp) +
                                                           " sent no file"));
            } else {
                EXPECT_EQ(rig.filesOf(givenUp), std::vector<std::string>{"DSC_0004.JPG"});
                EXPECT_EQ(rig.filesOf(next), none);
            }
            EXPECT_EQ(rig.filesOf(after), std::vector<std::string>{"DSC_0005.JPG"});
            EXPECT_EQ(rig.delegate->exposures().size(), lateFileComes ? 5u : 4u)
                << "every file handed over once";
        }
    }
}

// A camera that dates none of its pictures: no camera sends a picture before its exposure could
// have ended. While a given-up capture owes a file, one that comes sooner than the running
// capture's exposure (less a second) is the given-up one's late file; one that comes later is
// the running capture's, and the given-up one's debt is dropped. Exposures too short to tell
// (or of unknown length) leave the order of the files to decide, as before. A file whose
// download fails is decided alike: it fails the capture it belongs to (the running one at once,
// never after its watchdog), and one of the given-up capture is only logged.
TEST(PTPCamera, AFileBeforeTheRunningExposureCouldHaveEndedIsTheGivenUpCapturesOwn)
{
    struct Case
    {
        const char *name;
        std::int64_t exposureTime; // 1/10000 s
        bool lateFileComes;
        double lateAfter; // seconds into the next exposure
        bool exposureTells;
        bool firstFileFails = false; // the first file after the given-up capture's watchdog
    };
    const Case cases[] = {
        {"20 s, lost file", 200000, false, 0, true},
        {"20 s, late file 3 s in", 200000, true, 3, true},
        {"20 s, late file 18.5 s in", 200000, true, 18.5, true},
        {"1/40 s, lost file", 250, false, 0, false},
        {"1/40 s, late file at once", 250, true, 0.01, false},
        {"2 s, lost file", 20000, false, 0, true},
        {"20 s, late file 3 s in fails to download", 200000, true, 3, true, true},
        {"20 s, lost file, the next one's fails to download", 200000, false, 0, true, true},
        {"1/40 s, lost file, the next one's fails to download", 250, false, 0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        auto shutter = *rig.sim->property(0x500D);
        shutter.values.push_back(c.exposureTime);
        shutter.current = c.exposureTime;
        rig.sim->setProperty(shutter);
        rig.connect();
        const double exposure = static_cast<double>(c.exposureTime) / 10000;
        const auto store = [&](const std::string &name, bool fails = false) {
            if (fails)
                rig.sim->answerNextWith(getObject, 0x2002);
            rig.announceFile(name);
        };
        const auto failuresOf = [&](std::uint64_t capture) {
            std::vector<std::string> messages;
            for (const auto &[message, failed] : rig.delegate->failures())
                if (failed == capture)
                    messages.push_back(message.substr(0, message.find(':')));
            return messages;
        };
        const auto pass = [&](double seconds) {
            rig.clock.advance(seconds);
            rig.queue.runAll();
        };

        const std::uint64_t first = rig.captureWithoutFile();
        pass(exposure);
        store("DSC_0001.JPG");
        ASSERT_EQ(rig.filesOf(first), std::vector<std::string>{"DSC_0001.JPG"});
        // The watchdog gives the capture up; the next begins.
        const std::uint64_t givenUp = rig.captureWithoutFile();
        pass(2 * exposure + PTPCamera::captureWatchdogMargin + 1);
        const std::uint64_t next = rig.captureWithoutFile();
        if (c.lateFileComes) {
            pass(c.lateAfter);
            store("DSC_0002.JPG", c.firstFileFails);
            pass(exposure - c.lateAfter);
        } else {
            pass(exposure);
        }
        store("DSC_0003.JPG", c.firstFileFails && !c.lateFileComes);
        // Whatever the next capture is owed, it is settled now, not by its watchdog.
        const auto nextFailures = failuresOf(next);
        const std::uint64_t after = rig.captureWithoutFile();
        pass(exposure);
        store("DSC_0004.JPG");

        const std::vector<std::string> none;
        const std::vector<std::string> watchdog{
            "The camera delivered no picture within " +
            std::to_string(std::lround(2 * exposure + PTPCamera::captureWatchdogMargin)) + " s"};
        const std::vector<std::string> download{"Could not download DSC_0003.JPG"};
        EXPECT_EQ(failuresOf(givenUp), watchdog) << "only its watchdog fails the given-up one";
        if (c.lateFileComes) {
            EXPECT_EQ(rig.filesOf(givenUp),
                      c.firstFileFails ? none : std::vector<std::string>{"DSC_0002.JPG"});
            EXPECT_EQ(rig.filesOf(next), std::vector<std::string>{"DSC_0003.JPG"});
            EXPECT_EQ(nextFailures, none);
        } else if (c.exposureTells) {
            EXPECT_EQ(rig.filesOf(givenUp), none);
            EXPECT_EQ(rig.filesOf(next),
                      c.firstFileFails ? none : std::vector<std::string>{"DSC_0003.JPG"});
            EXPECT_EQ(nextFailures, c.firstFileFails ? download : none);
            EXPECT_TRUE(rig.delegate->hasText("L", "capture " + std::to_string(givenUp) +
                                                       " sent no file"));
        } else {
            EXPECT_EQ(rig.filesOf(givenUp),
                      c.firstFileFails ? none : std::vector<std::string>{"DSC_0003.JPG"});
            EXPECT_EQ(rig.filesOf(next), none);
            EXPECT_EQ(nextFailures, none) << "left waiting, as the order of the files says";
        }
        if (c.firstFileFails && (c.lateFileComes || !c.exposureTells)) {
            EXPECT_TRUE(rig.delegate->hasText("L", "(a file of capture " + std::to_string(givenUp) +
                                                       ", which had been given up)"));
        }
        // Never a cascade: the capture after is saved as itself.
        EXPECT_EQ(rig.filesOf(after), std::vector<std::string>{"DSC_0004.JPG"});
        EXPECT_EQ(failuresOf(after), none);
        EXPECT_EQ(rig.delegate->exposures().size(),
                  (c.lateFileComes ? 4u : 3u) - (c.firstFileFails ? 1u : 0u))
            << "every file handed over once";
    }
}

// A bulb exposure lasts until it is stopped. The camera then has as long as the shutter was
// open (a long-exposure noise reduction frame) and the margin, so a 10-minute exposure with
// noise reduction is never failed early, and a silent camera is still given up.
TEST(PTPCamera, ABulbCaptureIsWatchedFromItsStopForAsLongAsItWasOpen)
{
    constexpr double bulb = 600;
    const auto startBulb = [](CameraRig &rig) {
        rig.connect();
        rig.camera->setProperty(0x500D, "4294967295");
        rig.queue.runAll();
        ASSERT_EQ(rig.camera->isBulb(), true);
        rig.sim->endNextCaptureWithoutObject(std::nullopt);
        rig.capture();
        rig.clock.advance(bulb);
        rig.queue.runAll();
        rig.queue.async([&] { rig.camera->stopExposure(); });
        rig.queue.runAll();
    };
    const std::string failure = "exposure failed: The camera delivered no picture within 660 s";
    {
        SCOPED_TRACE("the noise reduction frame takes as long as the exposure");
        CameraRig rig;
        startBulb(rig);
        rig.clock.advance(bulb + 10);
        rig.queue.runAll();
        rig.announceFile("DSC_0001.NEF", 0x3000);
        ASSERT_EQ(rig.delegate->exposures().size(), 1u);
        rig.clock.advance(3600);
        rig.queue.runAll();
        EXPECT_FALSE(std::ranges::any_of(rig.delegate->calls(), [](const std::string &call) {
            return call.starts_with("exposure failed");
        }));
    }
    {
        SCOPED_TRACE("a camera that stays silent");
        CameraRig rig;
        startBulb(rig);
        rig.clock.advance(bulb + PTPCamera::captureWatchdogMargin - 1);
        rig.queue.runAll();
        EXPECT_EQ(rig.delegate->count(failure), 0u);
        rig.clock.advance(1);
        rig.queue.runAll();
        EXPECT_EQ(rig.delegate->count(failure), 1u);
    }
    {
        SCOPED_TRACE("a second stop does not start the wait over");
        CameraRig rig;
        startBulb(rig);
        rig.clock.advance(100);
        rig.queue.async([&] { rig.camera->stopExposure(); });
        rig.queue.runAll();
        rig.clock.advance(bulb + PTPCamera::captureWatchdogMargin - 100);
        rig.queue.runAll();
        EXPECT_EQ(rig.delegate->count(failure), 1u);
    }
}

// While a bulb capture is open, a file that comes (an earlier shot's) is handed on without
// ending the capture: its stop still sets the watchdog.
TEST(PTPCamera, AFileDuringAnOpenBulbCaptureLeavesTheCaptureRunning)
{
    CameraRig rig;
    rig.connect();
    rig.camera->setImagesPerShot(2);
    rig.camera->setProperty(0x500D, "4294967295");
    rig.queue.runAll();
    rig.sim->endNextCaptureWithoutObject(std::nullopt);
    rig.capture();
    rig.announceFile("DSC_0001.JPG");
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);

    rig.clock.advance(30);
    rig.queue.async([&] { rig.camera->stopExposure(); });
    rig.queue.runAll();
    rig.clock.advance(30 + PTPCamera::captureWatchdogMargin);
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->count("exposure failed: The camera delivered no picture within 90 s"),
              1u);
}

// A capture that delivers its file ends its watchdog: no failure follows the success.
TEST(PTPCamera, ADeliveredCaptureEndsItsWatchdog)
{
    CameraRig rig;
    rig.connect();
    rig.capture();
    ASSERT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_EQ(rig.clock.liveTimers(), 1u) << "only the event poll";
    rig.clock.advance(2 * PTPCamera::captureWatchdogMargin);
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->exposures().size(), 1u);
    EXPECT_FALSE(std::ranges::any_of(rig.delegate->calls(), [](const std::string &call) {
        return call.starts_with("exposure failed");
    }));
}

TEST(PTPCamera, ReportsAnUnreadableOrUnnamedDownloadAsAFailure)
{
    CameraRig rig;
    rig.connect();
    auto file = std::make_shared<ICCameraFile>("DSC_0001.JPG", 1, 0x3801, std::nullopt);
    ICDownloadOptions missingFile;
    missingFile.downloadsDirectory = rig.temporary.path();
    missingFile.savedFilename = "DSC_0001.JPG";
    ICDownloadOptions noName;
    noName.downloadsDirectory = rig.temporary.path();
    // Each the download of a running capture, which it fails.
    for (const ICDownloadOptions &options : {missingFile, noName}) {
        rig.captureWithoutFile();
        rig.camera->setRemainingCount(1);
        rig.camera->didDownloadFile(file, std::nullopt, options);
    }

    EXPECT_TRUE(rig.delegate->exposures().empty());
    const auto calls = rig.delegate->calls();
    EXPECT_EQ(std::ranges::count_if(calls,
                                    [](const std::string &call) {
                                        return call.starts_with("exposure failed: Could not");
                                    }),
              2);
    EXPECT_EQ(rig.camera->remainingCount(), 0);
}

// A file the camera announces when no capture is owed one (before any capture, between
// captures, or too soon for the running exposure) is fetched all the same and handed on as no
// capture's, with a line in the log: never left on the card unsaid, never another capture's.
TEST(PTPCamera, FetchesAndHandsOnAFileNoCaptureIsOwed)
{
    CameraRig rig;
    rig.connect();
    const auto handOver = [&rig](const std::string &name) {
        const std::uint32_t handle =
            rig.sim->addObject({name, 0x3801, SimulatedCamera::sampleJpeg(), {}});
        rig.sim->queueEvent(0x4002, {handle});
        rig.queue.advance(std::chrono::milliseconds(100));
        rig.queue.runAll();
        return handle;
    };
    const std::uint32_t first = handOver("DSC_0100.JPG");
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), getObject), 1u);
    EXPECT_EQ(rig.filesOf(PTPCaptureFiles::noCapture),
              std::vector<std::string>{"DSC_0100.JPG"});
    EXPECT_TRUE(rig.sim->hasObject(first)) << "it leaves the card once the receiver kept it";
    EXPECT_TRUE(rig.delegate->hasText(
        "L", "The camera sent DSC_0100.JPG before any capture: it is no capture's"));

    rig.capture();
    ASSERT_EQ(rig.filesOf(1), std::vector<std::string>{"DSC_0001.JPG"});
    handOver("DSC_0101.JPG");
    EXPECT_EQ(rig.filesOf(PTPCaptureFiles::noCapture),
              (std::vector<std::string>{"DSC_0100.JPG", "DSC_0101.JPG"}))
        << "between captures";

    rig.camera->setProperty(0x500D, "20000"); // 2 s
    rig.queue.runAll();
    rig.sim->endNextCaptureWithoutObject(std::nullopt);
    rig.capture();
    handOver("DSC_0102.JPG");
    EXPECT_EQ(rig.filesOf(PTPCaptureFiles::noCapture).size(), 3u) << "too soon for capture 2";
    EXPECT_TRUE(rig.filesOf(2).empty());
    rig.clock.advance(2);
    handOver("DSC_0103.JPG");
    EXPECT_EQ(rig.filesOf(2), std::vector<std::string>{"DSC_0103.JPG"}) << "its own";
    EXPECT_FALSE(std::ranges::any_of(rig.delegate->calls(), [](const std::string &call) {
        return call.starts_with("exposure failed");
    }));
}

// The downloaded copy is removed from the download folder once read; where that fails, the log
// says so rather than leave a copy standing there unsaid.
TEST(PTPCamera, AFailedRemovalOfTheReadDownloadIsSaidInTheLog)
{
    CameraRig rig;
    rig.connect();
    rig.captureWithoutFile();
    // What stands under the download's name cannot be removed (a folder that holds a file, which
    // no removal of a file takes, root's included); nor read.
    const auto folder = rig.temporary.path() / "downloads";
    std::filesystem::create_directories(folder / "DSC_0200.JPG");
    std::ofstream(folder / "DSC_0200.JPG" / "inside") << "kept";
    auto file = std::make_shared<ICCameraFile>("DSC_0200.JPG", 7, 0x3801, std::nullopt);
    ICDownloadOptions options;
    options.downloadsDirectory = folder;
    options.savedFilename = "DSC_0200.JPG";
    rig.camera->didDownloadFile(file, std::nullopt, options);

    EXPECT_TRUE(rig.delegate->hasText("L", "Could not remove the downloaded " +
                                               (folder / "DSC_0200.JPG").string() +
                                               " after reading it: "));
    EXPECT_TRUE(std::filesystem::exists(folder / "DSC_0200.JPG" / "inside"));
}

// One read per change: the device learns the battery level from the camera's read of it, and
// changes reported before the read is made are all answered by that one read.
TEST(PTPCamera, ReadsAChangedPropertyOnceForEachEvent)
{
    struct Case
    {
        const char *name;
        std::uint16_t code;
        std::vector<std::int64_t> changes; ///< reported before the device looks again
        std::string reported;
    };
    const Case cases[] = {
        {"one change", 0x500F, {3200}, "3200"},
        {"battery level", 0x5001, {40}, "40"},
        {"three changes before the read", 0x500F, {400, 800, 1600}, "1600"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig;
        rig.connect();
        const auto operations = [&](std::uint16_t operation) {
            return countOf(rig.sim->receivedOperations(), operation);
        };
        const std::size_t descsBefore = operations(getDevicePropDesc);
        const std::size_t valuesBefore = operations(0x1015);
        const std::size_t reportsBefore = rig.delegate->reportCount(c.code);
        for (const std::int64_t value : c.changes)
            rig.sim->changePropertyOnCamera(c.code, value);
        // Several looks at the interrupt pipe: after a transaction and on the device's own polls.
        for (int i = 0; i < 3; ++i) {
            rig.queue.advance(std::chrono::milliseconds(100));
            rig.queue.runAll();
        }
        EXPECT_EQ(operations(getDevicePropDesc), descsBefore + 1);
        EXPECT_EQ(operations(0x1015), valuesBefore);
        EXPECT_EQ(rig.delegate->reportCount(c.code), reportsBefore + 1);
        const auto report = rig.delegate->report(c.code);
        ASSERT_TRUE(report);
        // The battery level is a number; the others are lists.
        EXPECT_EQ(report->value.value_or(report->number.text()), c.reported);
        if (c.code == 0x5001)
            EXPECT_EQ(rig.camera->batteryLevel(), 40);
    }
}

// A body that says it is a Nikon but is driven by the base class is not polled: its forwarded
// events are its only way to report changes.
TEST(PTPCamera, HandlesForwardedEventsOfACameraThatSaysItIsANikon)
{
    CameraRig rig;
    auto identity = rig.sim->identity();
    identity.manufacturer = "Nikon Corporation";
    rig.sim->setIdentity(identity);
    rig.connect();
    ASSERT_EQ(rig.camera->info()->vendorExtension, 10);
    const std::size_t before = countOf(rig.sim->receivedOperations(), getDevicePropDesc);
    rig.sim->changePropertyOnCamera(0x500F, std::int64_t{3200});
    rig.queue.advance(std::chrono::milliseconds(100));
    rig.queue.runAll();
    EXPECT_TRUE(rig.delegate->hasText("D", "Received PTPEventCodeDevicePropChanged"));
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), getDevicePropDesc), before + 1);
}

TEST(PTPCamera, RemovalMidDownloadFailsTheExposureAndStopsTheTimer)
{
    CameraRig rig(64);
    rig.connect();
    ASSERT_EQ(rig.clock.liveTimers(), 1u);
    rig.sim->setCaptureFiles(
        {{"BIG.NEF", 0x3000, std::vector<std::byte>(30000, std::byte{7}), {}}});
    // InitiateCapture and ObjectInfo get through; the removal strikes during GetObject's data.
    rig.usb->pipes()->unplugAfterBulkInBytes(2048);
    rig.capture();

    EXPECT_TRUE(rig.delegate->exposures().empty());
    const auto calls = rig.delegate->calls();
    EXPECT_TRUE(std::ranges::any_of(calls, [](const std::string &call) {
        return call.starts_with("exposure failed: Could not download BIG.NEF");
    }));
    EXPECT_EQ(rig.delegate->count("removed"), 1u);
    EXPECT_FALSE(rig.camera->hasEventTimer());
    EXPECT_EQ(rig.clock.liveTimers(), 0u);
    rig.clock.advance(2.0);
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->count("removed"), 1u);
}

TEST(PTPCamera, DisconnectStopsTheTimer)
{
    CameraRig rig;
    rig.connect();
    rig.camera->requestCloseSession();
    rig.queue.runAll();
    EXPECT_EQ(rig.delegate->count("disconnected"), 1u);
    EXPECT_EQ(rig.clock.liveTimers(), 0u);
    EXPECT_FALSE(rig.sim->isSessionOpen());
}

TEST(PTPCamera, DoesNotOwnItsDelegate)
{
    CameraRig rig;
    rig.connect();
    EXPECT_EQ(rig.delegate.use_count(), 1);
    rig.delegate.reset();
    rig.sim->changePropertyOnCamera(0x500F, std::int64_t{100});
    rig.clock.advance(0.5);
    rig.queue.advance(std::chrono::milliseconds(100));
    rig.queue.runAll();
    std::weak_ptr<PTPCamera> weak = rig.camera;
    rig.camera.reset();
    EXPECT_TRUE(weak.expired()) << "nothing else keeps the camera alive";
    rig.clock.advance(0.5);
    rig.queue.runAll();
}

TEST(PTPCamera, AnswersPropertyRolesAndBulbFromTheStore)
{
    CameraRig rig;
    rig.connect();
    ASSERT_TRUE(rig.camera->isoSpeedProperty());
    EXPECT_EQ(rig.camera->isoSpeedProperty()->propertyCode, 0x500F);
    EXPECT_EQ(rig.camera->apertureProperty()->propertyCode, 0x5007);
    EXPECT_FALSE(rig.camera->mirrorLockupProperty());
    EXPECT_FALSE(rig.camera->imageFormatProperty());
    EXPECT_EQ(rig.camera->isBulb(), false);
    EXPECT_TRUE(rig.camera->operationIsSupported(0x100E));
    EXPECT_FALSE(rig.camera->operationIsSupported(0x9999));
    EXPECT_TRUE(rig.camera->propertyIsSupported(0x5007));

    rig.camera->setProperty(0x500D, "4294967295");
    rig.queue.runAll();
    EXPECT_EQ(rig.camera->isBulb(), true);
}

// A family whose shutter speed is a vendor property still answers bulb from ExposureTime only.
TEST(PTPCamera, TellsBulbFromExposureTimeWhateverTheShutterSpeedProperty)
{
    class VendorShutterCamera final : public PTPCamera
    {
    public:
        using PTPCamera::PTPCamera;
        std::shared_ptr<PTPProperty> shutterSpeedProperty() const override
        {
            static constexpr std::uint16_t codes[] = {0xD20D};
            return propertyWithPotentialCodes(codes);
        }
    };
    CameraRig rig;
    auto camera = PTPCamera::create<VendorShutterCamera>(rig.device, rig.delegate,
                                                         {rig.clock.timerFactory(), {}});
    auto info = std::make_shared<PTPDeviceInfo>();
    info->properties.emplace();
    auto vendorShutter = std::make_shared<PTPProperty>(0xD20D);
    vendorShutter->value = PTPValue::fromUnsigned(0xFFFFFFFF, 32);
    (*info->properties)[0xD20D] = vendorShutter;
    camera->setInfo(info);
    EXPECT_EQ(camera->isBulb(), std::nullopt);

    auto exposureTime = std::make_shared<PTPProperty>(0x500D);
    exposureTime->value = PTPValue::fromUnsigned(0xFFFFFFFF, 32);
    (*info->properties)[0x500D] = exposureTime;
    EXPECT_EQ(camera->isBulb(), true);
    exposureTime->value = PTPValue::fromText("4294967295");
    EXPECT_EQ(camera->isBulb(), std::nullopt) << "a value that is not an integer gives no answer";
}

// The connect flow on a real device loop, with the first property description answered late:
// every description is still reported, in order, before the camera is connected.
TEST(PTPCamera, ConnectsInOrderWhenAnAnswerIsLate)
{
    SerialQueue loop("camera loop");
    auto sim = std::make_shared<SimulatedCamera>();
    auto usb = std::make_shared<SimulatedUsbDevice>(
        test::stillImageDescription(0x1234, 0x0003, "SimCam", "3"), sim);
    auto device = std::make_shared<ICCameraDevice>(
        usb, std::shared_ptr<DispatchQueue>(&loop, [](DispatchQueue *) {}));
    auto delegate = std::make_shared<RecordingPTPDelegate>();
    FakeClock clock;
    TemporaryFolder temporary;
    auto camera = PTPCamera::create(device, delegate, {clock.timerFactory(), temporary.path()});

    std::promise<test::SimulatedUsbPipes *> opened;
    usb->onOpen([&opened](test::SimulatedUsbPipes &pipes) {
        pipes.holdAnswerTo(getDevicePropDesc);
        opened.set_value(&pipes);
    });
    camera->requestOpenSession();
    test::SimulatedUsbPipes *pipes = opened.get_future().get();
    pipes->waitUntilHolding();
    EXPECT_EQ(delegate->count("connected"), 0u);
    pipes->releaseHeldAnswer();
    delegate->waitFor("connected");

    const auto properties = SimulatedCamera::defaultProperties();
    const auto reports = delegate->reports();
    ASSERT_EQ(reports.size(), properties.size());
    for (std::size_t i = 0; i < properties.size(); ++i)
        EXPECT_EQ(reports[i].code, properties[i].code);
    EXPECT_EQ(delegate->calls().back(), "connected");
    loop.sync([&] { camera.reset(); });
}

} // namespace
} // namespace orbiscribe
