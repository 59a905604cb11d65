// Star and triangle stages of the star alignment.
#include "analysis/StarDetectorOperation.h"

#include "analysis/AlignmentStars.h"
#include "analysis/FrameMemoryBudget.h"
#include "analysis/OpenCVHelpers.h"
#include "analysis/StarMatchingOperations.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace orbiscribe {

// Only stores its arguments; the image is decoded in calculateResult.
StarDetectorOperation::StarDetectorOperation(Image image, bool refineCentres,
                                             std::shared_ptr<FrameMemoryBudget> budget,
                                             StageTimes *stageTimes)
    : image_(std::move(image))
    , refineCentres_(refineCentres)
    , budget_(std::move(budget))
    , stageTimes_(stageTimes)
{}

StarDetectorOperation::OptionalResult StarDetectorOperation::calculateResult()
{
    // A cancel yields nothing, not an error, here and at each later check.
    if (isCancelled())
        return std::nullopt;
    std::optional<FrameMemoryBudget::Lease> lease;
    if (budget_) {
        const Size extent = image_.extent();
        // With starSearchBytesPerPixel at 4, a 6000 × 4000 frame asks for 96,000,000 bytes, and
        // the lease is held until the function returns.
        lease.emplace(*budget_, std::size_t(extent.width) * std::size_t(extent.height) *
                                    starSearchBytesPerPixel);
        // Checked again because obtaining the lease may have waited.
        if (isCancelled())
            return std::nullopt;
    }
    std::vector<Star> stars;
    if (refineCentres_) {
        // The file's own samples: 16-bit frames are searched as they are, never as a float
        // frame twice their size, so that frames decoded side by side fit in memory. Nothing
        // decoded here stays in memory.
        const auto samples = [&] {
            const StageTimes::Scope timed(stageTimes_, PipelineStep::read);
            return image_.samples();
        }();
        // imageError_ records a reason only when decoding failed; empty or wrongly shaped samples
        // give the same error with no reason.
        if (!samples)
            imageError_ = samples.error();
        if (!samples || samples->values.empty() || samples->values.dims != 2 ||
            (samples->values.channels() != 1 && samples->values.channels() != 3))
            return std::unexpected(TransformError::unableToProcessImage);
        try {
            const StageTimes::Scope timed(stageTimes_, PipelineStep::stars);
            stars = alignmentStars(samples->values, maximumAlignmentStars, nullptr,
                                   samples->unit);
        } catch (const cv::Exception &) {
            // An OpenCV failure leaves imageError_ empty; only running out of memory records a
            // reason.
            return std::unexpected(TransformError::unableToProcessImage);
        } catch (const std::bad_alloc &) {
            imageError_ = ImageError::outOfMemory;
            return std::unexpected(TransformError::unableToProcessImage);
        }
    } else {
        // Decoded here (and kept for the search) so that a file that cannot be read says why.
        const auto pixels = [&] {
            const StageTimes::Scope timed(stageTimes_, PipelineStep::read);
            // Only this decode's error is used, since starsAtMost reads image_ itself.
            return image_.pixels();
        }();
        if (!pixels) {
            imageError_ = pixels.error();
            return std::unexpected(TransformError::unableToProcessImage);
        }
        const StageTimes::Scope timed(stageTimes_, PipelineStep::stars);
        const auto points = starsAtMost(image_, int(maximumAlignmentStars), 0);
        if (!points)
            return std::unexpected(points.error());
        // Blob points carry their diameter as the size, and the uncertainty stays 0.
        for (const QXPoint &point : *points)
            stars.push_back({point.x, point.y, point.diameter, point.maxBrightness});
        // Stable, so points of equal size keep the detector's order.
        std::ranges::stable_sort(stars, std::greater<>(), &Star::size);
    }
    // A long series of large frames must not sit in memory at once; the next reader decodes.
    image_.releasePixels();
    // Pixels are released on both search paths before this, so a frame that found no stars also
    // frees them.
    if (stars.empty())
        return std::unexpected(TransformError::insufficientData);
    if (isCancelled())
        return std::nullopt;
    // Trims to 40 whichever path found the stars.
    if (stars.size() > maximumAlignmentStars)
        stars.resize(maximumAlignmentStars);
    return stars;
}

ConstellationOperation::ConstellationOperation(
    std::shared_ptr<StarDetectorOperation> starDetectorOperation,
    std::shared_ptr<TargetIndexCalculator> sensorFixedSource)
    : starDetectorOperation_(std::move(starDetectorOperation))
    , sensorFixedSource_(std::move(sensorFixedSource))
{}

ConstellationOperation::OptionalResult ConstellationOperation::calculateResult()
{
    // Nothing until the star stage has finished, or when there is no star stage.
    if (!starDetectorOperation_ || !starDetectorOperation_->result())
        return std::nullopt;
    const auto &stars = *starDetectorOperation_->result();
    // The star stage's error is passed on unchanged.
    if (!stars)
        return std::unexpected(stars.error());
    std::vector<Star> onTheSky;
    // Stars are taken in their order, largest first; a sensor-fixed star is skipped and makes room
    // for the next, so the 21st star can take part.
    for (const Star &star : *stars)
        if (onTheSky.size() < triangleStarCount &&
            (!sensorFixedSource_ || !isNearAny(star, sensorFixedSource_->sensorFixed())))
            onTheSky.push_back(star);
    // Fewer than three sky stars give an empty list, not an error.
    return allConstellations(onTheSky);
}

} // namespace orbiscribe
