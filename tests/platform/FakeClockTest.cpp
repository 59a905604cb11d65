/*
 * Checks that timers made by the clock's timer factory fire only from within advance, at their due
 * fake times and in time order. A one-shot timer fires once, while a repeating timer fires once
 * for each interval covered by a single advance. liveTimers counts the timers still scheduled.
 * dateOracle reports defaultStart plus the fake time elapsed.
 */
#include "platform/dispatch/FakeClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiscribe {
namespace {

TEST(FakeClock, OneShotTimerFiresOnceAfterItsInterval)
{
    FakeClock clock;
    int fired = 0;
    // The timer is due at 2.0 s, reached here by 1.999 plus 0.001.
    auto timer = clock.timerFactory()(2.0, /*repeats=*/false, [&] { ++fired; });
    clock.advance(1.999);
    EXPECT_EQ(fired, 0);
    clock.advance(0.001);
    EXPECT_EQ(fired, 1);
    clock.advance(10);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.liveTimers(), 0u);
    timer->invalidate(); // after a one-shot fired: no effect
    timer->invalidate();
    EXPECT_EQ(fired, 1);
}

TEST(FakeClock, RepeatingTimerMayFireSeveralTimesInOneAdvance)
{
    FakeClock clock;
    std::vector<double> firedAt;
    auto timer =
        clock.timerFactory()(0.5, /*repeats=*/true, [&] { firedAt.push_back(clock.elapsed()); });
    // An advance of 1.75 s covers the due times 0.5, 1.0 and 1.5. Inside each block, elapsed reads
    // that block's due time, not the end of the advance.
    clock.advance(1.75);
    EXPECT_EQ(firedAt, (std::vector<double>{0.5, 1.0, 1.5}));
    EXPECT_DOUBLE_EQ(clock.elapsed(), 1.75);
    EXPECT_EQ(clock.liveTimers(), 1u);
    timer->invalidate();
    timer->invalidate(); // twice: no further effect
    clock.advance(5);
    EXPECT_EQ(firedAt.size(), 3u);
    EXPECT_EQ(clock.liveTimers(), 0u);
}

TEST(FakeClock, InvalidatedTimerNeverFires)
{
    FakeClock clock;
    int fired = 0;
    auto timer = clock.timerFactory()(1.0, /*repeats=*/false, [&] { ++fired; });
    timer->invalidate();
    clock.advance(3);
    EXPECT_EQ(fired, 0);
}

// The trace runs r at 1 s, r at 2 s, then L at 2.5 s, which schedules n at 2.75 s, then r at 3 s.
// The log then has 5 characters, so that r invalidates its own timer. A timer scheduled during an
// advance still fires within it.
TEST(FakeClock, TimersFireInTimeOrderAndMayRescheduleFromTheirBlock)
{
    FakeClock clock;
    auto factory = clock.timerFactory();
    std::string log;
    std::shared_ptr<AppleTimer> repeating;
    repeating = factory(1.0, /*repeats=*/true, [&] {
        log += 'r';
        if (log.size() >= 3)
            repeating->invalidate(); // from inside its own firing
    });
    auto late = factory(2.5, /*repeats=*/false, [&] {
        log += 'L';
        factory(0.25, /*repeats=*/false, [&] { log += 'n'; });
    });
    clock.advance(10);
    EXPECT_EQ(log, "rrLnr");
    EXPECT_EQ(clock.liveTimers(), 0u);
}

// The timer stays scheduled and keeps repeating even though its returned handle is discarded.
TEST(FakeClock, TimerLivesOnWhenItsHandleIsDropped)
{
    FakeClock clock;
    int fired = 0;
    clock.timerFactory()(1.0, /*repeats=*/true, [&] { ++fired; });
    clock.advance(3);
    EXPECT_EQ(fired, 3);
}

TEST(FakeClock, DateOracleFollowsTheClock)
{
    FakeClock clock;
    auto oracle = clock.dateOracle();
    const auto before = oracle();
    EXPECT_EQ(before, FakeClock::defaultStart);
    clock.advance(1.5);
    // Advancing 1.5 s moves the oracle's date by 1500 ms.
    EXPECT_EQ(oracle() - before, std::chrono::milliseconds(1500));
}

} // namespace
} // namespace orbiscribe
