// Subtracts one image from another, pixel by pixel.
#include "analysis/ZNTSubtractionFilter.h"

#include "analysis/detail/FilterKernels.h"

#include <opencv2/imgproc.hpp>

namespace orbiscribe {

// A grey image meets a colour one as grey in all three components, as the platform's filters
// see every image in one colour format.
static cv::Mat withChannels(const cv::Mat &pixels, int channels)
{
    if (pixels.channels() == channels)
        return pixels;
    cv::Mat converted;
    cv::cvtColor(pixels, converted, cv::COLOR_GRAY2RGB);
    return converted;
}

std::optional<Image> ZNTSubtractionFilter::outputImage() const
{
    if (!minuendImage || !subtrahendImage)
        return std::nullopt;
    if (minuendImage->extent() != subtrahendImage->extent())
        return std::nullopt;
    const auto minuend = minuendImage->pixels();
    const auto subtrahend = subtrahendImage->pixels();
    if (!minuend || !subtrahend)
        return std::nullopt;
    if (minuend->depth() != CV_32F || subtrahend->depth() != CV_32F)
        return std::nullopt;
    // A 24-megapixel difference may not fit in memory; that is no output, not a crash.
    try {
        const int channels = std::max(minuend->channels(), subtrahend->channels());
        return Image::fromMat(detail::subtractImages(withChannels(*minuend, channels),
                                                     withChannels(*subtrahend, channels)));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace orbiscribe
