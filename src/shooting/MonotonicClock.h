// The injected monotonic clock that waits and estimates read; wall time is only for the sun.
#pragma once

#include <chrono>
#include <functional>

namespace orbiscribe {

using MonotonicOracle = std::function<std::chrono::steady_clock::time_point()>;

inline MonotonicOracle systemMonotonicOracle()
{
    return [] { return std::chrono::steady_clock::now(); };
}

/// Seconds as a duration the clocks can add without overflow: not-a-number and negative
/// values are 0, and anything beyond `limit` is `limit`.
std::chrono::nanoseconds clampedDuration(double seconds,
                                         std::chrono::seconds limit = std::chrono::hours{24 * 365 * 100});

} // namespace orbiscribe
