// Tests of the Nikon camera against the simulated camera's Nikon personality: connection,
// CheckEvent polling, capture and bulb, busy answers, live view, focus steps and labels.
#include "ptp/nikon/PTPNikonCamera.h"

#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "ptp/RecordingPTPDelegate.h"
#include "ptp/nikon/PTPNikonCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace orbiscribe {
namespace {

using test::NikonPersonality;
using test::RecordingPTPDelegate;
using test::SimulatedCamera;
using test::SimulatedObject;
using test::SimulatedProperty;
using test::SimulatedUsbDevice;
using Strings = std::vector<std::string>;
using Layout = NikonPersonality::LiveViewLayout;

// Counting this operation in the simulator's log shows how many property descriptions the camera
// read.
constexpr std::uint16_t getDevicePropDesc = 0x1014;
using namespace nikon::operation;

// Counts how often an operation code appears in the simulator's log of operations it received.
std::size_t countOf(const std::vector<std::uint16_t> &operations, std::uint16_t code)
{
    return static_cast<std::size_t>(std::ranges::count(operations, code));
}

// The property must exist and hold an integer, since std::get throws std::bad_variant_access for
// any other alternative.
std::int64_t simValue(const SimulatedCamera &sim, std::uint16_t code)
{
    return std::get<std::int64_t>(sim.property(code)->current);
}

// A Nikon camera over the simulated body, on a manual device queue and a fake clock.
struct NikonRig
{
    // Members are built in declaration order, so queue exists before device takes its address. The
    // shared_ptr given to the device has a deleter that does nothing because the rig owns the
    // queue, which means the rig must outlive the device. The USB description carries the Nikon
    // vendor ID, product 0x0441, the model and serial "0001".
    explicit NikonRig(std::string model = "D850")
        : sim(std::make_shared<SimulatedCamera>())
        , personality(NikonPersonality::install(*sim, model))
        , usb(std::make_shared<SimulatedUsbDevice>(
              test::stillImageDescription(PTPNikonCamera::usbVendorID, 0x0441, model, "0001"), sim))
        , device(std::make_shared<ICCameraDevice>(
              usb, std::shared_ptr<DispatchQueue>(&queue, [](DispatchQueue *) {})))
        , delegate(std::make_shared<RecordingPTPDelegate>())
    {}

    std::shared_ptr<PTPNikonCamera> connect()
    {
        // The camera gets the fake clock's timer factory, so its timers fire only when the test
        // advances the clock. Files go to the temporary folder.
        camera = PTPCamera::create<PTPNikonCamera>(device, delegate,
                                                   {clock.timerFactory(), temporary.path()});
        camera->requestOpenSession();
        // Draining the queue runs the whole session-opening sequence, so the camera has connected
        // or failed by the time connect returns.
        queue.runAll();
        return camera;
    }

    // One event poll.
    void tick()
    {
        // Half a second on the fake clock is taken as one event-timer period. settle then runs the
        // work that the poll queued.
        clock.advance(0.5);
        settle();
    }

    // Runs the device queue and lets its delayed blocks (interrupt polls, busy retries) come due.
    void settle(std::chrono::milliseconds span = std::chrono::milliseconds(100))
    {
        // Runs pending blocks first, then steps the queue's own time in 100 ms steps until span is
        // covered, draining after each step. The default span gives one step, and 6000 ms gives 60
        // steps, enough for a series of retry pauses. The queue's time is separate from the fake
        // clock, so the two are advanced by different calls.
        queue.runAll();
        for (auto waited = std::chrono::milliseconds(0); waited < span;
             waited += std::chrono::milliseconds(100)) {
            queue.advance(std::chrono::milliseconds(100));
            queue.runAll();
        }
    }

    void onQueue(const std::function<void(PTPNikonCamera &)> &action)
    {
        // Posts the action to the camera's queue and then drains the rig's queue, so the action
        // and the work it starts have run before the test checks them.
        camera->queue().async([this, action] { action(*camera); });
        queue.runAll();
    }

    // Starts live view and lets the camera report LiveViewStatus.
    void startPreview()
    {
        onQueue([](PTPNikonCamera &c) { c.startPreview(); });
        // The tick lets the next poll deliver LiveViewStatus, which the camera waits for before it
        // counts as previewing.
        tick();
    }

    // Declared first so that it is built before device and destroyed after it.
    ManualQueue queue;
    FakeClock clock;
    test::TemporaryFolder temporary;
    std::shared_ptr<SimulatedCamera> sim;
    std::shared_ptr<NikonPersonality> personality;
    std::shared_ptr<SimulatedUsbDevice> usb;
    std::shared_ptr<ICCameraDevice> device;
    std::shared_ptr<RecordingPTPDelegate> delegate;
    // Empty until connect is called.
    std::shared_ptr<PTPNikonCamera> camera;
};

TEST(PTPNikonCamera, ConnectsWithVendorPropertiesGeometryAndCapabilities)
{
    NikonRig rig;
    rig.connect();
    const auto calls = rig.delegate->calls();
    EXPECT_EQ(rig.delegate->count("connected"), 1u);
    EXPECT_EQ(rig.delegate->count("can focus"), 1u);
    EXPECT_EQ(rig.delegate->count("can preview"), 1u);
    EXPECT_EQ(rig.delegate->count("can exposure"), 1u);
    // GetVendorPropCodes is asked exactly once while connecting.
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), getVendorPropCodes), 1u);
    // The vendor codes were learnt and their descriptions read before the camera connected.
    EXPECT_TRUE(rig.camera->propertyIsSupported(0xD0E0));
    EXPECT_EQ(rig.delegate->report(0xD0E0)->value, "AF-S Zoom-Nikkor 24-70mm f/2.8G ED");
    // The lens property's report must come earlier in the call log than "connected".
    EXPECT_LT(std::ranges::find(calls, "property " + std::to_string(0xD0E0)),
              std::ranges::find(calls, "connected"));
    // 0xD1A2 is read internally but never passed to the delegate.
    EXPECT_FALSE(rig.delegate->report(0xD1A2)) << "LiveViewStatus is not reported";
    EXPECT_EQ(rig.camera->name(), "Nikon D850");
    // Width, height and pixel size come from the model name.
    EXPECT_EQ(rig.camera->width(), 8256);
    EXPECT_EQ(rig.camera->height(), 5504);
    EXPECT_FLOAT_EQ(rig.camera->pixelSize(), 4.34F);
    EXPECT_EQ(rig.camera->info()->vendorExtension, ptpVendorExtensionNikon);
    EXPECT_TRUE(rig.delegate->hasText("L", "Initialized D850"));
    EXPECT_TRUE(rig.camera->hasEventTimer());
}

TEST(PTPNikonCamera, SensorGeometryByModelName)
{
    struct Case
    {
        const char *name;
        std::int32_t width;
        std::int32_t height;
        float pixelSize;
    };
    // Lower case and extra words before the model still match. A space inside the model, or a
    // character with no ASCII form, gives zero width, height and pixel size.
    const Case cases[] = {
        {"d5600", 6000, 4000, 3.92F},   {"NIKON DSC D810A", 7360, 4912, 4.88F},
        {"Nikon Z6", 6048, 4024, 5.9F}, {"Z 6", 0, 0, 0}, // not a model of the table
        {"D850\u00e9", 0, 0, 0},                          // nothing without an ASCII form
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NikonRig rig(c.name);
        rig.connect();
        EXPECT_EQ(rig.camera->width(), c.width);
        EXPECT_EQ(rig.camera->height(), c.height);
        EXPECT_FLOAT_EQ(rig.camera->pixelSize(), c.pixelSize);
    }
}

TEST(PTPNikonCamera, ConnectionVariants)
{
    struct Case
    {
        const char *name;
        std::string model;
        std::function<void(SimulatedCamera &)> configure;
        bool canFocus;
        bool vendorProperties;
    };
    // Removes every operation code from 0x9000 up from the device info, which takes away the
    // vendor operations the camera would otherwise find there.
    const auto withoutNikonOperations = [](SimulatedCamera &sim) {
        auto identity = sim.identity();
        std::erase_if(identity.operations, [](std::uint16_t op) { return op >= 0x9000; });
        sim.setIdentity(identity);
    };
    // A D3400 keeps focus and vendor properties without the listed operations, while a D750 loses
    // both. A refused GetVendorPropCodes still connects, but no vendor code is learnt. A maker
    // text without the name still gives the Nikon extension.
    const Case cases[] = {
        {"a D3400 supports the unlisted operations", "D3400", withoutNikonOperations, true, true},
        {"another body without them cannot focus", "D750", withoutNikonOperations, false, false},
        {"GetVendorPropCodes refused: connected without any description", "D850",
         [](SimulatedCamera &sim) { sim.answerNextWith(getVendorPropCodes, 0x2002); }, true, false},
        {"generic extension and a maker text without the name: still a Nikon", "D3X",
         [](SimulatedCamera &sim) {
             auto identity = sim.identity();
             identity.manufacturer = "Corporation";
             sim.setIdentity(identity);
         },
         true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NikonRig rig(c.model);
        c.configure(*rig.sim);
        rig.connect();
        EXPECT_EQ(rig.delegate->count("connected"), 1u);
        EXPECT_EQ(rig.delegate->count("can focus"), c.canFocus ? 1u : 0u);
        EXPECT_EQ(rig.camera->propertyIsSupported(0xD0E0), c.vendorProperties);
        EXPECT_EQ(rig.camera->info()->vendorExtension, ptpVendorExtensionNikon);
        // Only the refused case is checked here: no property is reported and no description is
        // read at all.
        if (c.model == "D850" && !c.vendorProperties) {
            EXPECT_TRUE(rig.delegate->reports().empty());
            EXPECT_EQ(countOf(rig.sim->receivedOperations(), getDevicePropDesc), 0u);
        }
    }
}

TEST(PTPNikonCamera, AVendorCodeListCutShortKeepsTheCodesBeforeTheCut)
{
    // A rig that is never connected serves only to list the vendor codes, meaning the properties
    // absent from the device info.
    NikonRig probe;
    std::vector<std::uint16_t> vendorCodes;
    for (const SimulatedProperty &property : probe.sim->properties()) {
        if (!property.inDeviceInfo)
            vendorCodes.push_back(property.code);
    }
    ASSERT_GE(vendorCodes.size(), 3u);

    // The count still names every code, but the data ends in the middle of the third.
    NikonRig rig;
    // Nine bytes are kept: a 4-byte count, two 2-byte codes and one byte of the third code.
    rig.sim->truncateNextData(getVendorPropCodes, 4 + 2 * 2 + 1);
    rig.connect();
    EXPECT_EQ(rig.delegate->count("connected"), 1u);
    for (std::size_t i = 0; i < vendorCodes.size(); ++i) {
        SCOPED_TRACE(vendorCodes[i]);
        // Only the two codes that arrived whole are supported, and the partial third code and
        // every later one are dropped.
        EXPECT_EQ(rig.camera->propertyIsSupported(vendorCodes[i]), i < 2);
    }
}

TEST(PTPNikonCamera, CheckEventTurnsEachRecordIntoOneEvent)
{
    NikonRig rig;
    // Events come through CheckEvent alone, so every report below comes from a poll.
    rig.personality->setInterruptEvents(false);
    rig.connect();
    rig.tick(); // the events of the connection itself

    // An empty answer does nothing.
    const auto before = rig.delegate->reports().size();
    rig.tick();
    EXPECT_EQ(rig.delegate->reports().size(), before);

    // Two records: two events, in order, each re-reading its property.
    rig.sim->changePropertyOnCamera(0x5001, std::int64_t{40});
    rig.sim->changePropertyOnCamera(0xD032, std::int64_t{1});
    rig.tick();
    const auto reports = rig.delegate->reports();
    ASSERT_EQ(reports.size(), before + 2);
    // Reports follow the order in which the properties changed on the camera.
    EXPECT_EQ(reports[before].code, 0x5001u);
    EXPECT_EQ(reports[before + 1].code, 0xD032u);
    EXPECT_EQ(rig.delegate->report(0xD032)->value, "1");

    // Nikon events are named with the Nikon table.
    rig.sim->queueEvent(0xC102, {7});
    rig.tick();
    EXPECT_TRUE(
        rig.delegate->hasText("D", "Translated to PTPEventCodeNikonCaptureCompleteRecInSdram"));
}

TEST(PTPNikonCamera, AnEventOnBothRoutesIsHandledOnce)
{
    // Some bodies send their events on the interrupt pipe while CheckEvent reports them too.
    NikonRig rig;
    rig.connect();
    rig.tick();
    // The property's report count is taken after the connection's own events have been handled.
    const auto before = rig.delegate->reportCount(0x5001);
    rig.sim->changePropertyOnCamera(0x5001, std::int64_t{40});
    // settle lets the interrupt-pipe event arrive, and the two ticks let CheckEvent report the
    // same change. The count must still grow by exactly one.
    rig.settle();
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.delegate->reportCount(0x5001), before + 1);

    // A later change of the same property is seen again.
    rig.sim->changePropertyOnCamera(0x5001, std::int64_t{30});
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.delegate->reportCount(0x5001), before + 2);
}

TEST(PTPNikonCamera, WithoutCheckEventEachTickReadsEveryDescriptionButNeverTwoAtOnce)
{
    NikonRig rig;
    auto identity = rig.sim->identity();
    // Without CheckEvent in the device info, each poll falls back to reading every description.
    std::erase(identity.operations, checkEvent);
    rig.sim->setIdentity(identity);
    rig.connect();
    const std::size_t properties = rig.camera->info()->propertiesSupported->size();
    const auto before = countOf(rig.sim->receivedOperations(), getDevicePropDesc);
    const auto lensReports = rig.delegate->reportCount(0xD0E0);
    rig.tick();
    // EVStep's report asks for the three compensation properties once more.
    const std::size_t sweep = properties + 3;
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), getDevicePropDesc), before + sweep);
    EXPECT_EQ(rig.delegate->reportCount(0xD0E0), lensReports + 1);
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), checkEvent), 0u);

    // Two ticks before the device gets to the first sweep: the second is skipped.
    rig.clock.advance(0.5);
    rig.clock.advance(0.5);
    rig.settle();
    EXPECT_EQ(countOf(rig.sim->receivedOperations(), getDevicePropDesc), before + 2 * sweep);
}

// Bodies announce new pictures on the interrupt pipe and through CheckEvent, or through CheckEvent
// alone: either way every frame is downloaded, and only once.
TEST(PTPNikonCamera, BulbSeriesRunsToTheEnd)
{
    // Runs once with events on both routes and once with CheckEvent alone.
    for (const bool interruptEvents : {true, false}) {
        SCOPED_TRACE(interruptEvents ? "events on both routes" : "events through CheckEvent only");
        NikonRig rig;
        rig.personality->setInterruptEvents(interruptEvents);
        SimulatedProperty time = *rig.sim->property(0x500D);
        // An exposure time of 0xFFFFFFFF puts the camera in bulb mode, as the assertion below
        // checks.
        time.current = std::int64_t{0xFFFFFFFF};
        rig.sim->setProperty(time);
        rig.connect();
        ASSERT_EQ(rig.camera->isBulb(), true);
        for (int frame = 1; frame <= 3; ++frame) {
            SCOPED_TRACE(frame);
            // A bulb start reports no delay before the exposure.
            rig.onQueue([](PTPNikonCamera &c) { EXPECT_EQ(c.startExposure(), 0.0); });
            EXPECT_TRUE(rig.personality->isBulbOpen());
            // Bulb capture sends 0xFFFFFFFE, 0 as its parameters, where the autofocus-avoiding
            // capture below sends 0xFFFFFFFF, 0.
            EXPECT_EQ(rig.personality->lastParameters(initiateCaptureRecInMedia),
                      (std::vector<std::uint32_t>{0xFFFFFFFE, 0}));
            rig.tick();
            // Stopping ends the bulb exposure. settle and the tick then let the new picture be
            // announced and downloaded.
            rig.onQueue([](PTPNikonCamera &c) { c.stopExposure(); });
            rig.settle();
            rig.tick();
            ASSERT_EQ(rig.delegate->exposures().size(), static_cast<std::size_t>(frame));
            EXPECT_EQ(rig.delegate->exposures().back().filename,
                      "DSC_000" + std::to_string(frame) + ".JPG");
            EXPECT_EQ(rig.delegate->exposures().back().data, SimulatedCamera::sampleJpeg());
        }
        // Two more polls must not fetch any frame again.
        rig.tick();
        rig.tick();
        EXPECT_EQ(rig.delegate->exposures().size(), 3u);
        EXPECT_EQ(countOf(rig.sim->receivedOperations(), 0x1009), 3u) << "one GetObject a frame";
        // Each frame's bulb exposure is ended with its own TerminateCapture.
        EXPECT_EQ(countOf(rig.sim->receivedOperations(), terminateCapture), 3u);
        // No call in the whole run reports a failed exposure.
        for (const auto &call : rig.delegate->calls())
            EXPECT_FALSE(call.starts_with("exposure failed")) << call;
    }
}

// A body that keeps its capture in memory announces every picture under one handle, on both
// routes or through CheckEvent alone: each one is still a new frame, fetched once.
TEST(PTPNikonCamera, PicturesUnderOneReusedHandleAreEachFetchedOnce)
{
    for (const bool interruptEvents : {true, false}) {
        SCOPED_TRACE(interruptEvents ? "events on both routes" : "events through CheckEvent only");
        NikonRig rig;
        rig.personality->setInterruptEvents(interruptEvents);
        // Every picture is announced under this same handle, so the handle cannot tell one picture
        // from another.
        rig.sim->setCaptureHandle(0xFFFF0001);
        rig.connect();
        for (int frame = 1; frame <= 3; ++frame) {
            SCOPED_TRACE(frame);
            rig.onQueue([](PTPNikonCamera &c) { c.startExposure(); });
            rig.settle();
            rig.tick();
            rig.tick();
            ASSERT_EQ(rig.delegate->exposures().size(), static_cast<std::size_t>(frame));
            EXPECT_EQ(rig.delegate->exposures().back().filename,
                      "DSC_000" + std::to_string(frame) + ".JPG");
        }
        rig.tick();
        rig.tick();
        EXPECT_EQ(rig.delegate->exposures().size(), 3u);
        EXPECT_EQ(countOf(rig.sim->receivedOperations(), 0x1009), 3u) << "one GetObject a frame";
        // A repeated announcement of a picture already fetched does not read its ObjectInfo again.
        EXPECT_EQ(countOf(rig.sim->receivedOperations(), 0x1008), 3u) << "twins cost no ObjectInfo";
        EXPECT_FALSE(rig.delegate->hasText("L", "no usable ObjectInfo"));
    }
}

TEST(PTPNikonCamera, CaptureWithoutAutofocusAndMirrorLockup)
{
    NikonRig rig;
    rig.connect();
    rig.camera->setAvoidAF(true);
    rig.camera->setUseMirrorLockup(true);
    // With mirror lock-up on, startExposure reports a 2 second delay before the picture.
    rig.onQueue([](PTPNikonCamera &c) { EXPECT_EQ(c.startExposure(), 2.0); });
    rig.tick();
    EXPECT_EQ(rig.personality->lastParameters(initiateCaptureRecInMedia),
              (std::vector<std::uint32_t>{0xFFFFFFFF, 0}));
    // The on value is 1 because this body's ExposureDelayMode range ends at 3.
    EXPECT_EQ(simValue(*rig.sim, 0xD06A), 1) << "mirror lock-up on (learnt from maximum 3)";
    EXPECT_EQ(rig.delegate->exposures().size(), 1u);

    rig.camera->setUseMirrorLockup(false);
    rig.onQueue([](PTPNikonCamera &c) { EXPECT_EQ(c.startExposure(), 0.0); });
    rig.tick();
    // Turning mirror lock-up off puts the learnt off value, 3, back on the camera.
    EXPECT_EQ(simValue(*rig.sim, 0xD06A), 3);

    // A body without ExposureDelayMode has no delay.
    NikonRig plain;
    // Without 0xD06A, the mirror lock-up setting has nothing to change and the delay stays zero.
    plain.sim->removeProperty(0xD06A);
    plain.connect();
    plain.camera->setUseMirrorLockup(true);
    plain.onQueue([](PTPNikonCamera &c) { EXPECT_EQ(c.startExposure(), 0.0); });
}

// A busy capture is sent again with growing pauses for as long as the capture may take; a busy
// DeviceReady is asked again every 100 ms for as long as the camera answers busy.
TEST(PTPNikonCamera, BusyAnswersAreWaitedOut)
{
    struct Case
    {
        const char *name;
        std::uint16_t operation;
        int busyTimes;
        std::chrono::milliseconds span;
        std::size_t minSends, maxSends;
        const char *outcome;
    };
    // Three busy answers and the fourth send succeeds. Pauses of 1.5 s in total, then about one a
    // second over the minute, give 55 to 70 sends before the failure. DeviceReady answered busy
    // 300 times at 100 ms is asked 301 times in 30 s.
    const Case cases[] = {
        {"capture busy a few times, then taken", initiateCaptureRecInMedia, 3,
         std::chrono::milliseconds(6000), 4, 4, "exposure done DSC_0001.JPG"},
        // Pauses of 0.1, 0.2, 0.4 and 0.8 s, then a second each, for the capture's minute.
        {"capture busy for good: a failed exposure once the capture's time is up",
         initiateCaptureRecInMedia, 100000, std::chrono::milliseconds(70000), 55, 70,
         "exposure failed: InitiateCaptureRecInMedia failed (0x2019 = "},
        {"DeviceReady busy for 30 s: asked until it is ready", deviceReady, 300,
         std::chrono::milliseconds(40000), 301, 301, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NikonRig rig;
        rig.connect();
        rig.personality->answerBusy(c.operation, c.busyTimes);
        const auto before = countOf(rig.sim->receivedOperations(), c.operation);
        rig.onQueue([](PTPNikonCamera &camera) { camera.startExposure(); });
        // The span is long enough to cover every retry pause of its case.
        rig.settle(c.span);
        rig.tick();
        const auto sends = countOf(rig.sim->receivedOperations(), c.operation) - before;
        EXPECT_GE(sends, c.minSends);
        EXPECT_LE(sends, c.maxSends);
        if (c.outcome) {
            const auto calls = rig.delegate->calls();
            EXPECT_TRUE(std::ranges::any_of(
                calls, [&](const std::string &call) { return call.starts_with(c.outcome); }));
        }
        // In no case does the busy wait end with the "stayed busy" error.
        EXPECT_FALSE(rig.delegate->hasText("E", "The camera stayed busy"));
    }
}

TEST(PTPNikonCamera, LiveViewFramesInEachLayout)
{
    struct Case
    {
        Layout layout;
        std::uint16_t width, height, centreX, centreY;
        const char *frame;
    };
    // The expected origin is the centre less half the size. For example, 400 - 640/2 = 80 and 300
    // - 480/2 = 60, and 600 - 1024/2 = 88 and 400 - 683/2 = 59 with integer halving.
    const Case cases[] = {
        {Layout::header128, 640, 424, 320, 212, "frame 0 0 640 424"},
        {Layout::header64, 640, 480, 400, 300, "frame 80 60 640 480"},
        {Layout::header384, 1024, 683, 600, 400, "frame 88 59 1024 683"},
        {Layout::header384Shifted, 1024, 682, 512, 341, "frame 0 0 1024 682"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame);
        NikonRig rig;
        rig.personality->setLiveViewLayout(c.layout, c.width, c.height, c.centreX, c.centreY);
        rig.connect();
        rig.startPreview();
        // 0xD10B stays at 1 while previewing and returns to 0 once the preview stops.
        EXPECT_EQ(simValue(*rig.sim, 0xD10B), 1) << "SaveMedia SDRAM while previewing";
        ASSERT_TRUE(rig.camera->isPreviewing());
        // Each tick of the frame timer fetches one frame.
        const auto frames = rig.delegate->exposures().size();
        // 0.07 s fires the frame timer once.
        rig.clock.advance(0.07);
        rig.settle();
        ASSERT_EQ(rig.delegate->exposures().size(), frames + 1);
        // The frame rectangle is logged just before the exposure call that delivers the picture.
        EXPECT_EQ(rig.delegate->calls().end()[-2], c.frame);
        EXPECT_EQ(rig.delegate->exposures().back().filename, "preview.jpeg");
        EXPECT_EQ(rig.delegate->exposures().back().data, SimulatedCamera::sampleJpeg());

        rig.onQueue([](PTPNikonCamera &camera) { camera.stopPreview(); });
        rig.tick();
        EXPECT_FALSE(rig.camera->isPreviewing());
        EXPECT_FALSE(rig.personality->isLiveViewOn());
        EXPECT_EQ(simValue(*rig.sim, 0xD10B), 0);
    }
}

TEST(PTPNikonCamera, LiveViewRefusals)
{
    struct Case
    {
        const char *name;
        std::function<void(NikonRig &)> configure;
        const char *message;
    };
    // Each case must end the preview with its own failure message. The cases are a prohibit
    // condition set, the condition unreadable through GetDevicePropValue (0x1015), data with no
    // JPEG start, a refused frame, and a frame that stays busy.
    const Case cases[] = {
        {"prohibited",
         [](NikonRig &rig) {
             SimulatedProperty prohibit = *rig.sim->property(0xD1A4);
             prohibit.current = std::int64_t{0x00004001};
             rig.sim->setProperty(prohibit);
         },
         "exposure failed: LiveViewProhibitCondition 0x00004001, No memory card is inserted in "
         "the camera, Recording media is CF/SD card"},
        {"prohibit condition unreadable",
         [](NikonRig &rig) { rig.sim->answerNextWith(0x1015, 0x2002); },
         "exposure failed: LiveViewProhibiCondition failed (0x2002 = "},
        {"frame without JPEG start",
         [](NikonRig &rig) {
             // 600 bytes of 0xFF contain no JPEG start marker.
             rig.personality->setLiveViewData(std::vector<std::byte>(600, std::byte{0xFF}));
         },
         "exposure failed: JPEG magic not found"},
        {"frame refused", [](NikonRig &rig) { rig.sim->answerNextWith(getLiveViewImg, 0x2002); },
         "exposure failed: No data received (0x2002 = "},
        {"frame busy for good",
         [](NikonRig &rig) { rig.personality->answerBusy(getLiveViewImg, 1000); },
         "exposure failed: The camera stayed busy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NikonRig rig;
        rig.connect();
        c.configure(rig);
        rig.startPreview();
        rig.clock.advance(0.07);
        // Six seconds give the busy case time to run out of retries.
        rig.settle(std::chrono::milliseconds(6000));
        const auto calls = rig.delegate->calls();
        EXPECT_TRUE(std::ranges::any_of(
            calls, [&](const std::string &call) { return call.starts_with(c.message); }));
        EXPECT_FALSE(rig.camera->isPreviewing());
        EXPECT_TRUE(rig.delegate->exposures().empty());
        // Fetching has ended.
        const auto frames = countOf(rig.sim->receivedOperations(), getLiveViewImg);
        rig.clock.advance(0.07);
        rig.settle();
        EXPECT_EQ(countOf(rig.sim->receivedOperations(), getLiveViewImg), frames);
    }
}

TEST(PTPNikonCamera, FocusStepsWhilePreviewingAndThroughATemporaryLiveView)
{
    NikonRig rig;
    rig.connect();
    rig.startPreview();
    // A zero step drives nothing.
    rig.onQueue([](PTPNikonCamera &c) { c.focus(0); });
    EXPECT_TRUE(rig.personality->focusDrives().empty());
    rig.onQueue([](PTPNikonCamera &c) { c.focus(-20); });
    ASSERT_EQ(rig.personality->focusDrives().size(), 1u);
    // The sign picks the first value, 2 for -20 here and 1 for +5 below. The magnitude is the
    // second value.
    EXPECT_EQ(rig.personality->focusDrives()[0], (std::pair<std::uint32_t, std::uint32_t>{2, 20}));
    // Live-view autofocus is switched to AF-S before the drive.
    EXPECT_EQ(simValue(*rig.sim, 0xD061), 0) << "live-view AF switched to AF-S";
    // The 0.5 s advance lets the step settle before focus is reported done.
    rig.clock.advance(0.5);
    rig.settle();
    EXPECT_EQ(rig.delegate->count("focus done"), 1u);
    EXPECT_TRUE(rig.personality->isLiveViewOn()) << "a preview stays on";

    // Not previewing: live view comes on for the step and goes off again.
    NikonRig temporary;
    temporary.connect();
    temporary.onQueue([](PTPNikonCamera &c) { c.focus(5); });
    // When not previewing, live view comes on for the step itself.
    EXPECT_TRUE(temporary.personality->isLiveViewOn());
    temporary.tick();
    temporary.tick(); // LiveViewStatus is reported again: still one drive
    ASSERT_EQ(temporary.personality->focusDrives().size(), 1u);
    EXPECT_EQ(temporary.personality->focusDrives()[0],
              (std::pair<std::uint32_t, std::uint32_t>{1, 5}));
    EXPECT_FALSE(temporary.camera->isPreviewing());
    temporary.tick(); // the settle delay
    EXPECT_EQ(temporary.delegate->count("focus done"), 1u);
    EXPECT_FALSE(temporary.personality->isLiveViewOn());
    // Live view is ended exactly once, SaveMedia returns to 0, and no frame is fetched for this
    // temporary session.
    EXPECT_EQ(countOf(temporary.sim->receivedOperations(), endLiveView), 1u);
    EXPECT_EQ(simValue(*temporary.sim, 0xD10B), 0);
    EXPECT_EQ(countOf(temporary.sim->receivedOperations(), getLiveViewImg), 0u);
}

TEST(PTPNikonCamera, FocusDriveRefused)
{
    NikonRig rig;
    rig.connect();
    rig.startPreview();
    // The camera's refusal code appears in the failure message under its Nikon name.
    rig.sim->answerNextWith(mfDrive, 0xA00C);
    rig.onQueue([](PTPNikonCamera &c) { c.focus(3); });
    EXPECT_EQ(rig.delegate->count("focus failed: MfDrive failed (0xa00c = "
                                  "PTPResponseCodeNikonMfDriveStepEnd)"),
              1u);
}

// Labels -----------------------------------------------------------------------------------

SimulatedProperty enumeration(std::uint16_t code, std::uint16_t type, std::int64_t current,
                              std::vector<std::int64_t> values)
{
    // A settable enumeration whose factory default equals its current value.
    SimulatedProperty property;
    property.code = code;
    property.dataType = type;
    property.settable = true;
    property.current = current;
    property.factoryDefault = current;
    property.form = SimulatedProperty::Form::enumeration;
    for (std::int64_t value : values)
        property.values.emplace_back(value);
    return property;
}

SimulatedProperty range(std::uint16_t code, std::uint16_t type, std::int64_t current,
                        std::int64_t min, std::int64_t max)
{
    // A range property built the personality's way, with minimum, maximum and current value.
    return NikonPersonality::vendorProperty(code, type, current, min, max);
}

TEST(PTPNikonCamera, CompressionSettingOnNikonNumberedBodies)
{
    NikonRig d850("D850");
    // The current value 10 means two images per shot. The labels come from the table for this
    // model.
    d850.sim->setProperty(enumeration(0x5004, 0x0002, 10, {7, 8, 10}));
    d850.connect();
    EXPECT_EQ(d850.camera->imagesPerShot(), 2);
    EXPECT_EQ(d850.delegate->report(0x5004)->labels,
              (Strings{"NEF", "NEF + JPEG basic", "NEF + JPEG normal"}));

    NikonRig d750("D750");
    // The same property on a D750 is read with another label table.
    d750.sim->setProperty(enumeration(0x5004, 0x0002, 2, {2, 4}));
    d750.connect();
    EXPECT_EQ(d750.delegate->report(0x5004)->labels, (Strings{"JPEG Fine", "RAW"}));
}

TEST(PTPNikonCamera, FocusModeShowsAsAutofocusMode)
{
    NikonRig without;
    // With 0xD161 removed, the standard focus mode is reported under 0xD161 instead, read-only and
    // labelled from its own values.
    without.sim->removeProperty(0xD161);
    without.sim->setProperty(enumeration(0x500A, 0x0004, 0x8010, {0x8010, 0x8011, 1}));
    without.connect();
    EXPECT_FALSE(without.delegate->report(0x500A));
    const auto shown = without.delegate->report(0xD161);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->readOnly);
    EXPECT_EQ(shown->labels, (Strings{"AF-S", "AF-C", "Manual"}));

    NikonRig with;
    with.sim->setProperty(enumeration(0x500A, 0x0004, 0x8010, {0x8010, 0x8011}));
    with.connect();
    EXPECT_FALSE(with.delegate->report(0x500A));
    // When 0xD161 exists, its own values give the labels, and 0x500A is still never reported.
    EXPECT_EQ(with.delegate->report(0xD161)->labels, (Strings{"AF-S", "AF-C", "AF-A", "M"}));
}

TEST(PTPNikonCamera, VendorPropertyReports)
{
    struct Case
    {
        const char *name;
        std::vector<SimulatedProperty> properties;
        std::uint16_t code;
        std::optional<std::string> value;
        Strings values;
        Strings labels;
        bool readOnly;
        int callback;
    };
    // 0xD056 chooses the step of the flash compensation 0xD126, which runs from -18 to 18.
    auto flashAt = [](std::int64_t step) {
        return std::vector<SimulatedProperty>{range(0xD056, 0x0002, step, 0, 1),
                                              range(0xD126, 0x0001, 0, -18, 18)};
    };
    // Flash compensation labels are the value divided by 6 with one decimal: -16 / 6 is -2.7 and
    // -15 / 6 is -2.5. Step 0 lists every second value and step 1 every third. A focus range with
    // current 3 shows as a single fixed "M", and live-view autofocus keeps only the even values 0,
    // 2 and 4.
    const Case cases[] = {
        {"flash compensation in steps of 2",
         flashAt(0),
         0xD126,
         "0",
         {"-18", "-16", "-14", "-12", "-10", "-8", "-6", "-4", "-2", "0", "2", "4", "6", "8", "10",
          "12", "14", "16", "18"},
         {"-3.0", "-2.7", "-2.3", "-2.0", "-1.7", "-1.3", "-1.0", "-0.7", "-0.3", "0.0", "0.3",
          "0.7", "1.0", "1.3", "1.7", "2.0", "2.3", "2.7", "3.0"},
         false,
         5},
        {"flash compensation in steps of 3",
         flashAt(1),
         0xD126,
         "0",
         {"-18", "-15", "-12", "-9", "-6", "-3", "0", "3", "6", "9", "12", "15", "18"},
         {"-3.0", "-2.5", "-2.0", "-1.5", "-1.0", "-0.5", "0.0", "0.5", "1.0", "1.5", "2.0", "2.5",
          "3.0"},
         false,
         5},
        {"unknown lens: no value",
         {range(0xD0E0, 0x0004, 12, 0, 0xFFFF)},
         0xD0E0,
         std::nullopt,
         {},
         {},
         true,
         8},
        {"manual focus fixed",
         {range(0xD161, 0x0002, 3, 0, 4)},
         0xD161,
         "3",
         {"3"},
         {"M (fixed)"},
         true,
         5},
        {"two autofocus modes",
         {range(0xD161, 0x0002, 1, 0, 1)},
         0xD161,
         "1",
         {"0", "1"},
         {"AF-S", "AF-C"},
         false,
         5},
        {"live-view autofocus",
         {range(0xD061, 0x0002, 2, 0, 4)},
         0xD061,
         "2",
         {"0", "2", "4"},
         {"AF-S", "AF-F", "M"},
         false,
         5},
        {"colour space",
         {range(0xD032, 0x0002, 1, 0, 1)},
         0xD032,
         "1",
         {"0", "1"},
         {"sRGB", "Adobe RGB"},
         false,
         5},
        {"external flash mode",
         {range(0xD123, 0x0002, 0, 0, 5)},
         0xD123,
         "0",
         {"0", "1"},
         {"sRGB", "Adobe RGB"},
         false,
         5},
        {"exposure delay, four steps",
         {range(0xD06A, 0x0002, 3, 0, 3)},
         0xD06A,
         "3",
         {"0", "1", "2", "3"},
         {"3s", "2s", "1s", "Off"},
         false,
         5},
        {"flash compensation without a range",
         {range(0xD056, 0x0002, 0, 0, 1),
          [] {
              // A property with no form gives the report no values and no labels.
              SimulatedProperty p = range(0xD126, 0x0001, 0, 0, 0);
              p.form = SimulatedProperty::Form::none;
              return p;
          }()},
         0xD126,
         "0",
         {},
         {},
         false,
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NikonRig rig;
        // These properties are placed on the simulator before connecting, so the camera reads them
        // while it connects.
        for (const auto &property : c.properties)
            rig.sim->setProperty(property);
        rig.connect();
        const auto report = rig.delegate->report(c.code);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->callback, c.callback);
        EXPECT_EQ(report->value, c.value);
        EXPECT_EQ(report->values, c.values);
        EXPECT_EQ(report->labels, c.labels);
        EXPECT_EQ(report->readOnly, c.readOnly);
    }
}

TEST(PTPNikonCamera, HugeFlashCompensationRangeIsBounded)
{
    NikonRig rig;
    // A range of four billion values, which would give a list far larger than the cap.
    rig.sim->setProperty(range(0xD126, 0x0005, 0, -2000000000, 2000000000));
    rig.connect();
    EXPECT_EQ(rig.delegate->report(0xD126)->values.size(),
              PTPNikonCamera::flashCompensationMaxValues);
}

TEST(PTPNikonCamera, ExposureDelayModeLearnsMirrorLockupValuesOnlyFromKnownRanges)
{
    NikonRig four;
    four.connect();
    // The on and off values are learnt only from a 0 to 3 range. A 0 to 2 range learns neither,
    // and the property falls back to the base class's numeric report.
    EXPECT_EQ(four.camera->delayModeOn(), "1");
    EXPECT_EQ(four.camera->delayModeOff(), "3");

    NikonRig other;
    other.sim->setProperty(range(0xD06A, 0x0002, 0, 0, 2));
    other.connect();
    EXPECT_FALSE(other.camera->delayModeOn());
    EXPECT_FALSE(other.camera->delayModeOff());
    EXPECT_EQ(other.delegate->report(0xD06A)->callback, 6) << "the base's numeric report";
}

} // namespace
} // namespace orbiscribe
