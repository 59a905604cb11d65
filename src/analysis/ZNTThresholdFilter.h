// Splits an image at a threshold, per colour component.
#pragma once

#include "platform/imaging/Image.h"

#include <optional>

namespace orbiscribe {

/// Each colour component becomes 1 where it is at or above `threshold`, else 0. The input is
/// held by value (images are shared handles).
class ZNTThresholdFilter
{
public:
    double threshold = 0;
    std::optional<Image> inputImage;

    /// None when the input is missing or its pixels cannot be had.
    std::optional<Image> outputImage() const;
};

} // namespace orbiscribe
