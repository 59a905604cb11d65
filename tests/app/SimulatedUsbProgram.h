// The program's own assembly over a simulated USB bus, for tests of what cameras on it do to
// the program: plugged in, unplugged, answering late or never.
#pragma once

#include "ProgramHome.h"
#include "app/CompositionRoot.h"
#include "app/LaunchOptions.h"
#include "camera/CameraFinder.h"
#include "fixtures/common/FakeSeriesClock.h"
#include "fixtures/simcamera/SimulatedCamera.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/imagecapture/ICDeviceBrowser.h"
#include "shooting/SeriesClock.h"
#include "shooting/ShootingSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>
#include <memory>

namespace orbiscribe::test {

/// makeContainer with the USB bus simulated: the device loops run on a queue the test turns,
/// and the live device queues (a thread each in the program) are counted. The PTP layer's
/// timers and the program's date run on a fake clock; the series loops run on the steady clock,
/// or on a fake one of their own that the test moves.
struct SimulatedUsbProgram
{
    enum class SeriesTime { steady, fake };

    explicit SimulatedUsbProgram(SeriesTime seriesTime = SeriesTime::steady)
    {
        container->registerService<TimerFactory>(
            [factory = clock.timerFactory()](Resolver &) {
                return std::make_shared<TimerFactory>(factory);
            },
            ObjectScope::container);
        container->registerService<ICDeviceBrowser>(
            [this](Resolver &) {
                auto owned = std::make_unique<SimulatedUsbMonitor>();
                monitor = owned.get();
                return std::make_shared<ICDeviceBrowser>(
                    std::move(owned), deviceQueue, [this](const std::string &) {
                        ++*liveDeviceQueues;
                        // A queue kept past the test (by a failure) counts into nothing freed.
                        return std::shared_ptr<DispatchQueue>(
                            &deviceQueue,
                            [count = liveDeviceQueues](DispatchQueue *) { --*count; });
                    });
            },
            ObjectScope::container);
        container->registerService<DateOracle>(
            [this](Resolver &) { return std::make_shared<DateOracle>(clock.dateOracle()); },
            ObjectScope::container);
        if (seriesTime == SeriesTime::fake)
            container->registerService<SeriesClock>(
                [clock = seriesClock](Resolver &) { return clock; }, ObjectScope::container);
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

    /// Turns the device loops and the main queue until `done`, as the program's threads do,
    /// looking after every block of the device loops; the series loop runs on a thread of its
    /// own.
    [[nodiscard]] bool runUntil(const std::function<bool()> &done)
    {
        QDeadlineTimer guard(30000);
        while (!done()) {
            if (guard.hasExpired())
                return false;
            if (!deviceQueue.runNext())
                QCoreApplication::processEvents(
                    QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        }
        return true;
    }

    std::shared_ptr<SimulatedUsbDevice>
    plugIn(std::shared_ptr<SimulatedCamera> camera = std::make_shared<SimulatedCamera>())
    {
        auto usb = std::make_shared<SimulatedUsbDevice>(
            stillImageDescription(0x1234, 0x0100, "Sim", "A"), std::move(camera));
        monitor->plugIn(usb);
        settle();
        return usb;
    }

    ProgramHome home;
    ManualQueue deviceQueue;
    std::shared_ptr<int> liveDeviceQueues = std::make_shared<int>(0);
    FakeClock clock;
    std::shared_ptr<FakeSeriesClock> seriesClock = std::make_shared<FakeSeriesClock>();
    SimulatedUsbMonitor *monitor = nullptr;
    std::unique_ptr<Container> container = makeContainer(LaunchOptions{});
    std::shared_ptr<CameraFinder> finder;
    std::shared_ptr<ShootingSessions> sessions;
    CameraList cameras;
    int lists = 0;
    AnyCancellable token;
};

} // namespace orbiscribe::test
