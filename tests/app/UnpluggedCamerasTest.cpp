// Cameras unplugged and plugged in again through the program's own assembly: the finder, the PTP
// layer and the shooting sessions let every one of them go.
#include "ProgramHome.h"
#include "app/CompositionRoot.h"
#include "app/LaunchOptions.h"
#include "camera/AnyCamera.h"
#include "camera/CameraFinder.h"
#include "fixtures/simcamera/SimulatedCamera.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/imagecapture/ICDeviceBrowser.h"
#include "shooting/ShootingSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orbiscribe {
namespace {

// The program's assembly over a simulated USB bus, whose device loops run on a queue the test
// turns; the live device queues (a thread each in the program) are counted.
struct UnpluggingProgram
{
    UnpluggingProgram()
    {
        container->registerService<TimerFactory>(
            [factory = clock.timerFactory()](Resolver &) {
                return std::make_shared<TimerFactory>(factory);
            },
            ObjectScope::container);
        container->registerService<ICDeviceBrowser>(
            [this](Resolver &) {
                auto owned = std::make_unique<test::SimulatedUsbMonitor>();
                monitor = owned.get();
                return std::make_shared<ICDeviceBrowser>(
                    std::move(owned), deviceQueue, [this](const std::string &) {
                        ++liveDeviceQueues;
                        return std::shared_ptr<DispatchQueue>(
                            &deviceQueue, [this](DispatchQueue *) { --liveDeviceQueues; });
                    });
            },
            ObjectScope::container);
        finder = Resolver(*container).require<CameraFinder>();
        sessions = Resolver(*container).require<ShootingSessions>();
        token = finder->devicePublisher().sink([this](const CameraList &list) {
            cameras = list;
            ++lists;
        });
        finder->requestControlAuthorization();
        settle();
    }

    void settle()
    {
        for (int turn = 0; turn < 20; ++turn) {
            deviceQueue.runAll();
            QCoreApplication::processEvents();
        }
    }

    /// Turns the device loops and the main queue until `done`, as the program's threads do;
    /// the series loop runs on a thread of its own.
    [[nodiscard]] bool runUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer guard(30000);
        while (!done()) {
            if (guard.hasExpired())
                return false;
            clock.advance(0.5);
            deviceQueue.runAll();
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
        }
        return true;
    }

    std::shared_ptr<test::SimulatedUsbDevice> plugIn()
    {
        auto usb = std::make_shared<test::SimulatedUsbDevice>(
            test::stillImageDescription(0x1234, 0x0100, "Sim", "A"),
            std::make_shared<test::SimulatedCamera>());
        monitor->plugIn(usb);
        settle();
        return usb;
    }

    test::ProgramHome home;
    ManualQueue deviceQueue;
    int liveDeviceQueues = 0;
    FakeClock clock;
    test::SimulatedUsbMonitor *monitor = nullptr;
    std::unique_ptr<Container> container = makeContainer(LaunchOptions{});
    std::shared_ptr<CameraFinder> finder;
    std::shared_ptr<ShootingSessions> sessions;
    CameraList cameras;
    int lists = 0;
    AnyCancellable token;
};

// The same camera unplugged five times after its shooting screen was visited: nothing of it is
// left, neither its camera objects nor its device and the device's queue, nor its session.
TEST(UnpluggedCameras, AreLetGoThroughTheProgramsAssembly)
{
    UnpluggingProgram program;
    ASSERT_NE(program.monitor, nullptr);

    std::vector<std::weak_ptr<Camera>> released;
    std::vector<std::weak_ptr<ShootingSession>> releasedSessions;
    for (int plug = 1; plug <= 5; ++plug) {
        SCOPED_TRACE(plug);
        auto usb = program.plugIn();
        ASSERT_EQ(program.cameras.size(), 1u);
        released.push_back(program.cameras[0]);
        releasedSessions.push_back(
            program.sessions->session(std::make_shared<AnyCamera>(program.cameras[0])));
        program.monitor->pullOut(usb);
        program.settle();
        EXPECT_TRUE(program.cameras.empty());
    }
    for (std::size_t i = 0; i < released.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(released[i].expired());
        EXPECT_TRUE(releasedSessions[i].expired());
    }
    EXPECT_EQ(program.liveDeviceQueues, 0);
}

// A camera unplugged while its series runs: the session keeps it until the series ends, and
// lets it go then, with no other camera coming or going afterwards.
TEST(UnpluggedCameras, DuringASeriesAreLetGoWhenTheSeriesEnds)
{
    UnpluggingProgram program;
    ASSERT_NE(program.monitor, nullptr);
    auto usb = program.plugIn();
    ASSERT_EQ(program.cameras.size(), 1u);
    std::weak_ptr<Camera> camera = program.cameras[0];
    auto session = program.sessions->session(std::make_shared<AnyCamera>(program.cameras[0]));
    std::weak_ptr<ShootingSession> weakSession = session;
    session->behavior().setImagesToTake(ImagesToTake::indefinite());
    session->behavior().setSecondsPerFrame(0);
    session->behavior().setCollectionDirectoryUrl(program.home.documents());
    ASSERT_TRUE(session->begin());
    ASSERT_TRUE(program.runUntil([&] { return session->progress()->received >= 2; }))
        << "the series takes frames";

    program.monitor->pullOut(usb);
    usb.reset();
    program.settle();
    EXPECT_TRUE(program.cameras.empty());
    const int lists = program.lists;
    // Its frames fail now; the user ends the series (unless the failures ended it already).
    EXPECT_FALSE(weakSession.expired());
    session->end();
    session.reset();
    EXPECT_TRUE(program.runUntil([&] { return weakSession.expired() && camera.expired(); }))
        << "let go when the series ended";
    EXPECT_EQ(program.lists, lists) << "without a change of the camera list";
    EXPECT_EQ(program.liveDeviceQueues, 0);
}

} // namespace
} // namespace orbiscribe
