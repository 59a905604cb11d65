/*
 * Drives a shooting session, which runs one series of frames on a camera through a behavior and
 * feeds an optional previewer and estimator. Also drives the registry, which hands out one session
 * per camera. The fakes are driven by hand: ScriptedBehavior emits frames, failed frames and
 * completion on demand, and ManualQueue holds posted main-queue work until runAll. Lookups by
 * fresh AnyCamera wrappers around one camera reach the same session. The registry follows the
 * finder's lists and lets a session go once its camera is unlisted and no series runs on it.
 */
#include "shooting/ShootingSession.h"

#include "fixtures/common/ShootingScreenFakes.h"
#include "platform/dispatch/ManualQueue.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

// The fixture keeps its own handles to the fakes, so tests can drive and inspect them after they
// are handed to the session.
struct SessionFixture : testing::Test
{
    std::shared_ptr<test::ScreenCamera> camera = std::make_shared<test::ScreenCamera>();
    std::shared_ptr<test::ScriptedBehavior> behavior = std::make_shared<test::ScriptedBehavior>();
    std::shared_ptr<test::RecordingPreviewer> previewer =
        std::make_shared<test::RecordingPreviewer>();
    ShootingSession session{behavior, std::make_shared<AnyCamera>(camera), previewer};
};

TEST_F(SessionFixture, CountsFramesAndPreviewsThemWithoutAnyScreen)
{
    // received counts the good frame and the failed frame (2), while the previewer shows only the
    // frame that arrived, once.
    behavior->images = ImagesToTake::defined(3);
    ASSERT_TRUE(session.begin());
    behavior->frame();
    behavior->failedFrame();
    ASSERT_TRUE(session.progress());
    EXPECT_EQ(session.progress()->received, 2u);
    EXPECT_EQ(session.progress()->initialCount, 3u);
    EXPECT_EQ(previewer->shown, 1);
}

TEST_F(SessionFixture, RefusesASecondSeriesWhileOneRuns)
{
    ASSERT_TRUE(session.begin());
    EXPECT_FALSE(session.begin());
    EXPECT_EQ(behavior->starts, 1);
    // The behavior's series has completed, yet begin still fails while the camera reports it is
    // exposing, so a new series waits for both.
    camera->exposing = true;
    behavior->subject->sendCompletion();
    EXPECT_FALSE(session.begin()) << "the camera still exposes";
}

TEST_F(SessionFixture, EndStopsAnIndefiniteSeriesAndTheCamera)
{
    // Ending an indefinite series calls the observer's finish callback once and stops both the
    // behavior and the camera once each.
    behavior->images = ImagesToTake::indefinite();
    int finished = 0;
    auto observation = session.observe({}, [&] { ++finished; });
    ASSERT_TRUE(session.begin());
    behavior->frame();
    session.end();
    EXPECT_FALSE(session.isRunning());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(behavior->stopCalls, 1);
    EXPECT_EQ(camera->stops, 1);
}

// The estimate belongs to the series, not to the screen: it counts every frame whether or not a
// screen shows it, and a series without a count has none.
TEST(ShootingSession, TimesASeriesOfKnownLengthWithoutAnyScreen)
{
    auto camera = std::make_shared<test::ScreenCamera>();
    auto behavior = std::make_shared<test::ScriptedBehavior>();
    auto estimator = std::make_shared<test::RecordingEstimator>();
    // No previewer is given here. estimator() returns the estimator only while a series with a
    // defined count runs: null before begin, set after begin with 3 images, and null again after
    // completion.
    ShootingSession session(behavior, std::make_shared<AnyCamera>(camera), nullptr, estimator);
    EXPECT_EQ(session.estimator(), nullptr);

    behavior->images = ImagesToTake::defined(3);
    ASSERT_TRUE(session.begin());
    EXPECT_EQ(session.estimator(), estimator.get());
    // The estimator starts with the count 3. Its progress view stays empty because the session has
    // no screen to hand it.
    EXPECT_EQ(estimator->starts, std::vector<std::int64_t>{3});
    EXPECT_TRUE(estimator->progressView.expired()) << "no screen is given to it";
    behavior->frame();
    behavior->failedFrame();
    EXPECT_EQ(estimator->received, 2);
    behavior->subject->sendCompletion();
    EXPECT_EQ(estimator->stops, 1);
    EXPECT_EQ(session.estimator(), nullptr);

    // An indefinite series neither starts the estimator nor feeds it frames. So starts stays at
    // one entry, received stays at 2, and end does not stop the estimator a second time.
    behavior->images = ImagesToTake::indefinite();
    ASSERT_TRUE(session.begin());
    behavior->frame();
    EXPECT_EQ(session.estimator(), nullptr);
    EXPECT_EQ(estimator->starts.size(), 1u);
    EXPECT_EQ(estimator->received, 2);
    session.end();
    EXPECT_EQ(estimator->stops, 1);
}

TEST(ShootingSessions, KeepOneSessionPerCameraAcrossVisits)
{
    // The factory makes one behavior per new session: three lookups over two distinct cameras give
    // made == 2.
    int made = 0;
    ShootingSessions sessions(
        [&] {
            ++made;
            return std::make_shared<test::ScriptedBehavior>();
        },
        nullptr);
    auto camera = std::make_shared<test::ScreenCamera>();
    const auto first = sessions.session(std::make_shared<AnyCamera>(camera));
    const auto again = sessions.session(std::make_shared<AnyCamera>(camera));
    const auto other =
        sessions.session(std::make_shared<AnyCamera>(std::make_shared<test::ScreenCamera>()));
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(made, 2);
}

// An unplugged camera is let go: its session goes with it once no series runs on it, when its
// series ends. A camera the finder never listed (made by a screen or a test) is not taken for
// unplugged.
TEST(ShootingSessions, LetGoOfAnUnpluggedCameraOnceItRunsNoSeries)
{
    test::ListedCameras finder;
    ManualQueue mainQueue;
    ShootingSessions sessions([] { return std::make_shared<test::ScriptedBehavior>(); }, nullptr);
    // The registry subscribes to the finder's lists and posts its deferred work to mainQueue.
    sessions.followCameras(finder.cameras, mainQueue);
    auto idle = std::make_shared<test::ScreenCamera>();
    auto shooting = std::make_shared<test::ScreenCamera>();
    // The list is sent before the lookups, so both cameras count as listed when their sessions are
    // made.
    finder.cameras.send({idle, shooting});
    std::weak_ptr<Camera> idleCamera = idle;
    std::weak_ptr<ShootingSession> idleSession =
        sessions.session(std::make_shared<AnyCamera>(idle));
    std::weak_ptr<ShootingSession> shootingSession =
        sessions.session(std::make_shared<AnyCamera>(shooting));
    const auto unlisted =
        sessions.session(std::make_shared<AnyCamera>(std::make_shared<test::ScreenCamera>()));
    ASSERT_TRUE(shootingSession.lock()->begin());

    finder.cameras.send({idle, shooting});
    EXPECT_FALSE(idleSession.expired()) << "still listed";
    // Dropping the test's handle and then sending a list without idle lets the registry release
    // idle's session. That session held the last reference to the camera, so both weak pointers
    // expire.
    idle.reset();
    finder.cameras.send({shooting});
    EXPECT_TRUE(idleSession.expired());
    EXPECT_TRUE(idleCamera.expired());
    // An empty list unlists shooting too, but its running series keeps the session alive, even
    // after queued work runs.
    finder.cameras.send({});
    EXPECT_FALSE(shootingSession.expired()) << "its series runs on";

    mainQueue.runAll();
    EXPECT_FALSE(shootingSession.expired());

    // Its series ends: the session goes then, not inside the session's report of the end, and
    // without waiting for the next list.
    static_cast<test::ScriptedBehavior &>(shootingSession.lock()->behavior())
        .subject->sendCompletion();
    // Completion only posts the release; the release takes effect when runAll drains the queue.
    EXPECT_FALSE(shootingSession.expired());
    mainQueue.runAll();
    EXPECT_TRUE(shootingSession.expired());

    // The series of a listed camera, or of one never listed, ends: nothing goes.
    const auto listed = std::make_shared<test::ScreenCamera>();
    finder.cameras.send({listed});
    std::weak_ptr<ShootingSession> listedSession =
        sessions.session(std::make_shared<AnyCamera>(listed));
    // One listed session and one never-listed session each run and end a series. After draining
    // the queue, both remain in the registry.
    for (const auto &session : {listedSession.lock(), unlisted}) {
        ASSERT_TRUE(session->begin());
        static_cast<test::ScriptedBehavior &>(session->behavior()).subject->sendCompletion();
    }
    mainQueue.runAll();
    EXPECT_FALSE(listedSession.expired());
    EXPECT_EQ(sessions.session(unlisted->camera()), unlisted) << "never listed, never let go";
}

// A session whose series ends after its sessions are gone reaches nothing of them.
TEST(ShootingSessions, ASeriesEndingAfterTheSessionsAreGoneIsQuiet)
{
    test::ListedCameras finder;
    ManualQueue mainQueue;
    // The session is declared outside the block so that it outlives the registry made inside it.
    std::shared_ptr<ShootingSession> session;
    {
        ShootingSessions sessions([] { return std::make_shared<test::ScriptedBehavior>(); },
                                  nullptr);
        sessions.followCameras(finder.cameras, mainQueue);
        auto camera = std::make_shared<test::ScreenCamera>();
        finder.cameras.send({camera});
        session = sessions.session(std::make_shared<AnyCamera>(camera));
        ASSERT_TRUE(session->begin());
        // Unlisting and then completing posts exactly one release job while the registry still
        // exists.
        finder.cameras.send({});
        static_cast<test::ScriptedBehavior &>(session->behavior()).subject->sendCompletion();
        EXPECT_EQ(mainQueue.pending(), 1u);
    }
    // That job runs after the registry is destroyed and must not reach it.
    mainQueue.runAll();
    // Later completions and a new series on the orphaned session post nothing, so runAll finds no
    // work.
    static_cast<test::ScriptedBehavior &>(session->behavior()).subject->sendCompletion();
    ASSERT_TRUE(session->begin());
    static_cast<test::ScriptedBehavior &>(session->behavior()).subject->sendCompletion();
    EXPECT_EQ(mainQueue.runAll(), 0u);
}

} // namespace
} // namespace orbiscribe
