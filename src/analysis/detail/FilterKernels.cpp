// Row kernels of the subtraction and threshold filters, and their parallel drivers.
#include "analysis/detail/FilterKernels.h"

#include <cassert>

namespace orbiscribe::detail {

// About 64 K pixels per stripe: large enough to pay for the dispatch, small enough to balance.
static double stripeCount(const cv::Mat &image)
{
    // For a 6000 × 4000 frame, total() is 24,000,000 pixels, and 24,000,000 / 65,536 ≈ 366
    // stripes; a colour image gets the same count as a grey one because total() counts pixels, not
    // components.
    return static_cast<double>(image.total()) / static_cast<double>(1 << 16);
}

static std::size_t componentsPerRow(const cv::Mat &image)
{
    // Widened to size_t before multiplying so a wide colour row cannot overflow int; 4000 columns
    // × 3 channels gives 12,000 floats handled per row.
    return static_cast<std::size_t>(image.cols) * static_cast<std::size_t>(image.channels());
}

void subtractRow(const float *minuend, const float *subtrahend, float *difference,
                 std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        difference[i] = minuend[i] - subtrahend[i];
}

void thresholdRow(const float *input, double threshold, float *output, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        output[i] = static_cast<double>(input[i]) >= threshold ? 1.0f : 0.0f;
}

cv::Mat subtractImages(const cv::Mat &minuend, const cv::Mat &subtrahend)
{
    assert(minuend.size() == subtrahend.size() && minuend.type() == subtrahend.type() &&
           minuend.depth() == CV_32F && "subtraction needs two float images of one size");
    // The output is a fresh allocation, so a very large frame can throw here; the filters catch
    // that and give no output.
    cv::Mat difference(minuend.size(), minuend.type());
    const std::size_t count = componentsPerRow(minuend);
    cv::parallel_for_(
        cv::Range(0, minuend.rows),
        [&](const cv::Range &rows) {
            // Each stripe writes only its own rows, and rows are reached through ptr() one at a
            // time, so threads never share an output row and padded, non-continuous matrices still
            // work.
            for (int row = rows.start; row < rows.end; ++row)
                subtractRow(minuend.ptr<float>(row), subtrahend.ptr<float>(row),
                            difference.ptr<float>(row), count);
        },
        stripeCount(minuend));
    return difference;
}

cv::Mat thresholdImage(const cv::Mat &input, double threshold)
{
    assert(input.depth() == CV_32F && "threshold needs a float image");
    // Same size and type as the input, so a three-channel input gives three thresholded components
    // per pixel.
    cv::Mat output(input.size(), input.type());
    const std::size_t count = componentsPerRow(input);
    cv::parallel_for_(
        cv::Range(0, input.rows),
        [&](const cv::Range &rows) {
            for (int row = rows.start; row < rows.end; ++row)
                thresholdRow(input.ptr<float>(row), threshold, output.ptr<float>(row), count);
        },
        stripeCount(input));
    return output;
}

} // namespace orbiscribe::detail
