// What real cameras do during a series, through the program's own assembly over the simulated
// USB bus, with the series on a clock the test moves.
#include "SimulatedUsbProgram.h"
#include "camera/AnyCamera.h"
#include "shooting/CameraBehavior.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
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
    auto session = program.seriesSession(5, 0);
    test::ObservedSeries series(*session);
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
    ASSERT_TRUE(program.runUntil([&] { return captures() == 3 && series.frames.size() == 2; }));
    program.settle();
    program.seriesClock->awaitIdle();
    EXPECT_EQ(series.frames.size(), 2u) << "frame 3 is waited for";
    EXPECT_TRUE(session->camera()->isExposing());

    // A minute passes for the series; half of it for the camera, whose watchdog stays quiet.
    program.clock.advance(30);
    program.seriesClock->advance(std::chrono::seconds(61));
    ASSERT_TRUE(program.runUntil([&] { return series.finished; }))
        << series.frames.size() << " frames";

    ASSERT_EQ(series.frames.size(), 5u);
    for (const std::size_t taken : {0, 1, 3, 4})
        EXPECT_TRUE(series.frames[taken].has_value()) << "frame " << taken + 1;
    ASSERT_FALSE(series.frames[2].has_value());
    EXPECT_EQ(series.frames[2].error().code, SeriesError::Code::camera);
    EXPECT_FALSE(series.frames[2].error().endsSeries);
    EXPECT_EQ(captures(), 5);
    EXPECT_FALSE(session->camera()->isExposing());
    program.settle();
    EXPECT_EQ(savedFiles(program.home.documents()), 4u);
}

using test::frameNumberOf;

// Files saved under another number than the frame's (a file being written has a hidden name).
std::size_t savedAsAnotherFrame(const fs::path &folder, int frame)
{
    std::error_code error;
    return static_cast<std::size_t>(std::ranges::count_if(
        fs::recursive_directory_iterator(folder, error), [&](const fs::directory_entry &entry) {
            return entry.is_regular_file() && !entry.path().filename().string().starts_with(".") &&
                   frameNumberOf(entry.path()) != static_cast<std::uint64_t>(frame);
        }));
}

// What a night of ten timed frames left behind, when the camera dates none of its pictures and
// never answers frame 3.
struct UndatedNight
{
    int mislabelled = 0; ///< saved under another frame's number than the capture that made it
    int lost = 0;        ///< made by the camera, neither saved nor on its card
    std::vector<int> watchdogWaits; ///< the frames that waited out the series' minute
    std::size_t saved = 0;
};

// Each frame's exposure takes its time on the camera (the test moves both clocks by it) before
// its file comes; frame 3 is accepted and never answered.
UndatedNight shootUndatedNight(std::int64_t exposureTime)
{
    constexpr int frameCount = 10;
    constexpr int neverAnswered = 3;
    test::SimulatedUsbProgram program(test::SimulatedUsbProgram::SeriesTime::fake);
    auto camera = std::make_shared<test::SimulatedCamera>();
    camera->setNumberedCaptures(true);
    camera->setHoldCaptures(true);
    auto shutter = *camera->property(0x500D);
    shutter.values.push_back(exposureTime);
    shutter.current = exposureTime;
    camera->setProperty(shutter);
    auto usb = program.plugIn(camera);
    UndatedNight night;
    if (program.cameras.size() != 1u) {
        ADD_FAILURE() << "no camera";
        return night;
    }
    auto session = program.seriesSession(frameCount, 0);
    test::ObservedSeries series(*session);
    const auto captures = [&] {
        return std::ranges::count(camera->receivedOperations(), initiateCapture);
    };
    const auto pass = [&](double seconds) {
        program.clock.advance(seconds);
        program.seriesClock->advance(std::chrono::duration<double>(seconds));
    };
    const double exposure = static_cast<double>(exposureTime) / 10000;

    program.clock.advance(7);
    if (!session->begin()) {
        ADD_FAILURE() << "the series did not begin";
        return night;
    }
    for (int frame = 1; frame <= frameCount; ++frame) {
        if (!program.runUntil([&] { return captures() == frame; })) {
            ADD_FAILURE() << "frame " << frame << " was never taken";
            return night;
        }
        if (frame == neverAnswered - 1)
            camera->endNextCaptureWithoutObject(std::nullopt);
        // The frame before is saved by now (it is published once saved).
        if (!program.runUntil(
                [&] { return series.frames.size() + 1 >= static_cast<std::size_t>(frame); })) {
            ADD_FAILURE() << "frame " << frame - 1 << " was never saved";
            return night;
        }
        const std::size_t otherBefore = savedAsAnotherFrame(program.home.documents(), frame);
        // The series reads its clock for the frame's deadline once the exposure has started: the
        // clocks move only once it waits on that deadline, or on a loaded machine it may read
        // them after they moved and wait past every advance.
        program.seriesClock->awaitIdle();
        pass(exposure);
        const bool delivered = camera->releaseHeldCapture();
        program.deviceQueue.advance(std::chrono::seconds(1));
        // The file comes: the frame is answered, or the file is saved as another frame's.
        if (delivered && !program.runUntil([&] {
                return series.frames.size() >= static_cast<std::size_t>(frame) ||
                       savedAsAnotherFrame(program.home.documents(), frame) > otherBefore;
            })) {
            ADD_FAILURE() << "frame " << frame << "'s file went nowhere";
            return night;
        }
        program.settle();
        if (series.frames.size() >= static_cast<std::size_t>(frame))
            continue;
        // Not answered: the series waits out its minute for the frame.
        night.watchdogWaits.push_back(frame);
        pass(61);
        program.deviceQueue.advance(std::chrono::seconds(1));
        if (!program.runUntil(
                [&] { return series.frames.size() >= static_cast<std::size_t>(frame); })) {
            ADD_FAILURE() << "frame " << frame << " was never given up";
            return night;
        }
    }
    if (!program.runUntil([&] { return series.finished; }))
        ADD_FAILURE() << "the series did not end";
    program.settle();

    const test::SavedFrames saved = test::savedFrames(program.home.documents());
    night.saved = saved.saved;
    night.mislabelled = static_cast<int>(saved.mislabelled);
    std::set<std::uint64_t> kept = saved.captures;
    for (const auto &object : camera->objects())
        kept.insert(test::SimulatedCamera::captureNumberOf(object.bytes));
    for (int capture = 1; capture <= frameCount; ++capture)
        if (capture != neverAnswered && !kept.contains(static_cast<std::uint64_t>(capture)))
            ++night.lost;
    return night;
}

// A camera that dates none of its pictures, 20 s frames: frame 3 is never answered and waits
// out its minute; every later frame is saved as itself, with no wait of its own.
TEST(CameraFaults, AnUndatedCameraSavesEveryFrameAsItselfAfterOneNeverAnswered)
{
    const UndatedNight night = shootUndatedNight(200000);
    EXPECT_EQ(night.mislabelled, 0);
    EXPECT_EQ(night.lost, 0);
    EXPECT_EQ(night.saved, 9u);
    EXPECT_EQ(night.watchdogWaits, std::vector<int>{3});
}

// Frames too short to tell a late file from the next frame's by when it came: the file after
// the one never answered still goes to it, as the order of the files says, but only that one.
TEST(CameraFaults, ShortFramesAfterOneNeverAnsweredShiftNoMoreThanOne)
{
    const UndatedNight night = shootUndatedNight(250);
    EXPECT_LE(night.mislabelled, 1);
    EXPECT_EQ(night.lost, 0);
    ASSERT_FALSE(night.watchdogWaits.empty());
    EXPECT_EQ(night.watchdogWaits.front(), 3);
    EXPECT_LE(night.watchdogWaits.back(), 4) << "no frame after the next one waits";
}

// A capture whose ObjectAdded events name handles that the camera then calls invalid sends no
// file: its frame waits out its minute and fails, and the next capture's picture is saved as
// that capture's own frame, whichever way the camera lets its files be told apart: by the
// TransactionID its events carry (with or without dates, from the session's first capture on),
// or by the dates of its pictures.
TEST(CameraFaults, ACaptureAnnouncedUnderInvalidHandlesNeverTakesTheNextOnesPicture)
{
    struct Case
    {
        const char *name;
        bool transactionIDs;
        bool dated;
        std::uint64_t invalidCapture;
    };
    const Case cases[] = {
        {"TransactionIDs, no dates, capture 3", true, false, 3},
        {"TransactionIDs, no dates, the session's first capture", true, false, 1},
        {"TransactionIDs and dates, capture 2", true, true, 2},
        {"dates only, capture 4", false, true, 4},
    };
    constexpr int frameCount = 6;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::SimulatedUsbProgram program(test::SimulatedUsbProgram::SeriesTime::fake);
        auto camera = std::make_shared<test::SimulatedCamera>();
        camera->setNumberedCaptures(true);
        camera->setEventTransactionIDs(c.transactionIDs);
        if (c.dated)
            camera->setCaptureClock([&clock = program.clock] { return clock.now(); });
        camera->announceCaptureUnderInvalidHandles(c.invalidCapture, 2);
        auto usb = program.plugIn(camera);
        ASSERT_EQ(program.cameras.size(), 1u);
        auto session = program.seriesSession(frameCount, 0);
        test::ObservedSeries series(*session);
        program.clock.advance(7);
        ASSERT_TRUE(session->begin());
        EXPECT_TRUE(program.passUntil([&] { return series.finished; }, 600));
        (void)program.passUntil([] { return false; }, 3);

        // A frame is published once its save has been tried, on a thread of the writer's own,
        // so a failure may overtake the picture before it: what counts is which pictures came.
        ASSERT_EQ(series.frames.size(), static_cast<std::size_t>(frameCount));
        std::set<std::uint64_t> published;
        for (const SeriesFrameResult &frame : series.frames)
            if (frame.has_value())
                published.insert(test::SimulatedCamera::captureNumberOf(*frame));
        std::set<std::uint64_t> expected;
        for (std::uint64_t frame = 1; frame <= frameCount; ++frame)
            if (frame != c.invalidCapture)
                expected.insert(frame);
        EXPECT_EQ(published, expected);
        const test::SavedFrames saved = test::savedFrames(program.home.documents());
        EXPECT_EQ(saved.saved, static_cast<std::size_t>(frameCount - 1));
        EXPECT_EQ(saved.mislabelled, 0u);
        EXPECT_FALSE(saved.captures.contains(c.invalidCapture));
        EXPECT_TRUE(camera->objects().empty()) << "every saved frame leaves the card";
    }
}

// A camera that names the capture before in its events (a TransactionID of a capture that has
// its file), or sends CaptureComplete before ObjectAdded: each frame gets one answer, its own
// picture, at once; none waits out its minute, and no picture is saved as an extra file.
TEST(CameraFaults, EventsOutOfTurnGiveEachFrameItsOwnPictureOnce)
{
    struct Case
    {
        const char *name;
        bool staleTransactionIDs;
        bool completeFirst;
    };
    const Case cases[] = {
        {"events name the capture before", true, false},
        {"CaptureComplete before ObjectAdded", false, true},
        {"both", true, true},
    };
    constexpr int frameCount = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::SimulatedUsbProgram program(test::SimulatedUsbProgram::SeriesTime::fake);
        auto camera = std::make_shared<test::SimulatedCamera>();
        camera->setNumberedCaptures(true);
        camera->setEventTransactionIDs(true);
        camera->setStaleEventTransactionIDs(c.staleTransactionIDs);
        camera->setCaptureCompleteFirst(c.completeFirst);
        auto usb = program.plugIn(camera);
        ASSERT_EQ(program.cameras.size(), 1u);
        auto session = program.seriesSession(frameCount, 0);
        test::ObservedSeries series(*session);
        ASSERT_TRUE(session->begin());
        EXPECT_TRUE(program.passUntil([&] { return series.finished; }, 20))
            << "no frame waits a minute";
        (void)program.passUntil([] { return false; }, 3);

        ASSERT_EQ(series.frames.size(), static_cast<std::size_t>(frameCount));
        for (std::size_t frame = 0; frame < series.frames.size(); ++frame) {
            ASSERT_TRUE(series.frames[frame].has_value()) << "frame " << frame + 1;
            EXPECT_EQ(test::SimulatedCamera::captureNumberOf(*series.frames[frame]), frame + 1);
        }
        const test::SavedFrames saved = test::savedFrames(program.home.documents());
        EXPECT_EQ(saved.saved, static_cast<std::size_t>(frameCount)) << "no extra file";
        EXPECT_EQ(saved.mislabelled, 0u);
        EXPECT_TRUE(camera->objects().empty()) << "every saved frame leaves the card";
    }
}

} // namespace
} // namespace orbiscribe
