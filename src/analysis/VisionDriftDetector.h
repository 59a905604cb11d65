// The registration drift detector: one translation per image against the series' middle image.
#pragma once

#include "analysis/DriftDetector.h"
#include "analysis/TranslationalRegistration.h"
#include "foundation/ValueOperation.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orbiscribe {

class Logger;
class Operation;
class OperationQueue;

/// The target prepared once per detection and shared by its registrations.
class RegistrationTarget
{
public:
    explicit RegistrationTarget(Image image);

    const Image &image() const { return image_; }
    /// Prepares on first use (one thread prepares, the others wait).
    const std::expected<TranslationalRegistration, TransformError> &registration();

private:
    Image image_;
    std::once_flag once_;
    std::optional<std::expected<TranslationalRegistration, TransformError>> registration_;
};

/// The translation that moves `imageToTranslate` onto the target, in the image layer's
/// bottom-left frame. The target itself gets the identity. A frame that does not fit the
/// target's size is cut to the target's rectangle (bottom-left corner kept) and its edges are
/// repeated where it is smaller.
class TranslationalAlignmentDetectionOperation
    : public ValueOperation<AffineTransform, TransformError>
{
public:
    TranslationalAlignmentDetectionOperation(Image imageToTranslate,
                                             std::shared_ptr<RegistrationTarget> target);

protected:
    OptionalResult calculateResult() override;

private:
    Image imageToTranslate_;
    std::shared_ptr<RegistrationTarget> target_;
};

/// Registers every image against images[n / 2] on the work queue; reports and the completion
/// arrive on the main queue. The queues and logger are borrowed and must outlive every
/// detection. Thread-safe.
class VisionDriftDetector final : public DriftDetector
{
public:
    VisionDriftDetector(OperationQueue &mainQueue, OperationQueue &workQueue, Logger &logger);

    /// Reads whole frames with no reason kept: `unreadable` is never called.
    void detect(std::vector<Image> images, DriftProgress progress, DriftCompletion completion,
                DriftUnreadable unreadable = {}) override;
    /// Cancels this detector's registrations only; each detection still completes, with a
    /// failure (insufficientData).
    void cancel() override;

    struct Detection;

private:
    OperationQueue &mainQueue_;
    OperationQueue &workQueue_;
    Logger &logger_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Detection>> detections_;
};

/// The frame's pixels on the target's rectangle: cut to it with the bottom-left corner kept,
/// edges repeated where the frame is smaller.
cv::Mat fittedToTarget(const cv::Mat &pixels, cv::Size target);

} // namespace orbiscribe
