// The interface behind the shooting screen's progress bar and its time-left sentence.
#pragma once

#include <cstdint>
#include <memory>

namespace orbiscribe {

class Camera;
class LabelDisplay;
class ProgressDisplay;

/// Main thread only.
class ExposureTimeEstimator
{
public:
    virtual ~ExposureTimeEstimator() = default;

    /// Begins an estimate for a series of `totalImages` frames; keeps everything weakly. The
    /// displays may be empty: nothing is refreshed until some are shown.
    virtual void start(std::weak_ptr<Camera> camera, std::int64_t totalImages,
                       std::weak_ptr<ProgressDisplay> progressView,
                       std::weak_ptr<LabelDisplay> label) = 0;
    /// Shows the running estimate on these displays from now on, refreshed at once, in place
    /// of those it showed on (a screen that comes back to a running series). The estimate
    /// itself goes on unchanged.
    virtual void show(std::weak_ptr<ProgressDisplay> progressView,
                      std::weak_ptr<LabelDisplay> label) = 0;
    /// One frame has arrived.
    virtual void imageReceived() = 0;
    /// Ends the estimate: clears the label, leaves the bar where it is.
    virtual void stop() = 0;
};

} // namespace orbiscribe
