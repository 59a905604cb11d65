// Histograms drawn on a work queue, only the newest request reporting.
#include "pipelines/CoreImageHistogramProcessor.h"

#include "pipelines/detail/PixelKernels.h"
#include "platform/dispatch/OperationQueue.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <new>

namespace orbiscribe {

// The counter is held by a shared_ptr so queued work can compare against it without going through
// the processor.
CoreImageHistogramProcessor::CoreImageHistogramProcessor(OperationQueue &mainQueue,
                                                         OperationQueue &workQueue)
    : mainQueue_(mainQueue)
    , workQueue_(workQueue)
    , latest_(std::make_shared<std::atomic<std::uint64_t>>(0))
{}

// A size as a whole count of at least 1, or nothing when it is not a finite number.
static std::optional<int> wholeSize(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    // For example 300.7 gives 300, 0.2 gives 1, and 1e9 gives maximumSize. NaN and infinities give
    // nothing.
    return int(std::clamp(value, 1.0, double(CoreImageHistogramProcessor::maximumSize)));
}

void CoreImageHistogramProcessor::histogram(
    const PipelineImage &image, double width, double height,
    std::function<void(const std::optional<Image> &)> completion)
{
    // Each call takes the next number, and a request stays current only while the counter still
    // equals it.
    const std::uint64_t request = ++*latest_;
    OperationQueue &mainQueue = mainQueue_;
    const auto deliver = [&mainQueue, latest = latest_, request,
                          completion](std::optional<Image> picture) {
        mainQueue.addOperation([latest, request, completion, picture = std::move(picture)] {
            // This final check keeps an older request that finishes late from ever reaching its
            // completion.
            if (*latest == request && completion)
                completion(picture);
        });
    };
    const auto bins = wholeSize(width);
    const auto rows = wholeSize(height);
    if (!bins || !rows) {
        // A bad size still answers with no picture, on the main queue and only if this request is
        // the newest.
        deliver(std::nullopt);
        return;
    }
    workQueue_.addOperation([latest = latest_, request, image, bins = *bins, rows = *rows,
                             deliver] {
        // Checks between the costly steps skip work for a request already superseded; such a
        // request never calls its completion.
        if (*latest != request)
            return;
        auto rgb = image.render();
        if (!rgb) {
            deliver(std::nullopt);
            return;
        }
        if (*latest != request)
            return;
        // OpenCV errors and failed allocations become an answer with no picture.
        try {
            const auto counts = detail::histogram(*rgb, bins);
            if (*latest != request)
                return;
            deliver(Image::fromMat(detail::histogramPicture(counts, rows)));
        } catch (const cv::Exception &) {
            deliver(std::nullopt);
        } catch (const std::bad_alloc &) {
            deliver(std::nullopt);
        }
    });
}

} // namespace orbiscribe
