// The remaining-time estimate on a fake camera, a fake clock and fake displays.
#include "shooting/ExposureTimeCalculator.h"

#include "FakeCamera.h"
#include "FakeDisplays.h"
#include "platform/dispatch/FakeClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbiscribe {
namespace {

// Accepted forms are a fraction, a decimal, a number with a trailing quote or " s" suffix, and
// padding spaces. Text after the quote, words, an empty label, two slashes, a zero denominator, a
// missing operand and a digit string too long for a double all yield no value.
TEST(ExposureTimeCalculator, ReadsShutterSpeedLabels)
{
    struct Case
    {
        const char *label;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"1/250", 0.004},
        {"30\"", 30},
        {"0.5", 0.5},
        {"1/8000 s", 1.0 / 8000},
        {"1.3\"", 1.3},
        {"  15 ", 15},
        {"1/ 3", 1.0 / 3},
        {"3\"2", std::nullopt},
        {"Unknown value", std::nullopt},
        {"Bulb", std::nullopt},
        {"", std::nullopt},
        {"1/2/3", std::nullopt},
        {"1/0", std::nullopt},
        {"/", std::nullopt},
        {"1/", std::nullopt},
        {"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999999",
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto seconds = ExposureTimeCalculator::parseShutterSpeed(c.label);
        // Presence is asserted first, so the value is only dereferenced when both sides hold one.
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value());
        if (seconds) {
            EXPECT_DOUBLE_EQ(*seconds, *c.seconds);
        }
    }
}

TEST(ExposureTimeCalculator, BulbModeUsesTheBulbDurationWhateverTheShutterSays)
{
    test::FakeCamera camera;
    // 1/250 gives 0.004 s, which is compared exactly.
    camera.shutter = test::shutterSpeed("1/250");
    EXPECT_EQ(ExposureTimeCalculator::exposureTime(camera), 0.004);
    // Bulb mode overrides the 1/250 label; clearing both bulb and shutter leaves no exposure time
    // at all.
    camera.bulb = true;
    camera.bulbSeconds = 120;
    EXPECT_EQ(ExposureTimeCalculator::exposureTime(camera), 120);
    camera.bulb = false;
    camera.shutter.reset();
    EXPECT_EQ(ExposureTimeCalculator::exposureTime(camera), std::nullopt);
}

TEST(RollingAverageCalculator, KeepsTheMeanOfTheLastTwentyMeasurements)
{
    RollingAverageCalculator average(5.0);
    // The seed value counts as one sample: with 5.0 and 1.0 the mean is 3.0.
    EXPECT_EQ(average.average(), 5.0);
    average.add(1.0);
    EXPECT_EQ(average.average(), 3.0);
    // Adding 1 to 25 pushes out the seed, the 1.0 and the values 1 to 5, leaving 6..25 with a mean
    // of 15.5.
    for (int i = 1; i <= 25; ++i)
        average.add(i);
    EXPECT_EQ(average.count(), 20u);
    EXPECT_DOUBLE_EQ(average.average(), (6 + 25) / 2.0) << "the mean of 6 to 25";
    average.add(-30);
    // The window becomes 7..25 (sum 304) plus -30, so 274 / 20 = 13.7, written as 15.2 - 1.5.
    EXPECT_DOUBLE_EQ(average.average(), (7.0 + 25) * 19 / 2 / 20 - 1.5) << "negative values count";
}

TEST(ExposureTimeCalculator, SentencesSpellOutAtMostTwoUnits)
{
    struct Case
    {
        double seconds;
        const char *sentence;
    };
    // 3725 s is 1 h 2 min 5 s, so the seconds are dropped; 90000 s is 25 h, giving one day and one
    // hour; 1e300 is capped at 36500 days; negative and NaN inputs read as zero.
    const Case cases[] = {
        {0, "0 seconds remaining"},
        {1, "1 second remaining"},
        {59.4, "59 seconds remaining"},
        {61, "1 minute, 1 second remaining"},
        {120, "2 minutes remaining"},
        {3725, "1 hour, 2 minutes remaining"},
        {90000, "1 day, 1 hour remaining"},
        {-42, "0 seconds remaining"},
        {std::nan(""), "0 seconds remaining"},
        {1e300, "36500 days remaining"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sentence);
        EXPECT_EQ(ExposureTimeCalculator::timeRemainingSentence(c.seconds), c.sentence);
    }
}

class ExposureTimeCalculatorTest : public ::testing::Test
{
protected:
    // Every fixture test starts from a 30 s shutter unless it sets another label.
    ExposureTimeCalculatorTest() { camera->shutter = test::shutterSpeed("30\""); }

    // Maps the fake clock onto steady_clock time points, so the calculator measures time that only
    // advances when the test advances it.
    MonotonicOracle monotonic()
    {
        return [this] {
            return std::chrono::steady_clock::time_point{clock.now().time_since_epoch()};
        };
    }
    void start(std::int64_t total) { calculator->start(camera, total, progress, label); }

    // The clock is declared before the calculator so it exists when the calculator's initializer
    // calls clock.timerFactory().
    FakeClock clock;
    std::shared_ptr<test::FakeCamera> camera = std::make_shared<test::FakeCamera>();
    std::shared_ptr<test::FakeProgress> progress = std::make_shared<test::FakeProgress>();
    std::shared_ptr<test::FakeLabel> label = std::make_shared<test::FakeLabel>();
    // The 5.0 is the starting transfer-time guess that the estimate adds to each frame's exposure.
    std::shared_ptr<ExposureTimeCalculator> calculator =
        std::make_shared<ExposureTimeCalculator>(monotonic(), clock.timerFactory(), 5.0);
};

TEST_F(ExposureTimeCalculatorTest, StartsAtCountTimesExposurePlusTransferAndCountsDown)
{
    start(10);
    // 10 frames of 35 s give 350 s, i.e. 5 min 50 s, with the bar at rest at zero.
    EXPECT_DOUBLE_EQ(calculator->estimatedDuration(), 10 * (30 + 5.0));
    EXPECT_EQ(label->text(), "5 minutes, 50 seconds remaining");
    EXPECT_EQ(progress->last(), 0.0f);
    EXPECT_FALSE(progress->lastAnimated);

    clock.advance(35);
    EXPECT_EQ(label->text(), "5 minutes, 15 seconds remaining") << "the 1/60 s timer refreshes";
    EXPECT_TRUE(progress->lastAnimated);
    // After 35 of 350 s the bar animates to 0.1 and the label reads 315 s.
    EXPECT_NEAR(progress->last(), 0.1f, 1e-4);
}

TEST_F(ExposureTimeCalculatorTest, LearnsTheTransferTimeFromEachFrame)
{
    start(4);
    clock.advance(32); // 30 s exposure, 2 s transfer
    calculator->imageReceived();
    EXPECT_EQ(calculator->currentImage(), 1);
    // The 2 s measured transfer is averaged with the 5.0 seed, giving 3.5 s.
    EXPECT_DOUBLE_EQ(calculator->averageTransferTime(), (5.0 + 2.0) / 2);
    // 32 s spent, three frames of 30 + 3.5 s left.
    EXPECT_DOUBLE_EQ(calculator->estimatedDuration(), 32 + 3 * 33.5);
}

TEST_F(ExposureTimeCalculatorTest, WithoutAnExposureTimeProgressFollowsTheCount)
{
    camera->shutter = test::shutterSpeed("Unknown value");
    start(4);
    // With no parsable shutter the total is zero, yet the bar stays finite rather than dividing by
    // it.
    EXPECT_EQ(calculator->estimatedDuration(), 0);
    clock.advance(10);
    calculator->imageReceived();
    EXPECT_EQ(calculator->currentImage(), 0) << "frames without an exposure time are not counted";
    for (const float value : progress->values)
        EXPECT_TRUE(std::isfinite(value));
    EXPECT_EQ(progress->last(), 0.0f);
    EXPECT_EQ(label->text(), std::nullopt) << "no made-up time";

    // Dropping the camera mid-series must not move the bar either.
    camera.reset();
    clock.advance(1);
    EXPECT_EQ(progress->last(), 0.0f);
}

TEST_F(ExposureTimeCalculatorTest, AnOverdueSeriesShowsAFullBar)
{
    // A one-frame series estimates 35 s; at 100 s the bar is clamped to full and the countdown to
    // zero.
    start(1);
    clock.advance(100);
    EXPECT_EQ(progress->last(), 1.0f);
    EXPECT_EQ(label->text(), "0 seconds remaining");
}

TEST_F(ExposureTimeCalculatorTest, StopClearsTheLabelAndKeepsTheBar)
{
    start(10);
    clock.advance(70);
    const float bar = progress->last();
    const auto updates = progress->values.size();
    // Stopping destroys the timer, so later clock advances leave the bar values untouched.
    calculator->stop();
    EXPECT_EQ(label->text(), std::nullopt);
    clock.advance(60);
    EXPECT_EQ(progress->values.size(), updates) << "the timer no longer runs";
    EXPECT_EQ(progress->last(), bar);
    EXPECT_EQ(clock.liveTimers(), 0u);
}

TEST_F(ExposureTimeCalculatorTest, ASecondStartReplacesTheTimerAndKeepsTheAverage)
{
    start(2);
    clock.advance(32);
    calculator->imageReceived();
    // Restarting resets the frame count but keeps the learnt 3.5 s, so 3 × 33.5 = 100.5 s.
    start(3);
    EXPECT_EQ(clock.liveTimers(), 1u);
    EXPECT_EQ(calculator->currentImage(), 0);
    EXPECT_DOUBLE_EQ(calculator->averageTransferTime(), 3.5);
    EXPECT_DOUBLE_EQ(calculator->estimatedDuration(), 3 * 33.5);
}

TEST_F(ExposureTimeCalculatorTest, DisplaysThatAreGoneAreLeftAlone)
{
    start(3);
    // With the bar gone the label keeps its start text of 3 × 35 = 105 s.
    progress.reset();
    clock.advance(5);
    EXPECT_EQ(label->text(), "1 minute, 45 seconds remaining") << "no refresh without the bar";
    // Destroying the calculator must also release its timer.
    calculator.reset();
    clock.advance(5);
    EXPECT_EQ(clock.liveTimers(), 0u) << "the calculator's timer ends with it";
}

// A series keeps its estimate while no screen shows it; a screen that comes back shows where the
// series is, not a new estimate from zero, and only a shown estimate keeps a timer running.
TEST_F(ExposureTimeCalculatorTest, AnEstimateWithoutDisplaysGoesOnAndShowsWhereItIsOnReturn)
{
    // Empty display pointers start the estimate without creating a timer.
    calculator->start(camera, 10, {}, {});
    EXPECT_EQ(clock.liveTimers(), 0u) << "nothing to refresh, nothing to wake for";
    for (int frame = 0; frame < 4; ++frame) {
        clock.advance(32);
        calculator->imageReceived();
    }
    clock.advance(10);
    // Four 32 s frames end at 128 s, plus 10 s gives 138 s elapsed.
    EXPECT_EQ(calculator->currentImage(), 4);

    calculator->show(progress, label);
    // 138 s spent; six frames of 30 s plus the learnt transfer time left after the 128 s mark.
    const double estimate = calculator->estimatedDuration();
    // The learnt transfer time is positive, so the estimate exceeds 128 + 180 s.
    EXPECT_GT(estimate, 128 + 6 * 30);
    EXPECT_EQ(label->text(), ExposureTimeCalculator::timeRemainingSentence(estimate - 138));
    EXPECT_NEAR(progress->last(), 138 / estimate, 1e-4);
    EXPECT_FALSE(progress->lastAnimated) << "the bar is put where it is, not animated from 0";
    EXPECT_EQ(clock.liveTimers(), 1u);

    // After both displays go, the next tick ends the timer while the frame count keeps rising.
    progress.reset();
    label.reset();
    clock.advance(1);
    EXPECT_EQ(clock.liveTimers(), 0u) << "the screen went: the timer stops";
    calculator->imageReceived();
    EXPECT_EQ(calculator->currentImage(), 5) << "the estimate itself goes on";
}

} // namespace
} // namespace orbiscribe
