// The stage that waits for the photographer's adjustments, one exposure at a time.
#pragma once

#include "pipelines/ColorAdjustment.h"
#include "pipelines/PipelineStage.h"

#include <cstddef>
#include <memory>

namespace orbiscribe {

/// What the manual stage tells its screen, on the main queue (a failed preview asked for with
/// no run going on comes at once).
class ManualPipelineStageDelegate
{
public:
    virtual ~ManualPipelineStageDelegate() = default;

    /// A preview of the current exposure with the current values, or why there is none.
    virtual void manualStageDidRender(const std::expected<Image, ImageAnalyzerError> &preview) = 0;
    /// After a commit: the next exposure to show and how many wait, that one included.
    virtual void manualStageDidAdvance(const PipelineImage &next, std::size_t waiting) = 0;
};

/// A stage whose run ends when the user has committed values for every exposure.
class ManualPipelineStage : public PipelineStage
{
public:
    /// The exposure waiting for the user, or nothing.
    virtual std::optional<PipelineImage> currentImage() const = 0;
    /// The values the controls show; the screen sets them as the user moves a slider.
    virtual ColorAdjustment values() const = 0;
    virtual void setValues(const ColorAdjustment &values) = 0;
    /// Held without ownership.
    virtual void setDelegate(std::weak_ptr<ManualPipelineStageDelegate> delegate) = 0;
    /// Asks for a preview of the current exposure with the current values (a slider moved).
    virtual void requestPreview() = 0;
    /// Accepts the current values for the current exposure, or for it and every later one.
    virtual void commit(bool applyToAllFurtherImages) = 0;
};

} // namespace orbiscribe
