// How far the disk holds a series back: the share of its recent time spent waiting for it.
#pragma once

#include "shooting/SeriesClock.h"

namespace orbiscribe::detail {

/// The share of the series' time that went to waiting for the disk, weighted towards the last
/// few seconds (it decays with `timeConstant`): a disk a little too slow at every frame shows
/// as surely as one long wait, and a disk that has caught up stops showing. The disk holds the
/// series back once that share passes `holdsBackAbove` (the series then runs at three quarters
/// of its pace or less) until it falls below `keepsPaceBelow`. The loop's thread only.
class DiskPace
{
public:
    using TimePoint = SeriesClock::TimePoint;

    static constexpr double timeConstantSeconds = 10;
    static constexpr double holdsBackAbove = 0.25;
    static constexpr double keepsPaceBelow = 0.125;

    /// The series begins, or ends, a wait for the disk at `now`.
    void waitBegins(TimePoint now);
    void waitEnds(TimePoint now);
    /// Whether the disk holds the series back at `now`.
    bool holdsBack(TimePoint now);
    /// When holdsBack answers otherwise if the series goes on as it is (waiting, or not);
    /// TimePoint::max() when it never does.
    TimePoint nextChange(TimePoint now) const;
    /// The share at `now`, 0 to 1.
    double shareAt(TimePoint now) const;

private:
    void moveTo(TimePoint now);

    TimePoint since_{};
    /// The share at since_; none of the time went to the disk before the series.
    double share_ = 0;
    bool waiting_ = false;
    bool holdsBack_ = false;
};

} // namespace orbiscribe::detail
