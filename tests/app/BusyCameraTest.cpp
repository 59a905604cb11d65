// A camera that answers DeviceBusy for a while during a series (writing a large raw to its card,
// its buffer full, cleaning its sensor), through the program's own assembly over the simulated
// USB bus, with every clock moved by the test.
#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"
#include "fixtures/simcamera/NikonPersonality.h"
#include "ptp/nikon/PTPNikonCamera.h"
#include "shooting/CameraBehavior.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orbiscribe {
namespace {

using namespace std::chrono_literals;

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

// A bulb series of a Nikon body through the program, frame 2's start answered busy for 2.5 s
// (the body still writing frame 1): every bulb is open for the time asked, counted from the
// body's acceptance of its start, and every frame is a picture.
TEST(BusyCamera, ABulbSeriesKeepsTheTimeAskedWhenAStartWaitsForTheCamera)
{
    constexpr std::uint16_t initiateCaptureRecInMedia = 0x9207;
    constexpr std::uint16_t terminateCapture = 0x920C;
    constexpr double bulbSeconds = 2;
    constexpr int frames = 4;
    for (const bool busyStart : {false, true}) {
        SCOPED_TRACE(busyStart ? "frame 2's start busy" : "a ready body");
        test::SimulatedUsbProgram program(test::SimulatedUsbProgram::SeriesTime::fake);
        auto camera = std::make_shared<test::SimulatedCamera>();
        camera->setNumberedCaptures(true);
        camera->setClock([&queue = program.deviceQueue] { return queue.now(); });
        test::NikonPersonality::install(*camera)->setNumberedCaptures(true);
        test::SimulatedProperty time = *camera->property(0x500D);
        time.current = std::int64_t{0xFFFFFFFF};
        camera->setProperty(time);
        program.monitor->plugIn(std::make_shared<test::SimulatedUsbDevice>(
            test::stillImageDescription(PTPNikonCamera::usbVendorID, 0x0441, "D850", "N"), camera));
        program.settle();
        ASSERT_EQ(program.cameras.size(), 1u);
        program.cameras[0]->setBulbDuration(bulbSeconds);
        auto session = program.seriesSession(frames, 0);
        std::size_t pictures = 0, failures = 0;
        bool finished = false;
        auto observation = session->observe(
            [&](const SeriesFrameResult &frame) { ++(frame ? pictures : failures); },
            [&] { finished = true; });
        if (busyStart)
            camera->setBusySpell({2500ms, initiateCaptureRecInMedia, terminateCapture});
        ASSERT_TRUE(session->begin());
        EXPECT_TRUE(program.passUntil([&] { return finished; }, 120));

        EXPECT_EQ(pictures, static_cast<std::size_t>(frames));
        EXPECT_EQ(failures, 0u);
        EXPECT_EQ(camera->busyAnswers() > 0, busyStart);
        // Open from the body's OK to the start to its receipt of the end, on its clock: the
        // time asked, within the test's step of a quarter of a second.
        std::vector<double> open;
        std::optional<std::chrono::nanoseconds> accepted;
        for (const auto &exchange : camera->exchanges()) {
            if (exchange.code == initiateCaptureRecInMedia && exchange.responseCode == 0x2001)
                accepted = exchange.at;
            if (exchange.code == terminateCapture && accepted)
                open.push_back(
                    std::chrono::duration<double>(exchange.at - *std::exchange(accepted, {}))
                        .count());
        }
        ASSERT_EQ(open.size(), static_cast<std::size_t>(frames));
        for (const double seconds : open) {
            EXPECT_GE(seconds, bulbSeconds - 0.01);
            EXPECT_LE(seconds, bulbSeconds + 0.26);
        }
    }
}

} // namespace
} // namespace orbiscribe
