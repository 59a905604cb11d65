// The monotonic clock that waits and estimates read (platform/dispatch/Clock.h), and durations
// it can add; wall time is only for the sun.
#pragma once

#include "platform/dispatch/Clock.h"

#include <chrono>

namespace orbiscribe {

/// Seconds as a duration the clocks can add without overflow: not-a-number and negative
/// values are 0, and anything beyond `limit` is `limit`.
std::chrono::nanoseconds clampedDuration(double seconds,
                                         std::chrono::seconds limit = std::chrono::hours{24 * 365 * 100});

} // namespace orbiscribe
