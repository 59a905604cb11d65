// How long a run still needs, guessed from how far it got since it started.
#include "pipelines/ui/ProgressEstimate.h"

#include "foundation/LocalizedString.h"

#include <cmath>

namespace orbiscribe {

namespace {

constexpr double minimumFraction = 0.02;
constexpr double minimumElapsed = 3.0;

} // namespace

ProgressEstimate::ProgressEstimate(DateOracle now)
    : now_(std::move(now))
{}

void ProgressEstimate::start(double fraction)
{
    started_ = now_();
    startFraction_ = fraction;
}

std::optional<double> ProgressEstimate::remainingSeconds(double fraction) const
{
    // There is no estimate if start() was never called, if the fraction is NaN or infinite, or if
    // the run is finished.
    if (!started_ || !std::isfinite(fraction) || fraction >= 1)
        return std::nullopt;
    // Only progress since start(fraction) counts. Work done before a pause, and the pause itself,
    // do not skew the pace.
    const double done = fraction - startFraction_;
    const double elapsed = std::chrono::duration<double>(now_() - *started_).count();
    if (done < minimumFraction || elapsed < minimumElapsed)
        return std::nullopt;
    // The remaining work is extrapolated at the pace so far. Started at 0 with 30 s elapsed at
    // 0.25 done: 30 × 0.75 / 0.25 = 90 s.
    return elapsed * (1 - fraction) / done;
}

QString ProgressEstimate::text(double fraction) const
{
    const auto remaining = remainingSeconds(fraction);
    if (!remaining)
        return {};
    return QString::fromStdString(formatted(LocalizedString::processingEstimateRemaining,
                                            {duration(*remaining).toStdString()}));
}

QString ProgressEstimate::duration(double seconds)
{
    // A hair of slack, so that 50 s measured as 50.0001 s still reads 50 s.
    constexpr double slack = 1e-3;
    // Under a minute, the time rounds up to 5 s steps, never below 5 s. 42 s gives ceil(8.4 −
    // 0.001) = 9, so "45 s". 0.5 s gives max(5, 5), so "5 s".
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(std::max(5, int(std::ceil(seconds / 5 - slack)) * 5));
    // 61 s gives ceil(1.017 − 0.001) = 2, so "2 min". From 60 minutes on, the time splits into
    // hours and minutes: 80 min reads "1 h 20 min".
    const int minutes = int(std::ceil(seconds / 60 - slack));
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

} // namespace orbiscribe
