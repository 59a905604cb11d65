// The histogram picture beside the manual adjustments.
#pragma once

#include "pipelines/PipelineImage.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orbiscribe {

class OperationQueue;

class HistogramProcessor
{
public:
    virtual ~HistogramProcessor() = default;

    /// Returns at once. The completion comes on the main queue with a picture `width` bins
    /// wide and `height` rows tall, or with nothing when it cannot be made (a size that is
    /// not a finite number), or not at all when a newer request replaced this one.
    virtual void histogram(const PipelineImage &image, double width, double height,
                           std::function<void(const std::optional<Image> &)> completion) = 0;
};

/// Draws on the work queue. A newer request supersedes older ones of this processor only; it
/// never cancels other work on the queue. The queues are borrowed and must outlive the work.
class CoreImageHistogramProcessor final : public HistogramProcessor
{
public:
    CoreImageHistogramProcessor(OperationQueue &mainQueue, OperationQueue &workQueue);

    void histogram(const PipelineImage &image, double width, double height,
                   std::function<void(const std::optional<Image> &)> completion) override;

    /// At most this many bins and rows: a screen is never wider.
    static constexpr int maximumSize = 16384;

private:
    OperationQueue &mainQueue_;
    OperationQueue &workQueue_;
    std::shared_ptr<std::atomic<std::uint64_t>> latest_;
};

} // namespace orbiscribe
