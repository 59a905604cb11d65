// How far the disk holds a series back.
#include "shooting/detail/DiskPace.h"

#include <chrono>
#include <cmath>

namespace orbiscribe::detail {

namespace {

double secondsBetween(SeriesClock::TimePoint from, SeriesClock::TimePoint to)
{
    // Negative or zero spans count as no time, so a clock that goes backwards cannot make the
    // decay grow.
    return to > from ? std::chrono::duration<double>(to - from).count() : 0.0;
}

/// A moment past a computed crossing, so that the share has crossed when it is looked at.
constexpr auto pastTheCrossing = std::chrono::milliseconds(1);

} // namespace

double DiskPace::shareAt(TimePoint now) const
{
    // The share moves exponentially toward 1 while waiting and toward 0 otherwise. Waiting for 10
    // s from a share of 0 gives 1 - e^-1 ≈ 0.63.
    const double decay = std::exp(-secondsBetween(since_, now) / timeConstantSeconds);
    return waiting_ ? 1 - (1 - share_) * decay : share_ * decay;
}

void DiskPace::moveTo(TimePoint now)
{
    // since_ never moves backwards, and a repeated instant changes nothing.
    if (now <= since_)
        return;
    share_ = shareAt(now);
    since_ = now;
}

void DiskPace::waitBegins(TimePoint now)
{
    moveTo(now);
    waiting_ = true;
}

void DiskPace::waitEnds(TimePoint now)
{
    moveTo(now);
    waiting_ = false;
}

bool DiskPace::holdsBack(TimePoint now)
{
    // This is hysteresis. Between 0.125 and 0.25 the previous answer stands, so a share hovering
    // near one threshold does not flip the answer.
    const double share = shareAt(now);
    if (!holdsBack_ && share > holdsBackAbove)
        holdsBack_ = true;
    else if (holdsBack_ && share < keepsPaceBelow)
        holdsBack_ = false;
    return holdsBack_;
}

DiskPace::TimePoint DiskPace::nextChange(TimePoint now) const
{
    const double share = shareAt(now);
    double seconds = 0;
    // This solves the decay for the crossing time. Waiting from a share of 0 crosses 0.25 after
    // 10·ln(1/0.75) ≈ 2.9 s. Not waiting from 0.25 falls below 0.125 after 10·ln 2 ≈ 6.9 s.
    if (waiting_ && !holdsBack_)
        seconds = share > holdsBackAbove
                      ? 0
                      : timeConstantSeconds * std::log((1 - share) / (1 - holdsBackAbove));
    else if (!waiting_ && holdsBack_)
        seconds = share < keepsPaceBelow ? 0
                                         : timeConstantSeconds * std::log(share / keepsPaceBelow);
    else
        return TimePoint::max();
    // The answer uses holdsBack_ as last set by holdsBack(), so that call should come before this
    // one.
    return now +
           std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)) +
           pastTheCrossing;
}

} // namespace orbiscribe::detail
