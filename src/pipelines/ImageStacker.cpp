// Stacking exposures: one frame at a time into a float accumulator.
#include "pipelines/ImageStacker.h"

#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "pipelines/PreviewSize.h"
#include "pipelines/detail/PixelKernels.h"
#include "platform/dispatch/OperationQueue.h"

#include <opencv2/core.hpp>

#include <new>

namespace orbiscribe {

StackExposuresOperation::StackExposuresOperation(PipelineImages images, Logger &logger)
    : images_(std::move(images))
    , logger_(logger)
{}

bool StackExposuresOperation::reportsWanted() const
{
    return progressInformer && (!wantsProgress || wantsProgress());
}

StackExposuresOperation::OptionalResult StackExposuresOperation::calculateResult()
{
    const std::size_t count = images_.size();
    if (count == 0)
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    if (count == 1)
        return images_.front();
    const Size extent = images_.front().extent();
    cv::Mat sumRGB;
    cv::Mat sumCoverage;
    try {
        sumRGB = cv::Mat::zeros(int(extent.height), int(extent.width), CV_32FC3);
        sumCoverage = cv::Mat::zeros(sumRGB.size(), CV_32FC1);
    } catch (const cv::Exception &) {
        logger_.error("Unable to allocate the stack of " + std::to_string(int(extent.width)) +
                      "x" + std::to_string(int(extent.height)) + " pixels");
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    } catch (const std::bad_alloc &) {
        logger_.error("Unable to allocate the stack of " + std::to_string(int(extent.width)) +
                      "x" + std::to_string(int(extent.height)) + " pixels");
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    }
    const float weight = 1.0f / float(count);
    std::size_t added = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (isCancelled())
            return std::nullopt;
        // A frame that cannot be read now is left out: the coverage keeps the mean right.
        if (!images_[i].accumulate(sumRGB, sumCoverage, weight))
            logger_.warning("Left out image " + std::to_string(i + 1) + " of " +
                            std::to_string(count) + ": it could not be read");
        else
            ++added;
        if (i == 0 || i % 10 != 0 || i == count - 1 || !reportsWanted())
            continue;
        std::optional<Image> preview;
        if (auto made = images_[i].preview(kPreviewLongestSide))
            preview = std::move(*made);
        progressInformer(double(i) / double(count), preview,
                         formatted(LocalizedString::processerPipelineImageStackerProgress,
                                   {static_cast<long long>(i), static_cast<long long>(count)}));
    }
    if (added == 0) {
        logger_.error("Received nil trying to stack images");
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    }
    detail::normalizeByCoverage(sumRGB, sumCoverage);
    sumCoverage.release();
    const PipelineImage stacked = PipelineImage::fromLinear(Image::fromMat(std::move(sumRGB)));
    logger_.debug("Finished stacking images together");
    if (reportsWanted()) {
        std::optional<Image> preview;
        if (auto made = stacked.preview(kPreviewLongestSide))
            preview = std::move(*made);
        progressInformer(1.0, preview,
                         formatted(LocalizedString::processerPipelineImageStackerProgressSaving,
                                   {static_cast<long long>(count)}));
    }
    return stacked;
}

CoreImageStacker::CoreImageStacker(Logger &logger, Settings &settings, OperationQueue &mainQueue,
                                   OperationQueue &workQueue)
    : logger_(logger)
    , settings_(settings)
    , mainQueue_(mainQueue)
    , workQueue_(workQueue)
{}

void CoreImageStacker::stack(PipelineImages images, StackProgress progress,
                             StackCompletion completion)
{
    auto token = runs_.start();
    auto operation = std::make_shared<StackExposuresOperation>(std::move(images), logger_);
    Settings &settings = settings_;
    operation->wantsProgress = [&settings] { return bool(settings.showStackProgress); };
    operation->progressInformer = [token, progress](double fraction,
                                                    const std::optional<Image> &preview,
                                                    const std::string &message) {
        if (!token->isCancelled() && progress)
            progress(fraction, preview, message);
    };
    OperationQueue &mainQueue = mainQueue_;
    operation->setOnFinish([&mainQueue, token, completion](const auto &result) {
        StackResult delivered = result ? *result
                                       : StackResult(std::unexpected(
                                             ImageAnalyzerError::unableToProcessData));
        mainQueue.addOperation([token, completion, delivered = std::move(delivered)] {
            if (!token->isCancelled() && completion)
                completion(delivered);
        });
    });
    {
        std::lock_guard lock(mutex_);
        std::erase_if(operations_, [](const auto &weak) { return weak.expired(); });
        operations_.push_back(operation);
    }
    workQueue_.addOperation(std::move(operation));
}

void CoreImageStacker::cancel()
{
    runs_.cancelAll();
    std::vector<std::weak_ptr<StackExposuresOperation>> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(operations_);
    }
    for (const auto &weak : running)
        if (auto operation = weak.lock())
            operation->cancel();
}

} // namespace orbiscribe
