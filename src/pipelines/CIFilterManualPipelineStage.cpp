// The manual stage's run: previews, commits and the adjusted list.
#include "pipelines/CIFilterManualPipelineStage.h"

#include "pipelines/PreviewSize.h"
#include "platform/dispatch/OperationQueue.h"

namespace orbiscribe {

/// One exposure reduced to preview size, made once on the work queue.
struct CIFilterManualPipelineStage::PreviewSource
{
    explicit PreviewSource(PipelineImage full)
        : image(std::move(full))
    {}

    // Reduces the exposure on the first call only, under the mutex, so preview operations for the
    // same source that run at once wait rather than reduce twice. An error is cached like an
    // image, so a failed reduction is never retried for this source.
    std::expected<PipelineImage, ImageAnalyzerError> reduced()
    {
        std::lock_guard lock(mutex);
        if (!made) {
            auto rgb = image.preview(kPreviewLongestSide);
            // The preview carries the sRGB curve; the adjustments work in linear light.
            made = rgb ? std::expected<PipelineImage, ImageAnalyzerError>(
                             PipelineImage::fromEncoded(*rgb))
                       : std::unexpected(rgb.error());
        }
        return *made;
    }

    PipelineImage image;
    std::mutex mutex;
    // Empty until the first call to reduced; then it holds either the linear preview-size image or
    // the error that stopped it.
    std::optional<std::expected<PipelineImage, ImageAnalyzerError>> made;
};

CIFilterManualPipelineStage::CIFilterManualPipelineStage(OperationQueue &mainQueue,
                                                         OperationQueue &workQueue)
    : mainQueue_(mainQueue)
    , workQueue_(workQueue)
{}

// Starts a new run: cancelling the old token makes any preview or completion still queued for the
// previous run drop itself. Progress and leftOut are ignored, and values_ is kept from the last
// run.
void CIFilterManualPipelineStage::process(PipelineImages images, StageProgress,
                                          StageCompletion completion, StageLeftOut)
{
    if (token_)
        token_->cancel();
    token_ = std::make_shared<RunToken>();
    currentImageIndex_ = 0;
    currentImages_ = std::move(images);
    committedValues_.clear();
    finishedCallback_ = std::move(completion);
    // Dropped so the next preview reduces an exposure of the new list.
    previewSource_.reset();
}

// The token becomes null, so requestPreview reports unableToProcessData and a later commit finds
// no completion to call.
void CIFilterManualPipelineStage::cancel()
{
    if (token_)
        token_->cancel();
    token_.reset();
    currentImageIndex_.reset();
    currentImages_.reset();
    finishedCallback_ = nullptr;
    committedValues_.clear();
    previewSource_.reset();
}

// Empty when no run is set, and also once the last exposure has been committed and the index has
// moved past the end.
std::optional<PipelineImage> CIFilterManualPipelineStage::currentImage() const
{
    if (!currentImageIndex_ || !currentImages_ || *currentImageIndex_ >= currentImages_->size())
        return std::nullopt;
    return (*currentImages_)[*currentImageIndex_];
}

void CIFilterManualPipelineStage::setDelegate(std::weak_ptr<ManualPipelineStageDelegate> delegate)
{
    delegate_ = std::move(delegate);
}

// Without a current image or a run, the delegate hears of the failure at once, inside this call.
// Otherwise the render runs on the work queue and reaches the delegate on the main queue.
void CIFilterManualPipelineStage::requestPreview()
{
    const auto current = currentImage();
    if (!current || !token_) {
        if (const auto delegate = delegate_.lock())
            delegate->manualStageDidRender(std::unexpected(ImageAnalyzerError::unableToProcessData));
        return;
    }
    // The reduced copy is kept while the same exposure is shown, so repeated previews reduce the
    // full exposure only once.
    if (!previewSource_ || !previewSource_->image.isSameImage(*current))
        previewSource_ = std::make_shared<PreviewSource>(*current);
    // Copied now, so a setValues after this call does not change this render.
    const ColorAdjustment values = values_;
    OperationQueue &mainQueue = mainQueue_;
    workQueue_.addOperation([&mainQueue, token = token_, source = previewSource_, values,
                             delegate = delegate_] {
        if (token->isCancelled())
            return;
        std::expected<Image, ImageAnalyzerError> preview =
            std::unexpected(ImageAnalyzerError::unableToProcessData);
        if (auto reduced = source->reduced())
            preview = reduced->adjusted(values).preview(0);
        else
            preview = std::unexpected(reduced.error());
        // The token is checked again on the main queue: a cancel or a new run after the render
        // drops this stale preview.
        mainQueue.addOperation([token, delegate, preview = std::move(preview)] {
            if (token->isCancelled())
                return;
            if (const auto target = delegate.lock())
                target->manualStageDidRender(preview);
        });
    });
}

// With 3 exposures, commit(false) at index 0 stores v0, moves to 1 and posts an advance with 2
// waiting. The same at index 2 moves to 3 and finishes with identity for the rest. commit(true) at
// index 0 finishes, and exposures 1 and 2 get v0.
void CIFilterManualPipelineStage::commit(bool applyToAllFurtherImages)
{
    const ColorAdjustment values = values_;
    committedValues_.push_back(values);
    if (currentImageIndex_)
        *currentImageIndex_ += 1;
    if (!applyToAllFurtherImages && currentImages_ && currentImageIndex_ &&
        *currentImageIndex_ < currentImages_->size()) {
        const PipelineImage next = (*currentImages_)[*currentImageIndex_];
        const std::size_t waiting = currentImages_->size() - *currentImageIndex_;
        // The token may be null after cancel, so it is tested before it is read.
        mainQueue_.addOperation([token = token_, delegate = delegate_, next, waiting] {
            if (!token || token->isCancelled())
                return;
            if (const auto target = delegate.lock())
                target->manualStageDidAdvance(next, waiting);
        });
        return;
    }
    finish(applyToAllFurtherImages ? values : ColorAdjustment{});
}

// Exposure j gets committedValues_[j] when one exists, else fill. An empty or missing list
// completes with unableToProcessData.
void CIFilterManualPipelineStage::finish(const ColorAdjustment &fill)
{
    // Taken, so that a second commit before the completion runs cannot finish the run again.
    StageCompletion completion = std::exchange(finishedCallback_, nullptr);
    if (!completion)
        return;
    // Copied so the posted completion checks the run that was current when finish ran.
    std::shared_ptr<RunToken> token = token_;
    StageResult result = std::unexpected(ImageAnalyzerError::unableToProcessData);
    if (currentImages_ && !currentImages_->empty()) {
        PipelineImages adjusted;
        for (std::size_t j = 0; j < currentImages_->size(); ++j)
            adjusted.push_back((*currentImages_)[j].adjusted(
                j < committedValues_.size() ? committedValues_[j] : fill));
        result = std::move(adjusted);
    }
    mainQueue_.addOperation([token, completion = std::move(completion), result = std::move(result)] {
        if (token && !token->isCancelled())
            completion(result);
    });
}

} // namespace orbiscribe
