// The injected sources of the current date and of a monotonic time.
#pragma once

#include <chrono>
#include <functional>

namespace orbiscribe {

/// Answers the current date; the program passes the system clock, tests a FakeClock.
using DateOracle = std::function<std::chrono::system_clock::time_point()>;

/// A DateOracle that reads the system clock.
inline DateOracle systemDateOracle()
{
    return [] { return std::chrono::system_clock::now(); };
}

/// Answers a monotonic time, for what waits and bounds measure; the program passes
/// std::chrono::steady_clock, tests a fake clock's or a manual queue's time.
using MonotonicOracle = std::function<std::chrono::steady_clock::time_point()>;

inline MonotonicOracle systemMonotonicOracle()
{
    return [] { return std::chrono::steady_clock::now(); };
}

} // namespace orbiscribe
