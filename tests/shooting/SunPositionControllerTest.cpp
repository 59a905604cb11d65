// The "Time of Day" row's controller on fake displays, a fake location source and a fake clock.
#include "shooting/DefaultSunPositionController.h"

#include "FakeDisplays.h"
#include "platform/dispatch/FakeClock.h"
#include "shooting/SunPositionCalculator.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbiscribe {
namespace {

// Returns whatever phase the test sets and records each place it was asked about; the record is
// mutable because timeOfDay is const.
class FakeCalculator final : public SunPositionCalculator
{
public:
    TimeOfDay timeOfDay(double latitude, double longitude) const override
    {
        asked.push_back({latitude, longitude});
        return phase;
    }
    TimeOfDay phase = TimeOfDay::night;
    mutable std::vector<Location> asked;
};

/// Keeps every request until the test answers it.
class FakeRetriever final : public LocationRetriever
{
public:
    // With immediateAnswer set it answers synchronously; otherwise it keeps the callback until
    // answer() is called.
    void retrieveLocation(std::function<void(const LocationResult &)> callback) override
    {
        ++requests;
        if (immediateAnswer) {
            callback(*immediateAnswer);
            return;
        }
        waiting.push_back(std::move(callback));
    }
    void answer(const LocationResult &result)
    {
        // The list is emptied before the callbacks run, so a callback that requests again lands in
        // the fresh list and is not answered in the same round.
        auto callbacks = std::exchange(waiting, {});
        for (const auto &callback : callbacks)
            callback(result);
    }

    int requests = 0;
    std::optional<LocationResult> immediateAnswer;
    std::vector<std::function<void(const LocationResult &)>> waiting;
};

class SunPositionControllerTest : public ::testing::Test
{
protected:
    void start() { controller->start(row, label); }

    FakeCalculator calculator;
    FakeRetriever retriever;
    FakeClock clock;
    // Held by shared_ptr so a test can drop the controller while the retriever still holds its
    // callback.
    std::shared_ptr<DefaultSunPositionController> controller =
        std::make_shared<DefaultSunPositionController>(calculator, retriever, clock.timerFactory());
    std::shared_ptr<test::FakeRow> row = std::make_shared<test::FakeRow>();
    std::shared_ptr<test::FakeLabel> label = std::make_shared<test::FakeLabel>();
};

TEST_F(SunPositionControllerTest, HidesTheRowUntilALocationArrivesThenShowsThePhase)
{
    start();
    EXPECT_TRUE(row->hidden);
    EXPECT_EQ(retriever.requests, 1);
    EXPECT_FALSE(controller->hasTimer());

    calculator.phase = TimeOfDay::astronomicalTwilight;
    retriever.answer(Location{48.85, 2.35});

    EXPECT_FALSE(row->hidden);
    EXPECT_EQ(label->text(), "Astronomical Twilight");
    EXPECT_EQ(row->accessibilityValue, "Astronomical Twilight");
    ASSERT_EQ(calculator.asked.size(), 1u);
    EXPECT_EQ(calculator.asked[0], Location(48.85, 2.35));
    // The first location starts exactly one refresh timer.
    EXPECT_EQ(clock.liveTimers(), 1u);
}

TEST_F(SunPositionControllerTest, RefreshesEveryMinuteWithAFreshLocation)
{
    start();
    retriever.answer(Location{1, 2});
    // At 59 seconds no refresh has run; the 60th second sends the second request.
    clock.advance(59);
    EXPECT_EQ(retriever.requests, 1);
    clock.advance(1);
    EXPECT_EQ(retriever.requests, 2);

    calculator.phase = TimeOfDay::day;
    retriever.answer(Location{3, 4});
    EXPECT_EQ(label->text(), "Day");
    // The later answer updates the label and keeps a single timer rather than starting another.
    EXPECT_EQ(clock.liveTimers(), 1u) << "a later result keeps the one timer";
}

TEST_F(SunPositionControllerTest, AFailureKeepsShowingTheLastPlaceAtTheCurrentInstant)
{
    struct Case
    {
        const char *name;
        bool hadLocation;
        LocationError error;
    };
    const Case cases[] = {
        {"first answer unavailable", false, LocationError::unavailable},
        {"first answer unauthorized", false, LocationError::unauthorized},
        {"later answer unavailable", true, LocationError::unavailable},
        {"later answer unauthorized", true, LocationError::unauthorized},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own clock, retriever and calculator; only the row and label are
        // shared with the fixture.
        FakeClock caseClock;
        FakeRetriever caseRetriever;
        FakeCalculator caseCalculator;
        auto caseController = std::make_shared<DefaultSunPositionController>(
            caseCalculator, caseRetriever, caseClock.timerFactory());
        caseController->start(row, label);
        if (c.hadLocation) {
            caseRetriever.answer(Location{5, 6});
            caseClock.advance(60);
        }
        caseRetriever.answer(std::unexpected(c.error));
        EXPECT_EQ(row->hidden, !c.hadLocation);
        // With an earlier place, the calculator has been asked twice, both times for (5, 6): once
        // for the first answer and once more by the time the failure arrives. Without one, it was
        // never asked.
        EXPECT_EQ(caseCalculator.asked.size(), c.hadLocation ? 2u : 0u);
        if (c.hadLocation) {
            EXPECT_EQ(caseCalculator.asked.back(), Location(5, 6));
        }
        // A timer exists only if some location ever arrived.
        EXPECT_EQ(caseClock.liveTimers(), c.hadLocation ? 1u : 0u);
    }
}

TEST_F(SunPositionControllerTest, LeavingAndComingBackHidesTheRowUntilANewLocation)
{
    start();
    retriever.answer(Location{1, 2});
    controller->stop();
    EXPECT_EQ(clock.liveTimers(), 0u);
    EXPECT_FALSE(controller->hasTimer());
    // The calculator's default phase is night, so the label still shows "Night" after stop.
    EXPECT_EQ(label->text(), "Night") << "stop leaves the label's text";

    start();
    EXPECT_TRUE(row->hidden);
    // Without a new result no timer runs, so two minutes pass with no refresh.
    clock.advance(120);
    EXPECT_EQ(retriever.requests, 2) << "no refresh runs before the new result";
    retriever.answer(Location{1, 2});
    EXPECT_FALSE(row->hidden);
    EXPECT_EQ(clock.liveTimers(), 1u);
    clock.advance(60);
    EXPECT_EQ(retriever.requests, 3);
}

TEST_F(SunPositionControllerTest, ARefreshOffTheWindowDoesNothing)
{
    // A row outside the window makes start do nothing: no request, no timer, row hidden.
    row->inWindow = false;
    start();
    EXPECT_EQ(retriever.requests, 0);
    EXPECT_TRUE(row->hidden);
    EXPECT_FALSE(controller->hasTimer());
}

TEST_F(SunPositionControllerTest, TheRowGoingAwayEndsTheRefresh)
{
    start();
    retriever.answer(Location{1, 2});
    // With the row gone, the next tick neither requests nor keeps its timer.
    row.reset();
    clock.advance(60);
    EXPECT_EQ(retriever.requests, 1);
    EXPECT_EQ(clock.liveTimers(), 0u);
    EXPECT_FALSE(controller->hasTimer());
}

// A position service that never answers must not collect a waiting callback every minute; the
// phase still follows the clock for the last place known.
TEST_F(SunPositionControllerTest, AnUnansweredRequestIsNotRepeatedEveryMinute)
{
    start();
    retriever.answer(Location{7, 8});
    // The tick at 60 seconds sends the second request; it is never answered.
    clock.advance(60);
    EXPECT_EQ(retriever.requests, 2);
    for (int minute = 0; minute < 10; ++minute)
        clock.advance(60);
    EXPECT_EQ(retriever.requests, 2);
    EXPECT_EQ(retriever.waiting.size(), 1u);
    // The ten later ticks find that request still open and only recompute for (7, 8), so asked = 1
    // + 10 = 11.
    EXPECT_EQ(calculator.asked.size(), 11u) << "each minute recomputes the phase for (7, 8)";

    retriever.answer(Location{9, 10});
    clock.advance(60);
    // After the open request is answered, the next tick requests again.
    EXPECT_EQ(retriever.requests, 3);
}

TEST_F(SunPositionControllerTest, AControllerThatIsGoneIgnoresALateAnswer)
{
    start();
    controller.reset();
    retriever.answer(Location{1, 2});
    // The late answer reaches no controller, so the row stays hidden and no timer starts.
    EXPECT_TRUE(row->hidden);
    EXPECT_EQ(clock.liveTimers(), 0u);
}

} // namespace
} // namespace orbiscribe
