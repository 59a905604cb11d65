// Drift correction: detection, the reference and the transforms applied.
#include "pipelines/DriftCorrector.h"


namespace orbiscribe {

DriftCorrector::DriftCorrector(std::shared_ptr<DriftDetector> driftDetector,
                               std::shared_ptr<DriftDetector> fallbackDriftDetector)
    : driftDetector_(std::move(driftDetector))
    , fallbackDriftDetector_(std::move(fallbackDriftDetector))
{}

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
    return fromPixels.concatenating(transform).concatenating(toPixels);
}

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
    const auto finish = [token, completion](const PipelineImages &inputs,
                                            const DriftTransforms &transforms) {
        if (token->isCancelled() || !completion)
            return;
        completion(applyTransforms(inputs, transforms));
    };
    const auto fail = [token, completion] {
        if (!token->isCancelled() && completion)
            completion(std::unexpected(ImageAnalyzerError::imageDoesntMatch));
    };
    // Each detector reports the images it could not read; the reasons of the one whose answer
    // counts are passed on with it.
    const DriftUnreadable unreadable = [token, leftOut](std::size_t index, ImageError error) {
        if (!token->isCancelled() && leftOut)
            leftOut(index, error);
    };
    const auto firstUnreadable = std::make_shared<std::vector<std::pair<std::size_t, ImageError>>>();
    std::shared_ptr<DriftDetector> fallback = fallbackDriftDetector_;
    driftDetector_->detect(
        detectable, report,
        [token, images, detectable, report, finish, fail, fallback, unreadable,
         firstUnreadable](const DriftResult &result) {
            if (token->isCancelled())
                return;
            if (result || !fallback) {
                for (const auto &[index, error] : *firstUnreadable)
                    unreadable(index, error);
                if (result)
                    finish(images, *result);
                else
                    fail();
                return;
            }
            fallback->detect(
                detectable, report,
                [token, images, finish, fail, unreadable, firstUnreadable](
                    const DriftResult &second) {
                    if (token->isCancelled())
                        return;
                    // The fallback reads whole frames and keeps no reasons: the first
                    // detector's stand for the frames it could not read.
                    for (const auto &[index, error] : *firstUnreadable)
                        unreadable(index, error);
                    if (second)
                        finish(images, *second);
                    else
                        fail();
                });
        },
        [firstUnreadable](std::size_t index, ImageError error) {
            firstUnreadable->emplace_back(index, error);
        });
}

void DriftCorrector::cancel()
{
    runs_.cancelAll();
    driftDetector_->cancel();
    if (fallbackDriftDetector_)
        fallbackDriftDetector_->cancel();
}

} // namespace orbiscribe
