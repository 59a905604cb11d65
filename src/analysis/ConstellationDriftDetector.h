// The star-alignment drift detector: stars, triangles, matching and a rigid fit per image.
#pragma once

#include "analysis/DriftDetector.h"

#include <memory>
#include <mutex>
#include <vector>

namespace orbiscribe {

class Logger;
class Operation;
class OperationQueue;
class Settings;
class StageTimes;

/// Builds one graph of operations per detection and runs it on the work queue; reports and the
/// completion arrive on the main queue. The queues, logger and settings are borrowed and must
/// outlive every detection. Thread-safe.
class ConstellationDriftDetector final : public DriftDetector
{
public:
    /// `refineStarCentres` false keeps the detector's whole-pixel star centres (for measuring
    /// what the refinement gains). With `stageTimes` (borrowed, outliving the detections), the
    /// detections are timed: reading, finding stars, and matching them (everything after).
    ConstellationDriftDetector(OperationQueue &mainQueue, OperationQueue &workQueue, Logger &logger,
                               Settings &settings, bool refineStarCentres = true,
                               StageTimes *stageTimes = nullptr);
    ~ConstellationDriftDetector() override;

    void detect(std::vector<Image> images, DriftProgress progress, DriftCompletion completion,
                DriftUnreadable unreadable = {}) override;
    /// Cancels the operations of this detector's detections only; each still gets its
    /// completion, a failure with insufficientData.
    void cancel() override;

    struct Detection;

private:
    std::vector<std::shared_ptr<Operation>> makeOperations(const std::shared_ptr<Detection> &);

    OperationQueue &mainQueue_;
    OperationQueue &workQueue_;
    Logger &logger_;
    Settings &settings_;
    bool refineStarCentres_;
    StageTimes *stageTimes_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Detection>> detections_;
};

} // namespace orbiscribe
