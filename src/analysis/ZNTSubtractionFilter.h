// Subtracts one image from another, pixel by pixel.
#pragma once

#include "platform/imaging/Image.h"

#include <optional>

namespace orbiscribe {

/// minuend - subtrahend per colour component, over two images of one extent. The inputs are
/// held by value (images are shared handles), so they stay alive until the output is taken.
class ZNTSubtractionFilter
{
public:
    std::optional<Image> minuendImage;
    std::optional<Image> subtrahendImage;

    /// None when an input is missing, the extents differ, or the pixels cannot be had. A grey
    /// input against a colour one counts as grey in every component. Negative differences stay.
    std::optional<Image> outputImage() const;
};

} // namespace orbiscribe
