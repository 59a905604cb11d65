// Runs a long exposure series through the whole road a frame takes (the simulated USB camera,
// the PTP layer, the PTP-backed camera, the series loop and the file writer) with 1 % of the
// downloads failing (stalls, dropped responses, short reads), and checks that the series ends
// and that every frame the camera delivered is on disk exactly once.
//
//     orbiscribe-series-bench [--frames N] [--failure-percent P] [--seed S]
#include "camera/AnyCamera.h"
#include "camera/CameraPropertyAssociator.h"
#include "camera/TetheredCamera.h"
#include "camera/TetheredCameraFinder.h"
#include "common/BenchOptions.h"
#include "foundation/Logger.h"
#include "library/AppleFileWriter.h"
#include "library/FileManager.h"
#include "platform/application/Application.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imagecapture/ICDeviceBrowser.h"
#include "platform/storage/InMemoryUserDefaults.h"
#include "ptp/PTPBrowser.h"
#include "shooting/DefaultCameraBehavior.h"
#include "support/common/TemporaryFolder.h"
#include "support/simcamera/SimulatedUsbDevice.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>

using namespace orbiscribe;

namespace {

constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t initiateCapture = 0x100E;

class QuietLogger final : public Logger
{
public:
    void error(const std::string &message) override { count(errors, message); }
    void warning(const std::string &message) override { count(warnings, message); }
    void debug(const std::string &) override {}

    std::atomic<int> errors{0};
    std::atomic<int> warnings{0};

private:
    void count(std::atomic<int> &counter, const std::string &message)
    {
        ++counter;
        if (std::getenv("ORBISCRIBE_BENCH_VERBOSE"))
            std::fprintf(stderr, "%s\n", message.c_str());
    }
};

class BenchApplication final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return disabled; }
    void setIdleTimerDisabled(bool value) override { disabled = value; }
    bool disabled = false;
};

struct Options
{
    std::uint64_t frames = 1000;
    double failurePercent = 1.0;
    unsigned seed = 20240621;
};

Options parse(int argc, char **argv)
{
    const auto given = bench::options(argc, argv, 1);
    const auto value = [&](const char *name) {
        const auto found = given.find(name);
        return found == given.end() ? nullptr : found->second.c_str();
    };
    Options options;
    if (const char *frames = value("--frames"))
        options.frames = std::strtoull(frames, nullptr, 10);
    if (const char *percent = value("--failure-percent"))
        options.failurePercent = std::strtod(percent, nullptr);
    if (const char *seed = value("--seed"))
        options.seed = static_cast<unsigned>(std::strtoul(seed, nullptr, 10));
    return options;
}

/// The picture of frame `index`: the simulated camera's JPEG with the frame's own tag behind
/// it, so that each file on disk names the frame it came from.
std::vector<std::byte> framePicture(std::uint64_t index)
{
    auto bytes = test::SimulatedCamera::sampleJpeg();
    const std::string tag = "FRAME" + std::to_string(index) + ".";
    for (const char c : tag)
        bytes.push_back(static_cast<std::byte>(c));
    return bytes;
}

std::string tagOf(const std::vector<std::byte> &bytes)
{
    const std::string text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    const auto at = text.rfind("FRAME");
    return at == std::string::npos ? std::string() : text.substr(at);
}

/// Gives every capture a picture of its own, tagged with its frame number.
class TaggedCaptures final : public test::SimulatedPersonality
{
public:
    std::optional<test::SimulatedReply> handle(test::SimulatedCamera &camera,
                                               const test::SimulatedCommand &command) override
    {
        if (command.code == initiateCapture) {
            ++captures;
            camera.setCaptureFiles({{"DCIM/100SIM/DSC_" + std::to_string(captures) + ".JPG",
                                     0x3801, framePicture(captures), {}}});
        }
        return std::nullopt;
    }

    std::uint64_t captures = 0;
};

/// Now and then arms a transport fault for the next frame's transfers. Main thread, between
/// frames (the simulated pipes must not be touched from inside their own answers).
class FaultPlan
{
public:
    FaultPlan(const Options &options, std::shared_ptr<test::SimulatedCamera> sim,
              std::shared_ptr<test::SimulatedUsbDevice> usb)
        : random_(options.seed)
        , chance_(options.failurePercent / 100)
        , sim_(std::move(sim))
        , usb_(std::move(usb))
    {}

    void nextFrame()
    {
        if (!std::bernoulli_distribution(chance_)(random_))
            return;
        switch (std::uniform_int_distribution<int>(0, 2)(random_)) {
        case 0:
            ++stalls;
            usb_->pipes()->stallNextBulkIn();
            return;
        case 1:
            ++timeouts;
            usb_->pipes()->dropResponseTo(getObject);
            return;
        default:
            ++shortReads;
            sim_->truncateNextData(getObject, 100);
            return;
        }
    }

    int stalls = 0, timeouts = 0, shortReads = 0;

private:
    std::mt19937 random_;
    double chance_;
    std::shared_ptr<test::SimulatedCamera> sim_;
    std::shared_ptr<test::SimulatedUsbDevice> usb_;
};

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);
    test::TemporaryFolder scratch;
    const auto documents = scratch.path() / "Documents";
    const auto folder = documents / "Bench";
    std::filesystem::create_directories(folder);

    // The main thread is this one: it runs the main queue and the camera's device queue, as
    // the program's event loop would, and moves the camera side's timers on.
    ManualQueue mainThread;
    ManualQueue deviceQueue;
    OperationQueue mainQueue{"kMainQueue", mainThread};
    FakeClock cameraClock;
    auto logger = std::make_shared<QuietLogger>();
    auto app = std::make_shared<BenchApplication>();
    auto associator = std::make_shared<AgnosticCameraPropertyAssociator>(
        std::make_shared<InMemoryUserDefaults>());

    auto monitorOwned = std::make_unique<test::SimulatedUsbMonitor>();
    auto *monitor = monitorOwned.get();
    auto icBrowser = std::make_shared<ICDeviceBrowser>(
        std::move(monitorOwned), deviceQueue, [&](const std::string &) {
            return std::shared_ptr<DispatchQueue>(&deviceQueue, [](DispatchQueue *) {});
        });
    auto browser = std::make_shared<PTPBrowser>(
        icBrowser, PTPCameraEnvironment{cameraClock.timerFactory(), scratch.path()});
    browser->attach();
    auto finder = TetheredCameraFinder::create(
        browser, mainQueue, logger, [&](std::shared_ptr<PTPCamera> ptpCamera) {
            return std::make_shared<TetheredCamera>(ptpCamera, logger, app, associator,
                                                    cameraClock.timerFactory());
        });
    CameraList cameras;
    auto listToken = finder->devicePublisher().sink([&](const CameraList &list) { cameras = list; });

    const auto pump = [&] { return deviceQueue.runAll() + mainThread.runAll(); };
    auto sim = std::make_shared<test::SimulatedCamera>();
    auto captures = std::make_shared<TaggedCaptures>();
    sim->setPersonality(captures);
    auto usb = std::make_shared<test::SimulatedUsbDevice>(
        test::stillImageDescription(0x1234, 0x0100, "Sim", "BENCH"), sim);
    finder->requestControlAuthorization();
    monitor->plugIn(usb);
    while (pump() > 0) {
    }
    if (cameras.empty()) {
        std::fprintf(stderr, "the simulated camera was not found\n");
        return 1;
    }

    auto writerQueue = std::make_shared<OperationQueue>("file writer", 1);
    auto writer = std::make_shared<AppleFileWriter>(std::make_shared<FileManager>(documents),
                                                    writerQueue,
                                                    std::shared_ptr<OperationQueue>(
                                                        &mainQueue, [](OperationQueue *) {}));
    FaultPlan faults(options, sim, usb);
    DefaultCameraBehavior behavior(*logger, *writer, mainQueue,
                                   std::make_shared<SteadySeriesClock>(), documents);
    behavior.setCollectionDirectoryUrl(folder);
    behavior.setCollectionName("bench");
    behavior.setSecondsPerFrame(0);
    behavior.setImagesToTake(ImagesToTake::defined(options.frames));

    // What the camera delivered to the loop, by the tag inside each picture.
    std::map<std::string, int> delivered;
    std::uint64_t failed = 0;
    bool ended = false, savesDone = false;
    const auto wallStart = std::chrono::steady_clock::now();
    auto token = behavior.start(AnyCamera(cameras[0]))->sink(
        [&](const SeriesFrameResult &value) {
            if (value)
                ++delivered[tagOf(*value)];
            else
                ++failed;
            faults.nextFrame();
        },
        [&] {
            ended = true;
            behavior.stop([&] { savesDone = true; });
        });

    // An hour of real time bounds a run that never ends.
    const auto giveUp = wallStart + std::chrono::hours(1);
    while (!(ended && savesDone) && std::chrono::steady_clock::now() < giveUp) {
        if (pump() > 0)
            continue;
        cameraClock.advance(0.5);
        deviceQueue.advance(std::chrono::milliseconds(500));
        if (pump() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    writerQueue->waitUntilAllOperationsAreFinished();
    while (pump() > 0) {
    }
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    // What is on disk, by the frame tag inside each file.
    std::map<std::string, int> onDisk;
    std::uint64_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::vector<char> text((std::istreambuf_iterator<char>(file)), {});
        std::vector<std::byte> bytes(text.size());
        std::memcpy(bytes.data(), text.data(), text.size());
        ++onDisk[tagOf(bytes)];
        ++files;
    }
    std::uint64_t deliveredCount = 0, lost = 0, duplicated = 0;
    for (const auto &[tag, count] : delivered) {
        deliveredCount += static_cast<std::uint64_t>(count);
        const int saved = onDisk.contains(tag) ? onDisk[tag] : 0;
        if (saved < count)
            lost += static_cast<std::uint64_t>(count - saved);
        if (saved > count)
            duplicated += static_cast<std::uint64_t>(saved - count);
    }

    std::printf("series bench: %llu frames, %.1f %% of downloads failing (%d stalls, %d dropped "
                "responses, %d short reads), seed %u\n",
                static_cast<unsigned long long>(options.frames), options.failurePercent,
                faults.stalls, faults.timeouts, faults.shortReads, options.seed);
    std::printf("  ended: %s in %.2f s wall\n", ended && savesDone ? "yes" : "NO", wallSeconds);
    std::printf("  frames delivered %llu, saved %llu, failed %llu (captures the camera began: %llu)\n",
                static_cast<unsigned long long>(deliveredCount),
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(failed),
                static_cast<unsigned long long>(captures->captures));
    std::printf("  lost %llu, saved twice %llu\n", static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(duplicated));
    return ended && savesDone && lost == 0 && duplicated == 0 ? 0 : 1;
}
