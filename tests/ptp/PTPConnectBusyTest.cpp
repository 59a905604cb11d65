// A camera just switched on, or still writing its card, answers busy while it is connected:
// each make's camera waits it out, or says it is not ready and connects on a retry. So does a
// camera that refuses a step of its connect or leaves one unanswered; and a property read or set
// answered busy once connected is tried again, so that the value shown is the camera's.
#include "fixtures/simcamera/ConnectRig.h"
#include "fixtures/simcamera/SimulatedMake.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/imagecapture/PTPContainer.h"
#include "ptp/PTPCamera.h"
#include "ptp/RecordingPTPDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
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
constexpr std::uint16_t setDevicePropValue = 0x1016;
constexpr std::uint16_t closeSession = 0x1003;
constexpr std::uint16_t generalError = 0x2002;
constexpr std::uint16_t operationNotSupported = 0x2005;
constexpr std::uint16_t storeNotAvailable = 0x2013;
constexpr std::uint16_t deviceBusy = 0x2019;
constexpr std::uint16_t fNumber = 0x5007;

// In front of the simulated body: each of the given operations is answered busy for `length` of
// the camera's time from the first time it is asked, so that a body is busy on and off all
// through its connect, each spell shorter than a connect may wait.
class BusyAtEachStep final : public test::PTPResponder
{
public:
    BusyAtEachStep(std::shared_ptr<SimulatedCamera> camera,
                   std::function<std::chrono::nanoseconds()> now, std::chrono::nanoseconds length,
                   std::set<std::uint16_t> operations)
        : camera_(std::move(camera))
        , now_(std::move(now))
        , length_(length)
        , operations_(std::move(operations))
    {}

    std::vector<std::vector<std::byte>>
    respond(std::span<const std::byte> command,
            std::optional<std::span<const std::byte>> data) override
    {
        const std::uint16_t operation = readLittleEndian16(command, 6);
        // The body sees every transaction (they are reads), so that its transaction IDs run on.
        auto answer = camera_->respond(command, data);
        if (operations_.contains(operation)) {
            const auto [first, fresh] = firstAsked_.try_emplace(operation, now_());
            if (now_() - first->second < length_)
                return {encodePTPContainer(PTPContainerType::response, deviceBusy,
                                           readLittleEndian32(command, 8), {})};
        }
        return answer;
    }
    std::optional<std::vector<std::byte>> takeEvent() override { return camera_->takeEvent(); }
    void cancelTransaction(std::uint32_t transactionID) override
    {
        camera_->cancelTransaction(transactionID);
    }

private:
    std::shared_ptr<SimulatedCamera> camera_;
    std::function<std::chrono::nanoseconds()> now_;
    std::chrono::nanoseconds length_;
    std::set<std::uint16_t> operations_;
    std::map<std::uint16_t, std::chrono::nanoseconds> firstAsked_;
};

using Make = test::SimulatedMake;
using test::ConnectRig;
using test::nameOf;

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
        EXPECT_NE(rig.notReadyCalls()[0].find(rig.camera->name() + " stayed busy for 30 s"),
                  std::string::npos)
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
        EXPECT_NE(rig.notReadyCalls()[0].find(
                      "SimCam 1 refused when asked " +
                      std::string(operation == openSession ? "to open a session"
                                                           : "for its device information") +
                      ": it reported a general error (GeneralError, 0x2002)"),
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
            EXPECT_NE(rig.notReadyCalls()[0].find(rig.camera->name() +
                                                  " stayed busy for 30 s while connecting; it "
                                                  "may still be starting up"),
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


// The steps after OpenSession that a make's camera may refuse and still connect and work: the
// battery read (the device's own; the level stays unknown), a property it will not describe (it
// is left out), a body without a card that cannot list its storage, and each make's optional
// reads.
bool mayBeRefused(Make make, std::uint16_t step, std::uint16_t answer)
{
    constexpr std::uint16_t nikonGetVendorPropCodes = 0x90CA;
    constexpr std::uint16_t canonRequestDevicePropValue = 0x9127;
    constexpr std::uint16_t sonyGetExtDeviceInfo = 0x9202;
    if (step == getDevicePropValue || step == getDevicePropDesc)
        return true;
    if (step == getStorageIDs)
        return answer == storeNotAvailable;
    return (make == Make::nikon && step == nikonGetVendorPropCodes) ||
           (make == Make::canon && step == canonRequestDevicePropValue) ||
           (make == Make::sony && step == sonyGetExtDeviceInfo);
}

// Whether the camera was offered for exposure (the delegate heard cameraCanExposure) before it
// was connected or while it was not.
bool offeredExposureUnconnected(const RecordingPTPDelegate &delegate)
{
    bool connected = false;
    for (const std::string &call : delegate.calls()) {
        if (call == "connected")
            connected = true;
        else if (call.starts_with("not ready"))
            connected = false;
        // Said within the answer that connects the camera, right before it is connected.
        else if (call == "can exposure" && connected)
            return true;
    }
    return false;
}

// Every step after OpenSession refused with an error that is not busy: the camera is not ready at
// once, saying what it answered, and nothing more of its connect is sent (it offers no
// exposure); a Retry on the open session connects it. A step a camera may lack without harm is
// passed over and the camera connects.
TEST(PTPConnectBusy, AStepRefusedAfterTheSessionOpenedIsNotReadyWithTheAnswerUntilARetry)
{
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        const Connected atOnce = connectedAtOnce(make);
        for (std::uint16_t step : connectSteps(make)) {
            for (std::uint16_t answer : {generalError, operationNotSupported, storeNotAvailable}) {
                SCOPED_TRACE(std::string(nameOf(make)) + ", " + hex(step) + " answered " +
                             hex(answer));
                ConnectRig rig(make);
                rig.sim->answerNextWith(step, answer);
                rig.camera->requestOpenSession();
                rig.pass(2s);
                EXPECT_FALSE(offeredExposureUnconnected(*rig.delegate));

                if (mayBeRefused(make, step, answer)) {
                    EXPECT_EQ(rig.delegate->count("connected"), 1u);
                    EXPECT_TRUE(rig.notReadyCalls().empty());
                    if (step == getStorageIDs)
                        EXPECT_TRUE(rig.delegate->hasText("L", "without its storage"));
                    continue;
                }
                ASSERT_EQ(rig.notReadyCalls().size(), 1u);
                EXPECT_NE(rig.notReadyCalls()[0].find(hex(answer)), std::string::npos)
                    << rig.notReadyCalls()[0];
                EXPECT_NE(rig.notReadyCalls()[0].find("refused when asked"), std::string::npos)
                    << rig.notReadyCalls()[0];
                EXPECT_EQ(rig.delegate->count("connected"), 0u);
                EXPECT_EQ(rig.delegate->count("can exposure"), 0u);
                EXPECT_FALSE(rig.camera->isConnected());
                EXPECT_FALSE(rig.camera->isConnecting());
                const std::size_t sends = rig.sim->receivedOperations().size();
                rig.pass(70s);
                EXPECT_EQ(rig.sim->receivedOperations().size(), sends) << "the connect stopped";
                EXPECT_EQ(rig.notReadyCalls().size(), 1u);

                rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
                rig.pass(2s);
                EXPECT_EQ(rig.delegate->count("connected"), 1u);
                EXPECT_EQ(rig.notReadyCalls().size(), 1u);
                EXPECT_EQ(rig.sent(openSession), 1u) << "the open session is kept";
                EXPECT_EQ(rig.propertiesShown(), atOnce.properties);
                EXPECT_EQ(rig.delegate->count("can exposure"), 1u);
                EXPECT_FALSE(offeredExposureUnconnected(*rig.delegate));
            }
        }
    }
}

// Every step after OpenSession left unanswered (the transport's time-out, the camera still
// plugged in): the camera is not ready, saying it did not answer, and offers no exposure; a
// Retry opens the session anew and connects it.
TEST(PTPConnectBusy, AStepLeftUnansweredIsNotReadyUntilARetryOpensTheSessionAgain)
{
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        const Connected atOnce = connectedAtOnce(make);
        for (std::uint16_t step : connectSteps(make)) {
            // The battery read is the device's own, made while the session opens.
            if (step == getDevicePropValue)
                continue;
            SCOPED_TRACE(std::string(nameOf(make)) + ", " + hex(step) + " unanswered");
            ConnectRig rig(make);
            auto opens = std::make_shared<int>(0);
            rig.usb->onOpen([step, opens](test::SimulatedUsbPipes &pipes) {
                if ((*opens)++ == 0)
                    pipes.dropResponseTo(step);
            });
            rig.camera->requestOpenSession();
            rig.pass(2s);

            ASSERT_EQ(rig.notReadyCalls().size(), 1u);
            EXPECT_NE(
                rig.notReadyCalls()[0].find(rig.camera->name() + " did not answer when asked"),
                std::string::npos)
                << rig.notReadyCalls()[0];
            EXPECT_EQ(rig.delegate->count("connected"), 0u);
            EXPECT_EQ(rig.delegate->count("can exposure"), 0u);
            EXPECT_FALSE(rig.camera->isConnecting());

            rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
            rig.pass(2s);
            EXPECT_EQ(rig.delegate->count("connected"), 1u);
            EXPECT_EQ(rig.notReadyCalls().size(), 1u);
            EXPECT_EQ(rig.sent(closeSession), 1u);
            EXPECT_EQ(rig.sent(openSession), 2u) << "opened anew";
            // The simulated Canon body lists its settings in the answer to its first GetEvent
            // only, once for as long as it is on: that answer's data went out with the lost
            // response, so its settings come as they change.
            constexpr std::uint16_t canonGetEvent = 0x9116;
            if (!(make == Make::canon && step == canonGetEvent))
                EXPECT_EQ(rig.propertiesShown(), atOnce.properties);
            EXPECT_FALSE(offeredExposureUnconnected(*rig.delegate));
        }
    }
}

// The busy waits of one connect share one bound: a body busy 12 s at each of three steps (each
// spell within what one step may wait, 36 s in all) is not ready once 30 s were waited, and one
// busy for 45 s from right after OpenSession is not ready at 30 s, not after the battery read's
// 30 s and then GetDeviceInfo's. A Retry waits again, within a bound of its own, and connects.
TEST(PTPConnectBusy, TheBusyWaitsOfAConnectShareOneBound)
{
    struct Case
    {
        const char *name;
        bool onAndOff;
    };
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        for (const Case c : {Case{"busy 12 s at three steps", true},
                             Case{"busy 45 s after OpenSession", false}}) {
            SCOPED_TRACE(std::string(nameOf(make)) + ", " + c.name);
            std::function<std::shared_ptr<test::PTPResponder>(ConnectRig &)> front;
            if (c.onAndOff)
                front = [](ConnectRig &rig) {
                    return std::make_shared<BusyAtEachStep>(
                        rig.sim, [&rig] { return rig.queue.now(); }, 12s,
                        std::set<std::uint16_t>{getDevicePropValue, getDeviceInfo,
                                                getStorageIDs});
                };
            ConnectRig rig(make, front);
            if (!c.onAndOff)
                rig.sim->setBusySpell({45s, std::nullopt, openSession});
            rig.camera->requestOpenSession();
            rig.pass(29s);
            EXPECT_TRUE(rig.notReadyCalls().empty()) << "still waited for";
            EXPECT_TRUE(rig.camera->isConnecting());
            rig.pass(2s);
            ASSERT_EQ(rig.notReadyCalls().size(), 1u);
            EXPECT_NE(rig.notReadyCalls()[0].find(rig.camera->name() +
                                                  " stayed busy for 30 s while connecting"),
                      std::string::npos)
                << rig.notReadyCalls()[0];
            EXPECT_EQ(rig.delegate->count("connected"), 0u);
            EXPECT_EQ(rig.delegate->count("can exposure"), 0u);

            rig.pass(10s);
            rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
            rig.pass(10s);
            EXPECT_EQ(rig.delegate->count("connected"), 1u);
            EXPECT_EQ(rig.notReadyCalls().size(), 1u);
        }
    }
}

// A connect is over, connected or not ready, within its time limit, whatever its steps do: a
// make's reply that cannot be read (a device information cut short) leaves it not ready at once,
// never "connecting"; a Retry then connects.
TEST(PTPConnectBusy, ADeviceInformationThatCannotBeReadIsNotReady)
{
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        SCOPED_TRACE(nameOf(make));
        ConnectRig rig(make);
        rig.sim->truncateNextData(getDeviceInfo, 6);
        rig.camera->requestOpenSession();
        rig.pass(2s);
        ASSERT_EQ(rig.notReadyCalls().size(), 1u);
        EXPECT_NE(rig.notReadyCalls()[0].find("could not be read"), std::string::npos)
            << rig.notReadyCalls()[0];
        EXPECT_FALSE(rig.camera->isConnecting());
        rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
        rig.pass(2s);
        EXPECT_EQ(rig.delegate->count("connected"), 1u);
    }
}

// The device information a make's body sends, as it went over the wire.
std::vector<std::byte> deviceInformationOf(Make make)
{
    ConnectRig rig(make);
    rig.camera->requestOpenSession();
    rig.pass(2s);
    for (const test::TraceEntry &entry : rig.usb->pipes()->trace()) {
        const auto header = readPTPContainerHeader(entry.container);
        if (entry.pipe == test::TraceEntry::Pipe::bulkIn && header &&
            header->type == static_cast<std::uint16_t>(PTPContainerType::data) &&
            header->code == getDeviceInfo)
            return {entry.container.begin() + ptpContainerHeaderSize, entry.container.end()};
    }
    ADD_FAILURE() << "no device information went over the wire";
    return {};
}

// Where each of the dataset's fourteen fields ends: the versions and the extension, its text,
// the functional mode, the five lists, and the four texts of who made it.
std::vector<std::size_t> fieldEnds(std::span<const std::byte> dataset)
{
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    auto fixed = [&](std::size_t width) { ends.push_back(at += width); };
    auto text = [&] {
        at += 1 + 2 * std::to_integer<std::size_t>(dataset[at]);
        ends.push_back(at);
    };
    auto list = [&] {
        at += 4 + 2 * std::size_t{readLittleEndian32(dataset, at)};
        ends.push_back(at);
    };
    fixed(2);
    fixed(4);
    fixed(2);
    text();
    fixed(2);
    for (int lists = 0; lists < 5; ++lists)
        list();
    for (int texts = 0; texts < 4; ++texts)
        text();
    return ends;
}

// A device information answered OK but cut short, at every field boundary and inside its lists
// and texts: one that does not hold its lists of operations, events and properties whole tells
// nothing the camera can do, and the camera is not ready (never "connected" and unable to do
// anything), saying so, until a Retry reads it whole; one cut after its lists (as bodies do that
// end it before their serial number) connects with everything a whole one gives.
TEST(PTPConnectBusy, ADeviceInformationCutShortIsNotReadyUnlessItHoldsItsLists)
{
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        const Connected whole = connectedAtOnce(make);
        const std::vector<std::byte> dataset = deviceInformationOf(make);
        const std::vector<std::size_t> ends = fieldEnds(dataset);
        ASSERT_EQ(ends.back(), dataset.size()) << nameOf(make);
        struct Cut
        {
            std::string name;
            std::size_t length;
        };
        std::vector<Cut> cuts;
        for (std::size_t field = 0; field + 1 < ends.size(); ++field)
            cuts.push_back({"after field " + std::to_string(field + 1), ends[field]});
        // Inside each list (its count and a first code) and inside the texts after them.
        const char *lists[] = {"operations", "events", "properties"};
        for (std::size_t list = 0; list < 3; ++list)
            cuts.push_back({std::string("inside its list of ") + lists[list], ends[4 + list] + 6});
        cuts.push_back({"inside its maker's name", ends[9] + 3});
        cuts.push_back({"inside its serial number", ends[12] + 3});
        const std::size_t listsEnd = ends[7];
        for (const Cut &cut : cuts) {
            SCOPED_TRACE(std::string(nameOf(make)) + ", cut " + cut.name + " (" +
                         std::to_string(cut.length) + " of " + std::to_string(dataset.size()) +
                         " bytes)");
            ConnectRig rig(make);
            rig.sim->truncateNextData(getDeviceInfo, cut.length);
            rig.camera->requestOpenSession();
            rig.pass(2s);

            if (cut.length >= listsEnd) {
                EXPECT_EQ(rig.delegate->count("connected"), 1u);
                EXPECT_TRUE(rig.notReadyCalls().empty());
                EXPECT_EQ(rig.propertiesShown(), whole.properties);
                EXPECT_EQ(rig.camera->batteryLevel(), whole.batteryLevel);
                continue;
            }
            ASSERT_EQ(rig.notReadyCalls().size(), 1u);
            const std::string reason = rig.notReadyCalls()[0];
            EXPECT_TRUE(reason.starts_with("not ready: " + rig.camera->name() + " sent "))
                << reason;
            EXPECT_NE(reason.find(cut.length < 12 ? "could not be read" : "cut short"),
                      std::string::npos)
                << reason;
            EXPECT_EQ(rig.delegate->count("connected"), 0u);
            EXPECT_EQ(rig.delegate->count("can exposure"), 0u);
            EXPECT_FALSE(rig.camera->isConnecting());
            const std::size_t sends = rig.sim->receivedOperations().size();
            rig.pass(70s);
            EXPECT_EQ(rig.sim->receivedOperations().size(), sends) << "the connect stopped";

            rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
            rig.pass(2s);
            EXPECT_EQ(rig.delegate->count("connected"), 1u);
            EXPECT_EQ(rig.notReadyCalls().size(), 1u);
            EXPECT_EQ(rig.sent(openSession), 1u) << "the open session is kept";
            EXPECT_EQ(rig.propertiesShown(), whole.properties);
        }
    }
}

// A body whose every answer comes 4.5 s late, each within its time-out, listing 100 settings:
// its connect would take minutes. The limit is looked at before each step is sent (not queued
// behind the camera's reads), so at 60 s the camera is not ready, saying that it answers too
// slowly and how far its connect had got, and nothing more is sent; meanwhile it said what was
// being done. A Retry waits for it as long as it goes on answering, and connects it with all its
// settings.
TEST(PTPConnectBusy, ASlowBodyIsNotReadyAtTheTimeLimitAndARetryWaitsForIt)
{
    constexpr auto lateness = 4500ms;
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        SCOPED_TRACE(nameOf(make));
        ConnectRig prompt(make);
        prompt.addSettings(100);
        prompt.camera->requestOpenSession();
        prompt.pass(2s);
        ASSERT_EQ(prompt.delegate->count("connected"), 1u);

        ConnectRig rig(make, ConnectRig::answeringLate(lateness));
        rig.addSettings(100);
        rig.camera->requestOpenSession();
        rig.runUntil([&] { return !rig.notReadyCalls().empty(); }, 1000s);

        ASSERT_EQ(rig.notReadyCalls().size(), 1u);
        EXPECT_GE(rig.queue.now(), PTPConnect::timeLimit);
        EXPECT_LE(rig.queue.now(), PTPConnect::timeLimit + lateness + 100ms)
            << "at most one step sent before the limit is still answered after it";
        const std::string reason = rig.notReadyCalls()[0];
        EXPECT_TRUE(reason.starts_with("not ready: " + rig.camera->name() +
                                       " answers too slowly to connect within 60 s (still "
                                       "reading its settings, "))
            << reason;
        EXPECT_NE(reason.find("a Retry waits for it for as long as it goes on answering"),
                  std::string::npos)
            << reason;
        EXPECT_EQ(rig.delegate->count("connected"), 0u);
        EXPECT_EQ(rig.delegate->count("can exposure"), 0u);
        const auto said = rig.delegate->connecting();
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said.front(), "opening a session");
        EXPECT_TRUE(std::ranges::find(said, "reading its device information") != said.end());
        EXPECT_TRUE(said.back().starts_with("reading its settings, ")) << said.back();
        const std::size_t sends = rig.sim->receivedOperations().size();
        rig.pass(20s);
        EXPECT_EQ(rig.sim->receivedOperations().size(), sends) << "nothing more is sent";

        const auto retried = rig.queue.now();
        rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
        rig.runUntil([&] { return rig.delegate->count("connected") == 1; }, 3000s);
        EXPECT_EQ(rig.delegate->count("connected"), 1u);
        EXPECT_EQ(rig.notReadyCalls().size(), 1u);
        EXPECT_GT(rig.queue.now() - retried, PTPConnect::timeLimit) << "waited past the limit";
        EXPECT_EQ(rig.propertiesShown(), prompt.propertiesShown());
        EXPECT_EQ(rig.camera->batteryLevel(), prompt.camera->batteryLevel());
        EXPECT_EQ(rig.delegate->connecting().back(), "reading its storage");
    }
}

// What the camera answered, in words and with its one name (a Nikon body whose USB name lacks
// its maker is "Nikon D850" everywhere, never its bare USB name), for every step of its connect
// the camera refuses or leaves unanswered; the session's opening too. A Retry then connects.
TEST(PTPConnectBusy, TheNotReadyReasonsSayWhatTheCameraAnsweredInItsOwnName)
{
    constexpr std::uint16_t nikonGetVendorPropCodes = 0x90CA;
    const std::string refusal = ": it reported a general error (GeneralError, 0x2002)";
    const std::string silence =
        " while connecting; it may have gone to sleep or its cable may be loose";
    struct Case
    {
        std::uint16_t step;
        bool unanswered;
        std::string reason; // empty: the camera connects without it
    };
    const Case cases[] = {
        {openSession, false, "Nikon D850 refused when asked to open a session" + refusal},
        {openSession, true, "Nikon D850 did not answer when asked to open a session" + silence},
        {getDeviceInfo, false,
         "Nikon D850 refused when asked for its device information" + refusal},
        {getDeviceInfo, true,
         "Nikon D850 did not answer when asked for its device information" + silence},
        {nikonGetVendorPropCodes, false, ""},
        {nikonGetVendorPropCodes, true,
         "Nikon D850 did not answer when asked for the list of its settings" + silence},
        {getDevicePropDesc, false, ""},
        {getDevicePropDesc, true,
         "Nikon D850 did not answer when asked for its settings" + silence},
        {getStorageIDs, false, "Nikon D850 refused when asked for its storage" + refusal},
        {getStorageIDs, true, "Nikon D850 did not answer when asked for its storage" + silence},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.step) + (c.unanswered ? " unanswered" : " refused"));
        ConnectRig rig(Make::nikon);
        ASSERT_EQ(rig.device->name(), "D850") << "the USB name, without the maker";
        if (c.unanswered) {
            auto opens = std::make_shared<int>(0);
            rig.usb->onOpen([step = c.step, opens](test::SimulatedUsbPipes &pipes) {
                if ((*opens)++ == 0)
                    pipes.dropResponseTo(step);
            });
        } else {
            rig.sim->answerNextWith(c.step, generalError);
        }
        rig.camera->requestOpenSession();
        rig.pass(2s);
        if (c.reason.empty()) {
            EXPECT_EQ(rig.delegate->count("connected"), 1u);
            EXPECT_TRUE(rig.notReadyCalls().empty());
            continue;
        }
        ASSERT_EQ(rig.notReadyCalls().size(), 1u);
        EXPECT_EQ(rig.notReadyCalls()[0], "not ready: " + c.reason);

        rig.queue.async([camera = rig.camera] { camera->retryConnection(); });
        rig.pass(2s);
        EXPECT_EQ(rig.delegate->count("connected"), 1u);
        EXPECT_EQ(rig.notReadyCalls().size(), 1u);
    }
}

constexpr std::uint16_t canonSetDevicePropValueEx = 0x9110;
constexpr std::uint16_t canonGetEvent = 0x9116;
constexpr std::uint16_t canonRequestDevicePropValue = 0x9127;
constexpr std::uint16_t canonAperture = 0xD101;
constexpr std::uint16_t sonySetControlDeviceA = 0x9205;
constexpr std::uint16_t sonyGetAllDevicePropData = 0x9209;
constexpr std::uint16_t whiteBalance = 0x5005;

// A setting each make sets with its own operation, and reads with its own: its value now, a
// value the camera allows, the operation that reads a change the camera reported, the one that
// reads the value back after a set, and the one that sets it.
struct MakeSetting
{
    std::uint16_t code;
    const char *before;
    const char *after;
    std::uint16_t changeRead;
    std::uint16_t readBack;
    std::uint16_t set;
};

MakeSetting settingOf(Make make)
{
    switch (make) {
    case Make::canon:
        // The aperture codes of f/4 and f/5.6; a change comes in the answer to GetEvent, and a
        // value is asked for with RequestDevicePropValue.
        return {canonAperture, "40", "48", canonGetEvent, canonRequestDevicePropValue,
                canonSetDevicePropValueEx};
    case Make::sony:
        // White balance (auto, then daylight), set with SetControlDeviceA; the body's settings
        // are read all at once.
        return {whiteBalance, "2", "4", sonyGetAllDevicePropData, sonyGetAllDevicePropData,
                sonySetControlDeviceA};
    default:
        return {fNumber, "400", "560", getDevicePropDesc, getDevicePropDesc, setDevicePropValue};
    }
}

// A connected body of any make: one of its settings as the camera last reported it. Its time
// passes on the device queue and on the clock of the event timer (a Canon body's changes are
// pulled with GetEvent every half second).
struct PropertyRig : ConnectRig
{
    explicit PropertyRig(Make make)
        : ConnectRig(make)
        , setting(settingOf(make))
    {
        camera->requestOpenSession();
        pass(2s);
        EXPECT_EQ(delegate->count("connected"), 1u);
    }

    void pass(std::chrono::milliseconds span)
    {
        for (auto passed = 0ms; passed < span; passed += 100ms) {
            queue.runAll();
            queue.advance(100ms);
            clock.advance(0.1);
        }
        queue.runAll();
    }

    /// The value shown as the camera's: none while the camera says it may hold another.
    std::optional<std::string> shown() const
    {
        const auto report = delegate->report(setting.code);
        if (!report || delegate->valueNotRead(setting.code))
            return std::nullopt;
        return report->value;
    }

    /// The value the body itself holds.
    std::int64_t onCamera() const
    {
        if (canon)
            return static_cast<std::int64_t>(canon->value(setting.code).value_or(0));
        const auto property = sim->property(setting.code);
        return property ? std::get<std::int64_t>(property->current) : -1;
    }

    /// Turns the setting on the body, which reports the change its own way.
    void changeOnCamera(const std::string &value)
    {
        if (canon)
            canon->setValue(setting.code, std::stoull(value));
        else if (sony)
            sony->turnDial(setting.code, std::stoll(value));
        else
            sim->changePropertyOnCamera(setting.code, std::int64_t{std::stoll(value)});
    }

    void set(const std::string &value)
    {
        queue.async([camera = camera, code = setting.code, value] {
            camera->setProperty(code, value);
        });
    }

    MakeSetting setting;
};

// The body changes a setting and says so; the read of it is answered busy (twice): it is read
// again after a short pause, and the new value is shown. Meanwhile the device loop is not held:
// a command asked for while the read waits goes out before it. (A Canon body's changes are pulled
// with GetEvent on the event timer, which goes on asking whatever the last answer was.)
TEST(PTPConnectBusy, APropertyReadAnsweredBusyAfterAChangeIsReadAgain)
{
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        SCOPED_TRACE(nameOf(make));
        PropertyRig rig(make);
        const MakeSetting &setting = rig.setting;
        ASSERT_EQ(rig.shown(), setting.before);
        const std::size_t before = rig.sent(setting.changeRead);
        rig.sim->answerNextWith(setting.changeRead, deviceBusy);
        rig.changeOnCamera(setting.after);
        for (int tick = 0; tick < 10 && rig.sent(setting.changeRead) == before; ++tick)
            rig.pass(100ms);
        const std::size_t reads = rig.sent(setting.changeRead);
        ASSERT_GT(reads, before) << "the change was read";
        EXPECT_EQ(rig.shown(), setting.before) << "the busy answer is no value";
        rig.queue.async([camera = rig.camera] {
            camera->sendPTPRequest(getDevicePropValue, std::uint32_t{0x5001});
        });
        rig.sim->answerNextWith(setting.changeRead, deviceBusy);
        rig.pass(3s);
        EXPECT_EQ(rig.shown(), setting.after);
        EXPECT_FALSE(rig.delegate->hasText("D", "Ignored (null)"));
        if (make == Make::canon)
            continue;
        EXPECT_EQ(rig.sent(setting.changeRead), reads + 2) << "read twice more, then no more";
        // The command asked for while the read waited went out before the read was sent again.
        const auto operations = rig.sim->receivedOperations();
        const auto lastRead = std::ranges::find(operations.rbegin(), operations.rend(),
                                                setting.changeRead);
        const auto asked = std::ranges::find(operations.rbegin(), operations.rend(),
                                             getDevicePropValue);
        EXPECT_GT(asked - operations.rbegin(), lastRead - operations.rbegin());
    }
}

// The body changes a setting and then answers the reads of its settings busy for 40 s (a burst
// to a slow card, a long noise-reduction frame): each make's read is given up at 30 s with a
// word naming the setting by its label, and from then on nothing is shown as the camera's value;
// it is asked again, and the camera's new value is shown once it answers. (A Canon body tells its
// settings in its event stream; a Sony body all of them in one read: all are unknown then.)
TEST(PTPConnectBusy, AReadBusyPastItsWaitShowsNothingAsCurrentUntilTheCameraAnswers)
{
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        SCOPED_TRACE(nameOf(make));
        PropertyRig rig(make);
        const MakeSetting &setting = rig.setting;
        rig.delegate->setPropertyLabels({{setting.code, "The Setting"}});
        ASSERT_EQ(rig.shown(), setting.before);
        rig.sim->setBusySpell({40s, setting.changeRead, std::nullopt});
        rig.changeOnCamera(setting.after);
        rig.pass(29s);
        EXPECT_FALSE(rig.delegate->hasText("L", "stayed busy")) << "still read again";

        rig.pass(2s);
        EXPECT_EQ(rig.shown(), std::nullopt) << "the old value is not the camera's";
        EXPECT_TRUE(rig.delegate->hasText("L", make == Make::canon || make == Make::sony
                                                   ? "stayed busy: its settings could not"
                                                   : "stayed busy: The Setting could not"));
        const std::size_t reads = rig.sent(setting.changeRead);
        rig.pass(5s);
        EXPECT_EQ(rig.shown(), std::nullopt) << "still busy, still unknown";
        EXPECT_GT(rig.sent(setting.changeRead), reads) << "asked again after it was given up";
        EXPECT_LT(rig.sent(setting.changeRead), reads + 15) << "not one a tick";

        rig.pass(6s);
        EXPECT_EQ(rig.shown(), setting.after) << "the camera's value once it answers";
        EXPECT_EQ(rig.onCamera(), std::stoll(setting.after));
        if (make == Make::canon)
            continue; // its event timer goes on asking for changes
        const std::size_t answered = rig.sent(setting.changeRead);
        rig.pass(10s);
        EXPECT_EQ(rig.sent(setting.changeRead), answered) << "answered: asked no more";
    }
}

// A set answered busy is sent again once the camera is ready; a set whose read-back is answered
// busy is read again; a set the camera refuses, answers OK and ignores, or answers busy for
// longer than a set is tried (30 s), shows the camera's value, not the one asked for, and says so
// in the log. Each make with the operations it sets and reads with.
TEST(PTPConnectBusy, ASetShowsTheCamerasValueOnceItAnswers)
{
    enum class Answered { set, readBack };
    struct Case
    {
        const char *name;
        Answered which;
        std::uint16_t answer;
        bool made;
        const char *logged;
        std::chrono::seconds busyFor{0};
    };
    const Case cases[] = {
        {"set answered busy", Answered::set, deviceBusy, true, nullptr},
        {"read-back answered busy", Answered::readBack, deviceBusy, true, nullptr},
        {"set refused", Answered::set, generalError, false, "did not set"},
        {"set ignored", Answered::set, 0x2001, false, "did not make the change"},
        {"set busy for 40 s", Answered::set, deviceBusy, false, "was not set to", 40s},
    };
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(nameOf(make)) + ", " + c.name);
            PropertyRig rig(make);
            const MakeSetting &setting = rig.setting;
            rig.delegate->setPropertyLabels({{setting.code, "The Setting"}});
            ASSERT_EQ(rig.shown(), setting.before);
            const std::uint16_t operation = c.which == Answered::set ? setting.set : setting.readBack;
            const std::size_t sets = rig.sent(setting.set);
            const std::size_t reports = rig.delegate->reportCount(setting.code);
            if (c.busyFor > 0s)
                rig.sim->setBusySpell({c.busyFor, operation, std::nullopt});
            else
                rig.sim->answerNextWith(operation, c.answer);
            rig.set(setting.after);
            rig.pass(c.busyFor > 0s ? 35s : 3s);
            const char *shown = c.made ? setting.after : setting.before;
            EXPECT_EQ(rig.shown(), shown);
            EXPECT_GT(rig.delegate->reportCount(setting.code), reports) << "shown again";
            EXPECT_EQ(rig.onCamera(), std::stoll(shown));
            if (c.which == Answered::set && c.answer == deviceBusy && c.busyFor == 0s)
                EXPECT_EQ(rig.sent(setting.set), sets + 2) << "sent again once";
            if (c.busyFor > 0s) {
                // 0.1 + 0.2 + ... + 2 s pauses: a few dozen sends in 30 s, not one a tick.
                EXPECT_LT(rig.sent(setting.set), sets + 25);
                const std::size_t sends = rig.sent(setting.set);
                rig.pass(10s);
                EXPECT_EQ(rig.sent(setting.set), sends) << "given up";
            }
            if (c.logged) {
                EXPECT_TRUE(rig.delegate->hasText("L", c.logged));
                EXPECT_TRUE(rig.delegate->hasText("L", "The Setting")) << "named by its label";
            } else
                EXPECT_FALSE(rig.delegate->hasText("L", "did not")) << "no word of a failure";
        }
    }
}

// A read given up after 30 s busy that the camera then answers without its value (refused): the
// value it said before is still not shown as its own, and the read is asked again until the
// camera says it.
TEST(PTPConnectBusy, AnOwedReadAnsweredWithoutItsValueIsAskedUntilTheCameraSaysIt)
{
    PropertyRig rig(Make::generic);
    rig.sim->setBusySpell({32s, getDevicePropDesc, std::nullopt});
    rig.sim->answerNextWith(getDevicePropDesc, generalError);
    rig.changeOnCamera("560");
    rig.pass(31s);
    EXPECT_EQ(rig.shown(), std::nullopt);
    // The busy spell ends, and the next ask is refused.
    const auto refused = [&rig] { return rig.delegate->hasText("D", "GeneralError"); };
    for (int tick = 0; tick < 50 && !refused(); ++tick)
        rig.pass(100ms);
    ASSERT_TRUE(refused());
    EXPECT_EQ(rig.shown(), std::nullopt) << "refused: still not the camera's value";
    rig.pass(3s);
    EXPECT_EQ(rig.shown(), "560");
    const std::size_t reads = rig.sent(getDevicePropDesc);
    rig.pass(10s);
    EXPECT_EQ(rig.sent(getDevicePropDesc), reads) << "answered: asked no more";
}

// A set the camera accepts but does not make, whose read-back it answers busy for 40 s: from the
// read's give-up on nothing is shown as the camera's value (not the one asked for, nor the old
// one); once it answers, its own value is shown and the set is said not made, naming the setting
// by its label. Each make with the operation it reads back with.
TEST(PTPConnectBusy, ASetWhoseReadBackStaysBusyIsJudgedOnceTheCameraAnswers)
{
    for (Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        SCOPED_TRACE(nameOf(make));
        PropertyRig rig(make);
        const MakeSetting &setting = rig.setting;
        rig.delegate->setPropertyLabels({{setting.code, "The Setting"}});
        rig.sim->answerNextWith(setting.set, 0x2001);
        rig.sim->setBusySpell({40s, setting.readBack, std::nullopt});
        rig.set(setting.after);
        rig.pass(35s);
        EXPECT_EQ(rig.shown(), std::nullopt);
        EXPECT_FALSE(rig.delegate->hasText("L", "did not make the change")) << "not known yet";

        rig.pass(10s);
        EXPECT_EQ(rig.shown(), setting.before);
        EXPECT_EQ(rig.onCamera(), std::stoll(setting.before));
        EXPECT_TRUE(rig.delegate->hasText("L", "did not make the change: The Setting is " +
                                                   std::string(setting.before) + ", not " +
                                                   setting.after));
        // The lines speak of the setting by its label, never by its code.
        for (const std::string &line : rig.delegate->texts()) {
            if (!line.starts_with("D "))
                EXPECT_EQ(line.find(std::to_string(setting.code)), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace orbiscribe
