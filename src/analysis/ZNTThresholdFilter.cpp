// Splits an image at a threshold, per colour component.
#include "analysis/ZNTThresholdFilter.h"

#include "analysis/detail/FilterKernels.h"

namespace orbiscribe {

std::optional<Image> ZNTThresholdFilter::outputImage() const
{
    if (!inputImage)
        return std::nullopt;
    const auto input = inputImage->pixels();
    if (!input || input->depth() != CV_32F)
        return std::nullopt;
    // A failed allocation for a large frame is no output, not a crash.
    try {
        return Image::fromMat(detail::thresholdImage(*input, threshold));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace orbiscribe
