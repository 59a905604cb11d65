// Bulb exposures of every make through the PTP-backed camera over the simulated bodies, with the
// camera busy at the bulb's start, at its end, or with a delete while the bulb is open, or with
// reads waiting in line as its time runs out: the bulb is open for the time asked, measured on
// the test's clock from the camera's acceptance of the start to the stop, and one that could not
// be ended in time says so. A timed frame after a bulb is not touched by the bulb before it.
#include "camera/CameraPropertyAssociator.h"
#include "camera/TetheredCamera.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "fixtures/simcamera/CanonPersonality.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SimulatedMake.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "fixtures/simcamera/SonyPersonality.h"
#include "platform/application/Application.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/storage/InMemoryUserDefaults.h"
#include "ptp/RecordingPTPDelegate.h"
#include "ptp/canon/PTPCanonCamera.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "ptp/sony/PTPSonyCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

namespace orbiscribe {
namespace {

using namespace std::chrono_literals;
using test::SimulatedCamera;

using Make = test::SimulatedMake;
using test::nameOf;

// The operations that open and close a make's bulb, as the body receives them.
struct BulbOperations
{
    std::uint16_t start = 0;
    std::optional<std::uint16_t> end; ///< none: the generic camera ends nothing on the wire
    std::uint16_t deleteObject = 0x100B;
};

BulbOperations operationsOf(Make make)
{
    switch (make) {
    case Make::generic:
        return {0x100E, std::nullopt};
    case Make::nikon:
        return {0x9207, 0x920C};
    case Make::canon:
        return {0x9128, 0x9129, 0x9105};
    case Make::sony:
        return {0x9207, 0x9207}; // SetControlDeviceB, the shutter button down and up
    }
    return {};
}

constexpr std::uint16_t sonyShutterButton = 0xD2C2;

class FakeApplication final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return disabled; }
    void setIdleTimerDisabled(bool value) override { disabled = value; }
    bool disabled = false;
};

// Records when the PTP camera is told to stop, on the device loop's time.
template <class Base> class StopClockedCamera final : public Base
{
public:
    using Base::Base;
    void stopExposure() override
    {
        if (now)
            stops.push_back(now());
        Base::stopExposure();
    }
    std::function<std::chrono::nanoseconds()> now;
    std::vector<std::chrono::nanoseconds> stops;
};

// One body of a make, its PTP camera and the PTP-backed camera around it, with the device loop
// and the timers on clocks the test moves together.
struct BulbRig
{
    explicit BulbRig(Make make)
        : make(make)
        , operations(operationsOf(make))
    {
        sim->setClock([this] { return queue.now(); });
        std::uint16_t vendor = 0x1234;
        switch (make) {
        case Make::generic:
            vendor = 0x1234;
            break;
        case Make::nikon:
            nikon = test::NikonPersonality::install(*sim);
            vendor = PTPNikonCamera::usbVendorID;
            break;
        case Make::canon:
            canon = test::CanonPersonality::install(*sim); // manual, the shutter at Bulb
            vendor = PTPCanonCamera::usbVendorID;
            break;
        case Make::sony:
            sony = test::SonyPersonality::install(*sim);
            vendor = PTPSonyCamera::usbVendorID;
            break;
        }
        if (make == Make::generic || make == Make::nikon) {
            test::SimulatedProperty time = *sim->property(0x500D);
            time.current = std::int64_t{0xFFFFFFFF};
            sim->setProperty(time);
        }
        usb = std::make_shared<test::SimulatedUsbDevice>(
            test::stillImageDescription(vendor, 0x0441, "Body", "0001"), sim);
        device = std::make_shared<ICCameraDevice>(
            usb, std::shared_ptr<DispatchQueue>(&queue, [](DispatchQueue *) {}));
        const PTPCameraEnvironment environment{clock.timerFactory(), temporary.path(),
                                               clock.dateOracle()};
        switch (make) {
        case Make::generic:
            ptp = made<PTPCamera>(environment);
            break;
        case Make::nikon:
            ptp = made<PTPNikonCamera>(environment);
            break;
        case Make::canon:
            ptp = made<PTPCanonCamera>(environment);
            break;
        case Make::sony:
            ptp = made<PTPSonyCamera>(environment);
            break;
        }
        camera =
            std::make_shared<TetheredCamera>(ptp, logger, app, associator, clock.timerFactory());
        ptp->requestOpenSession();
        pass(2);
        if (sony) {
            sony->turnDial(0x500A, 1); // manual focus
            sony->turnDial(0xD20D, 0); // bulb
            pass(1);
        }
    }

    template <class T> std::shared_ptr<PTPCamera> made(const PTPCameraEnvironment &environment)
    {
        auto clocked = PTPCamera::create<StopClockedCamera<T>>(device, delegate, environment);
        clocked->now = [this] { return queue.now(); };
        stops = &clocked->stops;
        return clocked;
    }

    /// Moves both clocks on in steps of 50 ms, running the device loop after each.
    void pass(double seconds)
    {
        for (double passed = 0; passed < seconds - 1e-9; passed += 0.05) {
            queue.runAll();
            clock.advance(0.05);
            queue.advance(50ms);
            queue.runAll();
        }
    }

    /// Runs the device loop one block at a time, each taking `turn` on both clocks, as over a
    /// USB bus where every transaction takes its time.
    void passTurnByTurn(double seconds, std::chrono::milliseconds turn)
    {
        const double step = std::chrono::duration<double>(turn).count();
        for (double passed = 0; passed < seconds - 1e-9; passed += step) {
            queue.runNext();
            clock.advance(step);
            queue.advance(turn);
        }
    }

    /// Moves both clocks on without running the device loop.
    void advanceIdle(double seconds)
    {
        clock.advance(seconds);
        queue.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(seconds)));
    }

    /// Sets a timed shutter speed at the body, as the user turning its dial.
    void setTimedShutterAtTheBody()
    {
        switch (make) {
        case Make::generic:
        case Make::nikon:
            sim->changePropertyOnCamera(0x500D, std::int64_t{250}); // 1/40 s
            break;
        case Make::canon:
            canon->setValue(0xD102, 0x58);
            break;
        case Make::sony:
            sony->turnDial(0xD20D, 0x0001007D); // 1/125 s
            break;
        }
    }

    /// Hands the PTP camera's reports so far to the PTP-backed camera, as its finder does.
    void relayReports()
    {
        const auto exposures = delegate->exposures();
        for (; relayedExposures < exposures.size(); ++relayedExposures) {
            const auto &exposure = exposures[relayedExposures];
            camera->finishExposures(CameraExposure{exposure.data, exposure.filename, {}, {}},
                                    std::nullopt, exposure.capture);
        }
        const auto failures = delegate->failures();
        for (; relayedFailures < failures.size(); ++relayedFailures)
            camera->finishExposures(
                std::unexpected(CameraError::capture(failures[relayedFailures].first)),
                std::nullopt, failures[relayedFailures].second);
    }

    /// Whether the body still holds a button or a bulb open.
    bool heldAtTheBody() const
    {
        switch (make) {
        case Make::generic:
            return false;
        case Make::nikon:
            return nikon->isBulbOpen();
        case Make::canon:
            return canon->isReleaseHeld() || canon->isBulbOpen();
        case Make::sony:
            return sony->shutterHeld();
        }
        return false;
    }

    /// The starts and ends of captures the body received, in order (for Sony the shutter
    /// button's presses and releases, which only their value tells apart).
    std::vector<std::string> startsAndEnds() const
    {
        std::vector<std::string> sent;
        if (make == Make::sony) {
            for (const auto &command : sony->commands(0x9207))
                if (command.parameters.at(0) == sonyShutterButton && command.data)
                    sent.push_back(!command.data->empty() &&
                                           std::to_integer<int>(command.data->front()) == 2
                                       ? "press"
                                       : "release");
            return sent;
        }
        for (const auto &exchange : sim->exchanges()) {
            if (exchange.code == operations.start)
                sent.push_back("start");
            else if (operations.end && exchange.code == *operations.end)
                sent.push_back("end");
        }
        return sent;
    }

    /// When the body answered the bulb's start OK, and when it first received its end.
    std::optional<double> acceptedAt() const
    {
        for (const auto &exchange : sim->exchanges())
            if (isStart(exchange) && exchange.responseCode == 0x2001)
                return seconds(exchange.at);
        return std::nullopt;
    }
    std::optional<double> endSentAt() const
    {
        bool started = false;
        for (const auto &exchange : sim->exchanges()) {
            if (!started) {
                started = isStart(exchange) && exchange.responseCode == 0x2001;
                continue;
            }
            if (operations.end && exchange.code == *operations.end &&
                (make != Make::sony || exchange.parameters.at(0) == sonyShutterButton))
                return seconds(exchange.at);
        }
        return std::nullopt;
    }
    bool isStart(const test::SimulatedExchange &exchange) const
    {
        return exchange.code == operations.start &&
               (make != Make::sony || exchange.parameters.at(0) == sonyShutterButton);
    }
    static double seconds(std::chrono::nanoseconds at)
    {
        return std::chrono::duration<double>(at).count();
    }

    Make make;
    BulbOperations operations;
    ManualQueue queue;
    FakeClock clock;
    test::TemporaryFolder temporary;
    std::shared_ptr<SimulatedCamera> sim = std::make_shared<SimulatedCamera>();
    std::shared_ptr<test::SonyPersonality> sony;
    std::shared_ptr<test::CanonPersonality> canon;
    std::shared_ptr<test::NikonPersonality> nikon;
    std::size_t relayedExposures = 0, relayedFailures = 0;
    std::shared_ptr<test::SimulatedUsbDevice> usb;
    std::shared_ptr<ICCameraDevice> device;
    std::shared_ptr<test::RecordingPTPDelegate> delegate =
        std::make_shared<test::RecordingPTPDelegate>();
    std::shared_ptr<PTPCamera> ptp;
    std::vector<std::chrono::nanoseconds> *stops = nullptr;
    std::shared_ptr<test::TestLogger> logger = std::make_shared<test::TestLogger>();
    std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>();
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<AgnosticCameraPropertyAssociator> associator =
        std::make_shared<AgnosticCameraPropertyAssociator>(defaults);
    std::shared_ptr<TetheredCamera> camera;
};

enum class Trouble {
    none,
    busyStart,   ///< the bulb's start answered busy for 2.5 s
    busyEnd,     ///< the bulb's end answered busy until 3 s after it was sent (5 s in all)
    busyDelete,  ///< a delete answered busy for a minute, asked while the bulb is open
    queuedReads, ///< seven property reads waiting in line on the device loop as the bulb ends
};

struct Night
{
    std::optional<double> accepted, stopped, endSent;
    std::vector<std::string> failures;
    std::size_t files = 0;
    /// Operations received from the stop on, with their first parameter.
    std::vector<std::pair<std::uint16_t, std::uint32_t>> fromStop;
    /// The reads that reached the body before the bulb's end (none when it has no end).
    std::size_t readsBeforeEnd = 0;
};

constexpr std::pair<std::uint16_t, std::uint32_t> exposureProgramRead{0x1014, 0x5007};

constexpr double bulbSeconds = 2;

Night exposeBulb(Make make, Trouble trouble)
{
    BulbRig rig(make);
    EXPECT_EQ(rig.ptp->isBulb(), true);
    rig.camera->setBulbDuration(bulbSeconds);
    const BulbOperations ops = rig.operations;
    const double start = BulbRig::seconds(rig.queue.now());
    switch (trouble) {
    case Trouble::none:
    case Trouble::queuedReads:
        break;
    case Trouble::busyStart:
        rig.sim->setBusySpell({2500ms, ops.start, std::nullopt});
        break;
    case Trouble::busyEnd:
    case Trouble::busyDelete:
        rig.sim->setBusySpell({60s, ops.deleteObject, std::nullopt});
        break;
    }
    rig.camera->startExposure({});
    rig.pass(0.1);
    if (trouble == Trouble::busyEnd)
        rig.sim->setBusySpell({5s, ops.end, std::nullopt});
    if (trouble == Trouble::busyDelete) {
        const std::uint32_t handle = rig.sim->addObject({"DSC_0000.JPG"});
        rig.ptp->queue().async([&rig, handle] { rig.ptp->deleteObjectOnCard(handle); });
    }
    if (trouble == Trouble::queuedReads) {
        rig.pass(bulbSeconds - 0.15);
        const std::optional<double> accepted = rig.acceptedAt();
        EXPECT_TRUE(accepted);
        // The reads are posted and wait in line on the device loop, none of them under way,
        // when the bulb's time is up; then each turn of the loop takes 20 ms.
        rig.queue.runAll();
        rig.ptp->queue().async([&rig] {
            for (int read = 0; read < 7; ++read)
                rig.ptp->sendPTPRequest(exposureProgramRead.first, exposureProgramRead.second);
        });
        rig.queue.runNext();
        rig.advanceIdle(accepted.value_or(0) + bulbSeconds - BulbRig::seconds(rig.queue.now()) +
                        1e-3);
        rig.passTurnByTurn(1, 20ms);
    }
    rig.pass(12);

    Night night;
    night.accepted = rig.acceptedAt();
    if (night.accepted)
        *night.accepted -= start;
    if (!rig.stops->empty())
        night.stopped = BulbRig::seconds(rig.stops->front()) - start;
    night.endSent = rig.endSentAt();
    if (night.endSent)
        *night.endSent -= start;
    for (const auto &[message, capture] : rig.delegate->failures())
        night.failures.push_back(message);
    night.files = rig.delegate->exposures().size();
    if (!rig.stops->empty())
        for (const auto &exchange : rig.sim->exchanges())
            if (exchange.at >= rig.stops->front())
                night.fromStop.emplace_back(
                    exchange.code, exchange.parameters.empty() ? 0 : exchange.parameters[0]);
    bool started = false;
    for (const auto &exchange : rig.sim->exchanges()) {
        started = started || (rig.isStart(exchange) && exchange.responseCode == 0x2001);
        if (!started)
            continue;
        if (ops.end && exchange.code == *ops.end)
            break;
        if (exchange.code == exposureProgramRead.first && !exchange.parameters.empty() &&
            exchange.parameters[0] == exposureProgramRead.second)
            ++night.readsBeforeEnd;
    }
    return night;
}

// Within the device loop's step of the test (the transport's own latency here).
constexpr double latency = 0.05 + 1e-6;

TEST(BusyBulb, ABulbIsOpenForTheTimeAskedFromTheCamerasAcceptanceOfItsStart)
{
    struct Case
    {
        const char *name;
        Trouble trouble;
        double acceptedAfter;
    };
    const Case cases[] = {
        {"a ready camera", Trouble::none, 0},
        {"the start answered busy for 2.5 s", Trouble::busyStart, 2.5},
        {"a delete answered busy while the bulb is open", Trouble::busyDelete, 0},
        {"seven reads queued as the bulb ends", Trouble::queuedReads, 0},
    };
    for (const Make make : {Make::generic, Make::nikon, Make::canon, Make::sony}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(nameOf(make)) + ": " + c.name);
            const Night night = exposeBulb(make, c.trouble);
            ASSERT_TRUE(night.accepted) << "the camera never took the start";
            EXPECT_NEAR(*night.accepted, c.acceptedAfter, 0.2);
            ASSERT_TRUE(night.stopped);
            EXPECT_NEAR(*night.stopped - *night.accepted, bulbSeconds, latency)
                << "open from the acceptance of the start to the stop";
            if (operationsOf(make).end) {
                ASSERT_TRUE(night.endSent);
                EXPECT_NEAR(*night.endSent - *night.stopped, 0, latency)
                    << "the end reached the camera as it was sent";
            }
            EXPECT_EQ(night.failures, std::vector<std::string>{});
            if (c.trouble == Trouble::queuedReads && operationsOf(make).end) {
                // The end went before every read in line ahead of it, and the reads still came.
                EXPECT_EQ(night.readsBeforeEnd, 0u);
                EXPECT_GE(std::ranges::count(night.fromStop, exposureProgramRead), 7);
            }
        }
    }
}

// A bulb whose end the camera answers busy is open longer than asked: its capture says so (the
// picture, when it comes, is still that capture's), never passing as a frame of the time asked.
TEST(BusyBulb, ABulbEndedLateSaysHowLongItWasOpen)
{
    for (const Make make : {Make::nikon, Make::canon, Make::sony}) {
        SCOPED_TRACE(nameOf(make));
        const Night night = exposeBulb(make, Trouble::busyEnd);
        ASSERT_TRUE(night.accepted && night.stopped);
        EXPECT_NEAR(*night.stopped - *night.accepted, bulbSeconds, latency);
        ASSERT_EQ(night.failures.size(), 1u);
        EXPECT_TRUE(night.failures[0].starts_with("The camera ended the bulb exposure"))
            << night.failures[0];
        EXPECT_NE(night.failures[0].find("s late: it was open"), std::string::npos)
            << night.failures[0];
        EXPECT_EQ(night.files, 1u) << "its picture still comes";
    }
}

// A bulb's acceptance is its own: once its picture came, the timed frame after it (its shutter
// speed set at the body) sends its start and end in order, takes its one picture and leaves no
// button pressed. A stale acceptance once let the Canon's release go before its press.
TEST(BusyBulb, ATimedFrameAfterABulbSendsItsStartAndEndInOrder)
{
    struct Case
    {
        Make make;
        std::vector<std::string> startsAndEnds; ///< the bulb's, then the timed frame's
    };
    const Case cases[] = {
        {Make::generic, {"start", "start"}},
        {Make::nikon, {"start", "end", "start"}},
        {Make::canon, {"start", "end", "start", "end"}},
        {Make::sony, {"press", "release", "press", "release"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(nameOf(c.make));
        BulbRig rig(c.make);
        rig.camera->setBulbDuration(bulbSeconds);
        // The generic body's picture of a bulb comes once the bulb is over (the simulated body
        // would make it at the start).
        rig.sim->setHoldCaptures(c.make == Make::generic);
        std::vector<ExposureResult> bulb, timed;
        rig.camera->startExposure([&bulb](ExposureResult result) { bulb.push_back(result); });
        for (int step = 0; step < 200 && bulb.empty(); ++step) {
            rig.pass(0.05);
            if (!rig.stops->empty() && c.make == Make::generic)
                rig.sim->releaseHeldCapture();
            rig.relayReports();
        }
        rig.sim->setHoldCaptures(false);
        ASSERT_EQ(bulb.size(), 1u);
        EXPECT_TRUE(bulb[0].has_value()) << bulb[0].error().message;

        rig.setTimedShutterAtTheBody();
        rig.pass(1);
        ASSERT_EQ(rig.ptp->isBulb(), false) << "the timed shutter speed reached the program";
        rig.camera->startExposure([&timed](ExposureResult result) { timed.push_back(result); });
        for (int step = 0; step < 200 && timed.empty(); ++step) {
            rig.pass(0.05);
            rig.relayReports();
        }
        rig.pass(2);
        rig.relayReports();

        EXPECT_EQ(rig.startsAndEnds(), c.startsAndEnds);
        ASSERT_EQ(timed.size(), 1u) << "the timed frame ended";
        EXPECT_TRUE(timed[0].has_value()) << timed[0].error().message;
        std::vector<std::string> failures;
        for (const auto &[message, capture] : rig.delegate->failures())
            failures.push_back(message);
        EXPECT_EQ(failures, std::vector<std::string>{});
        EXPECT_EQ(rig.delegate->exposures().size(), 2u) << "one picture each";
        EXPECT_FALSE(rig.heldAtTheBody()) << "nothing left pressed";
    }
}

// Sony's shutter button is pressed and released with one operation on one property: a press
// sent while a bulb is open waits its turn behind what was asked before it, and the bulb's end
// (the release) still goes first when its time is up.
TEST(BusyBulb, ASonyPressNeverGoesFirst)
{
    BulbRig rig(Make::sony);
    rig.camera->setBulbDuration(bulbSeconds);
    rig.camera->startExposure({});
    rig.pass(0.5);
    ASSERT_TRUE(rig.acceptedAt());
    rig.ptp->queue().async([&rig] {
        rig.ptp->setProperty(0xD20D, "+"); // a shutter speed step
        rig.ptp->setProperty(sonyShutterButton, "2");
    });
    rig.pass(3);

    std::vector<std::string> sent;
    for (const auto &command : rig.sony->commands(0x9207)) {
        const int value =
            command.data && !command.data->empty()
                ? static_cast<std::int8_t>(std::to_integer<int>(command.data->front()))
                : 0;
        if (command.parameters.at(0) == 0xD20D)
            sent.push_back("step");
        else if (command.parameters.at(0) == sonyShutterButton)
            sent.push_back(value == 2 ? "press" : "release");
    }
    // The bulb's press, then the step and the press in the order asked, then the bulb's end.
    EXPECT_EQ(sent, (std::vector<std::string>{"press", "step", "press", "release"}));
    ASSERT_TRUE(rig.acceptedAt() && !rig.stops->empty());
    EXPECT_NEAR(BulbRig::seconds(rig.stops->front()) - *rig.acceptedAt(), bulbSeconds, latency);
}

} // namespace
} // namespace orbiscribe
