// What real cameras do during a series, through the program's own assembly over the simulated
// USB bus, with the series on a clock the test moves.
#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"
#include "shooting/CameraBehavior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t initiateCapture = 0x100E;

std::size_t savedFiles(const fs::path &folder)
{
    std::error_code error;
    return static_cast<std::size_t>(std::ranges::count_if(
        fs::recursive_directory_iterator(folder, error),
        [](const fs::directory_entry &entry) { return entry.is_regular_file(); }));
}

// A timed frame that the camera accepts and never answers (no object, no event): the series
// gives it up after its wait, before the camera's own watchdog, and goes on with the next
// frames on the same camera, each saved as itself (the camera dates its pictures, to the
// second); the frame's failure does not end the series.
TEST(CameraFaults, ATimedFrameNeverAnsweredIsGivenUpAndTheSeriesGoesOn)
{
    test::SimulatedUsbProgram program(test::SimulatedUsbProgram::SeriesTime::fake);
    auto camera = std::make_shared<test::SimulatedCamera>();
    camera->setCaptureClock([&clock = program.clock] { return clock.now(); });
    auto usb = program.plugIn(camera);
    ASSERT_EQ(program.cameras.size(), 1u);
    auto session = program.sessions->session(std::make_shared<AnyCamera>(program.cameras[0]));
    CameraBehavior &behavior = session->behavior();
    behavior.setImagesToTake(ImagesToTake::defined(5));
    behavior.setSecondsPerFrame(0);
    behavior.setCollectionDirectoryUrl(program.home.documents());
    std::vector<SeriesFrameResult> frames;
    bool finished = false;
    auto observation = session->observe(
        [&](const SeriesFrameResult &frame) { frames.push_back(frame); }, [&] { finished = true; });
    const auto captures = [&] {
        return std::ranges::count(camera->receivedOperations(), initiateCapture);
    };

    // Frames 1 and 2 are taken 5 s apart; the camera never answers frame 3.
    program.clock.advance(7);
    ASSERT_TRUE(session->begin());
    ASSERT_TRUE(program.runUntil([&] { return captures() == 1; }));
    program.clock.advance(5);
    ASSERT_TRUE(program.runUntil([&] { return captures() == 2; }));
    camera->endNextCaptureWithoutObject(std::nullopt);
    program.clock.advance(5);
    ASSERT_TRUE(program.runUntil([&] { return captures() == 3 && frames.size() == 2; }));
    program.settle();
    program.seriesClock->awaitIdle();
    EXPECT_EQ(frames.size(), 2u) << "frame 3 is waited for";
    EXPECT_TRUE(session->camera()->isExposing());

    // A minute passes for the series; half of it for the camera, whose watchdog stays quiet.
    program.clock.advance(30);
    program.seriesClock->advance(std::chrono::seconds(61));
    ASSERT_TRUE(program.runUntil([&] { return finished; })) << frames.size() << " frames";

    ASSERT_EQ(frames.size(), 5u);
    for (const std::size_t taken : {0, 1, 3, 4})
        EXPECT_TRUE(frames[taken].has_value()) << "frame " << taken + 1;
    ASSERT_FALSE(frames[2].has_value());
    EXPECT_EQ(frames[2].error().code, SeriesError::Code::camera);
    EXPECT_FALSE(frames[2].error().endsSeries);
    EXPECT_EQ(captures(), 5);
    EXPECT_FALSE(session->camera()->isExposing());
    program.settle();
    EXPECT_EQ(savedFiles(program.home.documents()), 4u);
}

} // namespace
} // namespace orbiscribe
