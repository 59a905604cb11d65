// Row kernels of the subtraction and threshold filters, and their parallel drivers.
#pragma once

#include <opencv2/core.hpp>

#include <cstddef>

namespace orbiscribe::detail {

/// difference[i] = minuend[i] - subtrahend[i], per colour component; negative values stay.
void subtractRow(const float *minuend, const float *subtrahend, float *difference,
                 std::size_t count);

/// output[i] = 1 where input[i] >= threshold, else 0 (NaN gives 0), per colour component.
void thresholdRow(const float *input, double threshold, float *output, std::size_t count);

/// Runs subtractRow over row stripes on every core. Both matrices have the same size and the
/// same float type (checked by the caller). Elementwise, so the same at any thread count.
cv::Mat subtractImages(const cv::Mat &minuend, const cv::Mat &subtrahend);

/// Runs thresholdRow over row stripes on every core, for a float matrix.
cv::Mat thresholdImage(const cv::Mat &input, double threshold);

} // namespace orbiscribe::detail
