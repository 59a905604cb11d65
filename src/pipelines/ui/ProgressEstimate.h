// How long a run still needs, guessed from how far it got since it started.
#pragma once

#include "platform/dispatch/Clock.h"

#include <QString>

#include <optional>

namespace orbiscribe {

/// Extrapolates the pace so far to the rest of the run. Main thread only.
class ProgressEstimate
{
public:
    explicit ProgressEstimate(DateOracle now);

    /// The run begins (or goes on after a pause, such as the photographer's adjustments) now,
    /// at `fraction` done.
    void start(double fraction = 0);
    /// Seconds still needed at `fraction` done; nothing before the run started, before 2% or
    /// 3 seconds (too early to say), or once it is done.
    std::optional<double> remainingSeconds(double fraction) const;
    /// "About 3 min left", "About 40 s left"; empty when there is no estimate.
    QString text(double fraction) const;

    /// "40 s", "3 min", "1 h 20 min": rounded up, in 5 s steps below a minute.
    static QString duration(double seconds);

private:
    DateOracle now_;
    std::optional<std::chrono::system_clock::time_point> started_;
    double startFraction_ = 0;
};

} // namespace orbiscribe
