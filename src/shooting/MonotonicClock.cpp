// Safe conversion of user-given seconds into clock durations.
#include "shooting/MonotonicClock.h"

namespace orbiscribe {

std::chrono::nanoseconds clampedDuration(double seconds, std::chrono::seconds limit)
{
    if (!(seconds > 0))
        return std::chrono::nanoseconds{0};
    if (seconds >= static_cast<double>(limit.count()))
        return limit;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds));
}

} // namespace orbiscribe
