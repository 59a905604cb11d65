// The program's own assembly over a simulated USB bus, for tests of what cameras on it do to
// the program: plugged in, unplugged, answering late or never.
#pragma once

#include "ProgramHome.h"
#include "app/CompositionRoot.h"
#include "app/LaunchOptions.h"
#include "app/RegisterServices.h"
#include "camera/CameraFinder.h"
#include "fixtures/common/FakeSeriesClock.h"
#include "fixtures/simcamera/SimulatedCamera.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "foundation/LogRecorder.h"
#include "library/AppleFileWriter.h"
#include "library/FileManager.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imagecapture/ICDeviceBrowser.h"
#include "shooting/SeriesClock.h"
#include "shooting/ShootingSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
        // The program's writers, on one work queue the test can wait for.
        container->registerService<FileWriter>([this](Resolver &r) {
            return std::make_shared<AppleFileWriter>(
                r.require<FileManager>(), fileWork, r.requireNamed<OperationQueue>(kMainQueue));
        });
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

    /// Ends the program as its own end would: the screens it left to the event loop (the
    /// preview) go at once, and with them their queues, each waiting for its work in flight (a
    /// frame's decoder process). Nothing of the program then runs on into what the test does
    /// next, such as the next program's home setting the environment that a decoder's start
    /// reads.
    ~SimulatedUsbProgram()
    {
        token.cancel();
        cameras.clear();
        sessions.reset();
        finder.reset();
        container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    SimulatedUsbProgram(const SimulatedUsbProgram &) = delete;
    SimulatedUsbProgram &operator=(const SimulatedUsbProgram &) = delete;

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

    /// Moves every clock on (the device loops', the PTP layer's and the series') a quarter of a
    /// second at a time, each time once the series rests, until `done` or `seconds` have
    /// passed; `eachStep` looks on after every step.
    [[nodiscard]] bool passUntil(const std::function<bool()> &done, double seconds,
                                 const std::function<void()> &eachStep = {})
    {
        constexpr double step = 0.25;
        for (double passed = 0; passed < seconds; passed += step) {
            // Time moves only once the files handed to the writer are written, as on a night
            // whose disk keeps pace: its thread is not one the test turns.
            for (int round = 0; round < 2; ++round) {
                settle();
                seriesClock->awaitIdle();
                fileWork->waitUntilAllOperationsAreFinished();
            }
            settle();
            if (eachStep)
                eachStep();
            if (done())
                return true;
            deviceQueue.advance(std::chrono::milliseconds(250));
            clock.advance(step);
            seriesClock->advance(std::chrono::duration<double>(step));
        }
        return done();
    }

    /// Some line the program logged holds `text`.
    bool logSays(const std::string &text) const
    {
        const auto messages = Resolver(*container).require<LogRecorder>()->messages();
        return std::ranges::any_of(messages, [&text](const LogRecorder::Message &message) {
            return message.content.find(text) != std::string::npos;
        });
    }

    /// The first camera's session, set for a series of `frames` frames `secondsPerFrame` apart,
    /// saved in the Documents folder.
    std::shared_ptr<ShootingSession> seriesSession(int frames, double secondsPerFrame)
    {
        auto session = sessions->session(std::make_shared<AnyCamera>(cameras.at(0)));
        CameraBehavior &behavior = session->behavior();
        behavior.setImagesToTake(ImagesToTake::defined(frames));
        behavior.setSecondsPerFrame(secondsPerFrame);
        behavior.setCollectionDirectoryUrl(home.documents());
        return session;
    }

    /// Plugs the body in as a device of that USB vendor (which chooses the make's PTP camera)
    /// and product name.
    std::shared_ptr<SimulatedUsbDevice>
    plugIn(std::shared_ptr<SimulatedCamera> camera = std::make_shared<SimulatedCamera>(),
           std::uint16_t vendor = 0x1234, const std::string &product = "Sim")
    {
        auto usb = std::make_shared<SimulatedUsbDevice>(
            stillImageDescription(vendor, 0x0100, product, "A"), std::move(camera));
        monitor->plugIn(usb);
        settle();
        return usb;
    }

    ProgramHome home;
    std::shared_ptr<OperationQueue> fileWork = std::make_shared<OperationQueue>("fileWriter", 1);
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

/// What a session's series publishes, as its observer sees it: each frame's result, in order,
/// and whether the series completed.
struct ObservedSeries
{
    explicit ObservedSeries(ShootingSession &session)
        : observation(
              session.observe([this](const SeriesFrameResult &frame) { frames.push_back(frame); },
                              [this] { finished = true; }))
    {}
    ObservedSeries(const ObservedSeries &) = delete;
    ObservedSeries &operator=(const ObservedSeries &) = delete;

    std::vector<SeriesFrameResult> frames;
    bool finished = false;
    AnyCancellable observation;
};

/// Sets a standard property's current value, adding it to the values the body offers.
inline void setCurrentValue(SimulatedCamera &camera, std::uint16_t code, std::int64_t value)
{
    auto property = *camera.property(code);
    if (std::ranges::find(property.values, SimulatedValue{value}) == property.values.end())
        property.values.push_back(value);
    property.current = value;
    camera.setProperty(property);
}

/// The frame number a saved file's name ends with.
inline std::uint64_t frameNumberOf(const std::filesystem::path &file)
{
    const std::string stem = file.stem().string();
    const auto digits = stem.find_last_not_of("0123456789");
    return std::strtoull(stem.c_str() + digits + 1, nullptr, 10);
}

/// Calls `visit` with each file saved under `folder` and its bytes; a file being written (a
/// hidden name) is left out.
inline void forEachSavedFile(
    const std::filesystem::path &folder,
    const std::function<void(const std::filesystem::path &, const std::vector<std::byte> &)> &visit)
{
    std::error_code error;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with("."))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> text((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::byte> bytes(text.size());
        std::ranges::transform(text, bytes.begin(), [](char c) { return std::byte(c); });
        visit(entry.path(), bytes);
    }
}

/// The frames a series saved under `folder`, each named by the capture that made it (the
/// simulated camera's numbered captures).
struct SavedFrames
{
    std::size_t saved = 0;
    /// Saved under another frame's number than the capture that made it.
    std::size_t mislabelled = 0;
    std::set<std::uint64_t> captures;
};

inline SavedFrames savedFrames(const std::filesystem::path &folder)
{
    SavedFrames frames;
    forEachSavedFile(folder,
                     [&](const std::filesystem::path &file, const std::vector<std::byte> &bytes) {
                         const std::uint64_t capture = SimulatedCamera::captureNumberOf(bytes);
                         ++frames.saved;
                         frames.captures.insert(capture);
                         if (capture != frameNumberOf(file))
                             ++frames.mislabelled;
                     });
    return frames;
}

} // namespace orbiscribe::test
