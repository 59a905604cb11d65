// The exposure series loop on a fake camera, a fake clock and a writer into a scratch folder.
#include "shooting/DefaultCameraBehavior.h"

#include "FakeCamera.h"
#include "FakeFileWriter.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/FakeSeriesClock.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "platform/dispatch/ManualQueue.h"
#include "shooting/FrameNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;
using Code = SeriesError::Code;

class DefaultCameraBehaviorTest : public ::testing::Test
{
protected:
    DefaultCameraBehaviorTest()
    {
        fs::create_directories(folder());
        behavior->setCollectionDirectoryUrl(folder());
        camera->onStart = [this] { startTimes.push_back(clock->elapsed()); };
    }
    ~DefaultCameraBehaviorTest() override
    {
        behavior.reset();
        mainThread.runAll();
        // A completion the camera still holds keeps its run, and the run the camera, alive.
        camera->forget();
    }

    fs::path documents() const { return scratch.path() / "Documents"; }
    fs::path folder() const { return documents() / "Night"; }

    void begin()
    {
        values.clear();
        completions = 0;
        subscription = behavior->start(AnyCamera(camera))->sink(
            [this](const SeriesFrameResult &value) { values.push_back(value); },
            [this] { ++completions; });
    }

    /// Runs the main queue until the loop rests and nothing is left to run.
    void settle()
    {
        do
            clock->awaitIdle();
        while (mainThread.runAll() > 0);
    }

    void advance(double seconds)
    {
        clock->advance(std::chrono::duration<double>(seconds));
        settle();
    }

    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder()))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::vector<std::string> outcomes() const
    {
        std::vector<std::string> kinds;
        for (const auto &value : values) {
            if (value)
                kinds.push_back("picture");
            else if (value.error().code == Code::camera)
                kinds.push_back("camera error");
            else if (value.error().code == Code::saveFailed)
                kinds.push_back("save failed");
            else
                kinds.push_back("refused");
        }
        return kinds;
    }

    test::TemporaryFolder scratch;
    ManualQueue mainThread;
    OperationQueue mainQueue{"kMainQueue", mainThread};
    std::shared_ptr<test::FakeSeriesClock> clock = std::make_shared<test::FakeSeriesClock>();
    test::TestLogger logger;
    test::FakeFileWriter writer{mainQueue};
    std::shared_ptr<test::FakeCamera> camera = std::make_shared<test::FakeCamera>();
    std::shared_ptr<FrameNames> frameNames = std::make_shared<FrameNames>();
    std::unique_ptr<DefaultCameraBehavior> behavior = std::make_unique<DefaultCameraBehavior>(
        logger, writer, mainQueue, clock, documents(), frameNames);
    AnyCancellable subscription;
    std::vector<SeriesFrameResult> values;
    int completions = 0;
    std::vector<double> startTimes;
};

TEST_F(DefaultCameraBehaviorTest, ACountOfZeroTakesNoFrameAndCompletes)
{
    behavior->setImagesToTake(ImagesToTake::defined(0));
    begin();
    settle();
    EXPECT_EQ(camera->starts, 0);
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(camera->stops, 1) << "the loop's own stop ends the camera's exposure";
    EXPECT_FALSE(behavior->isRunning());
    EXPECT_EQ(clock->threads(), 0);
}

TEST_F(DefaultCameraBehaviorTest, WithoutAFolderNoFrameIsTaken)
{
    behavior->setCollectionDirectoryUrl(std::nullopt);
    behavior->setImagesToTake(ImagesToTake::defined(3));
    begin();
    settle();
    EXPECT_EQ(camera->starts, 0);
    EXPECT_EQ(completions, 1);
}

TEST_F(DefaultCameraBehaviorTest, AFailedFrameUsesUpItsNumberAndTheSeriesGoesOn)
{
    behavior->setImagesToTake(ImagesToTake::defined(3));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF", 100));
    settle();
    ASSERT_TRUE(camera->fail());
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0003.NEF", 300));
    settle();

    EXPECT_EQ(outcomes(), (std::vector<std::string>{"picture", "camera error", "picture"}));
    EXPECT_EQ(values[0]->size(), 100u);
    EXPECT_EQ(values[1].error().cameraError->message, "capture failed");
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000003.NEF"}));
    EXPECT_EQ(fs::file_size(folder() / "img_000003.NEF"), 300u);
    EXPECT_EQ(clock->threads(), 0);
}

// A camera that fails every frame alike will not recover by itself: the series stops and says
// why. Different errors, or a picture between them, keep it going.
TEST_F(DefaultCameraBehaviorTest, TheSameCameraErrorOnFrameAfterFrameStopsTheSeries)
{
    constexpr int limit = DefaultCameraBehavior::repeatedCameraFailureLimit;
    struct Case
    {
        const char *name;
        std::function<std::string(int)> answer; ///< "" delivers a picture
        bool stops;
    };
    const Case cases[] = {
        {"the same error every frame",
         [](int frame) {
             return "Could not download DSC_" + std::to_string(frame) +
                    ".NEF: PTP protocol error on Cam";
         },
         true},
        {"a picture between the errors",
         [](int frame) { return frame == limit ? std::string() : "PTP protocol error on Cam"; },
         false},
        {"errors that differ",
         [](int frame) { return frame % 2 ? "timeout on Cam" : "PTP protocol error on Cam"; },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                           documents(), frameNames);
        behavior->setCollectionDirectoryUrl(folder());
        behavior->setSecondsPerFrame(1);
        behavior->setImagesToTake(ImagesToTake::indefinite());
        camera->starts = 0;
        begin();
        settle();
        const int frames = limit + 5;
        for (int frame = 1; frame <= frames && behavior->isRunning(); ++frame) {
            const std::string answer = c.answer(frame);
            ASSERT_TRUE(answer.empty() ? camera->deliver("f.NEF") : camera->fail(answer));
            settle();
            advance(1);
        }
        if (c.stops) {
            EXPECT_FALSE(behavior->isRunning());
            EXPECT_EQ(camera->starts, limit);
            EXPECT_EQ(completions, 1);
            // One value a frame: the last frame's says that the series stopped, and why.
            ASSERT_EQ(values.size(), static_cast<std::size_t>(limit));
            ASSERT_FALSE(values.back());
            EXPECT_EQ(values.back().error().code, Code::camera);
            EXPECT_TRUE(values.back().error().endsSeries);
            EXPECT_FALSE(values.front().error().endsSeries);
            EXPECT_EQ(values.back().error().message,
                      "The series stopped: the camera failed " + std::to_string(limit) +
                          " exposures in a row with the same error (Could not download DSC_" +
                          std::to_string(limit) + ".NEF: PTP protocol error on Cam).");
        } else {
            EXPECT_TRUE(behavior->isRunning());
            EXPECT_EQ(camera->starts, frames + 1);
            bool stopped = false;
            behavior->stop([&] { stopped = true; });
            settle();
            EXPECT_TRUE(stopped);
        }
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
}

TEST_F(DefaultCameraBehaviorTest, FramesStartAtTheIntervalOrRightAfterALongerFrame)
{
    struct Case
    {
        const char *name;
        double frameSeconds;
        std::vector<double> starts;
    };
    const Case cases[] = {
        {"4 s frames in a 10 s interval", 4, {0, 10, 20}},
        {"12 s frames in a 10 s interval", 12, {0, 12, 24}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                           documents(), frameNames);
        behavior->setCollectionDirectoryUrl(folder());
        behavior->setSecondsPerFrame(10);
        behavior->setImagesToTake(ImagesToTake::defined(3));
        startTimes.clear();
        const double origin = clock->elapsed();
        begin();
        settle();
        for (int frame = 0; frame < 3; ++frame) {
            advance(c.frameSeconds);
            ASSERT_TRUE(camera->deliver("f.JPG"));
            settle();
            // Just before the next start nothing has begun.
            const double untilNext = c.starts[0] + 10 - c.frameSeconds;
            if (frame < 2 && untilNext > 0) {
                advance(untilNext - 0.001);
                EXPECT_EQ(camera->starts, static_cast<int>(startTimes.size()));
                EXPECT_EQ(static_cast<int>(startTimes.size()), frame + 1);
                advance(0.001);
            }
        }
        std::vector<double> relative;
        for (const double start : startTimes)
            relative.push_back(start - origin);
        ASSERT_EQ(relative.size(), c.starts.size());
        for (std::size_t i = 0; i < relative.size(); ++i)
            EXPECT_NEAR(relative[i], c.starts[i], 1e-6) << "frame " << i + 1;
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
}

TEST_F(DefaultCameraBehaviorTest, TheLastFrameWaitsOutItsIntervalBeforeTheSeriesEnds)
{
    behavior->setSecondsPerFrame(10);
    behavior->setImagesToTake(ImagesToTake::defined(1));
    begin();
    settle();
    advance(4);
    ASSERT_TRUE(camera->deliver("f.JPG"));
    settle();
    advance(5.999);
    EXPECT_EQ(completions, 0);
    advance(0.001);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(camera->starts, 1);
}

// Stop must end a series at once, also in a long wait between frames; a huge interval must
// neither overflow the clock nor keep the loop alive.
TEST_F(DefaultCameraBehaviorTest, StopEndsAnIndefiniteSeriesDuringTheWaitBetweenFrames)
{
    for (const double interval : {10.0, 1e300, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(interval);
        behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                           documents(), frameNames);
        behavior->setCollectionDirectoryUrl(folder());
        behavior->setSecondsPerFrame(interval);
        behavior->setImagesToTake(ImagesToTake::indefinite());
        camera->starts = 0;
        begin();
        settle();
        const int frames = interval == 10.0 ? 3 : 1;
        for (int frame = 1; frame <= frames; ++frame) {
            ASSERT_TRUE(camera->deliver("f.NEF"));
            settle();
            if (frame < frames)
                advance(10);
        }
        bool stopped = false;
        behavior->stop([&] { stopped = true; });
        settle();
        EXPECT_TRUE(stopped);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(clock->threads(), 0) << "the loop ended without the clock moving";
        EXPECT_EQ(camera->starts, frames);
        EXPECT_EQ(values.size(), static_cast<std::size_t>(frames));
        EXPECT_EQ(files().size(), static_cast<std::size_t>(frames));
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
}

TEST_F(DefaultCameraBehaviorTest, AFrameUnderWayWhenStoppedIsSavedButNotPublished)
{
    behavior->setImagesToTake(ImagesToTake::defined(3));
    begin();
    settle();
    behavior->stop();
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(camera->stops, 1);
    EXPECT_EQ(clock->threads(), 1) << "the loop still waits for the frame under way";

    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    settle();
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF"}));
    EXPECT_EQ(camera->starts, 1);
    EXPECT_EQ(clock->threads(), 0);
}

// The program may end while a series runs: the camera's exposure is not left open.
TEST_F(DefaultCameraBehaviorTest, ABehaviourThatGoesMidSeriesStopsTheCamerasExposure)
{
    behavior->setImagesToTake(ImagesToTake::defined(3));
    begin();
    settle();
    ASSERT_TRUE(camera->isExposing());
    behavior.reset();
    EXPECT_EQ(camera->stops, 1);
    EXPECT_EQ(completions, 1);
}

// An old run must never expose, publish, complete the new run or stop the camera under it;
// the frame it had under way is still kept, and no file is replaced.
TEST_F(DefaultCameraBehaviorTest, AStartWhileARunIsEndingLeavesTheNewRunAlone)
{
    behavior->setSecondsPerFrame(10);
    behavior->setImagesToTake(ImagesToTake::indefinite());
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("a.NEF"));
    advance(10);
    ASSERT_EQ(camera->starts, 2);
    behavior->stop();
    settle();
    const int stopsBefore = camera->stops;

    auto oldExposure = camera->forget();
    ASSERT_TRUE(oldExposure);
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("b.NEF"));
    settle();
    (*oldExposure)(CameraExposure{std::vector<std::byte>(8), "a.NEF"});
    settle();

    EXPECT_EQ(camera->stops, stopsBefore) << "the old run's own stop left the camera alone";
    EXPECT_EQ(completions, 0) << "the old run did not complete the new one";
    EXPECT_EQ(outcomes(), std::vector<std::string>{"picture"});
    EXPECT_TRUE(behavior->isRunning());
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000002.NEF",
                                              "img_000003.NEF"}));

    advance(10);
    EXPECT_EQ(camera->starts, 4);
    behavior->stop();
    settle();
}

TEST_F(DefaultCameraBehaviorTest, AReplacedRunNeverExposesAgain)
{
    behavior->setSecondsPerFrame(10);
    behavior->setImagesToTake(ImagesToTake::indefinite());
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("a.NEF"));
    settle();
    begin(); // while the first run waits between frames
    settle();
    EXPECT_EQ(camera->starts, 2);
    ASSERT_TRUE(camera->deliver("b.NEF"));
    advance(10);
    EXPECT_EQ(camera->starts, 3) << "only the new run takes frames";
    EXPECT_EQ(clock->threads(), 1);
    behavior->stop();
    ASSERT_TRUE(camera->deliver("c.NEF"));
    settle();
    EXPECT_EQ(clock->threads(), 0);
}

TEST_F(DefaultCameraBehaviorTest, ACameraThatNeverAnswersFailsTheFrameAndALateFrameIsKept)
{
    camera->shutter = test::shutterSpeed("30\"");
    behavior->setImagesToTake(ImagesToTake::defined(1));
    begin();
    settle();
    // 30 s exposure and 5 s assumed transfer: the frame may take 2 × 35 s.
    advance(69.999);
    EXPECT_TRUE(values.empty());
    advance(0.001);
    ASSERT_EQ(outcomes(), std::vector<std::string>{"camera error"});
    EXPECT_EQ(values[0].error().cameraError->code, CameraError::Code::noAnswer);
    EXPECT_EQ(camera->giveUps, 1) << "the camera's wait for the hung exposure is ended";
    EXPECT_EQ(completions, 1) << "a failed frame counts: the series of one has ended";
    EXPECT_EQ(clock->threads(), 0);

    // The camera delivers after all: the picture is kept, not published.
    ASSERT_TRUE(camera->lateAnswer("DSC_0001.NEF", 5));
    settle();
    EXPECT_EQ(files(), std::set<std::string>{"img_000001.NEF"});
    EXPECT_EQ(values.size(), 1u);
    EXPECT_TRUE(logger.contains('W', "arrived after it had been given up"));
}

// A timed frame the camera never answers: the series gives it up once its time has passed and
// goes on at once with the next frame, which the camera is free to take. The picture that comes
// late is saved as the frame it is, the next frame's as its own.
TEST_F(DefaultCameraBehaviorTest, ATimedFrameNeverAnsweredIsGivenUpAndTheSeriesGoesOn)
{
    camera->shutter = test::shutterSpeed("1\"");
    behavior->setSecondsPerFrame(0);
    behavior->setImagesToTake(ImagesToTake::defined(20));
    begin();
    settle();
    advance(DefaultCameraBehavior::answerTimeout(1 + 5));
    ASSERT_EQ(outcomes(), std::vector<std::string>{"camera error"});
    EXPECT_EQ(camera->giveUps, 1);
    EXPECT_EQ(camera->starts, 2) << "the next frame starts at once";
    ASSERT_TRUE(camera->isExposing());

    ASSERT_TRUE(camera->lateAnswer("DSC_0001.JPG"));
    settle();
    for (int frame = 2; frame <= 20; ++frame) {
        ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".JPG")) << frame;
        settle();
    }
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(values.size(), 20u);
    EXPECT_EQ(std::ranges::count(outcomes(), std::string("picture")), 19)
        << "the late picture is saved, not published: its frame already has its value";
    const auto saved = files();
    EXPECT_EQ(saved.size(), 20u);
    EXPECT_TRUE(saved.contains("img_000001.JPG"));
    EXPECT_TRUE(saved.contains("img_000020.JPG"));
    EXPECT_TRUE(camera->onCard().empty()) << "every picture left the card once saved";
}

// A camera still busy with an exposure of its own ("already running") has not failed the frame:
// the frame starts again once the camera is free, and the series never stops for it.
TEST_F(DefaultCameraBehaviorTest, AFrameWaitsForACameraThatIsStillBusy)
{
    std::vector<ExposureResult> ownAnswers;
    camera->startExposure([&](ExposureResult result) { ownAnswers.push_back(std::move(result)); });
    behavior->setSecondsPerFrame(0);
    behavior->setImagesToTake(ImagesToTake::defined(2));
    begin();
    settle();
    for (int second = 0; second < 15; ++second)
        advance(1);
    EXPECT_TRUE(values.empty()) << "no frame value while the camera is busy";
    EXPECT_TRUE(behavior->isRunning());
    EXPECT_GT(camera->starts, 10);

    ASSERT_TRUE(camera->deliver("own.JPG"));
    ASSERT_EQ(ownAnswers.size(), 1u);
    advance(1);
    ASSERT_TRUE(camera->deliver("DSC_0001.JPG"));
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0002.JPG"));
    settle();
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"picture", "picture"}));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.JPG", "img_000002.JPG"}));
}

TEST_F(DefaultCameraBehaviorTest, AnswerTimeoutIsTwiceTheExpectedTimeAndAtLeastAMinute)
{
    EXPECT_EQ(DefaultCameraBehavior::answerTimeout(0), 60);
    EXPECT_EQ(DefaultCameraBehavior::answerTimeout(35), 70);
    EXPECT_EQ(DefaultCameraBehavior::answerTimeout(std::numeric_limits<double>::infinity()), 60);
    EXPECT_EQ(DefaultCameraBehavior::answerTimeout(std::nan("")), 60);
}

TEST(DefaultCameraBehavior, NamesFramesByCollectionNumberAndTheCamerasExtension)
{
    struct Case
    {
        const char *name;
        const char *collection;
        std::uint64_t number;
        const char *suggested;
        const char *expected;
    };
    const Case cases[] = {
        {"six digits", "img", 12, "DSC_0042.NEF", "img_000012.NEF"},
        {"no collection name", "", 12, "DSC_0042.NEF", "000012.NEF"},
        {"no extension", "img", 12, "DSC0042", "img_000012."},
        {"seven digits", "img", 1234567, "a.jpg", "img_1234567.jpg"},
        {"the largest number", "m31", std::numeric_limits<std::uint64_t>::max(), "a.CR3",
         "m31_18446744073709551615.CR3"},
        {"a path from the camera", "img", 1, "../../etc/x.NEF", "img_000001.NEF"},
        {"a dot only in a folder", "img", 1, "a.b/c", "img_000001."},
        {"a dot before the last slash", "img", 1, "a.N/E F", "img_000001."},
        {"control characters and spaces", "img", 1, "a.N\nE \x01" "F", "img_000001.NEF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultCameraBehavior::frameFileName(c.collection, c.number, c.suggested),
                  c.expected);
    }
}

TEST_F(DefaultCameraBehaviorTest, AnExistingFileIsNeverReplaced)
{
    for (const char *name : {"img_000001.NEF", "img_000002.NEF"})
        std::ofstream(folder() / name) << "earlier";
    behavior->setImagesToTake(ImagesToTake::defined(3));
    begin();
    settle();
    for (int frame = 0; frame < 3; ++frame) {
        if (frame == 1) {
            ASSERT_TRUE(camera->fail());
        } else {
            ASSERT_TRUE(camera->deliver("DSC.NEF", 4));
        }
        settle();
    }
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000002.NEF",
                                              "img_000003.NEF", "img_000005.NEF"}))
        << "the series moves on past the earlier files and keeps its gaps";
    for (const char *name : {"img_000001.NEF", "img_000002.NEF"})
        EXPECT_EQ(fs::file_size(folder() / name), 7u) << name;
}

// Two cameras saving into one folder at once, before either frame is on the disk: each frame is
// handed a name of its own, as every behaviour shares the program's one FrameNames.
TEST_F(DefaultCameraBehaviorTest, TwoCamerasSavingIntoOneFolderAtOnceGetNamesOfTheirOwn)
{
    writer.holdWrites = true;
    const auto otherCamera = std::make_shared<test::FakeCamera>();
    DefaultCameraBehavior other(logger, writer, mainQueue, clock, documents(), frameNames);
    other.setCollectionDirectoryUrl(folder());
    std::vector<SeriesFrameResult> otherValues;
    begin();
    const AnyCancellable otherSubscription = other.start(AnyCamera(otherCamera))->sink(
        [&](const SeriesFrameResult &value) { otherValues.push_back(value); }, [] {});
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    ASSERT_TRUE(otherCamera->deliver("DSC_0001.NEF"));
    settle();
    EXPECT_EQ(writer.paths,
              (std::vector<fs::path>{folder() / "img_000001.NEF", folder() / "img_000002.NEF"}));
    writer.release();
    settle();
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000002.NEF"}));
    EXPECT_EQ(writer.paths.size(), 2u) << "neither write found its name taken";
    EXPECT_EQ(outcomes(), std::vector<std::string>{"picture"});
    EXPECT_EQ(otherValues.size(), 1u);
}

TEST_F(DefaultCameraBehaviorTest, AFolderOrNameThatLeavesDocumentsIsRefused)
{
    fs::create_directories(scratch.path() / "outside");
    fs::create_symlink(scratch.path() / "outside", documents() / "link");
    struct Case
    {
        const char *name;
        fs::path folder;
        std::string collection;
    };
    const Case cases[] = {
        {"dot-dot in the folder", documents() / ".." / "outside", "img"},
        {"an absolute folder elsewhere", scratch.path() / "outside", "img"},
        {"a link that leads out", documents() / "link", "img"},
        {"a relative folder that climbs out", fs::path("..") / "outside", "img"},
        {"a name that climbs out", folder(), "../../outside/img"},
        {"a name with a folder", folder(), "a/b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        behavior->setCollectionDirectoryUrl(c.folder);
        behavior->setCollectionName(c.collection);
        camera->starts = 0;
        begin();
        settle();
        ASSERT_EQ(outcomes(), std::vector<std::string>{"refused"});
        EXPECT_FALSE(values[0].error().message.empty());
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(camera->starts, 0);
    }
    EXPECT_TRUE(fs::is_empty(scratch.path() / "outside"));
    EXPECT_TRUE(logger.contains('E', "refused"));
}

TEST_F(DefaultCameraBehaviorTest, TheSecondFileOfARawAndJpegShotIsSavedBesideTheFirst)
{
    behavior->setImagesToTake(ImagesToTake::defined(2));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    ASSERT_TRUE(camera->extraFiles);
    camera->extraFiles(CameraExposure{std::vector<std::byte>(3), "DSC_0001.JPG"});
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0002.NEF"));
    camera->extraFiles(CameraExposure{std::vector<std::byte>(3), "DSC_0002.JPG"});
    settle();
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000001.JPG",
                                              "img_000002.NEF", "img_000002.JPG"}));
    EXPECT_EQ(values.size(), 2u) << "the preview gets the first file of each shot";
}

// A frame that cannot be kept has one value, which says why in plain words; it stays on the
// camera's card, and the series stops rather than expose frames it cannot keep.
TEST_F(DefaultCameraBehaviorTest, AFrameThatCannotBeSavedHasOneValueNamingTheCauseAndStaysOnTheCard)
{
    struct Case
    {
        const char *name;
        std::errc error;
        /// A cause that may pass is tried again before the frame fails.
        bool triedAgain;
        const char *message;
    };
    const Case cases[] = {
        {"a full disk", std::errc::no_space_on_device, false,
         "Could not save exposure 2: the disk is full. It stays on the camera's card."},
        {"the folder gone", std::errc::no_such_file_or_directory, false,
         "Could not save exposure 2: the folder is gone. It stays on the camera's card."},
        {"a read-only file system", std::errc::read_only_file_system, false,
         "Could not save exposure 2: no permission to write there. It stays on the camera's "
         "card."},
        {"no permission", std::errc::permission_denied, true,
         "Could not save exposure 2: no permission to write there. It stays on the camera's "
         "card."},
        {"another fault", std::errc::io_error, true,
         "Could not save exposure 2: Input/output error. It stays on the camera's card."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                           documents(), frameNames);
        behavior->setCollectionDirectoryUrl(folder());
        behavior->setImagesToTake(ImagesToTake::defined(5));
        camera->starts = 0;
        camera->card.clear();
        writer.failWith.reset();
        const auto retries = [&] {
            return std::ranges::count_if(logger.lines(), [](const auto &line) {
                return line.level == 'W' && line.text.find("; trying again") != std::string::npos;
            });
        };
        const auto retriesBefore = retries();
        begin();
        settle();
        ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
        settle();
        writer.failWith = std::make_error_code(c.error);
        ASSERT_TRUE(camera->deliver("DSC_0002.NEF"));
        settle();

        EXPECT_EQ(outcomes(), (std::vector<std::string>{"picture", "save failed"}))
            << "one value per frame";
        EXPECT_EQ(values[1].error().message, c.message);
        EXPECT_EQ(camera->onCard(), std::vector<std::string>{"DSC_0002.NEF"})
            << "the saved frame left the card, the other stays";
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(retries() - retriesBefore, c.triedAgain ? 2 : 0);
        EXPECT_TRUE(logger.contains('E', "Unable to save image file: img_000002.NEF"));
        // While the frame was tried again the series went on: the frame under way then is
        // still kept.
        EXPECT_EQ(camera->starts, c.triedAgain ? 3 : 2) << "the series stopped";
        if (camera->isExposing()) {
            writer.failWith.reset();
            ASSERT_TRUE(camera->deliver("DSC_0003.NEF"));
            settle();
            EXPECT_EQ(camera->onCard(), std::vector<std::string>{"DSC_0002.NEF"});
        }
        EXPECT_EQ(clock->threads(), 0);
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
}

// A save that fails once, one that fails again and again, then a full Documents: no frame
// leaves the card before it is on disk under its final name, and no frame is left neither
// saved nor on the card.
TEST_F(DefaultCameraBehaviorTest, EveryFrameStaysOnTheCardUntilItIsSaved)
{
    writer.holdCompletions = true;
    behavior->setImagesToTake(ImagesToTake::defined(5));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    settle();
    EXPECT_EQ(camera->onCard(), std::vector<std::string>{"DSC_0001.NEF"})
        << "written, but not yet answered";
    EXPECT_TRUE(values.empty()) << "a frame is published once its save has ended";
    writer.release();
    settle();
    EXPECT_TRUE(camera->onCard().empty());
    EXPECT_EQ(outcomes(), std::vector<std::string>{"picture"});

    // A write that fails once: the frame stays on the card, goes again, and the night goes on.
    writer.failWith = std::make_error_code(std::errc::io_error);
    writer.failures = 1;
    ASSERT_TRUE(camera->deliver("DSC_0002.NEF"));
    settle();
    writer.release();
    settle();
    EXPECT_EQ(camera->onCard(), std::vector<std::string>{"DSC_0002.NEF"}) << "not saved yet";
    EXPECT_EQ(outcomes(), std::vector<std::string>{"picture"}) << "no value before the retry ends";
    EXPECT_TRUE(logger.contains('W', "Unable to save image file: img_000002.NEF: "
                                     "Input/output error; trying again"));
    writer.release();
    settle();
    EXPECT_TRUE(camera->onCard().empty());
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"picture", "picture"}));
    EXPECT_EQ(completions, 0);

    // A write that fails at every attempt: the frame stays on the card, and the series stops.
    writer.failWith = std::make_error_code(std::errc::io_error);
    writer.failures = -1;
    ASSERT_TRUE(camera->deliver("DSC_0003.NEF"));
    settle();
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(completions, 0) << "attempt " << attempt;
        writer.release();
        settle();
    }
    EXPECT_EQ(camera->onCard(), std::vector<std::string>{"DSC_0003.NEF"});
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"picture", "picture", "save failed"}));
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(logger.contains('E', "Unable to save image file: img_000003.NEF"));
    // The frame already under way when the series stopped is still kept, and then leaves.
    writer.failWith.reset();
    ASSERT_TRUE(camera->deliver("DSC_0004.NEF"));
    settle();
    writer.release();
    settle();
    EXPECT_EQ(camera->onCard(), std::vector<std::string>{"DSC_0003.NEF"});

    // The next series on a full Documents: nothing leaves the card, and a full disk is not
    // tried again.
    writer.failWith = std::make_error_code(std::errc::no_space_on_device);
    writer.failures = -1;
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0005.NEF"));
    settle();
    writer.release();
    settle();
    EXPECT_EQ(camera->onCard(), (std::vector<std::string>{"DSC_0003.NEF", "DSC_0005.NEF"}));
    EXPECT_EQ(outcomes(), std::vector<std::string>{"save failed"});
    EXPECT_EQ(values.at(0).error().message,
              "Could not save exposure 1: the disk is full. It stays on the camera's card.");
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000002.NEF",
                                              "img_000004.NEF"}));
}

// A stop while a frame is being tried again waits for that frame's last attempt.
TEST_F(DefaultCameraBehaviorTest, StopWaitsForAFrameThatIsTriedAgain)
{
    writer.holdCompletions = true;
    writer.failWith = std::make_error_code(std::errc::permission_denied);
    writer.failures = 1;
    behavior->setImagesToTake(ImagesToTake::defined(1));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    settle();
    bool stopped = false;
    behavior->stop([&] { stopped = true; });
    writer.release();
    settle();
    EXPECT_FALSE(stopped) << "the second attempt is still running";
    EXPECT_EQ(camera->onCard(), std::vector<std::string>{"DSC_0001.NEF"});
    writer.release();
    settle();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(camera->onCard().empty());
    EXPECT_EQ(files(), std::set<std::string>{"img_000001.NEF"});
}

// On a disk slower than the camera the series waits for the disk: no more than
// maxWaitingSaves frames are ever held in memory.
TEST_F(DefaultCameraBehaviorTest, FramesWaitingForTheDiskAreBounded)
{
    constexpr int bound = static_cast<int>(DefaultCameraBehavior::maxWaitingSaves);
    writer.holdCompletions = true;
    behavior->setImagesToTake(ImagesToTake::indefinite());
    begin();
    settle();
    for (int frame = 1; frame <= bound; ++frame) {
        ASSERT_TRUE(camera->deliver("f.NEF")) << "frame " << frame << " was started";
        settle();
    }
    advance(3600);
    EXPECT_EQ(camera->starts, bound) << "the series waits with its next frame";
    EXPECT_FALSE(camera->isExposing());
    EXPECT_EQ(writer.held.size(), static_cast<std::size_t>(bound));

    // One save answered: one more frame.
    auto first = writer.held.front();
    writer.held.erase(writer.held.begin());
    mainQueue.addOperation(first);
    settle();
    EXPECT_EQ(camera->starts, bound + 1);
    ASSERT_TRUE(camera->deliver("f.NEF"));
    settle();
    EXPECT_EQ(camera->starts, bound + 1);

    // A stop ends the wait at once; the held frames are still saved.
    bool stopped = false;
    behavior->stop([&] { stopped = true; });
    settle();
    EXPECT_EQ(clock->threads(), 0);
    EXPECT_FALSE(stopped) << "the saves launched before the stop are still running";
    writer.release();
    settle();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(files().size(), static_cast<std::size_t>(bound + 1));
    EXPECT_TRUE(camera->onCard().empty());
}

TEST_F(DefaultCameraBehaviorTest, StopAnswersOnceTheSavesLaunchedBeforeItHaveFinished)
{
    writer.holdCompletions = true;
    behavior->setImagesToTake(ImagesToTake::defined(1));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    settle();
    bool stopped = false;
    behavior->stop([&] { stopped = true; });
    settle();
    EXPECT_FALSE(stopped);
    writer.release();
    settle();
    EXPECT_TRUE(stopped);
}

TEST_F(DefaultCameraBehaviorTest, ChangingTheCountWhileRunningMovesTheEnd)
{
    behavior->setImagesToTake(ImagesToTake::defined(5));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("a.NEF"));
    settle();
    behavior->setImagesToTake(ImagesToTake::defined(2));
    ASSERT_TRUE(camera->deliver("a.NEF"));
    settle();
    EXPECT_EQ(camera->starts, 2);
    EXPECT_EQ(completions, 1);
}

} // namespace
} // namespace orbiscribe
