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
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

// The same camera unplugged five times after its shooting screen was visited: nothing of it is
// left, neither its camera objects nor its device and the device's queue (a thread each in the
// program), nor its session.
TEST(UnpluggedCameras, AreLetGoThroughTheProgramsAssembly)
{
    test::ProgramHome home;
    ManualQueue deviceQueue;
    int liveDeviceQueues = 0;
    FakeClock clock;
    test::SimulatedUsbMonitor *monitor = nullptr;
    auto container = makeContainer(LaunchOptions{});
    container->registerService<TimerFactory>(
        [factory = clock.timerFactory()](Resolver &) {
            return std::make_shared<TimerFactory>(factory);
        },
        ObjectScope::container);
    // The USB bus is simulated; its device loops run on a queue the test turns.
    container->registerService<ICDeviceBrowser>(
        [&](Resolver &) {
            auto owned = std::make_unique<test::SimulatedUsbMonitor>();
            monitor = owned.get();
            return std::make_shared<ICDeviceBrowser>(
                std::move(owned), deviceQueue, [&](const std::string &) {
                    ++liveDeviceQueues;
                    return std::shared_ptr<DispatchQueue>(
                        &deviceQueue, [&](DispatchQueue *) { --liveDeviceQueues; });
                });
        },
        ObjectScope::container);
    Resolver resolver(*container);
    auto finder = resolver.require<CameraFinder>();
    auto sessions = resolver.require<ShootingSessions>();
    CameraList cameras;
    AnyCancellable token =
        finder->devicePublisher().sink([&](const CameraList &list) { cameras = list; });
    const auto settle = [&] {
        for (int turn = 0; turn < 20; ++turn) {
            deviceQueue.runAll();
            QCoreApplication::processEvents();
        }
    };
    finder->requestControlAuthorization();
    settle();
    ASSERT_NE(monitor, nullptr);

    std::vector<std::weak_ptr<Camera>> released;
    std::vector<std::weak_ptr<ShootingSession>> releasedSessions;
    for (int plug = 1; plug <= 5; ++plug) {
        SCOPED_TRACE(plug);
        auto usb = std::make_shared<test::SimulatedUsbDevice>(
            test::stillImageDescription(0x1234, 0x0100, "Sim", "A"),
            std::make_shared<test::SimulatedCamera>());
        monitor->plugIn(usb);
        settle();
        ASSERT_EQ(cameras.size(), 1u);
        released.push_back(cameras[0]);
        releasedSessions.push_back(sessions->session(std::make_shared<AnyCamera>(cameras[0])));
        monitor->pullOut(usb);
        settle();
        EXPECT_TRUE(cameras.empty());
    }
    for (std::size_t i = 0; i < released.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(released[i].expired());
        EXPECT_TRUE(releasedSessions[i].expired());
    }
    EXPECT_EQ(liveDeviceQueues, 0);
}

} // namespace
} // namespace orbiscribe
