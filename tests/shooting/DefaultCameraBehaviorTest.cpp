// The exposure series loop on a fake camera, a fake clock and a writer into a scratch folder.
#include "shooting/DefaultCameraBehavior.h"

#include "SeriesRig.h"
#include "FakeCamera.h"
#include "FakeFileWriter.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/FakeSeriesClock.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "fixtures/simcamera/SonyPersonality.h"
#include "fixtures/simcamera/UsbCameraRig.h"
#include "library/AppleFileWriter.h"
#include "library/FileManager.h"
#include "library/FileWriterError.h"
#include "library/HeldFrames.h"
#include "library/HeldFramesRecovery.h"
#include "library/HeldFramesLeftBehind.h"
#include "library/HeldFramesSaved.h"
#include "library/detail/FileOperations.h"
#include "platform/application/Application.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "shooting/FrameNames.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;
using Code = SeriesError::Code;

/// What a program killed where it chose to be said before the kill, and whether the kill ended it.
struct KilledProgram
{
    std::optional<char> said; // nothing when it ended, or never got there, without a word
    bool killed = false;
    /// Without a word: how it ended, and the step it was at (for the test's message).
    std::string failure;
};

/// The forked program names each step as it reaches it, so that one that never stands where
/// the kill should land says where it stopped.
using Steps = std::function<void(const std::string &)>;

/// The forked program's end of its pipe to the parent (killedWhereItStands).
int &wordPipe()
{
    static int end = -1;
    return end;
}

/// In the forked program: says `word` at once and stands where it is (in a file call, say),
/// to be killed there.
[[noreturn]] void sayAndStand(char word)
{
    const std::string text = std::string("w") + word + "\n";
    (void)!::write(wordPipe(), text.data(), text.size());
    for (;;)
        ::pause();
}

/// Runs `program` in a process of its own until it returns the byte to say (or says it with
/// sayAndStand), standing where the kill should land; then kills it with SIGKILL, as kill -9
/// or a power cut ends the program. A program that says nothing within `bound` is killed all
/// the same.
KilledProgram killedWhereItStands(const std::function<char(const Steps &)> &program,
                                  std::chrono::seconds bound = std::chrono::seconds(120))
{
    int ready[2];
    if (::pipe(ready) != 0)
        return {.failure = "no pipe to the program"};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return {.failure = "no process for the program"};
    }
    if (child == 0) {
        ::close(ready[0]);
        wordPipe() = ready[1];
        // One line a step, "s<step>"; the word is "w<byte>".
        const auto send = [&](const std::string &line) {
            const std::string text = line + "\n";
            (void)!::write(ready[1], text.data(), text.size());
        };
        const char said = program([&](const std::string &step) { send("s" + step); });
        send(std::string("w") + said);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    KilledProgram run;
    std::string lastStep = "before its first step", received;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Each whole line received: a step, or the word.
        for (auto end = received.find('\n'); end != std::string::npos; end = received.find('\n')) {
            const std::string line = received.substr(0, end);
            received.erase(0, end + 1);
            if (line.starts_with("s"))
                lastStep = line.substr(1);
            else if (line.size() == 2 && line.starts_with("w"))
                run.said = line[1];
        }
        if (run.said)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{ready[0], POLLIN, 0};
        const int polled =
            left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            run.failure = "no word within " + std::to_string(bound.count()) +
                          " s; the program's last step: " + lastStep;
            break;
        }
        char buffer[256];
        const auto got = ::read(ready[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            run.failure = "the program ended without a word; its last step: " + lastStep;
            break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!run.said && WIFEXITED(status))
        run.failure += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return run;
}

/// In the forked program: an indefinite series on a camera, a clock and a writer of its own,
/// saving into `collection` and holding frames in `heldFolder`. Set the camera and the writer up,
/// then begin().
struct ForkedSeries
{
    ForkedSeries(const fs::path &documents, const fs::path &collection, const fs::path &heldFolder)
        : behavior(logger, writer, mainQueue, clock, documents, std::make_shared<FrameNames>(),
                   std::make_shared<HeldFrames>(heldFolder))
    {
        behavior.setCollectionDirectoryUrl(collection);
        behavior.setImagesToTake(ImagesToTake::indefinite());
    }

    void begin()
    {
        token = behavior.start(AnyCamera(camera))->sink([](const SeriesFrameResult &) {});
        settle();
    }

    /// Runs the main queue until the loop rests and nothing is left to run.
    void settle()
    {
        do
            clock->awaitIdle();
        while (mainThread.runAll() > 0);
    }

    /// Names the step, then the camera hands frame `frame` over ("DSC_<frame>.NEF", 1000 +
    /// frame bytes); where no exposure was waiting for it, the program ends without a word.
    void deliver(int frame, const Steps &step)
    {
        step("frame " + std::to_string(frame) + " delivered");
        if (!camera->deliver("DSC_" + std::to_string(frame) + ".NEF", 1000 + frame))
            ::_exit(2);
    }

    ManualQueue mainThread;
    OperationQueue mainQueue{"kMainQueue", mainThread};
    test::TestLogger logger;
    test::FakeFileWriter writer{mainQueue};
    std::shared_ptr<test::FakeSeriesClock> clock = std::make_shared<test::FakeSeriesClock>();
    std::shared_ptr<test::FakeCamera> camera = std::make_shared<test::FakeCamera>();
    DefaultCameraBehavior behavior;
    AnyCancellable token;
};

/// A killed program's scratch folder: Documents with the collection folder Night, and the held
/// frames' folder beside it.
struct KilledProgramFolders
{
    KilledProgramFolders() { fs::create_directories(night); }

    test::TemporaryFolder scratch;
    const fs::path documents = scratch.path() / "Documents";
    const fs::path night = documents / "Night";
    const fs::path heldFolder = scratch.path() / "held-frames";
};

class DefaultCameraBehaviorTest : public test::SeriesRig
{
protected:
    DefaultCameraBehaviorTest()
    {
        camera->onStart = [this] { startTimes.push_back(clock->elapsed()); };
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

    /// A behaviour anew in place of the last, saving into folder() and holding the frames it
    /// must keep in `heldFolder`, within `memoryBudget`.
    void holdFramesIn(const fs::path &heldFolder,
                      std::size_t memoryBudget = DefaultCameraBehavior::maxWaitingBytes)
    {
        behavior = std::make_unique<DefaultCameraBehavior>(
            logger, writer, mainQueue, clock, documents(), frameNames,
            std::make_shared<HeldFrames>(heldFolder), memoryBudget);
        behavior->setCollectionDirectoryUrl(folder());
    }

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

// The temporary folder the camera's pictures are fetched into refuses every one (a full disk):
// the series stops after as many as a camera failing alike, but its words blame no camera. They
// name the folder and why, and say where the pictures still are, as far as the camera's earlier
// pictures have shown how it keeps them; so does each refusal before the stop.
TEST_F(DefaultCameraBehaviorTest, PicturesTheTemporaryFolderRefusesSayWhereAndWhyAndWhereTheyAre)
{
    constexpr int limit = DefaultCameraBehavior::repeatedCameraFailureLimit;
    const std::string refusal = "The temporary folder /tmp/orbiscribe-downloads could not take "
                                "the camera's picture: the disk is full.";
    const std::string stopped = "The series stopped: the camera's last " +
                                std::to_string(limit) + " pictures could not be fetched. " +
                                refusal + " ";
    struct Case
    {
        const char *body;
        std::function<void(test::FakeCamera &)> set;
        /// Pictures it hands over before the folder refuses: enough to show how it keeps them.
        int pictures;
        const char *each;
        const char *atTheStop;
    };
    const Case cases[] = {
        {"a card that says it keeps its pictures", [](test::FakeCamera &) {}, 2,
         "It stays on the camera's card.", "They are still on the camera's card."},
        {"a card that cannot say what it holds",
         [](test::FakeCamera &fake) { fake.tellsWhatIsOnCard = false; }, 1,
         "It stays on the camera's card.", "They are still on the camera's card."},
        {"a camera that keeps only its latest picture",
         [](test::FakeCamera &fake) { fake.reusesHandle = true; }, 2,
         "It stays in the camera only until its next capture.",
         "The camera keeps only its latest picture: the last of them is still in it until its "
         "next capture, the others are lost."},
        {"a camera that keeps nothing it hands over",
         [](test::FakeCamera &fake) { fake.handsOverWithoutCard = true; }, 1,
         "The camera keeps no copy of it, so it is lost.",
         "The camera keeps no copy of a picture it hands over, so they are lost."},
        {"a camera that has not shown how it keeps them", [](test::FakeCamera &) {}, 0,
         "It stays on the camera's card if the camera keeps its pictures there.",
         "They are still on the camera's card if it keeps its pictures there; a camera that "
         "keeps only its latest picture still has the last of them, and one that keeps none has "
         "lost them."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // Another camera each time: what the last one showed is not this one's.
        camera->forget();
        camera = std::make_shared<test::FakeCamera>();
        c.set(*camera);
        behavior->setSecondsPerFrame(1);
        behavior->setImagesToTake(ImagesToTake::indefinite());
        begin();
        settle();
        for (int picture = 1; picture <= c.pictures; ++picture) {
            ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(picture) + ".NEF"));
            settle();
            advance(1);
        }
        for (int frame = 1; frame <= limit + 2 && behavior->isRunning(); ++frame) {
            ASSERT_TRUE(camera->answer(std::unexpected(temporaryFolderRefusal(
                "/tmp/orbiscribe-downloads", std::make_error_code(std::errc::no_space_on_device)))));
            settle();
            advance(1);
        }
        EXPECT_FALSE(behavior->isRunning()) << "ten alike end the series, as before";
        ASSERT_EQ(values.size(), static_cast<std::size_t>(c.pictures + limit));
        const auto &first = values[static_cast<std::size_t>(c.pictures)];
        ASSERT_FALSE(first);
        EXPECT_FALSE(first.error().endsSeries);
        ASSERT_TRUE(first.error().cameraError);
        EXPECT_EQ(first.error().cameraError->code, CameraError::Code::temporaryFolderRefused);
        EXPECT_EQ(first.error().cameraError->message, refusal + " " + c.each)
            << "what the screen shows of the refusal";
        const auto &last = values.back();
        ASSERT_FALSE(last);
        EXPECT_TRUE(last.error().endsSeries);
        EXPECT_EQ(last.error().message, stopped + c.atTheStop);
        EXPECT_EQ(last.error().message.find("camera failed"), std::string::npos);
        EXPECT_TRUE(logger.contains('E', stopped + c.atTheStop));
        behavior->stop();
        settle();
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
    // Once the saves already launched have ended (none here).
    mainThread.runAll();
    EXPECT_EQ(completions, 1);
}

// The behaviour goes while a frame with no card copy is being written (its session let go of):
// once the write is done the frame is in Documents, and its held file goes with it, so that no
// later start takes it for a frame still to be saved.
TEST_F(DefaultCameraBehaviorTest, AFrameWrittenAfterItsBehaviourWentLetsGoOfItsHeldFile)
{
    const auto heldFolder = scratch.path() / "held-frames";
    holdFramesIn(heldFolder);
    camera->handsOverWithoutCard = true;
    writer.holdCompletions = true;
    behavior->setImagesToTake(ImagesToTake::defined(2));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    settle();
    ASSERT_FALSE(fs::is_empty(heldFolder)) << "held before its save starts";
    behavior.reset();
    writer.release();
    settle();
    EXPECT_EQ(files(), std::set<std::string>{"img_000001.NEF"});
    EXPECT_TRUE(fs::is_empty(heldFolder));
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

// A frame given up, whose camera keeps its completion: two later series with frames that failed
// too, and the series it was taken in is no longer kept for it. The picture comes after all: it
// is saved past every number of the collection set now, and the log says where, rather than
// going nowhere without a word.
TEST_F(DefaultCameraBehaviorTest, APictureThatComesAfterItsSeriesWentIsSavedAndSaysWhere)
{
    camera->shutter = test::shutterSpeed("30\"");
    behavior->setImagesToTake(ImagesToTake::defined(1));
    begin();
    settle();
    advance(70);
    ASSERT_EQ(camera->giveUps, 1);
    auto late = std::move(camera->givenUp);
    camera->givenUp.reset();
    ASSERT_TRUE(late);
    for (int series = 2; series <= 3; ++series) {
        begin();
        settle();
        ASSERT_TRUE(camera->fail("capture failed"));
        settle();
    }
    EXPECT_TRUE(files().empty());

    (*late)(CameraExposure{std::vector<std::byte>(5, std::byte{0x2a}), "DSC_0001.NEF", {}, {}, {}});
    settle();
    EXPECT_EQ(files(), std::set<std::string>{"img_000001.NEF"})
        << "past every number a file holds: none yet";
    EXPECT_TRUE(logger.contains('W', "frame 1 of an earlier series (\"DSC_0001.NEF\") arrived "
                                     "after that series had ended; it is saved past every number "
                                     "of collection \"img\""));
}

// A frame given up whose picture comes after every later series went, once no collection folder
// is set any more, and a file the camera sends before any series numbered a shot, with no
// folder set: each is saved at the top of the Documents folder past every number there, and
// the log says where, whatever the body. One that keeps nothing of what it hands over has no
// other copy; a card's copy goes once the file is saved.
TEST_F(DefaultCameraBehaviorTest, APictureWithNoCollectionSetIsSavedAtTheTopOfDocumentsAndSaysWhere)
{
    enum class Body { keepsNothing, card, onlyLatest };
    const struct
    {
        const char *name;
        Body body;
        bool afterItsSeries; ///< else: a file outside any series
        bool frameUnknown = false; ///< a file no frame is known to have taken, during a series
    } cases[] = {
        {"a body that keeps nothing, its picture after its series", Body::keepsNothing, true},
        {"a card body, its picture after its series", Body::card, true},
        {"a body that keeps only its latest, its picture after its series", Body::onlyLatest,
         true},
        {"a body that keeps nothing, a file outside any series", Body::keepsNothing, false},
        {"a card body, a file outside any series", Body::card, false},
        {"a body that keeps nothing, a file no frame is known to have taken", Body::keepsNothing,
         false, true},
        {"a card body, a file no frame is known to have taken", Body::card, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents());
        fs::create_directories(folder());
        // An earlier picture at the top of Documents holds the first number there.
        std::ofstream(documents() / "img_000001.JPG") << "an earlier picture";
        camera->forget();
        camera = std::make_shared<test::FakeCamera>();
        behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                           documents(), frameNames);
        std::optional<ExposureCompletion> late;
        if (c.afterItsSeries) {
            behavior->setCollectionDirectoryUrl(folder());
            camera->shutter = test::shutterSpeed("30\"");
            behavior->setImagesToTake(ImagesToTake::defined(1));
            begin();
            settle();
            advance(70);
            late = std::exchange(camera->givenUp, std::nullopt);
            ASSERT_TRUE(late);
            // Two later series whose frames failed: the first one's places are no longer kept.
            for (int series = 2; series <= 3; ++series) {
                begin();
                settle();
                ASSERT_TRUE(camera->fail("capture failed"));
                settle();
            }
        } else {
            behavior->setImagesToTake(ImagesToTake::defined(1));
            begin();
            settle();
            ASSERT_TRUE(camera->extraFiles);
        }
        behavior->setCollectionDirectoryUrl(std::nullopt);
        const auto linesBefore = logger.lines().size();

        bool onCard = c.body != Body::keepsNothing;
        bool keptCalled = false;
        CameraExposure picture;
        picture.data = std::vector<std::byte>(1234, std::byte{0x2a});
        picture.suggestedFileName = "DSC_0001.NEF";
        picture.frameUnknown = c.frameUnknown;
        if (c.body == Body::keepsNothing)
            picture.kept = [&] { keptCalled = true; };
        else
            picture.removeFromCard = [&] { onCard = false; };
        if (c.body == Body::onlyLatest)
            picture.isOnCard = [&] { return onCard; };
        if (late)
            (*late)(std::move(picture));
        else
            camera->extraFiles(picture);
        settle();

        EXPECT_EQ(fs::file_size(documents() / "img_000002.NEF"), 1234u)
            << "past every number at the top of Documents";
        EXPECT_TRUE(fs::is_empty(folder()));
        const auto said = logger.lines();
        const auto saysWhere = [&](const test::TestLogger::Line &line) {
            return line.level == 'W' &&
                   line.text.ends_with("no collection folder is set; it is saved past every "
                                       "number of collection \"img\" of " +
                                       documents().string()) &&
                   line.text.find("\"DSC_0001.NEF\"") != std::string::npos;
        };
        EXPECT_TRUE(std::any_of(said.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                said.end(), saysWhere));
        EXPECT_FALSE(logger.contains('E', "it is not saved"));
        if (c.body == Body::keepsNothing)
            EXPECT_TRUE(keptCalled) << "the camera hands over its next file";
        else
            EXPECT_FALSE(onCard) << "the card's copy goes once it is saved";
        behavior->stop();
        settle();
    }
}

// The camera's own timeout and the series' deadline end a frame at the same moment: the
// camera's failure is being published while the loop wakes at its deadline. The frame has one
// value, and the next frame is answered by its own picture, not taken for answered already.
TEST_F(DefaultCameraBehaviorTest, AFailureAtTheFramesDeadlineIsItsOnlyValue)
{
    behavior->setSecondsPerFrame(0);
    behavior->setImagesToTake(ImagesToTake::defined(3));
    values.clear();
    completions = 0;
    bool deadlinePassed = false;
    subscription = behavior->start(AnyCamera(camera))->sink(
        [this, &deadlinePassed](const SeriesFrameResult &value) {
            values.push_back(value);
            if (value || std::exchange(deadlinePassed, true))
                return;
            // The loop's deadline passes while the failure is on its way.
            clock->advance(std::chrono::seconds(600));
            clock->awaitIdle();
        },
        [this] { ++completions; });
    settle();
    ASSERT_TRUE(camera->fail("The camera delivered no picture within 60 s"));
    settle();
    for (int frame = 2; frame <= 3; ++frame) {
        ASSERT_TRUE(camera->deliver("DSC_000" + std::to_string(frame) + ".JPG")) << frame;
        settle();
    }
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"camera error", "picture", "picture"}));
    EXPECT_EQ(camera->giveUps, 0) << "the frame had been answered";
    EXPECT_EQ(files(), (std::set<std::string>{"img_000002.JPG", "img_000003.JPG"}));
    EXPECT_EQ(completions, 1);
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

// A frame that waited for the camera's own exposure starts once the camera is free, and the
// next frame keeps its interval from then, not from the frame's first try.
TEST_F(DefaultCameraBehaviorTest, TheFrameAfterOneThatWaitedForTheCameraKeepsItsInterval)
{
    std::vector<ExposureResult> ownAnswers;
    camera->startExposure([&](ExposureResult result) { ownAnswers.push_back(std::move(result)); });
    behavior->setSecondsPerFrame(5);
    behavior->setImagesToTake(ImagesToTake::defined(2));
    const double origin = clock->elapsed();
    begin();
    settle();
    for (int second = 0; second < 3; ++second)
        advance(1);
    ASSERT_TRUE(camera->deliver("own.JPG"));
    settle();
    advance(1);
    ASSERT_TRUE(camera->isExposing());
    const double firstFrame = startTimes.back() - origin;
    EXPECT_NEAR(firstFrame, 4, 1e-6);
    ASSERT_TRUE(camera->deliver("DSC_0001.JPG"));
    settle();
    const int starts = camera->starts;
    advance(4.9);
    EXPECT_EQ(camera->starts, starts) << "the interval counts from the frame's start";
    advance(0.1);
    ASSERT_EQ(camera->starts, starts + 1);
    EXPECT_NEAR(startTimes.back() - origin - firstFrame, 5, 1e-6);
    ASSERT_TRUE(camera->deliver("DSC_0002.JPG"));
    settle();
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"picture", "picture"}));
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

// A file the camera ties to no frame (none was owed one) goes past every number of the
// collection, said in the log, never beside the latest frame's files nor onto its number.
TEST_F(DefaultCameraBehaviorTest, AFileOfNoKnownFrameIsSavedPastEveryNumberAndSaysWhere)
{
    behavior->setImagesToTake(ImagesToTake::defined(1));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.JPG"));
    settle();
    ASSERT_TRUE(camera->extraFiles);
    CameraExposure unknown{std::vector<std::byte>(3), "DSC_0009.JPG"};
    unknown.frameUnknown = true;
    camera->extraFiles(unknown);
    settle();
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.JPG", "img_000002.JPG"}));
    EXPECT_TRUE(logger.contains('W', "the camera delivered \"DSC_0009.JPG\", which no frame is "
                                     "known to have taken; it is saved past every number of "
                                     "collection \"img\""));
}

// A save that fails, for whatever cause, never ends the series: the frame has its one value
// (the picture), stays on the camera's card, and the screen is told how many frames wait, why
// and where. Once the disk takes files again the frame is saved under its own number.
TEST_F(DefaultCameraBehaviorTest, AFailedSaveNeverEndsTheSeriesAndTheFrameWaitsOnTheCard)
{
    struct Case
    {
        const char *name;
        std::error_code error;
        const char *message;
    };
    const Case cases[] = {
        {"a full disk", std::make_error_code(std::errc::no_space_on_device),
         "1 frame not saved yet: the disk is full. It stays on the camera's card."},
        {"a quota used up", std::error_code(EDQUOT, std::generic_category()),
         "1 frame not saved yet: your disk quota is used up. It stays on the camera's card."},
        {"the folder gone", std::make_error_code(std::errc::no_such_file_or_directory),
         "1 frame not saved yet: the folder is gone. It stays on the camera's card."},
        {"a read-only file system", std::make_error_code(std::errc::read_only_file_system),
         "1 frame not saved yet: the disk is read-only. It stays on the camera's card."},
        {"no permission", std::make_error_code(std::errc::permission_denied),
         "1 frame not saved yet: no permission to write there. It stays on the camera's card."},
        {"an I/O error", std::make_error_code(std::errc::io_error),
         "1 frame not saved yet: the disk reported an error while writing (an input/output "
         "error). It stays on the camera's card."},
        {"a file where the folder was", std::make_error_code(std::errc::not_a_directory),
         "1 frame not saved yet: a file stands where the folder should be. It stays on the "
         "camera's card."},
        {"a file too large for the disk", std::make_error_code(std::errc::file_too_large),
         "1 frame not saved yet: the file is larger than the disk takes in one file. It stays "
         "on the camera's card."},
        {"outside Documents", make_error_code(FileWriterError::urlOutsideOfDocuments),
         "1 frame not saved yet: the folder leads out of the Documents folder (a link). It stays "
         "on the camera's card."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                           documents(), frameNames);
        behavior->setCollectionDirectoryUrl(folder());
        behavior->setImagesToTake(ImagesToTake::defined(4));
        std::vector<UnsavedFrames> seen;
        auto watching = behavior->unsavedFramesChanges()->sink(
            [&](const UnsavedFrames &frames) { seen.push_back(frames); });
        camera->starts = 0;
        camera->card.clear();
        writer.failWith.reset();
        begin();
        settle();
        ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
        settle();
        writer.failWith = c.error;
        writer.failures = -1;
        ASSERT_TRUE(camera->deliver("DSC_0002.NEF"));
        settle();
        EXPECT_EQ(outcomes(), (std::vector<std::string>{"picture", "picture"}))
            << "one value per frame: the picture, kept";
        ASSERT_EQ(behavior->unsavedFrames().onCard, 1u);
        if (c.message)
            EXPECT_EQ(unsavedFramesMessage(behavior->unsavedFrames()), c.message);
        EXPECT_EQ(seen.back(), behavior->unsavedFrames()) << "the screen is told";
        EXPECT_TRUE(logger.contains('E', "Unable to save image file: img_000002.NEF"));

        // The series goes on to its end, whatever the cause.
        ASSERT_TRUE(camera->deliver("DSC_0003.NEF"));
        settle();
        ASSERT_TRUE(camera->deliver("DSC_0004.NEF"));
        settle();
        EXPECT_EQ(camera->starts, 4);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(behavior->unsavedFrames().onCard, 3u);
        EXPECT_EQ(camera->onCard(),
                  (std::vector<std::string>{"DSC_0002.NEF", "DSC_0003.NEF", "DSC_0004.NEF"}));
        EXPECT_EQ(unsavedFramesMessage(behavior->unsavedFrames(), /*seriesEnded=*/true)
                      .starts_with("The series has ended. 3 frames not saved yet: "),
                  true);

        // The disk takes files again: each waiting frame is saved under its own number at its
        // next attempt, and leaves the card.
        writer.failWith.reset();
        advance(60);
        EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000002.NEF",
                                                  "img_000003.NEF", "img_000004.NEF"}));
        EXPECT_TRUE(camera->onCard().empty());
        EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
        EXPECT_EQ(seen.back().count(), 0u);
        EXPECT_EQ(clock->threads(), 0) << "no thread is left once nothing waits";
        watching.cancel();
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
}

// The pauses before each next attempt grow (1 s, 5 s, 30 s); after them the frame goes with
// each later frame, and every 30 s while none comes. A save that succeeds sends the waiting
// frames at once.
TEST_F(DefaultCameraBehaviorTest, AFailedSaveIsTriedAgainAfterGrowingPausesThenWithEachLaterFrame)
{
    struct Case
    {
        const char *name;
        /// Seconds after the first failure at which the clock is looked at.
        double at;
        /// Attempts at frame 1 made by then.
        int attempts;
    };
    const Case cases[] = {
        {"before the first pause is over", 0.99, 1},
        {"after 1 s", 1.001, 2},
        {"5 s later", 5.99, 2},
        {"after 1 + 5 s", 6.001, 3},
        {"just before 1 + 5 + 30 s", 35.99, 3},
        {"after 1 + 5 + 30 s", 36.001, 4},
        {"30 s on, no frame came", 66.001, 5},
    };
    const auto attemptsAtFrameOne = [&] {
        return std::ranges::count(writer.paths, folder() / "img_000001.NEF");
    };
    // A new series on a disk that refuses every save.
    const auto seriesOnAFullDisk = [&](double secondsPerFrame) {
        behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                           documents(), frameNames);
        behavior->setCollectionDirectoryUrl(folder());
        behavior->setImagesToTake(ImagesToTake::indefinite());
        behavior->setSecondsPerFrame(secondsPerFrame);
        writer.paths.clear();
        writer.failWith = std::make_error_code(std::errc::no_space_on_device);
        writer.failures = -1;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seriesOnAFullDisk(3600);
        begin();
        settle();
        const double failedAt = clock->elapsed();
        ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
        settle();
        // Moved in steps, as time goes: each retry is due at its own moment.
        for (double t = 0.5; t < c.at; t += 0.5)
            advance(failedAt + t - clock->elapsed());
        advance(failedAt + c.at - clock->elapsed());
        EXPECT_EQ(attemptsAtFrameOne(), c.attempts);
        behavior->stop();
        settle();
    }

    // Past its pauses, a frame goes with each later frame; one that is saved sends it at once.
    seriesOnAFullDisk(1);
    fs::remove_all(folder());
    fs::create_directories(folder());
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("A.NEF"));
    settle();
    for (int step = 0; step < 4; ++step) {
        advance(1);
        ASSERT_TRUE(camera->deliver("B.NEF"));
        settle();
    }
    for (const double pause : {1.0, 5.0, 30.0}) {
        for (double t = 0; t < pause; t += 1) {
            advance(1);
            ASSERT_TRUE(camera->deliver("C.NEF"));
            settle();
        }
    }
    const auto before = attemptsAtFrameOne();
    advance(1);
    ASSERT_TRUE(camera->deliver("D.NEF"));
    settle();
    EXPECT_EQ(attemptsAtFrameOne(), before + 1) << "tried again with the later frame";
    writer.failWith.reset();
    advance(1);
    ASSERT_TRUE(camera->deliver("E.NEF"));
    settle();
    EXPECT_EQ(behavior->unsavedFrames().count(), 0u) << "the saved frame sent the others";
    EXPECT_TRUE(files().contains("img_000001.NEF"));
    behavior->stop();
    settle();
}

// A camera without a card keeps each picture in memory under one handle, and the next frame
// replaces it: a frame waiting for the disk is then held by the program, in a file of its own
// outside Documents, and the screen says where. Once saved, the file goes.
TEST_F(DefaultCameraBehaviorTest, AFrameTheCameraLetsGoIsHeldInAFileOfItsOwnUntilSaved)
{
    const auto heldFolder = scratch.path() / "held-frames";
    holdFramesIn(heldFolder);
    behavior->setImagesToTake(ImagesToTake::defined(3));
    camera->reusesHandle = true;
    begin();
    settle();
    writer.failWith = std::make_error_code(std::errc::io_error);
    writer.failures = -1;
    const auto keptFiles = [&] {
        std::map<std::uint64_t, fs::path> kept;
        if (fs::exists(heldFolder))
            for (const auto &entry : fs::directory_iterator(heldFolder))
                if (const auto read = HeldFrames::read(entry.path()))
                    kept[read->first.number] = entry.path();
        return kept;
    };
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF", 100));
    settle();
    EXPECT_EQ(behavior->unsavedFrames().onCard, 1u) << "the camera still holds it";
    // Before the next capture may replace it in the camera, it is in a file of its own.
    EXPECT_EQ(keptFiles().size(), 1u);

    ASSERT_TRUE(camera->deliver("DSC_0002.NEF", 100));
    settle();
    const auto frames = behavior->unsavedFrames();
    EXPECT_EQ(frames.held, 1u) << "frame 1 is gone from the camera: the program holds it";
    EXPECT_EQ(frames.onCard, 1u);
    EXPECT_EQ(frames.inMemoryOnly, 0u);
    EXPECT_EQ(unsavedFramesMessage(frames),
              "2 frames not saved yet: the disk reported an error while writing (an "
              "input/output error). They wait: 1 on the camera's card, 1 in " +
                  heldFolder.string() + " until they are saved.");
    const auto keptByNumber = keptFiles();
    ASSERT_EQ(keptByNumber.size(), 2u) << "each frame in its file before the next capture";
    const std::vector<fs::path> kept{keptByNumber.at(1), keptByNumber.at(2)};
    const auto read = HeldFrames::read(kept.front());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->second.size(), 100u);

    writer.failWith.reset();
    ASSERT_TRUE(camera->deliver("DSC_0003.NEF", 100));
    settle();
    advance(60);
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000002.NEF",
                                              "img_000003.NEF"}));
    EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
    EXPECT_FALSE(fs::exists(kept.front())) << "saved: its held file goes";
    EXPECT_FALSE(fs::exists(kept.back()));
}

// A file system that answers every name "taken" does not keep a frame renumbering: it waits
// and is tried again as after any failure, and the series goes on.
TEST_F(DefaultCameraBehaviorTest, RenumberingAfterTakenNamesIsBounded)
{
    writer.failWith = std::make_error_code(std::errc::file_exists);
    writer.failures = -1;
    behavior->setImagesToTake(ImagesToTake::defined(2));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    settle();
    EXPECT_LE(writer.writes, 10) << "bounded";
    EXPECT_EQ(behavior->unsavedFrames().onCard, 1u);
    ASSERT_TRUE(camera->deliver("DSC_0002.NEF"));
    settle();
    EXPECT_EQ(completions, 1) << "the series ran to its end";
    behavior->stop();
    settle();
}

// A file system that answers every name "taken", attempt after attempt: each frame moves by a
// few numbers at most across all its retries, and starts from its own number at each one, so
// that numbers never climb and, once names are free again, every frame is saved under its own.
// Meanwhile it waits, and the screen says why.
TEST_F(DefaultCameraBehaviorTest, RenumberingIsBoundedAcrossAFramesRetries)
{
    writer.failWith = std::make_error_code(std::errc::file_exists);
    writer.failures = -1;
    behavior->setSecondsPerFrame(10);
    behavior->setImagesToTake(ImagesToTake::defined(6));
    begin();
    settle();
    for (int frame = 1; frame <= 6; ++frame) {
        ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".NEF", 100 + frame));
        settle();
        advance(10);
    }
    // Many retries: the pauses, each later frame, and every 30 s after.
    for (int step = 0; step < 20; ++step)
        advance(30);
    EXPECT_EQ(completions, 1) << "the series ran to its end";
    const auto frames = behavior->unsavedFrames();
    EXPECT_EQ(frames.onCard, 6u);
    EXPECT_EQ(unsavedFramesMessage(frames),
              "6 frames not saved yet: no free name for it in the folder. They stay on the "
              "camera's card.");
    std::uint64_t highest = 0;
    for (const auto &path : writer.paths) {
        const auto stem = path.stem().string();
        highest = std::max<std::uint64_t>(highest, std::stoull(stem.substr(stem.find('_') + 1)));
    }
    EXPECT_LE(highest, 6u + 8u) << "numbers never climb from one retry to the next";

    writer.failWith.reset();
    advance(30);
    EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
    ASSERT_EQ(files().size(), 6u);
    for (int frame = 1; frame <= 6; ++frame) {
        const auto file = folder() / FrameNames::fileName("img", frame, "x.NEF");
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(fs::file_size(file), 100u + frame) << "saved under its own number";
    }
}

// A short window in which the file system answers every name "taken" though nothing stands
// under it (frames 3 to 5 of 8, with retries inside the window too): such a name is taken for
// a moment only, so each frame keeps its own number and its place in the order of capture,
// held in its file meanwhile; once the window has passed every frame is saved under its own
// number, and no number is tried past the last frame's.
TEST_F(DefaultCameraBehaviorTest, AShortWindowOfRefusedNamesKeepsTheOrderOfCapture)
{
    const auto heldFolder = scratch.path() / "held-frames";
    holdFramesIn(heldFolder);
    behavior->setSecondsPerFrame(1);
    behavior->setImagesToTake(ImagesToTake::defined(8));
    camera->reusesHandle = true;
    begin();
    settle();
    for (int frame = 1; frame <= 8; ++frame) {
        if (frame == 3) {
            writer.failWith = std::make_error_code(std::errc::file_exists);
            writer.failures = -1;
        }
        if (frame == 6)
            writer.failWith.reset();
        ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".NEF", 100 + frame));
        settle();
        if (frame == 5) {
            std::set<std::uint64_t> heldNumbers;
            for (const auto &entry : fs::directory_iterator(heldFolder))
                if (const auto read = HeldFrames::read(entry.path()))
                    heldNumbers.insert(read->first.number);
            EXPECT_EQ(heldNumbers, (std::set<std::uint64_t>{3, 4, 5}))
                << "held under their own numbers";
        }
        advance(1);
    }
    advance(60);
    EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
    std::map<std::string, std::uintmax_t> sizes;
    for (const auto &entry : fs::directory_iterator(folder()))
        sizes[entry.path().filename().string()] = entry.file_size();
    std::map<std::string, std::uintmax_t> expected;
    for (int frame = 1; frame <= 8; ++frame)
        expected[FrameNames::fileName("img", frame, "x.NEF")] = 100u + frame;
    EXPECT_EQ(sizes, expected) << "each under its own number";
    for (const auto &path : writer.paths)
        EXPECT_LE(path.filename().string(), FrameNames::fileName("img", 8, "x.NEF"))
            << "no number skipped";
}

// The series' folder swapped for a link that leads out of Documents, for a while: the frame of
// that moment waits on the card with the reason shown, nothing is written where the link
// leads, and the series goes on; swapped back, the frame is saved where it belongs.
TEST_F(DefaultCameraBehaviorTest, AFolderSwappedForALinkMidSeriesHoldsItsFrameAndGoesOn)
{
    const auto outside = scratch.path() / "outside";
    fs::create_directories(outside);
    behavior->setSecondsPerFrame(1);
    behavior->setImagesToTake(ImagesToTake::defined(3));
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_1.NEF"));
    settle();

    fs::rename(folder(), documents() / "Night.away");
    fs::create_directory_symlink(outside, folder());
    advance(1);
    ASSERT_TRUE(camera->deliver("DSC_2.NEF"));
    settle();
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"picture", "picture"}));
    EXPECT_TRUE(behavior->isRunning()) << "the series goes on";
    EXPECT_EQ(unsavedFramesMessage(behavior->unsavedFrames()),
              "1 frame not saved yet: the folder leads out of the Documents folder (a link). It "
              "stays on the camera's card.");

    fs::remove(folder());
    fs::rename(documents() / "Night.away", folder());
    advance(1);
    ASSERT_TRUE(camera->deliver("DSC_3.NEF"));
    settle();
    advance(60);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000002.NEF",
                                              "img_000003.NEF"}));
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing is written outside Documents";
    EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
}

/// The private folder's disk: writes by this process fail with `error` once `room` of them
/// have gone through (the behaviour under test writes nothing else through these calls).
struct PrivateFolderDisk
{
    PrivateFolderDisk(int room, std::error_code error)
        : faults([this, room, error](detail::FileCall call) -> std::error_code {
            if (call != detail::FileCall::write)
                return {};
            return ++writes > room ? error : std::error_code{};
        })
    {}

    int writes = 0;
    detail::ScopedFileCallFaults faults;
};

// The screen's count with Documents refusing frames and the private folder full after a few: a
// frame in memory only is never counted as safe in the folder, and each cause is named for its
// own remedy.
TEST_F(DefaultCameraBehaviorTest, TheScreenCountsWhereFramesWaitWithThePrivateFolderFull)
{
    const auto posix = [](int value) { return std::error_code(value, std::generic_category()); };
    struct Case
    {
        const char *name;
        std::error_code documentsError;
        std::error_code privateFolderError;
        int privateFolderRoom;
        std::string cause;
        std::string privateFolderCause;
    };
    const Case cases[] = {
        {"Documents full, the private folder's disk full after two frames", posix(ENOSPC),
         posix(ENOSPC), 2, "the disk is full", "the disk is full"},
        {"Documents read-only, the private folder over its quota after one", posix(EROFS),
         posix(EDQUOT), 1, "the disk is read-only", "your disk quota is used up"},
        {"no permission in Documents, the private folder read-only", posix(EACCES), posix(EROFS),
         0, "no permission to write there", "the disk is read-only"},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto heldFolder = scratch.path() / ("held-frames-" + std::to_string(++run));
        holdFramesIn(heldFolder);
        behavior->setImagesToTake(ImagesToTake::defined(6));
        camera->reusesHandle = true;
        camera->card.clear();
        writer.failWith = c.documentsError;
        writer.failures = -1;
        std::optional<PrivateFolderDisk> privateFolder;
        privateFolder.emplace(c.privateFolderRoom, c.privateFolderError);
        begin();
        settle();
        for (int frame = 1; frame <= 6; ++frame) {
            ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".NEF", 100 + frame));
            settle();
        }
        const auto frames = behavior->unsavedFrames();
        const auto inFiles = static_cast<std::uint64_t>(c.privateFolderRoom);
        EXPECT_EQ(frames.onCard, 1u) << "the camera holds its latest picture";
        EXPECT_EQ(frames.held, 5u);
        EXPECT_EQ(frames.inFiles(), inFiles);
        EXPECT_EQ(frames.inMemoryOnly, 5u - inFiles);
        std::string where = "They wait: 1 on the camera's card, ";
        if (inFiles > 0)
            where += std::to_string(inFiles) + " in " + heldFolder.string() +
                     " until they are saved, ";
        where += std::to_string(5 - inFiles) + " in memory only, lost if the program ends.";
        EXPECT_EQ(unsavedFramesMessage(frames), "6 frames not saved yet: " + c.cause + ". " +
                                                    where +
                                                    " The program's own folder cannot take "
                                                    "more: " +
                                                    c.privateFolderCause + ".");

        // Both disks take files again: every frame is saved, each under its own number.
        privateFolder.reset();
        writer.failWith.reset();
        advance(60);
        EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
        for (int frame = 1; frame <= 6; ++frame) {
            const auto file = folder() / FrameNames::fileName("img", frame, "x.NEF");
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_EQ(fs::file_size(file), 100u + frame);
        }
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
}

// A camera that hands its shots over with no card copy, Documents full, and the private
// folder's disk full after one frame: frames 2 and 3 are held nowhere but in memory, the screen
// says so, and the series goes on. They are the frames a kill would lose, so they go first:
// into files of their own at the next frame once the private folder takes files again, or
// into Documents before the frame already safe in its file once Documents does. While the
// rest are being saved the screen no longer says the disk is full.
TEST_F(DefaultCameraBehaviorTest, FramesHeldOnlyInMemoryAreSavedFirstOnceADiskTakesThem)
{
    enum class Frees { documents, privateFolder };
    for (const Frees frees : {Frees::documents, Frees::privateFolder}) {
        SCOPED_TRACE(frees == Frees::documents ? "Documents takes files again first"
                                               : "the private folder takes files again first");
        const auto heldFolder = scratch.path() /
                                (frees == Frees::documents ? "held-documents" : "held-private");
        holdFramesIn(heldFolder);
        behavior->setImagesToTake(ImagesToTake::indefinite());
        behavior->setSecondsPerFrame(1);
        camera->handsOverWithoutCard = true;
        writer.failWith = std::make_error_code(std::errc::no_space_on_device);
        writer.failures = -1;
        writer.paths.clear();
        std::optional<PrivateFolderDisk> privateFolder;
        privateFolder.emplace(1, std::make_error_code(std::errc::no_space_on_device));
        begin();
        settle();
        for (int frame = 1; frame <= 3; ++frame) {
            ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".ARW", 100 + frame))
                << "the series goes on though nothing holds the frame before";
            settle();
            advance(1);
        }
        auto frames = behavior->unsavedFrames();
        EXPECT_EQ(frames.held, 3u);
        EXPECT_EQ(frames.inMemoryOnly, 2u);
        EXPECT_EQ(frames.onCard, 0u);
        EXPECT_TRUE(unsavedFramesMessage(frames).starts_with(
            "3 frames not saved yet: the disk is full. They wait: 1 in " + heldFolder.string() +
            " until they are saved, 2 in memory only, lost if the program ends."));

        if (frees == Frees::privateFolder) {
            privateFolder.reset();
            ASSERT_TRUE(camera->deliver("DSC_4.ARW", 104));
            settle();
            frames = behavior->unsavedFrames();
            EXPECT_EQ(frames.held, 4u);
            EXPECT_EQ(frames.inMemoryOnly, 0u) << "in their files at the next frame";
            advance(1);
        }

        // Documents takes files again; its answers come one at a time.
        writer.failWith.reset();
        writer.holdCompletions = true;
        const std::size_t attemptsBefore = writer.paths.size();
        for (int second = 0; second < 40 && writer.held.empty(); ++second)
            advance(1);
        ASSERT_FALSE(writer.held.empty()) << "a waiting frame is tried again";
        auto first = std::move(writer.held.front());
        writer.held.erase(writer.held.begin());
        mainQueue.addOperation(std::move(first));
        settle();
        EXPECT_TRUE(unsavedFramesMessage(behavior->unsavedFrames())
                        .find("the disk takes files again and saving goes on") !=
                    std::string::npos)
            << unsavedFramesMessage(behavior->unsavedFrames());
        writer.holdCompletions = false;
        writer.release();
        behavior->stop();
        settle();
        EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
        std::vector<std::string> order;
        for (std::size_t at = attemptsBefore; at < writer.paths.size(); ++at)
            if (std::ranges::find(order, writer.paths[at].filename().string()) == order.end())
                order.push_back(writer.paths[at].filename().string());
        if (frees == Frees::documents) {
            ASSERT_GE(order.size(), 3u);
            EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 2),
                      (std::vector<std::string>{"img_000002.ARW", "img_000003.ARW"}))
                << "the frames only in memory go before the one in its file";
        }
        for (int frame = 1; frame <= (frees == Frees::documents ? 3 : 4); ++frame) {
            const auto file = folder() / FrameNames::fileName("img", frame, "x.ARW");
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_EQ(fs::file_size(file), 100u + frame);
        }
        camera->forget();
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
    camera->handsOverWithoutCard = false;
}

// Large frames past the memory budget, with Documents full. Memory holds only what no file
// holds: frames in the private folder take none of it, so the series goes on while the folder
// has room, and once it is full too memory takes what it can before the series stops. A frame
// on the card beyond the budget is left to the card; should the camera then let go of it, the
// screen says it is lost rather than counting it held.
TEST_F(DefaultCameraBehaviorTest, LargeFramesPastTheMemoryBudget)
{
    // A budget of three frames and a bit, as 64 MB for 20 MB raw frames: only the ratio counts,
    // and frames a thousand times smaller keep the sanitizer builds quick.
    constexpr std::size_t frameBytes = 20 << 10;
    constexpr std::size_t budget = 64 << 10;
    struct Case
    {
        const char *name;
        bool reusesHandle;
        int privateFolderRoom;
        int frames;
        /// The frame the camera lets go of before the last is taken; 0: none.
        int letGo;
        /// The frames taken before the series ended.
        int taken;
        UnsavedFrames expected;
        bool stops;
        std::vector<int> savedAfterwards;
    };
    const Case cases[] = {
        {"a camera that keeps only its latest picture, the private folder with room", true, 100,
         8, 0, 8, {.onCard = 1, .held = 7}, false, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"the same, the private folder full after four frames", true, 4, 7, 0, 7,
         {.onCard = 1, .held = 6, .inMemoryOnly = 2}, false, {1, 2, 3, 4, 5, 6, 7}},
        // Frame 8 cannot go to a file, and the camera lets each frame go with the next: its
        // bytes stay, and the series stops rather than lose it.
        {"the same, memory full as well: the series stops, keeping every frame", true, 4, 10, 0,
         8, {.onCard = 1, .held = 7, .inMemoryOnly = 3}, true, {1, 2, 3, 4, 5, 6, 7, 8}},
        // Frames 4 and 5 are left to the card; the camera loses frame 4 all the same: the
        // screen says so, and from then on the series keeps bytes rather than trust the card.
        {"a camera with a card, the private folder full, a frame let go past the budget", false,
         0, 8, 4, 6, {.onCard = 5, .lost = 1}, true, {1, 2, 3, 6}},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto heldFolder = scratch.path() / ("held-" + std::to_string(++run));
        holdFramesIn(heldFolder, budget);
        behavior->setImagesToTake(ImagesToTake::defined(static_cast<std::uint64_t>(c.frames)));
        camera->reusesHandle = c.reusesHandle;
        camera->card.clear();
        const int startsBefore = camera->starts;
        writer.failWith = std::make_error_code(std::errc::no_space_on_device);
        writer.failures = -1;
        std::optional<PrivateFolderDisk> privateFolder;
        privateFolder.emplace(c.privateFolderRoom, std::make_error_code(std::errc::no_space_on_device));
        begin();
        settle();
        for (int frame = 1; frame <= c.frames && behavior->isRunning(); ++frame) {
            if (frame == c.taken && c.letGo > 0)
                std::erase_if(camera->card, [&](const auto &entry) {
                    return entry.second == "DSC_" + std::to_string(c.letGo) + ".NEF";
                });
            ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".NEF",
                                        frameBytes + frame));
            settle();
        }
        auto frames = behavior->unsavedFrames();
        frames.cause.clear();
        frames.keptIn.clear();
        frames.inMemoryCause.clear();
        EXPECT_EQ(frames, c.expected);
        const bool stopped = std::ranges::any_of(values, [](const SeriesFrameResult &value) {
            return !value && value.error().endsSeries;
        });
        EXPECT_EQ(stopped, c.stops);
        EXPECT_EQ(camera->starts - startsBefore, c.taken) << "every frame up to the stop was taken";
        if (c.expected.lost > 0) {
            EXPECT_TRUE(unsavedFramesMessage(behavior->unsavedFrames())
                            .ends_with("1 frame was lost: the camera let go of it before the "
                                       "program could keep it."));
        }

        privateFolder.reset();
        writer.failWith.reset();
        advance(60);
        std::vector<int> saved;
        for (int frame = 1; frame <= c.frames; ++frame) {
            const auto file = folder() / FrameNames::fileName("img", frame, "x.NEF");
            if (!fs::exists(file))
                continue;
            saved.push_back(frame);
            EXPECT_EQ(fs::file_size(file), frameBytes + frame) << file;
        }
        EXPECT_EQ(saved, c.savedAfterwards);
        behavior->stop();
        settle();
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
}

// Pictures of an earlier night hold the first numbers of a folder the disk no longer writes
// to (a card reader mounted read-only, say): the first frame moves past them for good, and the
// frames taken while it waits count on after it, each its own number, though none is saved yet.
// Each frame's bytes differ, and each lands under its number once the disk takes files again.
TEST_F(DefaultCameraBehaviorTest, FramesWaitingBehindTakenNamesNeverShareANumber)
{
    for (int number = 1; number <= 3; ++number)
        std::ofstream(folder() / FrameNames::fileName("img", number, "x.NEF")) << "earlier night";
    holdFramesIn(scratch.path() / "held");
    behavior->setImagesToTake(ImagesToTake::defined(5));
    camera->reusesHandle = true;
    writer.failWith = std::make_error_code(std::errc::read_only_file_system);
    writer.failures = -1;
    begin();
    settle();
    for (int frame = 1; frame <= 5; ++frame) {
        ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".NEF", 1000 + frame));
        settle();
    }
    std::vector<std::string> tried;
    for (const auto &path : writer.paths)
        tried.push_back(path.filename().string());
    EXPECT_EQ(tried, (std::vector<std::string>{"img_000004.NEF", "img_000005.NEF",
                                               "img_000006.NEF", "img_000007.NEF",
                                               "img_000008.NEF"}))
        << "while they wait, each frame its own number";
    writer.failWith.reset();
    advance(60);
    std::map<std::string, std::uintmax_t> sizes;
    for (const auto &entry : fs::directory_iterator(folder()))
        if (fs::file_size(entry.path()) > 1000)
            sizes[entry.path().filename().string()] = fs::file_size(entry.path());
    EXPECT_EQ(sizes, (std::map<std::string, std::uintmax_t>{{"img_000004.NEF", 1001},
                                                            {"img_000005.NEF", 1002},
                                                            {"img_000006.NEF", 1003},
                                                            {"img_000007.NEF", 1004},
                                                            {"img_000008.NEF", 1005}}));
    behavior->stop();
    settle();
}

// Frame 3 is given up, and another program's file takes its place meanwhile; its picture comes
// after frame N's, while frame N + 1 is being taken. It goes past every number handed out, and
// the frames after it go on right after it: each of them moves by the one number the late
// picture took, and every number from the first on holds a file, none left unused.
TEST_F(DefaultCameraBehaviorTest, ALatePictureMovedPastItsTakenPlaceMovesLaterFramesByOneNumberOnly)
{
    camera->shutter = test::shutterSpeed("1\"");
    behavior->setSecondsPerFrame(0);
    for (int n = 4; n <= 7; ++n) {
        SCOPED_TRACE("frame 3's picture after frame " + std::to_string(n) + "'s");
        fs::remove_all(folder());
        fs::create_directories(folder());
        const int frames = n + 3;
        behavior->setImagesToTake(ImagesToTake::defined(static_cast<std::uint64_t>(frames)));
        begin();
        settle();
        for (int frame = 1; frame <= frames; ++frame) {
            if (frame == 3) {
                advance(DefaultCameraBehavior::answerTimeout(1 + 5));
                ASSERT_TRUE(camera->givenUp) << "frame 3 given up";
                std::ofstream(folder() / "img_000003.JPG") << "another program's";
            } else {
                ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".JPG", 100 + frame));
                settle();
            }
            if (frame == n) {
                ASSERT_TRUE(camera->isExposing()) << "frame " << n + 1 << " is being taken";
                ASSERT_TRUE(camera->lateAnswer("DSC_3.JPG", 103));
                settle();
            }
        }
        EXPECT_EQ(completions, 1);
        // Number to the frame it holds: 0 for the other program's file.
        std::map<std::string, std::uintmax_t> expected;
        const auto holds = [&](int number, std::uintmax_t bytes) {
            expected[FrameNames::fileName("img", static_cast<std::uint64_t>(number), "x.JPG")] =
                bytes;
        };
        holds(1, 101);
        holds(2, 102);
        holds(3, std::string("another program's").size());
        for (int frame = 4; frame <= n; ++frame)
            holds(frame, 100u + static_cast<unsigned>(frame));
        holds(n + 1, 103);
        for (int frame = n + 1; frame <= frames; ++frame)
            holds(frame + 1, 100u + static_cast<unsigned>(frame));
        std::map<std::string, std::uintmax_t> sizes;
        for (const auto &entry : fs::directory_iterator(folder()))
            sizes[entry.path().filename().string()] = entry.file_size();
        EXPECT_EQ(sizes, expected);
        EXPECT_TRUE(logger.contains('W', "frame 3 arrived after it had been given up"));
        EXPECT_TRUE(camera->onCard().empty()) << "every picture left the card once saved";
        behavior->stop();
        settle();
    }
}

// A link put under the next frame's name while the series runs takes the name even where it
// leads nowhere, and the frame that must move goes after the highest number handed out: names
// keep the order of capture.
TEST_F(DefaultCameraBehaviorTest, ADanglingLinkTakesItsNameAndNamesKeepCaptureOrder)
{
    behavior->setImagesToTake(ImagesToTake::defined(4));
    begin();
    settle();
    for (const char *name : {"A.NEF", "B.NEF", "C.NEF", "D.NEF"}) {
        ASSERT_TRUE(camera->deliver(name));
        settle();
        if (std::string(name) == "A.NEF")
            fs::create_symlink(scratch.path() / "nowhere", folder() / "img_000002.NEF");
    }
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000002.NEF",
                                              "img_000003.NEF", "img_000004.NEF",
                                              "img_000005.NEF"}));
    EXPECT_TRUE(fs::is_symlink(folder() / "img_000002.NEF")) << "never replaced";
    EXPECT_FALSE(fs::exists(scratch.path() / "nowhere")) << "never written through";
}

// A program killed outright loses no frame it held and saves none twice: while the disk
// refuses its frames, each frame the camera let go is in a file of its own, which the next start
// saves; once the disk takes files again, a kill before a held frame's write, or after it but
// before its file goes, leaves the next start one copy under the frame's number. Frame 2's own
// name is taken by another picture while it waits: it moves after the highest number handed
// out, 5, and stays there. A real process is killed (SIGKILL); the frame the camera still held
// is in its file too, as the next capture would have replaced it.
TEST(DefaultCameraBehaviorProcess, AKilledProgramLosesNoHeldFrameAndSavesNoneTwice)
{
    enum class Disk { refusing, killedBeforeTheWrite, killedAfterTheWrite };
    const struct
    {
        const char *when;
        Disk disk;
        std::uint64_t frame2At;
    } cases[] = {
        {"while the disk refuses", Disk::refusing, 5},
        {"as the disk takes files again, before the writes", Disk::killedBeforeTheWrite, 5},
        {"as the disk takes files again, after the writes", Disk::killedAfterTheWrite, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        test::TemporaryFolder scratch;
        const auto documents = scratch.path() / "Documents";
        const auto heldFolder = scratch.path() / "held-frames";
        const auto name = [](std::uint64_t number) {
            return FrameNames::fileName("img", number, "x.NEF");
        };
        fs::create_directories(documents / "Night");
        const KilledProgram run = killedWhereItStands([&](const Steps &step) {
            // The program: a camera that keeps only its latest picture, a disk that fails saves.
            ForkedSeries series(documents, documents / "Night", heldFolder);
            series.writer.failWith = std::make_error_code(std::errc::io_error);
            series.writer.failures = -1;
            series.camera->reusesHandle = true;
            series.begin();
            for (int frame = 1; frame <= 4; ++frame) {
                series.deliver(frame, step);
                series.settle();
            }
            step("frames 1 to 4 taken");
            char byte = series.behavior.unsavedFrames().held == 3 ? 'k' : 'x';
            // Meanwhile another picture takes frame 2's name.
            std::ofstream(documents / "Night" / name(2)) << "another picture";
            if (c.disk != Disk::refusing) {
                // The disk takes files again; the process ends before a write, or before its
                // answer (and with it the held file's removal).
                series.writer.failWith.reset();
                (c.disk == Disk::killedBeforeTheWrite ? series.writer.holdWrites
                                                      : series.writer.holdCompletions) = true;
                step("the disk takes files again");
                series.clock->advance(std::chrono::duration<double>(1.5));
                series.settle();
                if (series.writer.held.size() != 4)
                    byte = 'w';
            }
            return byte;
        });
        ASSERT_TRUE(run.said) << run.failure;
        EXPECT_EQ(*run.said, 'k') << "the program held frames 1 to 3, and saved them all at once";
        EXPECT_TRUE(run.killed);

        // The next start, on a disk that takes files again.
        const auto saved = saveHeldFrames(heldFolder, documents, &FrameNames::fileName);
        // Only what this start writes counts as saved: what the killed run wrote is found so.
        const std::size_t foundSaved = c.disk == Disk::killedAfterTheWrite ? 4 : 0;
        EXPECT_EQ(saved.saved, 4u - foundSaved);
        EXPECT_EQ(saved.foundSaved, foundSaved);
        EXPECT_EQ(saved.remaining, 0u);
        std::map<std::string, std::uintmax_t> sizes;
        for (const auto &entry : fs::directory_iterator(documents / "Night"))
            if (!entry.path().filename().string().starts_with("."))
                sizes[entry.path().filename().string()] = entry.file_size();
        std::map<std::string, std::uintmax_t> expected{
            {name(1), 1001},
            {name(2), std::string("another picture").size()},
            {name(3), 1003},
            {name(4), 1004},
            {name(c.frame2At), 1002}};
        EXPECT_EQ(sizes, expected);
    }
}

// A camera that keeps only its latest picture replaces a frame with its next capture, and one
// that hands each shot over under one handle keeps nothing of it (no card copy): the program
// alone holds the frame. On a disk slower than the frames, the next frame starts only once the
// frame before is on the disk, and once the waits take a good share of the series' time the
// screen says the series waits for the disk. A camera whose card keeps its frames shows so with
// its second picture (the first, saved, is still on its card): from then on the series runs
// ahead of the disk as before, up to maxWaitingSaves frames. Once the disk keeps pace, every
// frame is saved and the line goes.
TEST_F(DefaultCameraBehaviorTest, OnADiskSlowerThanTheFramesTheNextCaptureWaitsForTheFrameOnlyTheProgramHolds)
{
    constexpr int bound = static_cast<int>(DefaultCameraBehavior::maxWaitingSaves);
    enum class Kind { keepsOnlyItsLatest, handsOverWithoutACard, cardKeepsFrames };
    const struct
    {
        const char *name;
        Kind kind;
    } cases[] = {
        {"a camera that keeps only its latest picture", Kind::keepsOnlyItsLatest},
        {"a camera that hands its shots over with no card copy", Kind::handsOverWithoutACard},
        {"a camera whose card keeps its frames", Kind::cardKeepsFrames},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        holdFramesIn(scratch.path() / "held-frames");
        behavior->setSecondsPerFrame(1);
        behavior->setImagesToTake(ImagesToTake::indefinite());
        camera->reusesHandle = c.kind == Kind::keepsOnlyItsLatest;
        camera->handsOverWithoutCard = c.kind == Kind::handsOverWithoutACard;
        camera->card.clear();
        camera->starts = 0;
        writer.holdCompletions = true;
        begin();
        settle();
        ASSERT_TRUE(camera->deliver("DSC_1.NEF", 101));
        settle();
        advance(1);
        EXPECT_EQ(camera->starts, 1) << "frame 1 is not on the disk yet";
        EXPECT_FALSE(behavior->unsavedFrames().waitingForDisk) << "a moment is no news";
        advance(5);
        EXPECT_EQ(camera->starts, 1);
        EXPECT_TRUE(behavior->unsavedFrames().waitingForDisk);
        EXPECT_EQ(unsavedFramesMessage(behavior->unsavedFrames()),
                  "The series waits for the disk: it saves frames more slowly than the camera "
                  "takes them.");
        writer.release();
        settle();
        EXPECT_EQ(camera->starts, 2) << "frame 1 is saved: frame 2 starts";
        EXPECT_EQ(camera->onCard(),
                  c.kind == Kind::handsOverWithoutACard ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"DSC_1.NEF"})
            << "kept on the card until the next picture shows whether the camera keeps it";

        for (int frame = 2; frame <= bound + 2; ++frame) {
            if (!camera->isExposing())
                break;
            ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".NEF", 100 + frame));
            settle();
            advance(1);
        }
        if (c.kind == Kind::cardKeepsFrames)
            EXPECT_EQ(camera->starts, bound + 1) << "ahead of the disk, up to the bound";
        else
            EXPECT_EQ(camera->starts, 2) << "each frame waits for the one before";

        // The disk catches up and keeps pace: every frame is saved, and the line goes.
        writer.holdCompletions = false;
        writer.release();
        settle();
        for (int second = 0; second < 30; ++second) {
            if (camera->isExposing())
                ASSERT_TRUE(camera->deliver("DSC_more.NEF", 99));
            settle();
            advance(1);
        }
        EXPECT_FALSE(behavior->unsavedFrames().waitingForDisk);
        behavior->stop();
        settle();
        EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
        EXPECT_EQ(files().size(), static_cast<std::size_t>(camera->starts - 1))
            << "every frame taken but the one under way at the stop";
        EXPECT_TRUE(camera->onCard().empty());
        camera->forget();
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
    camera->handsOverWithoutCard = false;
}

// The disk a little too slow at every frame: each frame waits well under two seconds for it,
// yet the series runs at 1.2 s a frame where 0.5 s was asked. The screen says the disk holds
// the series back, for a camera whose card keeps its frames as for one with no card copy;
// once the disk keeps pace again it says so no longer.
TEST_F(DefaultCameraBehaviorTest, ADiskALittleTooSlowAtEveryFrameIsShown)
{
    constexpr double secondsPerFrame = 0.5;
    constexpr double secondsPerSave = 1.2;
    constexpr double step = 0.1;
    for (const bool withoutACard : {false, true}) {
        SCOPED_TRACE(withoutACard ? "no card copy" : "a card that keeps its frames");
        holdFramesIn(scratch.path() / "held-frames");
        behavior->setSecondsPerFrame(secondsPerFrame);
        behavior->setImagesToTake(ImagesToTake::indefinite());
        camera->handsOverWithoutCard = withoutACard;
        camera->card.clear();
        startTimes.clear();
        writer.holdCompletions = true;
        begin();
        settle();
        // The disk answers its writes one after the other, each secondsPerSave after the one
        // before it ended (or after it came, when the disk was idle).
        double diskFreeAt = 0;
        int seenWrites = writer.writes;
        std::deque<double> cameAt;
        const auto run = [&](double seconds, bool slow) {
            const double until = clock->elapsed() + seconds;
            while (clock->elapsed() < until) {
                if (camera->isExposing())
                    ASSERT_TRUE(camera->deliver("DSC.NEF", 64));
                settle();
                for (; seenWrites < writer.writes; ++seenWrites)
                    cameAt.push_back(clock->elapsed());
                if (!writer.held.empty() &&
                    clock->elapsed() >= std::max(diskFreeAt, cameAt.front()) +
                                            (slow ? secondsPerSave : 0) - 1e-9) {
                    mainQueue.addOperation(std::move(writer.held.front()));
                    writer.held.erase(writer.held.begin());
                    cameAt.pop_front();
                    diskFreeAt = clock->elapsed();
                    settle();
                }
                advance(step);
            }
        };
        run(30, /*slow=*/true);
        EXPECT_TRUE(behavior->unsavedFrames().waitingForDisk) << "the disk holds it back";
        EXPECT_TRUE(unsavedFramesMessage(behavior->unsavedFrames())
                        .ends_with("The series waits for the disk: it saves frames more slowly "
                                   "than the camera takes them."));
        // No single wait said so: each frame started well within two seconds of the one before.
        ASSERT_GE(startTimes.size(), 10u);
        double longest = 0;
        for (std::size_t i = startTimes.size() - 10; i + 1 < startTimes.size(); ++i)
            longest = std::max(longest, startTimes[i + 1] - startTimes[i]);
        EXPECT_LT(longest, 2.0);
        const double pace = (startTimes.back() - startTimes[startTimes.size() - 10]) / 9;
        EXPECT_GT(pace, 1.0) << "well below the pace asked";

        run(30, /*slow=*/false);
        EXPECT_FALSE(behavior->unsavedFrames().waitingForDisk) << "the disk keeps pace again";
        writer.holdCompletions = false;
        writer.release();
        behavior->stop();
        settle();
        EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
        camera->forget();
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
    camera->handsOverWithoutCard = false;
}

// A disk slower than the frames, and a camera that keeps only its latest picture, or one that
// hands each shot over under one handle and keeps nothing of it (no card copy): the program is
// killed (SIGKILL, a real process) while a frame's first save is under way, before its bytes
// reach the disk or after they did but before the answer. The camera took no further frame
// meanwhile, so every frame before it is on the disk or in a held file: none is lost, and the
// next start saves none twice. The frame under way is the camera's latest picture, or (with no
// card copy) in a synced file of its own before its save began.
TEST(DefaultCameraBehaviorProcess, AKillDuringAFirstSaveLosesNoFrameTheCameraCanReplace)
{
    enum class Kill { beforeTheBytesReachTheDisk, beforeTheAnswer };
    enum class Camera { keepsOnlyItsLatest, handsOverWithoutACard };
    for (const Camera kind : {Camera::keepsOnlyItsLatest, Camera::handsOverWithoutACard})
        for (const Kill kill : {Kill::beforeTheBytesReachTheDisk, Kill::beforeTheAnswer}) {
            SCOPED_TRACE(kind == Camera::keepsOnlyItsLatest ? "keeps only its latest"
                                                            : "no card copy");
            SCOPED_TRACE(kill == Kill::beforeTheAnswer ? "before the answer" : "before the disk");
            const KilledProgramFolders folders;
            const auto &[scratch, documents, night, heldFolder] = folders;
            const KilledProgram run = killedWhereItStands([&](const Steps &step) {
                ForkedSeries series(documents, night, heldFolder);
                const auto &camera = series.camera;
                camera->reusesHandle = kind == Camera::keepsOnlyItsLatest;
                camera->handsOverWithoutCard = kind == Camera::handsOverWithoutACard;
                series.behavior.setSecondsPerFrame(0.5);
                series.begin();
                // Frames 1 to 3 go to the disk at its pace; frame 4's save is under way when the
                // kill comes, and the series goes on taking what it may for 5 s more.
                for (int frame = 1; camera->isExposing() && series.clock->elapsed() < 20; ++frame) {
                    if (frame == 4)
                        (kill == Kill::beforeTheAnswer ? series.writer.holdCompletions
                                                       : series.writer.holdWrites) = true;
                    series.deliver(frame, step);
                    // A body with no card hands the shot's JPEG over after its raw, and keeps
                    // nothing of either.
                    if (kind == Camera::handsOverWithoutACard && camera->extraFiles)
                        camera->extraFiles(CameraExposure{
                            std::vector<std::byte>(2000 + frame, std::byte{0x2b}),
                            "DSC_" + std::to_string(frame) + ".JPG", {}, {}});
                    series.settle();
                    for (int tick = 0; tick < 10 && !camera->isExposing(); ++tick) {
                        series.clock->advance(std::chrono::duration<double>(0.5));
                        series.settle();
                    }
                }
                step("the series stands");
                return static_cast<char>(camera->starts);
            });
            ASSERT_TRUE(run.said) << run.failure;
            EXPECT_TRUE(run.killed);
            const char taken = *run.said;
            EXPECT_EQ(taken, 4) << "no frame after the one whose save was under way";

            // The next start.
            saveHeldFrames(heldFolder, documents, &FrameNames::fileName);
            std::map<std::uintmax_t, int> copies;
            for (const auto &entry : fs::directory_iterator(night))
                if (!entry.path().filename().string().starts_with("."))
                    ++copies[entry.file_size()];
            for (int frame = 1; frame < taken; ++frame)
                EXPECT_EQ(copies[1000u + frame], 1) << "frame " << frame;
            // The frame under way: the camera's latest picture, or (no card copy) in its held
            // file, which the next start saved; on the disk once it reached it.
            EXPECT_EQ(copies[1000u + taken],
                      kill == Kill::beforeTheAnswer || kind == Camera::handsOverWithoutACard ? 1
                                                                                           : 0);
            if (kind == Camera::handsOverWithoutACard)
                // Its JPEG too, each under its shot's number, the one under way included.
                for (int frame = 1; frame <= taken; ++frame) {
                    EXPECT_EQ(copies[2000u + frame], 1) << "JPEG of frame " << frame;
                    const auto jpeg = night / FrameNames::fileName("img", frame, "x.JPG");
                    EXPECT_EQ(fs::exists(jpeg) ? fs::file_size(jpeg) : 0u, 2000u + frame);
                }
        }
}

// A camera that keeps nothing once it has handed a shot over, and a held-frames folder on a
// slow disk: a real process is killed while the next frame's held file is written, at each
// step of it (its bytes going to the disk, its rename, the rename going to the disk). The held
// file is then the frame's only copy, and whole: the next start saves it once, under its
// number, beside the frames before it, each once, however often the start runs.
TEST(DefaultCameraBehaviorProcess, AKillDuringAHeldFilesWriteLosesNoFrameOfACameraThatKeepsNothing)
{
    const struct
    {
        const char *when;
        detail::FileCall call;
    } cases[] = {
        {"while its bytes go to the disk", detail::FileCall::fsync},
        {"before it takes its name", detail::FileCall::rename},
        {"before its name reaches the disk", detail::FileCall::folderSync},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.when);
        const KilledProgramFolders folders;
        const auto &[scratch, documents, night, heldFolder] = folders;
        const KilledProgram run = killedWhereItStands([&](const Steps &step) {
            ForkedSeries series(documents, night, heldFolder);
            series.camera->handsOverWithoutCard = true;
            series.begin();
            for (int frame = 1; frame <= 3; ++frame) {
                series.deliver(frame, step);
                series.settle();
            }
            // The next shot's held file meets the slow disk, and the kill with it.
            detail::ScopedFileCallFaults slowDisk([&](detail::FileCall call) {
                if (call == c.call)
                    sayAndStand('k');
                return std::error_code{};
            });
            series.deliver(4, step);
            series.settle();
            return 'x';
        });
        ASSERT_TRUE(run.said) << run.failure;
        EXPECT_EQ(*run.said, 'k') << "killed in frame 4's held file";
        EXPECT_TRUE(run.killed);

        for (int start = 0; start < 2; ++start)
            saveHeldFrames(heldFolder, documents, &FrameNames::fileName);
        std::map<std::string, std::uintmax_t> sizes;
        for (const auto &entry : fs::directory_iterator(night))
            if (!entry.path().filename().string().starts_with("."))
                sizes[entry.path().filename().string()] = entry.file_size();
        std::map<std::string, std::uintmax_t> expected;
        for (std::uint64_t frame = 1; frame <= 4; ++frame)
            expected[FrameNames::fileName("img", frame, "x.NEF")] = 1000 + frame;
        EXPECT_EQ(sizes, expected);
        EXPECT_TRUE(fs::is_empty(heldFolder)) << "nothing is left to save";
    }
}

/// A Sony body over the simulated USB bus, telling `handedOver` of each file it hands over (from
/// then on it keeps nothing of it).
class HandOverCount final : public test::SimulatedPersonality
{
public:
    explicit HandOverCount(std::shared_ptr<test::SonyPersonality> body)
        : body_(std::move(body))
    {}

    std::optional<test::SimulatedReply> handle(test::SimulatedCamera &camera,
                                               const test::SimulatedCommand &command) override
    {
        auto reply = body_->handle(camera, command);
        constexpr std::uint16_t getObject = 0x1009;
        if (command.code == getObject && !command.parameters.empty() &&
            command.parameters[0] == test::SonyPersonality::shotHandle && reply &&
            reply->responseCode == 0x2001)
            ++handedOver;
        return reply;
    }

    std::atomic<int> handedOver{0};

private:
    std::shared_ptr<test::SonyPersonality> body_;
};

class AwakeApplication final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return disabled; }
    void setIdleTimerDisabled(bool value) override { disabled = value; }
    bool disabled = false;
};

// A Sony body set to raw+JPEG keeps nothing of a file it has handed over, and offers the shot's
// next file on the same handle at once. The whole road (the simulated body over USB, the PTP
// layer, the camera, the series) runs in a real process, its held frames' folder slow to sync: it
// is killed (SIGKILL) in that sync, at the first one after the camera handed over the shot's
// first file, or its second, of the first shot or of a later one, with the raw first or the JPEG.
// No further file was handed over meanwhile, and the next start saves each file handed over once,
// under its shot's number, whichever came first.
TEST(DefaultCameraBehaviorProcess, AKillWhileARawAndJpegShotOfABodyThatKeepsNothingIsHeldLosesNoFile)
{
    for (const bool rawFirst : {true, false})
        for (const int killAfter : {1, 2, 5, 6}) {
            SCOPED_TRACE(rawFirst ? "raw first" : "JPEG first");
            SCOPED_TRACE("killed after file " + std::to_string(killAfter) + " was handed over");
            const KilledProgramFolders folders;
            const auto &[scratch, documents, night, heldFolder] = folders;
            const KilledProgram run = killedWhereItStands([&](const Steps &step) {
                test::UsbCameraRig rig(scratch.path() / "camera",
                                       std::make_shared<test::TestLogger>(),
                                       std::make_shared<AwakeApplication>());
                auto sim = std::make_shared<test::SimulatedCamera>();
                auto sony = test::SonyPersonality::install(*sim);
                std::vector<test::SimulatedObject> files{
                    {"DSC00001.ARW", test::SonyPersonality::formatARW,
                     test::SimulatedCamera::sampleRaw(), std::nullopt},
                    {"DSC00001.JPG", 0x3801, test::SimulatedCamera::sampleJpeg(), std::nullopt}};
                if (!rawFirst)
                    std::ranges::reverse(files);
                sony->setShotFiles(files);
                sony->setNumberedCaptures(true);
                auto quality = *sim->property(0x5004);
                quality.current = std::int64_t{19}; // RAW + JPEG
                sim->setProperty(quality);
                auto counted = std::make_shared<HandOverCount>(sony);
                sim->setPersonality(counted);
                if (!rig.plugIn(std::make_shared<test::SimulatedUsbDevice>(
                        test::stillImageDescription(0x054C, 0x0C34, "ILCE-7M3", "KILL"), sim)))
                    return 'n';
                step("plugged in");

                auto writerQueue = std::make_shared<OperationQueue>("file writer", 1);
                AppleFileWriter writer(
                    std::make_shared<FileManager>(documents), writerQueue,
                    std::shared_ptr<OperationQueue>(&rig.mainQueue, [](OperationQueue *) {}));
                auto clock = std::make_shared<test::FakeSeriesClock>();
                test::TestLogger logger;
                DefaultCameraBehavior behavior(logger, writer, rig.mainQueue, clock, documents,
                                               std::make_shared<FrameNames>(),
                                               std::make_shared<HeldFrames>(heldFolder));
                behavior.setCollectionDirectoryUrl(night);
                behavior.setImagesToTake(ImagesToTake::defined(4));
                // The held frames' folder syncs on this thread; the writer's saves on its own.
                const auto mainThread = std::this_thread::get_id();
                detail::ScopedFileCallFaults slowHeldFolder([&](detail::FileCall call) {
                    if (call == detail::FileCall::folderSync &&
                        std::this_thread::get_id() == mainThread &&
                        counted->handedOver >= killAfter)
                        sayAndStand(static_cast<char>(counted->handedOver.load()));
                    return std::error_code{};
                });
                bool finished = false;
                auto token = behavior.start(AnyCamera(rig.cameras.at(0)))
                                 ->sink([](const SeriesFrameResult &) {}, [&] { finished = true; });
                for (int round = 0; round < 400 && !finished; ++round) {
                    do {
                        clock->awaitIdle();
                        writerQueue->waitUntilAllOperationsAreFinished();
                    } while (rig.pump() > 0);
                    rig.advance(std::chrono::milliseconds(500));
                }
                step("the series ended");
                return 'x';
            });
            ASSERT_TRUE(run.said) << run.failure;
            EXPECT_TRUE(run.killed);
            EXPECT_EQ(*run.said, killAfter)
                << "no file was handed over while the one before was not held";

            // The next start, twice.
            for (int start = 0; start < 2; ++start)
                saveHeldFrames(heldFolder, documents, &FrameNames::fileName);
            std::map<std::string, std::uint64_t> saved;
            for (const auto &entry : fs::directory_iterator(night)) {
                if (entry.path().filename().string().starts_with("."))
                    continue;
                std::ifstream in(entry.path(), std::ios::binary);
                const std::vector<char> text((std::istreambuf_iterator<char>(in)), {});
                std::vector<std::byte> bytes(text.size());
                std::ranges::transform(text, bytes.begin(), [](char c) { return std::byte(c); });
                saved[entry.path().filename().string()] =
                    test::SimulatedCamera::captureNumberOf(bytes);
            }
            // Each file handed over, under its shot's number; its bytes the shot's own.
            std::map<std::string, std::uint64_t> expected;
            const int handedOver = *run.said;
            for (int file = 1; file <= handedOver; ++file) {
                const std::uint64_t shot = static_cast<std::uint64_t>(file + 1) / 2;
                const bool raw = (file % 2 == 1) == rawFirst;
                expected[FrameNames::fileName("img", shot, raw ? "image.arw" : "image.jpeg")] =
                    shot;
            }
            EXPECT_EQ(saved, expected);
            EXPECT_TRUE(fs::is_empty(heldFolder)) << "nothing is left to save";
        }
}

// Frames 20 and 21 of a night whose 1 to 19 are saved wait in held files from an earlier run,
// their numbers owned for this run as launching owns them. A series in that collection in
// this run goes past their numbers: on a disk full for the start-up's save until a series
// saves a frame, or while the start-up's save runs on a slow disk beside the series. Either
// way the held frames are saved in this run, under their own numbers, in the order taken.
TEST_F(DefaultCameraBehaviorTest, ASeriesAfterHeldFramesGoesPastTheirNumbersAndTheyAreSavedInThisRun)
{
    enum class Disk { fullUntilASeriesSaves, slowBesideTheSeries };
    for (const Disk disk : {Disk::fullUntilASeriesSaves, Disk::slowBesideTheSeries}) {
        SCOPED_TRACE(disk == Disk::slowBesideTheSeries ? "slow disk" : "full disk");
        fs::remove_all(folder());
        fs::create_directories(folder());
        for (int number = 1; number <= 19; ++number)
            std::ofstream(folder() / FrameNames::fileName("img", number, "x.NEF")) << "earlier";
        const auto heldFolder = scratch.path() / "held-frames";
        auto held = std::make_shared<HeldFrames>(heldFolder);
        auto names = std::make_shared<FrameNames>();
        for (const std::uint64_t number : {20, 21}) {
            const std::string bytes = "held frame " + std::to_string(number);
            ASSERT_TRUE(held->keep({folder(), "img", number, "DSC.NEF"},
                                   std::as_bytes(std::span(bytes))));
        }
        auto left = heldFramesLeftBehind(heldFolder, documents());
        ASSERT_EQ(left.size(), 2u);
        for (const auto &frame : left)
            names->own(frame.target.folder, frame.target.collectionName, frame.target.number);

        // The start-up's save: its writes (off this thread) fail, or wait at a gate.
        std::promise<void> gateOpen;
        std::shared_future<void> gate = gateOpen.get_future().share();
        std::atomic<bool> full{disk == Disk::fullUntilASeriesSaves};
        const auto thisThread = std::this_thread::get_id();
        detail::ScopedFileCallFaults startUpDisk(
            [&full, gate, thisThread](detail::FileCall call) -> std::error_code {
                if (std::this_thread::get_id() == thisThread)
                    return {};
                if (full)
                    return call == detail::FileCall::write
                               ? std::make_error_code(std::errc::no_space_on_device)
                               : std::error_code{};
                gate.wait();
                return {};
            });
        std::mutex reportsMutex;
        std::condition_variable_any reported;
        std::vector<HeldFramesSaved> reports;
        bool poked = false;
        HeldFramesRecovery recovery(
            left, documents(), &FrameNames::fileName, {},
            [&](const HeldFramesSaved &saved) {
                std::lock_guard lock(reportsMutex);
                reports.push_back(saved);
                reported.notify_all();
            },
            // Only the series' saves start a later pass here.
            [&](std::chrono::seconds, std::stop_token stop) {
                std::unique_lock lock(reportsMutex);
                const bool woken = reported.wait(lock, stop, [&] { return poked; });
                poked = false;
                return woken;
            });
        held->onDiskTakesFiles([&] {
            {
                std::lock_guard lock(reportsMutex);
                poked = true;
            }
            reported.notify_all();
        });
        const auto waitForReports = [&](std::size_t count) {
            std::unique_lock lock(reportsMutex);
            // Bounded only so that a hung recovery fails the test instead of the suite.
            return reported.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return reports.size() >= count; });
        };
        if (disk == Disk::fullUntilASeriesSaves) {
            ASSERT_TRUE(waitForReports(1));
            EXPECT_EQ(reports.front().remaining, 2u);
            EXPECT_EQ(reports.front().cause, std::errc::no_space_on_device);
            full = false;
        }

        behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                           documents(), names, held);
        behavior->setCollectionDirectoryUrl(folder());
        behavior->setImagesToTake(ImagesToTake::defined(2));
        EXPECT_EQ(behavior->nextFrameStem(), "img_000022") << "the name the next frame gets";
        begin();
        settle();
        for (int frame = 1; frame <= 2; ++frame) {
            ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".NEF", 100 + frame));
            settle();
        }
        gateOpen.set_value();
        ASSERT_TRUE(waitForReports(disk == Disk::fullUntilASeriesSaves ? 2 : 1));
        {
            std::lock_guard lock(reportsMutex);
            EXPECT_EQ(reports.back().saved, 2u);
            EXPECT_EQ(reports.back().remaining, 0u);
        }
        std::map<std::string, std::string> contents;
        for (int number = 20; number <= 23; ++number) {
            std::ifstream in(folder() / FrameNames::fileName("img", number, "x.NEF"),
                             std::ios::binary);
            contents[FrameNames::fileName("img", number, "x.NEF")] =
                std::string((std::istreambuf_iterator<char>(in)), {});
        }
        EXPECT_EQ(contents, (std::map<std::string, std::string>{
                                {"img_000020.NEF", "held frame 20"},
                                {"img_000021.NEF", "held frame 21"},
                                {"img_000022.NEF", std::string(101, '\x2a')},
                                {"img_000023.NEF", std::string(102, '\x2a')}}));
        EXPECT_TRUE(fs::is_empty(heldFolder));
        held->onDiskTakesFiles({});
        behavior->stop();
        settle();
    }
}

// The private folder's disk is full, Documents (on another disk) has room: a held frame whose
// save cannot be noted in its file still goes into Documents under the name it was kept for,
// where the next start would look for it by its bytes. One that must move past a name taken
// meanwhile waits for the note, and goes once the private disk has room. (The full disk is a
// file size limit just above what the held files hold: their notes are refused, as on a full
// disk, while the frames themselves, smaller, are written.)
TEST_F(DefaultCameraBehaviorTest, AHeldFrameGoesIntoDocumentsWhenOnlyItsNoteIsRefused)
{
    const auto heldFolder = scratch.path() / "held-frames";
    holdFramesIn(heldFolder);
    behavior->setImagesToTake(ImagesToTake::defined(3));
    camera->reusesHandle = true;
    writer.failWith = std::make_error_code(std::errc::no_space_on_device);
    writer.failures = -1;
    begin();
    settle();
    for (int frame = 1; frame <= 3; ++frame) {
        ASSERT_TRUE(camera->deliver("DSC_" + std::to_string(frame) + ".NEF", 100 + frame));
        settle();
    }
    std::uintmax_t largest = 0;
    int heldFiles = 0;
    for (const auto &entry : fs::directory_iterator(heldFolder)) {
        largest = std::max(largest, entry.file_size());
        ++heldFiles;
    }
    ASSERT_EQ(heldFiles, 3) << "each frame in a file of its own";
    // Meanwhile another picture takes frame 3's name.
    std::ofstream(folder() / FrameNames::fileName("img", 3, "x.NEF")) << "another picture";

    struct FileSizeLimit
    {
        explicit FileSizeLimit(rlim_t bytes)
        {
            ::getrlimit(RLIMIT_FSIZE, &before);
            rlimit limit = before;
            limit.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            signalBefore = std::signal(SIGXFSZ, SIG_IGN);
        }
        ~FileSizeLimit()
        {
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, signalBefore);
        }
        rlimit before{};
        void (*signalBefore)(int) = nullptr;
    };
    std::optional<FileSizeLimit> privateDiskFull;
    privateDiskFull.emplace(largest);
    writer.failWith.reset();
    advance(2);
    EXPECT_EQ(files(), (std::set<std::string>{"img_000001.NEF", "img_000002.NEF",
                                              "img_000003.NEF"}));
    EXPECT_EQ(fs::file_size(folder() / "img_000001.NEF"), 101u);
    EXPECT_EQ(fs::file_size(folder() / "img_000002.NEF"), 102u);
    EXPECT_EQ(behavior->unsavedFrames().count(), 1u) << "frame 3 waits to note its new name";

    privateDiskFull.reset();
    advance(60);
    EXPECT_EQ(behavior->unsavedFrames().count(), 0u);
    EXPECT_EQ(fs::file_size(folder() / "img_000004.NEF"), 103u) << "after the highest number";
    EXPECT_TRUE(fs::is_empty(heldFolder));
    behavior->stop();
    settle();
}

// On a disk slower than the camera the series waits for the disk: no more than
// maxWaitingSaves frames are ever held in memory. (A camera whose card keeps each file.)
TEST_F(DefaultCameraBehaviorTest, FramesWaitingForTheDiskAreBounded)
{
    constexpr int bound = static_cast<int>(DefaultCameraBehavior::maxWaitingSaves);
    camera->tellsWhatIsOnCard = false;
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

// A frame whose save ends after the series has stopped (by the user, or after frame after
// frame failed alike) is still published, before the series completes.
TEST_F(DefaultCameraBehaviorTest, ASavedPictureIsPublishedBeforeTheSeriesCompletes)
{
    constexpr int limit = DefaultCameraBehavior::repeatedCameraFailureLimit;
    for (const bool byTheUser : {true, false}) {
        SCOPED_TRACE(byTheUser ? "stopped by the user" : "stopped after equal camera errors");
        behavior = std::make_unique<DefaultCameraBehavior>(logger, writer, mainQueue, clock,
                                                           documents(), frameNames);
        behavior->setCollectionDirectoryUrl(folder());
        behavior->setSecondsPerFrame(0);
        behavior->setImagesToTake(ImagesToTake::defined(limit + 2));
        // A camera whose card keeps each file: the next frames need not wait for the save.
        camera->tellsWhatIsOnCard = false;
        writer.holdCompletions = true;
        std::vector<std::string> events;
        subscription = behavior->start(AnyCamera(camera))->sink(
            [&](const SeriesFrameResult &value) { events.push_back(value ? "picture" : "error"); },
            [&] { events.push_back("completed"); });
        settle();
        ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
        settle();
        if (byTheUser) {
            behavior->stop();
        } else {
            for (int frame = 2; frame <= limit + 1; ++frame) {
                ASSERT_TRUE(camera->fail("PTP protocol error on Cam"));
                settle();
            }
            EXPECT_FALSE(behavior->isRunning());
        }
        settle();
        EXPECT_TRUE(std::ranges::find(events, "completed") == events.end())
            << "the series waits for the save";
        writer.holdCompletions = false;
        writer.release();
        settle();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "completed");
        EXPECT_EQ(std::ranges::count(events, "picture"), 1);
        EXPECT_EQ(std::ranges::count(events, "completed"), 1);
        camera->forget();
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
}

// A camera that stayed busy for as long as a frame could wait has not failed: frame after frame
// of it never stops the series.
TEST_F(DefaultCameraBehaviorTest, ABusyCameraNeverCountsTowardsTheStop)
{
    constexpr int limit = DefaultCameraBehavior::repeatedCameraFailureLimit;
    behavior->setSecondsPerFrame(0);
    behavior->setImagesToTake(ImagesToTake::defined(limit + 3));
    begin();
    settle();
    for (int frame = 1; frame <= limit + 2; ++frame) {
        ASSERT_TRUE(camera->answer(std::unexpected(
            CameraError{CameraError::Code::busy, "Cam refused to take a picture (response 0x2019)"})));
        settle();
    }
    EXPECT_TRUE(behavior->isRunning());
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    settle();
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(limit + 3));
    for (int frame = 0; frame < limit + 2; ++frame)
        EXPECT_FALSE(values[frame] || values[frame].error().endsSeries) << "frame " << frame + 1;
    EXPECT_TRUE(values.back().has_value());
}

// A frame the camera never got to take because it stayed busy says so, and counts as the busy
// camera's: a night of such frames runs to its count instead of stopping as failed.
TEST_F(DefaultCameraBehaviorTest, AFrameLostToACameraThatStaysBusySaysSoAndNeverStopsTheSeries)
{
    constexpr int limit = DefaultCameraBehavior::repeatedCameraFailureLimit;
    behavior->setSecondsPerFrame(0);
    behavior->setImagesToTake(ImagesToTake::defined(limit + 1));
    begin();
    settle();
    camera->setBusy(true);
    settle();
    for (int second = 0; second < 6 * 3600 && completions == 0; ++second)
        advance(1);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(limit + 1));
    for (std::size_t frame = 0; frame < values.size(); ++frame) {
        SCOPED_TRACE(frame + 1);
        ASSERT_FALSE(values[frame]);
        const SeriesError &error = values[frame].error();
        ASSERT_TRUE(error.cameraError);
        EXPECT_EQ(error.cameraError->code, CameraError::Code::busy);
        EXPECT_EQ(error.message,
                  "The camera stayed busy: frame " + std::to_string(frame + 1) + " was not taken");
        EXPECT_FALSE(error.endsSeries);
    }
    EXPECT_EQ(completions, 1);
}

// A frame that waits for a busy camera starts when the camera is ready: its answer time starts
// then, and the next frame keeps its interval from then.
TEST_F(DefaultCameraBehaviorTest, AFrameThatWaitedForABusyCameraStartsWhenItIsReady)
{
    behavior->setSecondsPerFrame(5);
    behavior->setImagesToTake(ImagesToTake::defined(3));
    const double origin = clock->elapsed();
    begin();
    settle();
    ASSERT_TRUE(camera->deliver("DSC_0001.NEF"));
    advance(5);
    ASSERT_EQ(camera->starts, 2);
    camera->setBusy(true);
    settle();
    // Longer than the frame's minute: the frame is not given up while the camera is busy.
    for (int second = 0; second < 70; ++second)
        advance(1);
    EXPECT_TRUE(camera->waiting.has_value());
    camera->setBusy(false);
    settle();
    advance(1);
    ASSERT_TRUE(camera->deliver("DSC_0002.NEF"));
    settle();
    advance(3.5);
    EXPECT_EQ(camera->starts, 2) << "the interval counts from when the camera was ready";
    advance(0.5);
    ASSERT_EQ(camera->starts, 3);
    EXPECT_NEAR(startTimes[2] - origin, 80, 1e-6);
    ASSERT_TRUE(camera->deliver("DSC_0003.NEF"));
    settle();
    advance(5);
    EXPECT_EQ(outcomes(), (std::vector<std::string>{"picture", "picture", "picture"}));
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
