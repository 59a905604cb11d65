// The last stage of stacking: every exposure moved onto a reference exposure's stars.
#pragma once

#include "analysis/DriftDetector.h"
#include "pipelines/PipelineStage.h"
#include "pipelines/RunToken.h"

#include <memory>

namespace orbiscribe {

/// Asks the detector (then the fallback, when set) for one transform per image and moves the
/// images into the reference's frame. Completes where the detector reports: on the main queue.
class DriftCorrector final : public PipelineStage
{
public:
    DriftCorrector(std::shared_ptr<DriftDetector> driftDetector,
                   std::shared_ptr<DriftDetector> fallbackDriftDetector);

    /// `leftOut` hears of the images whose pixels the detector could not read.
    void process(PipelineImages images, StageProgress progress, StageCompletion completion,
                 StageLeftOut leftOut = {}) override;
    /// Cancels the detector, then the fallback, and this stage's runs.
    void cancel() override;

    /// The detector's transforms (bottom-left frame, one per image) applied: images without
    /// one are left out, the reference's frame crops the others. imageDoesntMatch when the
    /// lists differ in length.
    static StageResult applyTransforms(const PipelineImages &images,
                                       const DriftTransforms &transforms);
    /// The index of the reference: the first identity transform, else the middle one.
    static std::size_t referenceIndex(const DriftTransforms &transforms);
    /// A transform of the detectors' bottom-left frame (pixel centres at half-integers) in
    /// top-left pixel coordinates, between frames of the given heights.
    static AffineTransform pixelTransform(const AffineTransform &transform, double sourceHeight,
                                          double targetHeight);

private:
    std::shared_ptr<DriftDetector> driftDetector_;
    std::shared_ptr<DriftDetector> fallbackDriftDetector_;
    RunTokens runs_;
};

} // namespace orbiscribe
