// Dominant lines of an image region: Hough segments grouped by direction and averaged.
#pragma once

#include "analysis/ImageTransformer.h"

#include <span>

namespace orbiscribe {

/// Holds nothing between calls, so it may be called from any thread.
class HoughTransformer : public ImageTransformer
{
public:
    /// unableToProcessImage when the image has no pixels, the region misses the image or the
    /// line detection fails; insufficientData when no direction has two segments. The lines
    /// come with the smallest groups first.
    [[nodiscard]] std::expected<std::vector<CartesianLine>, TransformError>
    transform(const Image &image, const Rect &region) override;

    /// Groups the segments by direction (within 3 degrees of any member of a group), drops the
    /// groups of one, and averages each of the others into a line, smallest groups first.
    static std::vector<CartesianLine> dominantLines(std::span<const CartesianLine> segments);
};

} // namespace orbiscribe
