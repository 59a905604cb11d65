// A clock for tests: time moves only when told, and timers fire on the caller's thread.
#pragma once

#include "platform/dispatch/AppleTimer.h"
#include "platform/dispatch/Clock.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace orbiscribe {

/// Drives the timers it makes from advance(). Thread-safe; blocks run on the advancing thread.
class FakeClock
{
public:
    /// 2024-01-01 00:00:00 UTC, a fixed start so that dates in tests are reproducible.
    static constexpr std::chrono::system_clock::time_point defaultStart{
        std::chrono::seconds{1704067200}};

    explicit FakeClock(std::chrono::system_clock::time_point start = defaultStart);
    ~FakeClock();

    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    std::chrono::system_clock::time_point now() const;
    /// Seconds advanced since construction.
    double elapsed() const;
    /// Moves time on by `seconds`, firing every timer that falls due in time order (a repeating
    /// timer may fire several times); blocks may make or invalidate timers.
    void advance(double seconds);
    /// Makes timers driven by this clock; the factory may outlive the clock (its timers never
    /// fire then).
    TimerFactory timerFactory();
    /// Timers that may still fire: neither invalidated nor one-shots that have fired.
    std::size_t liveTimers() const;
    /// A date source that reads this clock.
    DateOracle dateOracle();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace orbiscribe
