// The first two stages of the star alignment: the stars of an image, then their triangles.
#pragma once

#include "analysis/Star.h"
#include "analysis/TransformError.h"
#include "foundation/ValueOperation.h"
#include "platform/imaging/Image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orbiscribe {

/// How many stars, largest first, the alignment keeps of an image.
inline constexpr std::size_t maximumAlignmentStars = 40;

/// How many of those, brightest first, make the image's triangles. The triangles only have to
/// find the motion; the other stars are then paired where it puts them (withStarsAlongMotion),
/// so that all of them still fix it. Triangles of all 40 stars (9,880 against 1,140) made the
/// matching cost more than the search of a small frame's pixels.
inline constexpr std::size_t triangleStarCount = 20;

class FrameMemoryBudget;

/// What the star search of a frame holds at its peak, per pixel: the frame's 16-bit grey
/// samples and two float copies at half size (the search, its filtered copy).
inline constexpr std::size_t starSearchBytesPerPixel = 2 + 2 * 4 / 4;

/// The image's stars, largest first, at most 40; insufficientData when there are none.
class StarDetectorOperation : public ValueOperation<std::vector<Star>, TransformError>
{
public:
    /// With `refineCentres` (the alignment's own search, see alignmentStars) the stars are
    /// found against the frame's measured sky, noise and star width, hot pixels are left out
    /// and the centres are sub-pixel; without it, the blob detector's whole-pixel stars.
    /// With a `budget`, the search waits for its frame's share of it before decoding. With
    /// `stageTimes`, the decoding is timed as reading and the search as finding stars.
    explicit StarDetectorOperation(Image image, bool refineCentres = true,
                                   std::shared_ptr<FrameMemoryBudget> budget = nullptr,
                                   StageTimes *stageTimes = nullptr);

    const Image &image() const { return image_; }
    /// Why the frame's pixels could not be had (a truncated file, too little memory), once the
    /// operation has finished without stars for that reason; none otherwise. Read it only
    /// after the operation has finished.
    std::optional<ImageError> imageError() const { return imageError_; }

protected:
    OptionalResult calculateResult() override;

private:
    Image image_;
    bool refineCentres_;
    std::shared_ptr<FrameMemoryBudget> budget_;
    StageTimes *stageTimes_;
    std::optional<ImageError> imageError_;
};

class TargetIndexCalculator;

/// Every qualifying triangle of the brightest triangleStarCount stars of the same image's star
/// stage.
class ConstellationOperation : public ValueOperation<std::vector<Constellation>, TransformError>
{
public:
    /// With a `sensorFixedSource`, the series' sensor-fixed points take no part in the
    /// triangles; the creator makes the operation depend on it.
    explicit ConstellationOperation(
        std::shared_ptr<StarDetectorOperation> starDetectorOperation,
        std::shared_ptr<TargetIndexCalculator> sensorFixedSource = nullptr);

protected:
    OptionalResult calculateResult() override;
    void cleanup() override
    {
        starDetectorOperation_.reset();
        sensorFixedSource_.reset();
    }

private:
    std::shared_ptr<StarDetectorOperation> starDetectorOperation_;
    std::shared_ptr<TargetIndexCalculator> sensorFixedSource_;
};

} // namespace orbiscribe
