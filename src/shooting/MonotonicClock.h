// Seconds as durations the monotonic clocks of waits and estimates can add (the clocks are in
// platform/dispatch/Clock.h); wall time is only for the sun.
#pragma once

#include <chrono>

namespace orbiscribe {

/// Seconds as a duration the clocks can add without overflow: not-a-number and negative
/// values are 0, and anything beyond `limit` is `limit`.
std::chrono::nanoseconds clampedDuration(double seconds,
                                         std::chrono::seconds limit = std::chrono::hours{24 * 365 * 100});

} // namespace orbiscribe
