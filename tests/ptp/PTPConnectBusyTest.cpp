// A camera just switched on, or still writing its card, answers busy while it is connected:
// each make's camera waits it out, or says it is not ready and connects on a retry.
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/simcamera/CanonPersonality.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SimulatedMake.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "fixtures/simcamera/SonyPersonality.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "ptp/PTPBrowser.h"
#include "ptp/RecordingPTPDelegate.h"
#include "ptp/canon/PTPCanonCamera.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "ptp/sony/PTPSonyCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>

namespace orbiscribe {
namespace {

using namespace std::chrono_literals;
using test::RecordingPTPDelegate;
using test::SimulatedCamera;

constexpr std::uint16_t getDeviceInfo = 0x1001;
constexpr std::uint16_t openSession = 0x1002;
constexpr std::uint16_t getStorageIDs = 0x1004;
constexpr std::uint16_t getDevicePropDesc = 0x1014;
constexpr std::uint16_t getDevicePropValue = 0x1015;
constexpr std::uint16_t deviceBusy = 0x2019;

using Make = test::SimulatedMake;
using test::nameOf;

// One make's camera over the simulated body, chosen by its USB vendor ID as the browser does;
// the body's busy spells run on the device queue's time.
struct ConnectRig
{
    explicit ConnectRig(Make make)
        : sim(std::make_shared<SimulatedCamera>())
        , delegate(std::make_shared<RecordingPTPDelegate>())
    {
        std::uint16_t vendor = 0x1234;
        std::string model = "SimCam 1";
        switch (make) {
        case Make::generic:
            break;
        case Make::nikon:
            test::NikonPersonality::install(*sim, "D850");
            vendor = PTPNikonCamera::usbVendorID;
            model = "D850";
            break;
        case Make::canon:
            test::CanonPersonality::install(*sim);
            vendor = PTPCanonCamera::usbVendorID;
            model = "Canon EOS 6D";
            break;
        case Make::sony:
            test::SonyPersonality::install(*sim);
            vendor = PTPSonyCamera::usbVendorID;
            model = "ILCE-7M3";
            break;
        }
        sim->setClock([this] { return queue.now(); });
        usb = std::make_shared<test::SimulatedUsbDevice>(
            test::stillImageDescription(vendor, 0x0001, model, "0001"), sim);
        device = std::make_shared<ICCameraDevice>(
            usb, std::shared_ptr<DispatchQueue>(&queue, [](DispatchQueue *) {}));
        camera = PTPBrowser::makeCamera(device, delegate,
                                        {clock.timerFactory(), temporary.path(), clock.dateOracle()});
    }

    /// Lets `span` of the device's time pass, a tenth of a second at a time.
    void pass(std::chrono::milliseconds span)
    {
        for (auto passed = 0ms; passed < span; passed += 100ms) {
            queue.runAll();
            queue.advance(100ms);
        }
        queue.runAll();
    }

    std::size_t sent(std::uint16_t operation) const
    {
        return static_cast<std::size_t>(std::ranges::count(sim->receivedOperations(), operation));
    }

    /// The properties the camera reported.
    std::set<std::uint32_t> propertiesShown() const
    {
        std::set<std::uint32_t> codes;
        for (const auto &report : delegate->reports())
            codes.insert(report.code);
        return codes;
    }

    std::vector<std::string> notReadyCalls() const
    {
        std::vector<std::string> found;
        for (const std::string &call : delegate->calls())
            if (call.starts_with("not ready"))
                found.push_back(call);
        return found;
    }

    ManualQueue queue;
    FakeClock clock;
    test::TemporaryFolder temporary;
    std::shared_ptr<SimulatedCamera> sim;
    std::shared_ptr<test::SimulatedUsbDevice> usb;
    std::shared_ptr<ICCameraDevice> device;
    std::shared_ptr<RecordingPTPDelegate> delegate;
    std::shared_ptr<PTPCamera> camera;
};

struct BusyConnect
{
    Make make;
    std::uint16_t operation;
};

std::vector<BusyConnect> everyMakeAndStep()
{
    std::vector<BusyConnect> cases;
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony})
        for (std::uint16_t operation : {openSession, getDeviceInfo})
            cases.push_back({make, operation});
    return cases;
}

// Busy for 5 s at OpenSession, or at GetDeviceInfo right after it: asked again after growing
// pauses, then the camera connects as it would have at once.
TEST(PTPConnectBusy, ACameraBusyWhileConnectingIsWaitedOut)
{
    for (const BusyConnect &c : everyMakeAndStep()) {
        SCOPED_TRACE(std::string(nameOf(c.make)) +
                     (c.operation == openSession ? ", busy at OpenSession"
                                                 : ", busy at GetDeviceInfo"));
        ConnectRig rig(c.make);
        rig.sim->setBusySpell({5s, c.operation, std::nullopt});
        rig.camera->requestOpenSession();
        rig.pass(8s);

        EXPECT_EQ(rig.delegate->count("connected"), 1u);
        EXPECT_TRUE(rig.notReadyCalls().empty());
        EXPECT_TRUE(rig.camera->isConnected());
        EXPECT_GT(rig.sim->busyAnswers(), 0u) << "the camera was never busy";
        // 0.1 + 0.2 + 0.4 + 0.8 + 1 + 1 + 1 + 1 s of pauses pass the 5 s: nine sends, not one a
        // tick.
        EXPECT_EQ(rig.sent(c.operation), 9u);
        EXPECT_EQ(rig.sent(openSession), c.operation == openSession ? 9u : 1u);
        EXPECT_TRUE(rig.delegate->hasText("L", "The camera was busy for"));
    }
}

// Busy for 45 s: after 30 s the camera is not ready, with the reason, and nothing more is sent;
// a retry once it is ready connects it (a session left open is kept, and only the device
// information is read again).
TEST(PTPConnectBusy, ACameraBusyPastTheBoundIsNotReadyUntilARetry)
{
    for (const BusyConnect &c : everyMakeAndStep()) {
        SCOPED_TRACE(std::string(nameOf(c.make)) +
                     (c.operation == openSession ? ", busy at OpenSession"
                                                 : ", busy at GetDeviceInfo"));
        ConnectRig rig(c.make);
        rig.sim->setBusySpell({45s, c.operation, std::nullopt});
        rig.camera->requestOpenSession();
        rig.pass(29s);
        EXPECT_TRUE(rig.notReadyCalls().empty()) << "still waited for";
        rig.pass(2s);

        ASSERT_EQ(rig.notReadyCalls().size(), 1u);
        EXPECT_NE(rig.notReadyCalls()[0].find("the camera stayed busy for 30 s"), std::string::npos)
            << rig.notReadyCalls()[0];
        EXPECT_EQ(rig.delegate->count("connected"), 0u);
        EXPECT_FALSE(rig.camera->isConnected());
        const std::size_t sends = rig.sent(c.operation);
        rig.pass(10s);
        EXPECT_EQ(rig.sent(c.operation), sends) << "nothing is sent while it is not ready";

        // A retry while the camera is still busy waits again, and gives up again.
        rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
        rig.pass(2s);
        EXPECT_GT(rig.sent(c.operation), sends);
        rig.pass(5s);
        EXPECT_EQ(rig.delegate->count("connected"), 1u) << "ready at 45 s, within the retry's wait";
        EXPECT_EQ(rig.notReadyCalls().size(), 1u);
        if (c.operation == getDeviceInfo) {
            EXPECT_EQ(rig.sent(openSession), 1u) << "an open session is not opened again";
        }
        EXPECT_TRUE(rig.camera->isConnected());

        // A retry of a connected camera sends nothing.
        const auto before = rig.sim->receivedOperations().size();
        rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
        rig.queue.runAll();
        EXPECT_EQ(rig.sim->receivedOperations().size(), before);
    }
}

// A camera that refuses the session, or answers GetDeviceInfo with an error, is not ready at
// once with what it answered, and a retry connects it once it answers.
TEST(PTPConnectBusy, ARefusedConnectIsNotReadyWithTheCamerasAnswer)
{
    for (std::uint16_t operation : {openSession, getDeviceInfo}) {
        SCOPED_TRACE(operation == openSession ? "OpenSession refused" : "GetDeviceInfo refused");
        ConnectRig rig(Make::generic);
        rig.sim->answerNextWith(operation, 0x2002);
        rig.camera->requestOpenSession();
        rig.pass(1s);
        ASSERT_EQ(rig.notReadyCalls().size(), 1u);
        EXPECT_NE(rig.notReadyCalls()[0].find(operation == openSession ? "response 0x2002"
                                                                        : "GeneralError"),
                  std::string::npos)
            << rig.notReadyCalls()[0];
        EXPECT_EQ(rig.sent(operation), 1u) << "a refusal is not a busy camera";

        rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
        rig.pass(1s);
        EXPECT_EQ(rig.delegate->count("connected"), 1u);
        EXPECT_EQ(rig.sent(openSession), operation == openSession ? 2u : 1u);
    }
}

// The steps of each make's connect after the session opened, in the order they are sent: the
// battery level, the device information, then the make's own reads and settings, the property
// descriptions and the storage IDs.
std::vector<std::uint16_t> connectSteps(Make make)
{
    constexpr std::uint16_t nikonGetVendorPropCodes = 0x90CA;
    constexpr std::uint16_t canonGetDeviceInfoEx = 0x9108;
    constexpr std::uint16_t canonSetRemoteMode = 0x9114;
    constexpr std::uint16_t canonSetEventMode = 0x9115;
    constexpr std::uint16_t canonGetEvent = 0x9116;
    constexpr std::uint16_t canonRequestDevicePropValue = 0x9127;
    constexpr std::uint16_t sonySdioConnect = 0x9201;
    constexpr std::uint16_t sonyGetExtDeviceInfo = 0x9202;
    constexpr std::uint16_t sonyGetAllDevicePropData = 0x9209;
    switch (make) {
    case Make::generic:
        return {getDevicePropValue, getDeviceInfo, getDevicePropDesc, getStorageIDs};
    case Make::nikon:
        return {getDevicePropValue, getDeviceInfo, nikonGetVendorPropCodes, getDevicePropDesc,
                getStorageIDs};
    case Make::canon:
        return {getDevicePropValue,   getDeviceInfo,
                canonGetDeviceInfoEx, getDevicePropDesc,
                canonSetRemoteMode,   canonSetEventMode,
                canonGetEvent,        canonRequestDevicePropValue,
                getStorageIDs};
    case Make::sony:
        return {getDevicePropValue, getDeviceInfo,        getDevicePropDesc,
                sonySdioConnect,    sonyGetExtDeviceInfo, sonyGetAllDevicePropData,
                getStorageIDs};
    }
    return {};
}

std::string hex(std::uint16_t code)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

// What a make's camera shows once connected without a busy moment: its properties and battery.
struct Connected
{
    std::set<std::uint32_t> properties;
    std::int64_t batteryLevel = 0;
    std::size_t sends = 0;
};

Connected connectedAtOnce(Make make)
{
    ConnectRig rig(make);
    rig.camera->requestOpenSession();
    rig.pass(2s);
    EXPECT_EQ(rig.delegate->count("connected"), 1u);
    return {rig.propertiesShown(), rig.camera->batteryLevel(),
            rig.sim->receivedOperations().size()};
}

// One DeviceBusy answer at any step of the connect: that step is sent again after a pause and
// the camera connects with every property it shows when it is never busy.
TEST(PTPConnectBusy, ABusyAnswerAtAnyStepOfTheConnectIsWaitedOut)
{
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        const Connected atOnce = connectedAtOnce(make);
        ASSERT_GT(atOnce.properties.size(), 3u) << nameOf(make);
        ASSERT_GT(atOnce.batteryLevel, 0) << nameOf(make);
        for (std::uint16_t step : connectSteps(make)) {
            SCOPED_TRACE(std::string(nameOf(make)) + ", busy once at " + hex(step));
            ConnectRig rig(make);
            rig.sim->answerNextWith(step, deviceBusy);
            rig.camera->requestOpenSession();
            rig.pass(2s);

            EXPECT_GE(rig.sent(step), 2u) << "sent again";
            EXPECT_EQ(rig.delegate->count("connected"), 1u);
            EXPECT_TRUE(rig.notReadyCalls().empty());
            EXPECT_EQ(rig.propertiesShown(), atOnce.properties);
            EXPECT_EQ(rig.camera->batteryLevel(), atOnce.batteryLevel);
            EXPECT_EQ(rig.sim->receivedOperations().size(), atOnce.sends + 1)
                << "only the step answered busy is sent twice";
            EXPECT_TRUE(rig.delegate->hasText("L", "The camera was busy for 0.1 s"));
        }
    }
}

// Busy for 3 s from the first step after the device information: every step waits behind the
// one the camera is answering busy, and the camera connects with all its properties.
TEST(PTPConnectBusy, ACameraBusyForSecondsAfterItsDeviceInformationConnectsWithAllItsProperties)
{
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        SCOPED_TRACE(nameOf(make));
        const Connected atOnce = connectedAtOnce(make);
        ConnectRig rig(make);
        rig.sim->setBusySpell({3s, std::nullopt, getDeviceInfo});
        rig.camera->requestOpenSession();
        rig.pass(2s);
        EXPECT_EQ(rig.delegate->count("connected"), 0u) << "still busy";
        EXPECT_TRUE(rig.propertiesShown().empty());
        rig.pass(3s);

        EXPECT_GT(rig.sim->busyAnswers(), 0u) << "the camera was never busy";
        EXPECT_EQ(rig.delegate->count("connected"), 1u);
        EXPECT_TRUE(rig.notReadyCalls().empty());
        EXPECT_EQ(rig.propertiesShown(), atOnce.properties);
        EXPECT_EQ(rig.camera->batteryLevel(), atOnce.batteryLevel);
        EXPECT_TRUE(rig.delegate->hasText("L", "The camera was busy for 3."));
    }
}

// Busy past the connect's 30 s from the first step after the device information, or at its
// last step only (GetStorageIDs, after the properties were read): the camera is not ready with
// the reason, what the connect had still to send is not sent, and a retry once the camera is
// ready reads everything again and connects it.
TEST(PTPConnectBusy, ACameraBusyPastTheBoundLaterInItsConnectIsNotReadyUntilARetry)
{
    struct Spell
    {
        const char *name;
        test::SimulatedCamera::BusySpell spell;
    };
    const Spell spells[] = {
        {"busy after GetDeviceInfo", {45s, std::nullopt, getDeviceInfo}},
        {"busy at GetStorageIDs", {45s, getStorageIDs, std::nullopt}},
    };
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        const Connected atOnce = connectedAtOnce(make);
        for (const Spell &s : spells) {
            SCOPED_TRACE(std::string(nameOf(make)) + ", " + s.name);
            ConnectRig rig(make);
            rig.sim->setBusySpell(s.spell);
            rig.camera->requestOpenSession();
            rig.pass(29s);
            EXPECT_TRUE(rig.notReadyCalls().empty()) << "still waited for";
            EXPECT_EQ(rig.delegate->count("connected"), 0u);
            rig.pass(2s);

            ASSERT_EQ(rig.notReadyCalls().size(), 1u);
            EXPECT_NE(rig.notReadyCalls()[0].find("the camera stayed busy for 30 s while "
                                                  "connecting; it may still be starting up"),
                      std::string::npos)
                << rig.notReadyCalls()[0];
            EXPECT_EQ(rig.delegate->count("connected"), 0u);
            EXPECT_FALSE(rig.camera->isConnected());
            const std::size_t sends = rig.sim->receivedOperations().size();
            rig.pass(10s);
            EXPECT_EQ(rig.sim->receivedOperations().size(), sends)
                << "nothing of the connect is sent while the camera is not ready";

            // At 41 s the camera is still busy: the retry's steps wait again, within their bound.
            rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
            rig.pass(8s);
            EXPECT_EQ(rig.delegate->count("connected"), 1u);
            EXPECT_EQ(rig.notReadyCalls().size(), 1u);
            EXPECT_TRUE(rig.camera->isConnected());
            EXPECT_EQ(rig.sent(openSession), 1u) << "the open session is kept";
            EXPECT_EQ(rig.propertiesShown(), atOnce.properties);
            EXPECT_EQ(rig.camera->batteryLevel(), atOnce.batteryLevel);
        }
    }
}

} // namespace
} // namespace orbiscribe
