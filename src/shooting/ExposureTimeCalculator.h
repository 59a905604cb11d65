// The remaining-time estimate: exposure time from the camera, transfer time learnt per frame.
#pragma once

#include "platform/dispatch/AppleTimer.h"
#include "platform/dispatch/Clock.h"
#include "shooting/ExposureTimeEstimator.h"
#include "shooting/RollingAverageCalculator.h"

#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

/// Main thread only; build it as a shared object (its refresh timer holds it weakly).
class ExposureTimeCalculator final
    : public ExposureTimeEstimator
    , public std::enable_shared_from_this<ExposureTimeCalculator>
{
public:
    static constexpr double refreshInterval = 1.0 / 60;

    ExposureTimeCalculator(MonotonicOracle clock, TimerFactory timerFactory,
                           double initialTransferEstimate);
    ~ExposureTimeCalculator() override;

    void start(std::weak_ptr<Camera> camera, std::int64_t totalImages,
               std::weak_ptr<ProgressDisplay> progressView,
               std::weak_ptr<LabelDisplay> label) override;
    void show(std::weak_ptr<ProgressDisplay> progressView,
              std::weak_ptr<LabelDisplay> label) override;
    void imageReceived() override;
    void stop() override;

    /// Refreshes the bar and the label.
    void updateProgress(bool animated);
    /// Estimated length of the whole series in seconds; 0 when the exposure time is unknown.
    double estimatedDuration() const;
    /// The camera's exposure time in seconds: the bulb duration in bulb mode, else the shutter
    /// speed label read as a number; none when it cannot be read.
    static std::optional<double> exposureTime(const Camera &camera);
    /// Reads a shutter speed label ("1/250", "30\"", "0.5") as seconds; none when the label is
    /// no number.
    static std::optional<double> parseShutterSpeed(std::string_view label);
    /// "2 hours, 5 minutes remaining": at most two units, spelled out.
    static std::string timeRemainingSentence(double seconds);

    double averageTransferTime() const { return transferTimeCalculator_.average(); }
    std::int64_t currentImage() const { return currentImage_; }

private:
    void invalidateTimer();
    /// Refreshes the displays while there are any; no displays, no timer.
    void scheduleRefresh();

    RollingAverageCalculator transferTimeCalculator_;
    MonotonicOracle clock_;
    TimerFactory timerFactory_;
    std::int64_t totalImages_ = 0;
    std::int64_t currentImage_ = 0;
    std::optional<std::chrono::steady_clock::time_point> startTime_;
    std::optional<std::chrono::steady_clock::time_point> lastImageStartTime_;
    std::shared_ptr<AppleTimer> timer_;
    std::weak_ptr<Camera> camera_;
    std::weak_ptr<ProgressDisplay> progressView_;
    std::weak_ptr<LabelDisplay> label_;
};

} // namespace orbiscribe
