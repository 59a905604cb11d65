#include "shooting/ShootingSession.h"

#include "support/common/ShootingScreenFakes.h"

#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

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
    camera->exposing = true;
    behavior->subject->sendCompletion();
    EXPECT_FALSE(session.begin()) << "the camera still exposes";
}

TEST_F(SessionFixture, EndStopsAnIndefiniteSeriesAndTheCamera)
{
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

TEST(ShootingSessions, KeepOneSessionPerCameraAcrossVisits)
{
    int made = 0;
    ShootingSessions sessions([&] {
        ++made;
        return std::make_shared<test::ScriptedBehavior>();
    }, nullptr);
    auto camera = std::make_shared<test::ScreenCamera>();
    const auto first = sessions.session(std::make_shared<AnyCamera>(camera));
    const auto again = sessions.session(std::make_shared<AnyCamera>(camera));
    const auto other =
        sessions.session(std::make_shared<AnyCamera>(std::make_shared<test::ScreenCamera>()));
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(made, 2);
}

} // namespace
} // namespace orbiscribe
