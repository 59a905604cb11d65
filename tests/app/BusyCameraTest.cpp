// A camera that answers DeviceBusy for a while during a series (writing a large raw to its card,
// its buffer full, cleaning its sensor), through the program's own assembly over the simulated
// USB bus, with every clock moved by the test.
#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "shooting/CameraBehavior.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orbiscribe {
namespace {

constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t initiateCapture = 0x100E;

struct BusyCase
{
    const char *name;
    bool nikon = false;
    /// How long the camera is busy once frame 1 is downloaded.
    double busySeconds = 30;
    /// Busy for this operation only; none: for every one.
    std::optional<std::uint16_t> operation;
    double secondsPerFrame = 0;
    /// The spell starts once this operation has been answered (frame 1's download, or its
    /// delete).
    std::uint16_t startsAfter = getObject;
};

// What a series of twelve frames over a busy spell left behind.
struct BusyNight
{
    bool finished = false;
    std::size_t pictures = 0, failures = 0, countedFailures = 0;
    std::size_t saved = 0, mislabelled = 0, onCard = 0;
    std::size_t busyAnswers = 0;
    std::uint64_t captures = 0;
    /// When the camera accepted each capture (seconds of the camera's time).
    std::vector<double> captureTimes;
};

constexpr int frameCount = 12;

BusyNight shootBusyNight(const BusyCase &c)
{
    test::SimulatedUsbProgram program(test::SimulatedUsbProgram::SeriesTime::fake);
    auto camera = std::make_shared<test::SimulatedCamera>();
    camera->setNumberedCaptures(true);
    camera->setClock([&queue = program.deviceQueue] { return queue.now(); });
    std::shared_ptr<test::SimulatedUsbDevice> usb;
    if (c.nikon) {
        test::NikonPersonality::install(*camera)->setNumberedCaptures(true);
        usb = std::make_shared<test::SimulatedUsbDevice>(
            test::stillImageDescription(PTPNikonCamera::usbVendorID, 0x0441, "D850", "N"), camera);
        program.monitor->plugIn(usb);
        program.settle();
    } else {
        usb = program.plugIn(camera);
    }
    BusyNight night;
    if (program.cameras.size() != 1u) {
        ADD_FAILURE() << "no camera";
        return night;
    }
    auto session = program.seriesSession(frameCount, c.secondsPerFrame);
    auto observation = session->observe(
        [&](const SeriesFrameResult &frame) {
            if (frame)
                ++night.pictures;
            else
                ++night.failures;
        },
        [&] { night.finished = true; });
    camera->setBusySpell({std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::duration<double>(c.busySeconds)),
                          c.operation, c.startsAfter});

    if (!session->begin()) {
        ADD_FAILURE() << "the series did not begin";
        return night;
    }
    (void)program.passUntil([&] { return night.finished; }, 1000, [&] {
        while (night.captureTimes.size() < camera->acceptedCaptures())
            night.captureTimes.push_back(
                std::chrono::duration<double>(program.deviceQueue.now()).count());
    });
    // The deletes of the last frames.
    (void)program.passUntil([] { return false; }, 5);

    const test::SavedFrames saved = test::savedFrames(program.home.documents());
    night.saved = saved.saved;
    night.mislabelled = saved.mislabelled;
    night.onCard = camera->objects().size();


    night.busyAnswers = camera->busyAnswers();
    night.captures = camera->acceptedCaptures();
    return night;
}

// Twelve frames, the camera busy for a while once frame 1 is downloaded: every frame is taken,
// saved under its own number, published and deleted from the card, whichever operation the
// camera refuses and however long the frames are apart.
TEST(BusyCamera, ASeriesWaitsOutABusyCameraAndLosesNoFrame)
{
    const BusyCase cases[] = {
        {"every operation busy for 30 s, no delay"},
        {"every operation busy for 30 s, 5 s apart", false, 30, std::nullopt, 5},
        {"only InitiateCapture busy for 30 s", false, 30, initiateCapture},
        {"only GetObject busy for 10 s", false, 10, getObject},
        {"a Nikon body busy for 30 s, no delay", true},
        {"a Nikon body busy for 30 s, 5 s apart", true, 30, std::nullopt, 5},
    };
    for (const BusyCase &c : cases) {
        SCOPED_TRACE(c.name);
        const BusyNight night = shootBusyNight(c);
        EXPECT_TRUE(night.finished);
        EXPECT_GT(night.busyAnswers, 0u) << "the camera was never busy";
        EXPECT_EQ(night.captures, static_cast<std::uint64_t>(frameCount));
        EXPECT_EQ(night.pictures, static_cast<std::size_t>(frameCount));
        EXPECT_EQ(night.failures, 0u);
        EXPECT_EQ(night.saved, static_cast<std::size_t>(frameCount));
        EXPECT_EQ(night.mislabelled, 0u);
        EXPECT_EQ(night.onCard, 0u) << "every saved frame leaves the card";
        if (c.secondsPerFrame > 0 && night.captureTimes.size() == frameCount) {
            // The frame that waited starts when the camera is ready, and the next ones keep to
            // the interval from it: none comes early and the series does not fall behind. The
            // frames are held to that schedule, not to each gap: a capture may reach the
            // camera a few of the test's steps late, while threads of the program that the test
            // does not turn catch up with the clocks it moves.
            const double ready = night.captureTimes[1];
            EXPECT_GE(ready - night.captureTimes[0], c.busySeconds - 0.5);
            for (int frame = 2; frame < frameCount; ++frame)
                EXPECT_GE(night.captureTimes[frame] - ready,
                          (frame - 1) * c.secondsPerFrame - 0.5)
                    << "frame " << frame + 1;
            EXPECT_LE(night.captureTimes.back() - ready,
                      (frameCount - 2) * c.secondsPerFrame + 1);
        }
    }
}

} // namespace
} // namespace orbiscribe
