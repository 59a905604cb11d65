// Drift correction: detection, the reference and the transforms applied.
#include "pipelines/DriftCorrector.h"


namespace orbiscribe {

DriftCorrector::DriftCorrector(std::shared_ptr<DriftDetector> driftDetector,
                               std::shared_ptr<DriftDetector> fallbackDriftDetector)
    : driftDetector_(std::move(driftDetector))
    , fallbackDriftDetector_(std::move(fallbackDriftDetector))
{}

// For example [T, none, identity, T] gives 2, and four transforms with no identity give 2. An
// empty list gives 0, which applyTransforms rejects beforehand.
std::size_t DriftCorrector::referenceIndex(const DriftTransforms &transforms)
{
    for (std::size_t i = 0; i < transforms.size(); ++i)
        if (transforms[i] && transforms[i]->isIdentity())
            return i;
    return transforms.size() / 2;
}

AffineTransform DriftCorrector::pixelTransform(const AffineTransform &transform,
                                               double sourceHeight, double targetHeight)
{
    // Pixel (x, y) from the top-left sits at (x + 0.5, height - 0.5 - y) in the detectors' frame.
    const AffineTransform fromPixels{1, 0, 0, -1, 0.5, sourceHeight - 0.5};
    const AffineTransform toPixels{1, 0, 0, -1, -0.5, targetHeight - 0.5};
    // Each pixel goes into the detectors' frame, through the transform, then back to top-left
    // pixels of the target's height. With the identity and both heights 100, pixel (0, 0) becomes
    // (0.5, 99.5) and then returns to (0, 0).
    return fromPixels.concatenating(transform).concatenating(toPixels);
}

// The result can be shorter than the input. Images with no transform are skipped, and so are those
// whose transformed call fails, with no error.
StageResult DriftCorrector::applyTransforms(const PipelineImages &images,
                                            const DriftTransforms &transforms)
{
    if (images.size() != transforms.size() || images.empty())
        return std::unexpected(ImageAnalyzerError::imageDoesntMatch);
    const Size crop = images[referenceIndex(transforms)].extent();
    PipelineImages aligned;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!transforms[i])
            continue;
        // An identity transform passes the image through unchanged, without resampling.
        if (transforms[i]->isIdentity()) {
            aligned.push_back(images[i]);
            continue;
        }
        const AffineTransform moved =
            pixelTransform(*transforms[i], images[i].extent().height, crop.height);
        if (auto image = images[i].transformed(moved, crop))
            aligned.push_back(std::move(*image));
    }
    return aligned;
}

void DriftCorrector::process(PipelineImages images, StageProgress progress,
                             StageCompletion completion, StageLeftOut leftOut)
{
    // The token lets cancel silence progress, left-out reports and the completion of this run.
    auto token = runs_.start();
    std::vector<Image> detectable;
    detectable.reserve(images.size());
    for (const PipelineImage &image : images)
        detectable.push_back(image.detectableImage());
    const DriftProgress report = [token, progress](double fraction,
                                                   const std::optional<Image> &picture,
                                                   const std::string &message) {
        if (!token->isCancelled() && progress)
            progress(picture, message, fraction);
    };
    // The answer that counts comes with the reasons of the frames the first detector could not
    // read: the fallback reads whole frames and keeps no reasons of its own.
    const auto firstUnreadable = std::make_shared<std::vector<std::pair<std::size_t, ImageError>>>();
    const auto conclude = [token, images, completion, leftOut,
                           firstUnreadable](const DriftResult &result) {
        if (token->isCancelled())
            return;
        if (leftOut)
            for (const auto &[index, error] : *firstUnreadable)
                leftOut(index, error);
        if (!completion)
            return;
        if (result)
            completion(applyTransforms(images, *result));
        else
            completion(std::unexpected(ImageAnalyzerError::imageDoesntMatch));
    };
    std::shared_ptr<DriftDetector> fallback = fallbackDriftDetector_;
    // The first detector runs first. On failure, when a fallback exists, the fallback runs on the
    // same detectable images. Either way the answer ends in conclude, and the token is checked at
    // every step.
    driftDetector_->detect(
        detectable, report,
        [token, detectable, report, fallback, conclude](const DriftResult &result) {
            if (token->isCancelled())
                return;
            if (result || !fallback)
                conclude(result);
            else
                fallback->detect(detectable, report, conclude);
        },
        [firstUnreadable](std::size_t index, ImageError error) {
            firstUnreadable->emplace_back(index, error);
        });
}

// The stage's tokens are cancelled first, so callbacks already on their way drop themselves even
// if a detector still answers.
void DriftCorrector::cancel()
{
    runs_.cancelAll();
    driftDetector_->cancel();
    if (fallbackDriftDetector_)
        fallbackDriftDetector_->cancel();
}

} // namespace orbiscribe
