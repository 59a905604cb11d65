// Noise removal over a list of exposures.
#include "pipelines/SensorErrorRemover.h"

#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "pipelines/PreviewSize.h"
#include "platform/dispatch/OperationQueue.h"

namespace orbiscribe {

// The logger and both queues are borrowed references, so they must outlive every run this stage
// starts.
SensorErrorRemover::SensorErrorRemover(Logger &logger, OperationQueue &mainQueue,
                                       OperationQueue &workQueue)
    : logger_(logger)
    , mainQueue_(mainQueue)
    , workQueue_(workQueue)
{}

void SensorErrorRemover::process(PipelineImages images, StageProgress progress,
                                 StageCompletion completion, StageLeftOut)
{
    // Each run gets its own token. A later cancel() marks this token and every other one started
    // so far, but not the tokens of runs started after it.
    auto token = runs_.start();
    OperationQueue &mainQueue = mainQueue_;
    Logger &logger = logger_;
    workQueue_.addOperation([&mainQueue, &logger, token, images = std::move(images),
                             progress = std::move(progress),
                             completion = std::move(completion)] {
        // A run cancelled before the work queue reaches it does nothing at all, so neither
        // progress nor completion is reported.
        if (token->isCancelled())
            return;
        // An empty list reports no progress but still completes, with an empty list.
        if (!images.empty()) {
            std::optional<Image> preview;
            if (auto made = images.front().preview(kPreviewLongestSide))
                preview = std::move(*made);
            else
                logger.warning("Unable to make a preview of the first image");
            mainQueue.addOperation([token, progress, preview = std::move(preview)] {
                // The token is checked again here because a cancel can come between queuing this
                // call and the main queue delivering it.
                if (!token->isCancelled() && progress)
                    progress(preview, localized(LocalizedString::processerPipelineSensorErrorTitle),
                             0);
            });
        }
        PipelineImages cleaned;
        cleaned.reserve(images.size());
        // The cleaned images keep the order of the input, one for each.
        for (const PipelineImage &image : images)
            cleaned.push_back(image.removingSensorNoise());
        // A cancelled run drops its cleaned images here instead of completing.
        mainQueue.addOperation([token, completion, cleaned = std::move(cleaned)] {
            if (!token->isCancelled() && completion)
                completion(cleaned);
        });
    });
}

void SensorErrorRemover::cancel()
{
    runs_.cancelAll();
}

} // namespace orbiscribe
