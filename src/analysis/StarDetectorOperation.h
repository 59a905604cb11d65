// The first two stages of the star alignment: the stars of an image, then their triangles.
#pragma once

#include "analysis/Star.h"
#include "analysis/TransformError.h"
#include "foundation/ValueOperation.h"
#include "platform/imaging/Image.h"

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
    /// its surroundings, which the detector only gives to the whole pixel.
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

/// Moves each star to the brightness-weighted centre of its surroundings in `grey` (CV_32FC1),
/// above the local sky. Stars too close to the border keep their position.
void refineStarCentres(std::vector<Star> &stars, const cv::Mat &grey);

} // namespace orbiscribe
