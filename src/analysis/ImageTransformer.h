// The interface of the line finding that the focus analysis asks.
#pragma once

#include "analysis/CartesianLine.h"
#include "analysis/TransformError.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/Image.h"

#include <expected>
#include <vector>

namespace orbiscribe {

/// Finds the dominant straight lines of a region of an image. Synchronous: it works on the
/// caller's thread.
class ImageTransformer
{
public:
    virtual ~ImageTransformer() = default;

    /// Lines in the coordinates of the region (x from its left edge, y from its top row). The
    /// region is in image pixels from the top-left corner.
    [[nodiscard]] virtual std::expected<std::vector<CartesianLine>, TransformError>
    transform(const Image &image, const Rect &region) = 0;
};

} // namespace orbiscribe
