// Registration detector: the graph of registrations, its progress and its completion.
#include "analysis/VisionDriftDetector.h"

#include "foundation/GatherOperation.h"
#include "foundation/LocalizedString.h"
#include "platform/dispatch/OperationQueue.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <new>

namespace orbiscribe {

RegistrationTarget::RegistrationTarget(Image image)
    : image_(std::move(image))
{}

const std::expected<TranslationalRegistration, TransformError> &RegistrationTarget::registration()
{
    // std::call_once lets one caller run the lambda while concurrent callers block until it
    // returns, so the target is prepared once and every registration reads the same result; if the
    // lambda throws, the flag stays unset and the next call tries again.
    std::call_once(once_, [this] {
        const auto pixels = image_.pixels();
        if (!pixels)
            registration_ = std::unexpected(TransformError::unableToProcessImage);
        else
            registration_ = TranslationalRegistration::prepare(*pixels);
    });
    // Safe to dereference: each path through the lambda assigns registration_ before call_once
    // returns normally.
    return *registration_;
}

cv::Mat fittedToTarget(const cv::Mat &pixels, cv::Size target)
{
    // Same size returns the input header itself, sharing its pixel data without a copy.
    if (pixels.size() == target)
        return pixels;
    const int width = std::min(pixels.cols, target.width);
    const int height = std::min(pixels.rows, target.height);
    // The rectangle starts at row rows - height, so the left columns and bottom rows survive; e.g.
    // a frame of 100 columns and 80 rows against a 90×100 target keeps columns 0..89 of all 80
    // rows.
    const cv::Mat kept = pixels(cv::Rect(0, pixels.rows - height, width, height));
    cv::Mat fitted;
    // Missing rows are added at the top and missing columns on the right, each copying the nearest
    // edge pixel; the example above gains 20 rows on top and no columns, ending at 90×100.
    cv::copyMakeBorder(kept, fitted, target.height - height, 0, 0, target.width - width,
                       cv::BORDER_REPLICATE);
    return fitted;
}

TranslationalAlignmentDetectionOperation::TranslationalAlignmentDetectionOperation(
    Image imageToTranslate, std::shared_ptr<RegistrationTarget> target)
    : imageToTranslate_(std::move(imageToTranslate))
    , target_(std::move(target))
{}

TranslationalAlignmentDetectionOperation::OptionalResult
TranslationalAlignmentDetectionOperation::calculateResult()
{
    // The target frame returns the identity without preparing the registration or reading any
    // pixels.
    if (imageToTranslate_.isSameImage(target_->image()))
        return AffineTransform::identity();
    // Checked before preparation, which may block on or run the expensive prepare step.
    if (isCancelled())
        return std::nullopt;
    const auto &registration = target_->registration();
    // A failed preparation fails every frame of the detection with that same error.
    if (!registration)
        return std::unexpected(registration.error());
    const auto pixels = imageToTranslate_.pixels();
    if (!pixels)
        return std::unexpected(TransformError::unableToProcessImage);
    // Any exception caught below leaves this initial unableToProcessImage in place.
    std::expected<TranslationalAlignment, TransformError> alignment =
        std::unexpected(TransformError::unableToProcessImage);
    try {
        alignment = registration->align(fittedToTarget(*pixels, registration->size()));
    } catch (const cv::Exception &) {
    } catch (const std::bad_alloc &) {
    }
    // Called on success and failure alike, after the last use of the pixels.
    imageToTranslate_.releasePixels();
    if (!alignment)
        return std::unexpected(alignment.error());
    // Pixel rows grow downward; the delivered frame's y grows upward.
    return AffineTransform::translation(alignment->shift.x, -alignment->shift.y);
}

// Per-detection state shared by the operation callbacks and by cancel(), kept alive by the shared
// pointers those callbacks capture.
struct VisionDriftDetector::Detection
{
    OperationQueue &mainQueue;
    DriftProgress progress;
    DriftCompletion completion;
    // Weak, so cancel() reaches only operations still alive and does not keep finished ones.
    std::vector<std::weak_ptr<Operation>> registrations;
    std::mutex mutex;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> completed{false};

    void complete(const std::shared_ptr<Detection> &self, DriftResult result)
    {
        // exchange makes the completion run at most once, whichever thread calls first.
        if (completed.exchange(true))
            return;
        mainQueue.addOperation([self, result = std::move(result)] {
            if (self->completion)
                self->completion(result);
        });
    }
};

VisionDriftDetector::VisionDriftDetector(OperationQueue &mainQueue, OperationQueue &workQueue,
                                         Logger &logger)
    : mainQueue_(mainQueue)
    , workQueue_(workQueue)
    , logger_(logger)
{}

void VisionDriftDetector::detect(std::vector<Image> images, DriftProgress progress,
                                 DriftCompletion completion, DriftUnreadable)
{
    // With no image there is no middle image to register against.
    if (images.empty()) {
        completeDetection(mainQueue_, std::move(completion),
                          std::unexpected(TransformError::insufficientData));
        return;
    }
    const std::size_t n = images.size();
    auto detection = std::shared_ptr<Detection>(
        new Detection{mainQueue_, std::move(progress), std::move(completion), {}, {}});
    // The middle image: n = 5 picks images[2], n = 4 also picks images[2].
    auto target = std::make_shared<RegistrationTarget>(images[n / 2]);

    using Gather = GatherOperation<AffineTransform, TransformError>;
    std::vector<Gather::Input> registrations;
    for (std::size_t i = 0; i < n; ++i) {
        auto operation =
            std::make_shared<TranslationalAlignmentDetectionOperation>(images[i], target);
        // The fraction follows the image's index, not how many have finished, and covers only the
        // first half of the range: i = 4, n = 10 reports 0.25.
        operation->setOnFinish([detection, i, n](const auto &result) {
            // Failed or absent results report no progress.
            if (!result || !*result)
                return;
            const std::string message =
                formatted(LocalizedString::visionDriftDetectorProgressAlignmentCalculation,
                          {static_cast<long long>(i + 1), static_cast<long long>(n)});
            detection->mainQueue.addOperation([detection, i, n, message] {
                if (detection->progress)
                    detection->progress(double(i + 1) / (2.0 * double(n)), std::nullopt, message);
            });
        });
        registrations.push_back(std::move(operation));
    }
    auto gather = std::make_shared<Gather>(registrations, /*ignoreFailures=*/true);
    // The gather is never cancelled, so every detection ends with one completion.
    const std::weak_ptr<Gather> weakGather = gather;
    gather->setOnFinish([detection](const auto &result) {
        // A cancelled detection ends in insufficientData even if the gather produced a result.
        if (detection->cancelled || !result || !*result)
            detection->complete(detection, std::unexpected(TransformError::insufficientData));
        else
            detection->complete(detection, **result);
    });
    {
        std::lock_guard lock(detection->mutex);
        // Recorded under the detection's mutex because cancel() may walk this list from another
        // thread.
        for (const auto &operation : registrations)
            detection->registrations.push_back(operation);
    }
    {
        std::lock_guard lock(mutex_);
        // Expired entries are pruned on each new detection, so the list only grows with detections
        // still alive.
        std::erase_if(detections_, [](const auto &weak) { return weak.expired(); });
        detections_.push_back(detection);
    }
    std::vector<std::shared_ptr<Operation>> operations(registrations.begin(), registrations.end());
    operations.push_back(gather);
    // The gather goes in with its inputs, and detect returns without waiting for any of them.
    workQueue_.addOperations(std::move(operations), /*waitUntilFinished=*/false);
}

void VisionDriftDetector::cancel()
{
    std::vector<std::shared_ptr<Detection>> running;
    {
        // Strong references are taken under the detector's lock, then cancellation runs outside
        // it.
        std::lock_guard lock(mutex_);
        for (const auto &weak : detections_)
            if (auto detection = weak.lock())
                running.push_back(std::move(detection));
    }
    for (const auto &detection : running) {
        // Set before the operations are cancelled, so the gather's finish maps the outcome to
        // insufficientData.
        detection->cancelled = true;
        std::lock_guard lock(detection->mutex);
        for (const auto &weak : detection->registrations)
            if (auto operation = weak.lock())
                operation->cancel();
    }
}

} // namespace orbiscribe
