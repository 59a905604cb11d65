// The manual adjustment stage: exposure, colour controls, hue and gamma per exposure.
#pragma once

#include "pipelines/ManualPipelineStage.h"
#include "pipelines/RunToken.h"

#include <mutex>
#include <vector>

namespace orbiscribe {

class OperationQueue;

/// Called on the main thread. Previews are rendered small on the work queue (from one reduced
/// copy of each exposure) and delivered on the main queue; the run's completion is posted to
/// the main queue once, whatever number of commits follow. The queues are borrowed and must
/// outlive the stage.
class CIFilterManualPipelineStage final : public ManualPipelineStage
{
public:
    CIFilterManualPipelineStage(OperationQueue &mainQueue, OperationQueue &workQueue);

    void process(PipelineImages images, StageProgress progress,
                 StageCompletion completion, StageLeftOut leftOut = {}) override;
    /// Resets the stage; the run gives no completion.
    void cancel() override;

    std::optional<PipelineImage> currentImage() const override;
    ColorAdjustment values() const override { return values_; }
    void setValues(const ColorAdjustment &values) override { values_ = values; }
    void setDelegate(std::weak_ptr<ManualPipelineStageDelegate> delegate) override;
    void requestPreview() override;
    void commit(bool applyToAllFurtherImages) override;

private:
    void finish(const ColorAdjustment &fill);

    OperationQueue &mainQueue_;
    OperationQueue &workQueue_;
    std::weak_ptr<ManualPipelineStageDelegate> delegate_;
    ColorAdjustment values_;
    std::optional<std::size_t> currentImageIndex_;
    std::optional<PipelineImages> currentImages_;
    std::vector<ColorAdjustment> committedValues_;
    StageCompletion finishedCallback_;
    std::shared_ptr<RunToken> token_;

    /// The reduced copy of the exposure being previewed, shared with the preview work.
    struct PreviewSource;
    std::shared_ptr<PreviewSource> previewSource_;
};

} // namespace orbiscribe
