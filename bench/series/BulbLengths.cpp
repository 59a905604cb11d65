// Bulb lengths of a series through the program's own road (the simulated Nikon body on the
// simulated USB bus, the PTP layer, the PTP-backed camera, the series loop and the file writer):
// how long each bulb was open, from the body's OK to its start to its receipt of the end, on the
// device loop's clock, against the time asked, with the body ready, busy at each bulb's start,
// refusing every delete as busy, or busy at each bulb's end.
#include "BulbLengths.h"

#include "FolderFiles.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "fixtures/simcamera/UsbCameraRig.h"
#include "foundation/Logger.h"
#include "library/AppleFileWriter.h"
#include "library/FileManager.h"
#include "library/HeldFrames.h"
#include "platform/application/Application.h"
#include "platform/dispatch/OperationQueue.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "shooting/DefaultCameraBehavior.h"
#include "shooting/FrameNames.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orbiscribe::bench {
namespace {

constexpr std::uint16_t initiateCaptureRecInMedia = 0x9207;
constexpr std::uint16_t terminateCapture = 0x920C;
constexpr std::uint16_t deleteObject = 0x100B;
constexpr std::uint16_t ok = 0x2001;

class SilentLogger final : public Logger
{
public:
    void error(const std::string &) override {}
    void warning(const std::string &) override {}
    void debug(const std::string &) override {}
};

class SilentApplication final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return false; }
    void setIdleTimerDisabled(bool) override {}
};

enum class Trouble { none, busyStart, busyDelete, busyEnd };

const char *nameOf(Trouble trouble)
{
    switch (trouble) {
    case Trouble::none:
        return "ready body";
    case Trouble::busyStart:
        return "start busy 2.5 s";
    case Trouble::busyDelete:
        return "every delete busy";
    case Trouble::busyEnd:
        return "end busy 1.5 s";
    }
    return "?";
}

struct Lengths
{
    std::vector<double> open;     ///< start accepted to end received, each bulb
    std::vector<double> answered; ///< start accepted to end answered OK, each bulb
    std::uint64_t pictures = 0, failures = 0, saved = 0;
    bool ended = false;
};

Lengths runBulbSeries(std::uint64_t frames, double bulbSeconds, Trouble trouble)
{
    test::TemporaryFolder scratch;
    const auto documents = scratch.path() / "Documents";
    const auto folder = documents / "Bulbs";
    std::filesystem::create_directories(folder);

    test::UsbCameraRig rig(scratch.path(), std::make_shared<SilentLogger>(),
                     std::make_shared<SilentApplication>());

    auto sim = std::make_shared<test::SimulatedCamera>();
    test::NikonPersonality::install(*sim)->setNumberedCaptures(true);
    test::SimulatedProperty time = *sim->property(0x500D);
    time.current = std::int64_t{0xFFFFFFFF};
    sim->setProperty(time);
    sim->setClock([&rig] { return rig.deviceQueue.now(); });
    auto usb = std::make_shared<test::SimulatedUsbDevice>(
        test::stillImageDescription(PTPNikonCamera::usbVendorID, 0x0441, "D850", "BULB"), sim);
    Lengths lengths;
    if (!rig.plugIn(usb)) {
        std::fprintf(stderr, "the simulated body was not found\n");
        return lengths;
    }
    AnyCamera camera(rig.cameras[0]);
    camera.setBulbDuration(bulbSeconds);

    auto writerQueue = std::make_shared<OperationQueue>("file writer", 1);
    AppleFileWriter writer(
        std::make_shared<FileManager>(documents), writerQueue,
        std::shared_ptr<OperationQueue>(&rig.mainQueue, [](OperationQueue *) {}));
    DefaultCameraBehavior behavior(*rig.logger, writer, rig.mainQueue,
                                   std::make_shared<SteadySeriesClock>(), documents,
                                   std::make_shared<FrameNames>(),
                                   std::make_shared<HeldFrames>(scratch.path() / "held-frames"));
    behavior.setCollectionDirectoryUrl(folder);
    behavior.setCollectionName("bulb");
    behavior.setSecondsPerFrame(0);
    behavior.setImagesToTake(ImagesToTake::defined(frames));

    // Each trouble comes back for every frame: set again as the frame before has its value, at
    // once followed by the next frame's start.
    const auto arm = [&] {
        switch (trouble) {
        case Trouble::none:
            return;
        case Trouble::busyStart:
            sim->setBusySpell(
                {std::chrono::milliseconds(2500), initiateCaptureRecInMedia, std::nullopt});
            return;
        case Trouble::busyDelete:
            sim->setBusySpell({std::chrono::hours(24), deleteObject, std::nullopt});
            return;
        case Trouble::busyEnd:
            sim->setBusySpell({std::chrono::milliseconds(std::llround((bulbSeconds + 1.5) * 1000)),
                               terminateCapture, std::nullopt});
            return;
        }
    };
    arm();
    bool ended = false, savesDone = false;
    auto token = behavior.start(camera)->sink(
        [&](const SeriesFrameResult &value) {
            ++(value ? lengths.pictures : lengths.failures);
            if (trouble != Trouble::busyDelete)
                arm();
        },
        [&] {
            ended = true;
            behavior.stop([&] { savesDone = true; });
        });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!(ended && savesDone) && std::chrono::steady_clock::now() < giveUp) {
        if (rig.pump() > 0)
            continue;
        // Ten milliseconds at a time: the device loop's step is the transport's latency here.
        rig.advance(std::chrono::milliseconds(10));
        if (rig.pump() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    writerQueue->waitUntilAllOperationsAreFinished();
    lengths.ended = ended && savesDone;

    const auto seconds = [](std::chrono::nanoseconds at) {
        return std::chrono::duration<double>(at).count();
    };
    std::optional<double> accepted;
    bool endSent = false;
    for (const auto &exchange : sim->exchanges()) {
        if (exchange.code == initiateCaptureRecInMedia && exchange.responseCode == ok) {
            accepted = seconds(exchange.at);
            endSent = false;
        } else if (exchange.code == terminateCapture && accepted) {
            if (!endSent)
                lengths.open.push_back(seconds(exchange.at) - *accepted);
            endSent = true;
            if (exchange.responseCode == ok) {
                lengths.answered.push_back(seconds(exchange.at) - *accepted);
                accepted.reset();
            }
        }
    }
    // A folder that could not be listed counts no frame saved.
    bench::forEachFileIn(folder, [&](const std::filesystem::path &) { ++lengths.saved; });
    token.cancel();
    while (rig.pump() > 0) {
    }
    return lengths;
}

struct Spread
{
    double least = 0, mean = 0, most = 0;
};

Spread spreadOf(const std::vector<double> &values)
{
    if (values.empty())
        return {};
    Spread spread{values.front(), 0, values.front()};
    for (const double value : values) {
        spread.least = std::min(spread.least, value);
        spread.most = std::max(spread.most, value);
        spread.mean += value;
    }
    spread.mean /= static_cast<double>(values.size());
    return spread;
}

} // namespace

bool measureBulbLengths(std::uint64_t frames)
{
    constexpr double asked = 2;
    std::printf("bulb lengths: %llu bulbs of %.1f s per run, a Nikon body, measured on the device "
                "loop's clock in 10 ms steps\n",
                static_cast<unsigned long long>(frames), asked);
    std::printf("  %-18s %6s %22s %22s %9s %9s %6s\n", "body", "bulbs", "open min/mean/max s",
                "ended min/mean/max s", "pictures", "failures", "saved");
    bool sound = true;
    for (const Trouble trouble :
         {Trouble::none, Trouble::busyStart, Trouble::busyDelete, Trouble::busyEnd}) {
        const Lengths lengths = runBulbSeries(frames, asked, trouble);
        const Spread open = spreadOf(lengths.open);
        const Spread ended = spreadOf(lengths.answered);
        std::printf(
            "  %-18s %6zu %6.2f %6.2f %6.2f   %6.2f %6.2f %6.2f   %9llu %9llu %6llu%s\n",
            nameOf(trouble), lengths.open.size(), open.least, open.mean, open.most, ended.least,
            ended.mean, ended.most, static_cast<unsigned long long>(lengths.pictures),
            static_cast<unsigned long long>(lengths.failures),
            static_cast<unsigned long long>(lengths.saved), lengths.ended ? "" : " (did not end)");
        // Every bulb open for the time asked, within the loop's step; every picture saved; a
        // bulb ended late is a frame that says so, never a picture of the time asked.
        const bool endedLate = trouble == Trouble::busyEnd;
        sound = sound && lengths.ended && lengths.open.size() == frames &&
                open.least >= asked - 0.011 && open.most <= asked + 0.011 &&
                lengths.saved == frames &&
                (endedLate ? lengths.failures == frames : lengths.pictures == frames);
    }
    return sound;
}

} // namespace orbiscribe::bench
