// The first two stages of the star alignment: the stars of an image, then their triangles.
#pragma once

#include "analysis/Star.h"
#include "analysis/TransformError.h"
#include "foundation/ValueOperation.h"
#include "platform/imaging/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbiscribe {

/// How many stars, largest first, the alignment keeps of an image.
inline constexpr std::size_t maximumAlignmentStars = 40;

/// The image's stars, largest first, at most 40; insufficientData when there are none.
class StarDetectorOperation : public ValueOperation<std::vector<Star>, TransformError>
{
public:
    /// With `refineCentres`, every star's centre is moved to the brightness-weighted centre of
    /// its surroundings (the detector gives it to the whole pixel, often pixels off), stars
    /// whose centre does not settle are dropped, and a star reported twice counts once.
    explicit StarDetectorOperation(Image image, bool refineCentres = true);

    const Image &image() const { return image_; }

protected:
    OptionalResult calculateResult() override;

private:
    Image image_;
    bool refineCentres_;
};

/// Every qualifying triangle of the stars of the same image's star stage.
class ConstellationOperation : public ValueOperation<std::vector<Constellation>, TransformError>
{
public:
    explicit ConstellationOperation(std::shared_ptr<StarDetectorOperation> starDetectorOperation);

protected:
    OptionalResult calculateResult() override;
    void cleanup() override { starDetectorOperation_.reset(); }

private:
    std::shared_ptr<StarDetectorOperation> starDetectorOperation_;
};

/// Each star moved to the brightness-weighted centre of its surroundings in `pixels` (the
/// image layer's CV_32FC3 R,G,B or CV_32FC1),
/// above the local sky, to a fraction of a pixel. Stars whose centre does not settle within a
/// few pixels of the detector's (noise, blends), stars at the border and a second report of one
/// star are left out. Keeps the order and stops after `limit` stars.
std::vector<Star> refinedStarCentres(const std::vector<Star> &stars, const cv::Mat &pixels,
                                     std::size_t limit = SIZE_MAX);

} // namespace orbiscribe
