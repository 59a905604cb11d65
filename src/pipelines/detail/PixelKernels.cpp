// The row kernels of the pipelines, parallel over row stripes that each write their own rows.
#include "pipelines/detail/PixelKernels.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace orbiscribe::detail {

// About 64 K pixels per stripe.
static double stripes(const cv::Mat &matrix)
{
    return static_cast<double>(matrix.total()) / (1 << 16);
}

float linearFromEncoded(float encoded)
{
    return encoded <= 0.04045f ? encoded / 12.92f
                               : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float encodedFromLinear(float linear)
{
    return linear <= 0.0031308f ? 12.92f * linear
                                : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

namespace {

// The curve at every 16-bit step, so decoded files need no power function per value.
struct LinearTable
{
    std::vector<float> values = std::vector<float>(65536);
    LinearTable()
    {
        for (int step = 0; step < 65536; ++step)
            values[std::size_t(step)] = linearFromEncoded(float(step) / 65535.0f);
    }
};

// The inverse curve at 2^16 points of 0..1, interpolated: within about 1e-6 of the formula.
struct EncodedTable
{
    static constexpr int steps = 1 << 16;
    std::vector<float> values = std::vector<float>(steps + 2);
    EncodedTable()
    {
        for (int step = 0; step <= steps + 1; ++step)
            values[std::size_t(step)] = encodedFromLinear(std::min(1.0f, float(step) / steps));
    }
    float operator()(float linear) const
    {
        const float position = std::clamp(linear, 0.0f, 1.0f) * steps;
        const int step = int(position);
        const float fraction = position - float(step);
        return values[std::size_t(step)] +
               fraction * (values[std::size_t(step) + 1] - values[std::size_t(step)]);
    }
};

} // namespace

void linearize(cv::Mat &rgb)
{
    static const LinearTable table;
    cv::parallel_for_(
        cv::Range(0, rgb.rows),
        [&](const cv::Range &rows) {
            const int width = rgb.cols * rgb.channels();
            for (int row = rows.start; row < rows.end; ++row) {
                float *values = rgb.ptr<float>(row);
                for (int i = 0; i < width; ++i) {
                    const float scaled = values[i] * 65535.0f;
                    const float step = std::nearbyint(scaled);
                    if (step >= 0 && step <= 65535 && std::abs(scaled - step) < 1e-3f)
                        values[i] = table.values[std::size_t(step)];
                    else
                        values[i] = linearFromEncoded(values[i]);
                }
            }
        },
        stripes(rgb));
}

cv::Mat encode(const cv::Mat &rgb, bool exact)
{
    static const EncodedTable table;
    cv::Mat result(rgb.rows, rgb.cols, CV_32FC3);
    cv::parallel_for_(
        cv::Range(0, rgb.rows),
        [&](const cv::Range &rows) {
            const int width = rgb.cols * 3;
            for (int row = rows.start; row < rows.end; ++row) {
                const float *in = rgb.ptr<float>(row);
                float *out = result.ptr<float>(row);
                for (int i = 0; i < width; ++i) {
                    const float clamped = std::clamp(in[i], 0.0f, 1.0f);
                    out[i] = exact ? encodedFromLinear(clamped) : table(clamped);
                }
            }
        },
        stripes(rgb));
    return result;
}

// ---- noise removal ------------------------------------------------------------------------

// Rows per stripe of the noise removal; fixed, so that the saved boundary rows do not depend
// on the thread count.
static constexpr int kNoiseStripeRows = 32;

// The median of eight values: the mean of the fourth and fifth.
static float medianOfEight(std::array<float, 8> values)
{
    std::ranges::nth_element(values, values.begin() + 4);
    const float upper = values[4];
    const float lower = *std::max_element(values.begin(), values.begin() + 4);
    return (lower + upper) / 2;
}

// One row of the filter from the original rows above, at and below it.
static void removeNoiseInRow(const float *above, const float *centre, const float *below,
                             float *out, int width)
{
    for (int x = 0; x < width; ++x) {
        const int left = std::max(0, x - 1) * 3;
        const int right = std::min(width - 1, x + 1) * 3;
        const int here = x * 3;
        for (int c = 0; c < 3; ++c) {
            const float neighbours[8] = {above[left + c],  above[here + c], above[right + c],
                                         centre[left + c], centre[right + c],
                                         below[left + c],  below[here + c], below[right + c]};
            float largest = neighbours[0];
            for (float value : neighbours)
                largest = std::max(largest, value);
            const float value = centre[here + c];
            if (value > 3 * largest + 0.1f) {
                std::array<float, 8> copy;
                std::copy(std::begin(neighbours), std::end(neighbours), copy.begin());
                out[here + c] = medianOfEight(copy);
            } else {
                out[here + c] = value;
            }
        }
    }
}

void removeSensorNoise(cv::Mat &rgb)
{
    assert(rgb.type() == CV_32FC3 && "noise removal works on CV_32FC3");
    if (rgb.empty())
        return;
    const int rows = rgb.rows;
    const int rowLength = rgb.cols * 3;
    const int stripeCount = (rows + kNoiseStripeRows - 1) / kNoiseStripeRows;
    // The original rows just outside each stripe, saved before any stripe writes.
    std::vector<float> outside(std::size_t(stripeCount) * 2 * std::size_t(rowLength));
    for (int stripe = 0; stripe < stripeCount; ++stripe) {
        const int first = stripe * kNoiseStripeRows;
        const int last = std::min(rows, first + kNoiseStripeRows) - 1;
        const float *above = rgb.ptr<float>(std::max(0, first - 1));
        const float *below = rgb.ptr<float>(std::min(rows - 1, last + 1));
        float *saved = outside.data() + std::size_t(stripe) * 2 * std::size_t(rowLength);
        std::copy(above, above + rowLength, saved);
        std::copy(below, below + rowLength, saved + rowLength);
    }
    cv::parallel_for_(cv::Range(0, stripeCount), [&](const cv::Range &range) {
        std::vector<float> previous(static_cast<std::size_t>(rowLength));
        std::vector<float> current(static_cast<std::size_t>(rowLength));
        for (int stripe = range.start; stripe < range.end; ++stripe) {
            const int first = stripe * kNoiseStripeRows;
            const int last = std::min(rows, first + kNoiseStripeRows) - 1;
            const float *saved = outside.data() + std::size_t(stripe) * 2 * std::size_t(rowLength);
            std::copy(saved, saved + rowLength, previous.begin());
            for (int row = first; row <= last; ++row) {
                float *values = rgb.ptr<float>(row);
                std::copy(values, values + rowLength, current.begin());
                // The next row is still original inside the stripe; the one after it was saved.
                const float *next = row < last ? rgb.ptr<float>(row + 1) : saved + rowLength;
                removeNoiseInRow(previous.data(), current.data(), next, values, rgb.cols);
                std::swap(previous, current);
            }
        }
    });
}

// ---- colour adjustment ----------------------------------------------------------------------

using Matrix3 = std::array<std::array<double, 3>, 3>;

static Matrix3 multiply(const Matrix3 &left, const Matrix3 &right)
{
    Matrix3 product{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                product[r][c] += left[r][k] * right[k][c];
    return product;
}

std::optional<ColorMatrix> colorMatrix(const ColorAdjustment &adjustment)
{
    const ColorAdjustment identity;
    if (adjustment.exposure == identity.exposure && adjustment.saturation == identity.saturation &&
        adjustment.brightness == identity.brightness && adjustment.contrast == identity.contrast &&
        adjustment.hue == identity.hue)
        return std::nullopt;
    Matrix3 linear{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::array<double, 3> offset{0, 0, 0};
    // Each step maps (linear, offset) to the composition with what came before.
    const auto then = [&](const Matrix3 &step, const std::array<double, 3> &add) {
        linear = multiply(step, linear);
        std::array<double, 3> moved{};
        for (int r = 0; r < 3; ++r)
            moved[r] = step[r][0] * offset[0] + step[r][1] * offset[1] + step[r][2] * offset[2] +
                       add[r];
        offset = moved;
    };
    if (adjustment.exposure != identity.exposure) {
        const double k = std::exp2(double(adjustment.exposure));
        then({{{k, 0, 0}, {0, k, 0}, {0, 0, k}}}, {0, 0, 0});
    }
    if (adjustment.saturation != identity.saturation) {
        const double s = adjustment.saturation;
        const double w[3] = {0.2125, 0.7154, 0.0721};
        Matrix3 step{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                step[r][c] = (1 - s) * w[c] + (r == c ? s : 0);
        then(step, {0, 0, 0});
    }
    if (adjustment.brightness != identity.brightness) {
        const double b = adjustment.brightness;
        then({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {b, b, b});
    }
    if (adjustment.contrast != identity.contrast) {
        const double k = adjustment.contrast;
        const double shift = 0.5 * (1 - k);
        then({{{k, 0, 0}, {0, k, 0}, {0, 0, k}}}, {shift, shift, shift});
    }
    if (adjustment.hue != identity.hue) {
        const double c = std::cos(double(adjustment.hue));
        const double s = std::sin(double(adjustment.hue));
        const double a = (1 - c) / 3;
        const double r = s / std::numbers::sqrt3;
        then({{{c + a, a - r, a + r}, {a + r, c + a, a - r}, {a - r, a + r, c + a}}}, {0, 0, 0});
    }
    ColorMatrix result{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            result[r][c] = linear[r][c];
        result[r][3] = offset[r];
    }
    return result;
}

void applyColorAdjustment(cv::Mat &rgb, const ColorAdjustment &adjustment)
{
    assert(rgb.type() == CV_32FC3 && "adjustments work on CV_32FC3");
    const auto matrix = colorMatrix(adjustment);
    // A power of 0 would turn every non-black pixel white.
    const float power = std::max(adjustment.gamma, 0.01f);
    const bool withGamma = adjustment.gamma != 1.0f;
    if (!matrix && !withGamma)
        return;
    float m[3][4];
    if (matrix)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = float((*matrix)[r][c]);
    cv::parallel_for_(
        cv::Range(0, rgb.rows),
        [&](const cv::Range &rows) {
            for (int row = rows.start; row < rows.end; ++row) {
                float *pixel = rgb.ptr<float>(row);
                for (int x = 0; x < rgb.cols; ++x, pixel += 3) {
                    if (matrix) {
                        const float in[3] = {pixel[0], pixel[1], pixel[2]};
                        for (int r = 0; r < 3; ++r)
                            pixel[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] +
                                       m[r][3];
                    }
                    if (withGamma)
                        for (int c = 0; c < 3; ++c)
                            pixel[c] = std::copysign(std::pow(std::abs(pixel[c]), power), pixel[c]);
                }
            }
        },
        stripes(rgb));
}

// ---- warping and accumulation -----------------------------------------------------------------

void warpAccumulate(const cv::Mat &rgb, const cv::Mat &coverage, const AffineTransform &transform,
                    cv::Mat &sumRGB, cv::Mat &sumCoverage, float weight)
{
    const AffineTransform inverse = transform.inverted();
    const int width = rgb.cols;
    const int height = rgb.rows;
    const bool covered = coverage.empty();
    cv::parallel_for_(
        cv::Range(0, sumRGB.rows),
        [&](const cv::Range &rows) {
            for (int row = rows.start; row < rows.end; ++row) {
                float *sum = sumRGB.ptr<float>(row);
                float *sumAlpha = sumCoverage.ptr<float>(row);
                for (int column = 0; column < sumRGB.cols; ++column) {
                    const double sx = inverse.a * column + inverse.c * row + inverse.tx;
                    const double sy = inverse.b * column + inverse.d * row + inverse.ty;
                    if (!(sx > -1 && sy > -1 && sx < width && sy < height))
                        continue;
                    const int x0 = int(std::floor(sx));
                    const int y0 = int(std::floor(sy));
                    const float fx = float(sx - x0);
                    const float fy = float(sy - y0);
                    const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy,
                                              fx * fy};
                    const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
                    const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
                    float value[3] = {0, 0, 0};
                    float alpha = 0;
                    for (int k = 0; k < 4; ++k) {
                        if (xs[k] < 0 || ys[k] < 0 || xs[k] >= width || ys[k] >= height)
                            continue;
                        const float *source = rgb.ptr<float>(ys[k]) + 3 * xs[k];
                        value[0] += weights[k] * source[0];
                        value[1] += weights[k] * source[1];
                        value[2] += weights[k] * source[2];
                        alpha += weights[k] * (covered ? 1.0f : coverage.ptr<float>(ys[k])[xs[k]]);
                    }
                    sum[3 * column] += weight * value[0];
                    sum[3 * column + 1] += weight * value[1];
                    sum[3 * column + 2] += weight * value[2];
                    sumAlpha[column] += weight * alpha;
                }
            }
        },
        stripes(sumRGB));
}

void accumulate(const cv::Mat &rgb, const cv::Mat &coverage, cv::Mat &sumRGB,
                cv::Mat &sumCoverage, float weight)
{
    const int rows = std::min(rgb.rows, sumRGB.rows);
    const int columns = std::min(rgb.cols, sumRGB.cols);
    const bool covered = coverage.empty();
    cv::parallel_for_(
        cv::Range(0, rows),
        [&](const cv::Range &range) {
            for (int row = range.start; row < range.end; ++row) {
                const float *source = rgb.ptr<float>(row);
                const float *alpha = covered ? nullptr : coverage.ptr<float>(row);
                float *sum = sumRGB.ptr<float>(row);
                float *sumAlpha = sumCoverage.ptr<float>(row);
                for (int column = 0; column < columns; ++column) {
                    for (int c = 0; c < 3; ++c)
                        sum[3 * column + c] += weight * source[3 * column + c];
                    sumAlpha[column] += weight * (covered ? 1.0f : alpha[column]);
                }
            }
        },
        stripes(sumRGB));
}

void normalizeByCoverage(cv::Mat &rgb, const cv::Mat &coverage)
{
    cv::parallel_for_(
        cv::Range(0, rgb.rows),
        [&](const cv::Range &rows) {
            for (int row = rows.start; row < rows.end; ++row) {
                float *values = rgb.ptr<float>(row);
                const float *alpha = coverage.ptr<float>(row);
                for (int column = 0; column < rgb.cols; ++column) {
                    const float divisor = std::max(alpha[column], 1e-6f);
                    for (int c = 0; c < 3; ++c)
                        values[3 * column + c] /= divisor;
                }
            }
        },
        stripes(rgb));
}

// ---- histogram --------------------------------------------------------------------------------

static constexpr int kHistogramStripeRows = 64;

std::array<std::vector<double>, 3> histogram(const cv::Mat &rgb, int bins)
{
    const int stripeCount = (rgb.rows + kHistogramStripeRows - 1) / kHistogramStripeRows;
    std::vector<std::vector<std::uint32_t>> partial(
        std::size_t(stripeCount), std::vector<std::uint32_t>(std::size_t(bins) * 3));
    cv::parallel_for_(cv::Range(0, stripeCount), [&](const cv::Range &range) {
        for (int stripe = range.start; stripe < range.end; ++stripe) {
            auto &counts = partial[std::size_t(stripe)];
            const int last = std::min(rgb.rows, (stripe + 1) * kHistogramStripeRows);
            for (int row = stripe * kHistogramStripeRows; row < last; ++row) {
                const float *values = rgb.ptr<float>(row);
                for (int i = 0; i < rgb.cols * 3; ++i) {
                    const float clamped = std::clamp(values[i], 0.0f, 1.0f);
                    const int bin = std::min(bins - 1, int(std::floor(clamped * float(bins))));
                    ++counts[std::size_t(bin) * 3 + std::size_t(i % 3)];
                }
            }
        }
    });
    std::array<std::vector<double>, 3> result;
    const double pixels = std::max<double>(1, double(rgb.total()));
    for (int c = 0; c < 3; ++c) {
        result[std::size_t(c)].assign(std::size_t(bins), 0);
        for (const auto &counts : partial)
            for (int b = 0; b < bins; ++b)
                result[std::size_t(c)][std::size_t(b)] += counts[std::size_t(b) * 3 + std::size_t(c)];
        for (double &value : result[std::size_t(c)])
            value /= pixels;
    }
    return result;
}

cv::Mat histogramPicture(const std::array<std::vector<double>, 3> &counts, int height)
{
    const int bins = int(counts[0].size());
    cv::Mat picture = cv::Mat::zeros(height, bins, CV_32FC3);
    for (int c = 0; c < 3; ++c) {
        const auto &channel = counts[std::size_t(c)];
        const double largest = *std::max_element(channel.begin(), channel.end());
        if (!(largest > 0))
            continue;
        for (int b = 0; b < bins; ++b) {
            const int lit = int(std::lround(height * channel[std::size_t(b)] / largest));
            for (int row = height - lit; row < height; ++row)
                picture.ptr<float>(row)[3 * b + c] = 1.0f;
        }
    }
    return picture;
}

} // namespace orbiscribe::detail
