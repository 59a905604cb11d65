// The row kernels of the pipelines, parallel over row stripes that each write their own rows.
#include "pipelines/detail/PixelKernels.h"

#include "analysis/AlignmentStars.h"
#include "pipelines/detail/WarpRows.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

namespace orbiscribe::detail {

// About 64 K pixels per stripe.
static double stripes(const cv::Mat &matrix)
{
    // The nstripes hint for parallel_for_: the total pixel count over 65536. For example, a
    // 1920×1080 matrix gives 2073600 / 65536 ≈ 31.6 stripes.
    return static_cast<double>(matrix.total()) / (1 << 16);
}

float linearFromEncoded(float encoded)
{
    // The sRGB decoding curve: a straight segment up to 0.04045, and a 2.4 power above it. For
    // example, 0.04 gives 0.04 / 12.92 ≈ 0.0031, and 0.5 gives (0.555 / 1.055)^2.4 ≈ 0.214.
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float encodedFromLinear(float linear)
{
    // The inverse of linearFromEncoded: a straight segment up to 0.0031308 (0.04045 / 12.92), and
    // a 1/2.4 power above it. So 0.214 encodes back to about 0.5.
    return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

namespace {

// The curve at every 16-bit step, so decoded files need no power function per value.
struct LinearTable
{
    // One entry per 16-bit code. Step s holds the decoded value of s / 65535, so step 0 holds 0
    // and step 65535 holds 1.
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
    // Two extra entries, each clamped to 1. At linear = 1, position is 65536, so operator() reads
    // values[65536] and values[65537] with fraction 0 and stays in bounds.
    static constexpr int steps = 1 << 16;
    std::vector<float> values = std::vector<float>(steps + 2);
    EncodedTable()
    {
        for (int step = 0; step <= steps + 1; ++step)
            values[std::size_t(step)] = encodedFromLinear(std::min(1.0f, float(step) / steps));
    }
    float operator()(float linear) const
    {
        // Clamps, then interpolates between neighbouring steps. For example, linear 0.5 gives
        // position 32768 and fraction 0, so it returns values[32768] exactly. Linear 1e-5 gives
        // position ≈ 0.655, so it blends values[0] and values[1].
        const float position = std::clamp(linear, 0.0f, 1.0f) * steps;
        const int step = int(position);
        const float fraction = position - float(step);
        return values[std::size_t(step)] +
               fraction * (values[std::size_t(step) + 1] - values[std::size_t(step)]);
    }
};

} // namespace

// A function-local static: the 65536 power calls run once, on first use, and C++ makes that first
// initialisation happen on one thread only.
static const LinearTable &linearTable()
{
    static const LinearTable table;
    return table;
}

// One value on the way to linear light: whole 16-bit steps from the table, others by formula.
static float linearValue(float value, const LinearTable &table)
{
    // The table is used only when the value lies within 1e-3 of a whole 16-bit step. For example,
    // 128/255 scales to exactly 32896 and reads table[32896], while 0.5 scales to 32767.5 and
    // falls to the formula. Negative values, values above 1 and NaN fail the test and also use the
    // formula.
    const float scaled = value * 65535.0f;
    const float step = std::nearbyint(scaled);
    if (step >= 0 && step <= 65535 && std::abs(scaled - step) < 1e-3f)
        return table.values[std::size_t(step)];
    return linearFromEncoded(value);
}

// Decodes in place, every channel of every value, with rows split among threads. The matrix is
// read as floats.
void linearize(cv::Mat &values)
{
    const LinearTable &table = linearTable();
    cv::parallel_for_(
        cv::Range(0, values.rows),
        [&](const cv::Range &rows) {
            const int width = values.cols * values.channels();
            for (int row = rows.start; row < rows.end; ++row) {
                float *value = values.ptr<float>(row);
                for (int i = 0; i < width; ++i)
                    value[i] = linearValue(value[i], table);
            }
        },
        stripes(values));
}

// Returns a float matrix with the input's size and channel count. Each sample is divided by
// samples.unit, the value of full scale, and decoded when `encoded` is set.
cv::Mat linearFromSamples(const ImageSamples &samples, bool encoded)
{
    const cv::Mat &in = samples.values;
    cv::Mat out(in.rows, in.cols, CV_MAKETYPE(CV_32F, in.channels()));
    const LinearTable &table = linearTable();
    const int depth = in.depth();
    // 8-bit step c is 16-bit step 257 c: the value the working-format decode gives.
    const int stepScale = depth == CV_8U && samples.unit == 255 ? 257 : 1;
    // A direct table lookup is possible only when the unit is the type's full range. Any other
    // unit goes through the general per-value path.
    const bool stepped =
        (depth == CV_8U && samples.unit == 255) || (depth == CV_16U && samples.unit == 65535);
    const float scale = float(1.0 / samples.unit);
    cv::parallel_for_(
        cv::Range(0, in.rows),
        [&](const cv::Range &rows) {
            const int width = in.cols * in.channels();
            for (int row = rows.start; row < rows.end; ++row) {
                float *value = out.ptr<float>(row);
                // 16-bit codes index the table directly, with no scaling.
                if (encoded && stepped && depth == CV_16U) {
                    const auto *step = in.ptr<std::uint16_t>(row);
                    for (int i = 0; i < width; ++i)
                        value[i] = table.values[step[i]];
                } else if (encoded && stepped) {
                    const auto *step = in.ptr<std::uint8_t>(row);
                    for (int i = 0; i < width; ++i)
                        value[i] = table.values[std::size_t(step[i]) * std::size_t(stepScale)];
                } else {
                    // The general path chooses the source type per value and treats any depth
                    // other than 8-bit or 16-bit as float. Even here, linearValue still uses the
                    // table when a scaled value lands on a 16-bit step.
                    for (int i = 0; i < width; ++i) {
                        float v = 0;
                        switch (depth) {
                        case CV_8U:
                            v = float(in.ptr<std::uint8_t>(row)[i]) * scale;
                            break;
                        case CV_16U:
                            v = float(in.ptr<std::uint16_t>(row)[i]) * scale;
                            break;
                        default:
                            v = in.ptr<float>(row)[i] * scale;
                            break;
                        }
                        value[i] = encoded ? linearValue(v, table) : v;
                    }
                }
            }
        },
        stripes(in));
    return out;
}

// Clamps to 0..1, then encodes. In and out may be the same matrix, because each value is read
// before it is written at the same index. The interpolated table is built once, on the first call,
// and is used unless `exact` asks for the formula.
static void encodeRows(const cv::Mat &in, cv::Mat &out, bool exact)
{
    static const EncodedTable table;
    cv::parallel_for_(
        cv::Range(0, in.rows),
        [&](const cv::Range &rows) {
            const int width = in.cols * in.channels();
            for (int row = rows.start; row < rows.end; ++row) {
                const float *from = in.ptr<float>(row);
                float *to = out.ptr<float>(row);
                for (int i = 0; i < width; ++i) {
                    const float clamped = std::clamp(from[i], 0.0f, 1.0f);
                    to[i] = exact ? encodedFromLinear(clamped) : table(clamped);
                }
            }
        },
        stripes(in));
}

// The result has the input's size and type, so the input must be float for the row pointers to be
// read correctly.
cv::Mat encode(const cv::Mat &values, bool exact)
{
    cv::Mat result(values.rows, values.cols, values.type());
    encodeRows(values, result, exact);
    return result;
}

// Encodes over the same matrix. This is allowed because encodeRows reads each value before writing
// it.
void encodeInPlace(cv::Mat &values, bool exact)
{
    encodeRows(values, values, exact);
}

// ---- noise removal ------------------------------------------------------------------------

// Rows per stripe of the noise removal's search.
static constexpr int kNoiseStripeRows = 32;
// A pixel this many deviations of the frame's noise above the largest of its neighbours,
// without a star's profile, is a hot pixel (as is one over 3 × the largest + 0.1, without it).
// Lower, a noise peak beside a faint star of FWHM 1 px starts to pass for one; higher, warm pixels
// a dozen deviations up stay.
static constexpr double kLoneDeviations = 6;
// Rows of the frame the noise is measured on, evenly spread.
static constexpr int kNoiseSampleRows = 128;

// The median of eight values: the mean of the fourth and fifth.
static float medianOfEight(std::array<float, 8> values)
{
    // nth_element places the fifth smallest value at index 4 and the four smaller ones before it,
    // so their maximum is the fourth smallest. For example, the values 1 to 8 in any order give (4
    // + 5) / 2 = 4.5.
    std::ranges::nth_element(values, values.begin() + 4);
    const float upper = values[4];
    const float lower = *std::max_element(values.begin(), values.begin() + 4);
    return (lower + upper) / 2;
}

// Reorders the caller's vector. For an even count it returns the upper of the two middle values.
static float medianOf(std::vector<float> &values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::ranges::nth_element(values, middle);
    return *middle;
}

// Per channel, the deviation of one pixel's noise, from the differences of pixels two apart
// (a step of one would see less of the noise that demosaicing spreads to the neighbour) on a
// fixed sample of rows, so every thread count measures the same. Sky gradients and stars move
// the median of the differences very little. A dark 8-bit sky whose neighbours mostly agree
// counts its quantisation instead; a frame without any spread has no noise.
static std::array<double, 3> channelNoise(const cv::Mat &values)
{
    std::array<double, 3> noise{};
    const int channels = values.channels();
    // With fewer than three columns there is no pair two apart, so every channel reports zero
    // noise. That leaves only the ratio test for hot pixels.
    if (values.cols < 3)
        return noise;
    // Samples at most about 128 rows. For example, 1080 rows give a step of 8, sampling rows 4,
    // 12, and so on. Any frame under 256 rows gives a step of 1 and samples every row.
    const int step = std::max(1, values.rows / kNoiseSampleRows);
    std::vector<float> differences;
    for (int c = 0; c < channels; ++c) {
        differences.clear();
        for (int y = step / 2; y < values.rows; y += step) {
            const float *row = values.ptr<float>(y);
            for (int x = 0; x + 2 < values.cols; ++x)
                differences.push_back(
                    std::abs(row[(x + 2) * channels + c] - row[x * channels + c]));
        }
        // A Gaussian's median absolute value is its sigma / 1.4826, its mean absolute value
        // sigma × sqrt(2 / pi); a difference of two pixels has sqrt 2 × their sigma.
        double deviation = 1.4826 * medianOf(differences);
        // A median of zero means more than half the sampled differences are equal, as in a
        // quantised dark sky. The mean absolute difference divided by sqrt(2/π) then estimates
        // sigma instead. If every difference is zero, the noise stays 0.
        if (!(deviation > 0)) {
            double sum = 0;
            for (float difference : differences)
                sum += difference;
            deviation = sum / double(differences.size()) / std::sqrt(2 / std::numbers::pi);
        }
        // A difference has sqrt 2 times one pixel's sigma. For example, a median difference of
        // 0.01 gives 0.014826, then about 0.0105 per pixel.
        noise[std::size_t(c)] = deviation / std::numbers::sqrt2;
    }
    return noise;
}

// Whether the pixel at (x, y) of channel c, which towers over its neighbours, lacks a star's
// profile against the sky of the ring of pixels two away (borders replicated): a tight star's
// light has fallen off there, a hot pixel's neighbours are sky.
static bool isLonePixel(const cv::Mat &values, int x, int y, int c, double noise)
{
    const int channels = values.channels();
    const auto at = [&](int dx, int dy) {
        // Out-of-frame coordinates are clamped to the nearest edge, so border pixels repeat.
        const int row = std::clamp(y + dy, 0, values.rows - 1);
        const int column = std::clamp(x + dx, 0, values.cols - 1);
        return values.ptr<float>(row)[column * channels + c];
    };
    std::array<float, 16> ring;
    auto next = ring.begin();
    // Collects the pixels at distance exactly two. Five from the top row and five from the bottom
    // row, then three each from the left and right columns for d = -1..1, make the sixteen that
    // fill the ring.
    for (int d = -2; d <= 2; ++d) {
        *next++ = at(d, -2);
        *next++ = at(d, 2);
        if (d > -2 && d < 2) {
            *next++ = at(-2, d);
            *next++ = at(2, d);
        }
    }
    // The median of sixteen: the mean of the eighth and ninth.
    std::ranges::nth_element(ring, ring.begin() + 8);
    // nth_element leaves the ninth smallest value at index 8 and the eight smaller ones before it.
    // Their maximum is the eighth smallest, so the mean of the two is the ring's median.
    const float sky = (ring[8] + *std::max_element(ring.begin(), ring.begin() + 8)) / 2;
    // The 3×3 block around the pixel, minus the sky. The cv::Mat wraps the cells' storage without
    // copying it, and the candidate sits at (1, 1).
    std::array<float, 9> cells;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            cells[std::size_t(3 * (dy + 1) + dx + 1)] = at(dx, dy) - sky;
    return !hasStarProfile(cv::Mat(3, 3, CV_32FC1, cells.data()), {1, 1}, noise);
}

// A pending replacement. It is found during the parallel search and written only after every
// stripe has finished.
struct NoiseFix
{
    int row = 0;
    int offset = 0; ///< in floats from the row's start
    float value = 0;
};

// Four values of a row side by side, for the quick test of a row; and a lane's test result.
using NoiseLanes = float __attribute__((vector_size(4 * sizeof(float))));
using NoiseMask = int __attribute__((vector_size(4 * sizeof(int))));

// memcpy gives an unaligned four-float load from any offset in a row.
static NoiseLanes noiseLanes(const float *values)
{
    NoiseLanes lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

// In each lane, the larger as std::max takes it.
static NoiseLanes largerLanes(const NoiseLanes &a, const NoiseLanes &b)
{
    // In each lane, ties and unordered lanes keep a, as std::max(a, b) does.
    return a < b ? b : a;
}

// The fixes of one row, read from the untouched frame. A quick test, four values at a time in
// vector lanes, finds the few that tower over their neighbours; only those are judged in full.
template <int Channels>
static void findNoiseInRow(const cv::Mat &values, int row, const std::array<double, 3> &noise,
                           std::vector<NoiseFix> &fixes)
{
    const int width = values.cols;
    // At the first and last rows, the row above or below is the row itself, which replicates the
    // border.
    const float *above = values.ptr<float>(std::max(0, row - 1));
    const float *centre = values.ptr<float>(row);
    const float *below = values.ptr<float>(std::min(values.rows - 1, row + 1));
    std::array<float, Channels> tower;
    // Six deviations of each channel's noise. For example, noise 0.002 gives a threshold of 0.012.
    // Zero noise gives infinity, so only the 3 × largest + 0.1 rule can flag a pixel in that
    // channel.
    for (int c = 0; c < Channels; ++c)
        tower[std::size_t(c)] = noise[std::size_t(c)] > 0
                                    ? float(kLoneDeviations * noise[std::size_t(c)])
                                    : std::numeric_limits<float>::infinity();
    // Lanes mix channels, so the quick test uses the lowest channel threshold. That can pass extra
    // candidates, and judge then re-tests each one with its own channel's threshold.
    const float lowestTower = *std::ranges::min_element(tower);
    // Tests one value against its eight neighbours, clamping columns at the edges. For example,
    // value 0.5 with a largest neighbour of 0.05 passes 0.5 > 0.25. A value that passes and also
    // lacks a star's profile is queued to become the median of its neighbours.
    const auto judge = [&](int x, int c) {
        const int left = std::max(0, x - 1) * Channels;
        const int right = std::min(width - 1, x + 1) * Channels;
        const int here = x * Channels;
        const float value = centre[here + c];
        const std::array<float, 8> neighbours{above[left + c],  above[here + c],   above[right + c],
                                              centre[left + c], centre[right + c], below[left + c],
                                              below[here + c],  below[right + c]};
        const float largest = *std::ranges::max_element(neighbours);
        const bool towers = value > 3 * largest + 0.1f || value - largest > tower[std::size_t(c)];
        if (towers && isLonePixel(values, x, row, c, noise[std::size_t(c)]))
            fixes.push_back({row, here + c, medianOfEight(neighbours)});
    };
    // The first and last columns replicate their border.
    for (int c = 0; c < Channels; ++c) {
        // Columns 0 and width − 1 lack a neighbour on one side, so they go straight to judge. A
        // one-column frame is judged only once per channel.
        judge(0, c);
        if (width > 1)
            judge(width - 1, c);
    }
    // i walks float offsets over the interior columns, from Channels up to (width − 1) × Channels.
    // Offsets ±Channels keep each lane on its own channel even when four floats straddle pixels.
    // For example, with 3 channels and width 4, end is 9: lanes 3–6 go through the vector loop,
    // and 7 and 8 through the tail loop.
    const int end = (width - 1) * Channels;
    int i = Channels;
    for (; i + 4 <= end; i += 4) {
        const NoiseLanes largest = largerLanes(
            largerLanes(
                largerLanes(noiseLanes(above + i - Channels), noiseLanes(above + i)),
                largerLanes(noiseLanes(above + i + Channels), noiseLanes(centre + i - Channels))),
            largerLanes(
                largerLanes(noiseLanes(centre + i + Channels), noiseLanes(below + i - Channels)),
                largerLanes(noiseLanes(below + i), noiseLanes(below + i + Channels))));
        const NoiseLanes value = noiseLanes(centre + i);
        // Vector comparisons give −1 in the lanes where they hold, so | merges the two tests lane
        // by lane.
        const NoiseMask towering = (value - largest > lowestTower) | (value > 3 * largest + 0.1f);
        // Lane k stands for column (i + k) / Channels and channel (i + k) % Channels.
        if (towering[0] | towering[1] | towering[2] | towering[3])
            for (int k = 0; k < 4; ++k)
                if (towering[k])
                    judge((i + k) / Channels, (i + k) % Channels);
    }
    // The tail loop handles the remaining interior floats, fewer than four, with the same test
    // done one value at a time.
    for (; i < end; ++i) {
        const float largest =
            std::max(std::max(std::max(above[i - Channels], above[i]),
                              std::max(above[i + Channels], centre[i - Channels])),
                     std::max(std::max(centre[i + Channels], below[i - Channels]),
                              std::max(below[i], below[i + Channels])));
        const float value = centre[i];
        if ((value - largest > lowestTower) | (value > 3 * largest + 0.1f))
            judge(i / Channels, i % Channels);
    }
}

// Replaces isolated bright pixels that lack a star's profile with the median of their eight
// neighbours. The noise is measured once per channel for the whole frame.
void removeSensorNoise(cv::Mat &values)
{
    assert((values.type() == CV_32FC3 || values.type() == CV_32FC1) &&
           "noise removal works on CV_32FC1 or CV_32FC3");
    if (values.empty())
        return;
    const std::array<double, 3> noise = channelNoise(values);
    // Both instances share one signature, so the conditional yields one function pointer for the
    // chosen channel count.
    const auto findInRow = values.channels() == 1 ? findNoiseInRow<1> : findNoiseInRow<3>;
    // Found on the untouched frame first, then written: every pixel is judged by the original
    // values around it, whatever the stripes' order.
    const int stripeCount = (values.rows + kNoiseStripeRows - 1) / kNoiseStripeRows;
    // Each stripe appends only to its own vector, so no thread shares a container with another.
    std::vector<std::vector<NoiseFix>> fixes(static_cast<std::size_t>(stripeCount));
    cv::parallel_for_(cv::Range(0, stripeCount), [&](const cv::Range &range) {
        for (int stripe = range.start; stripe < range.end; ++stripe) {
            // The last stripe may be short. For example, 1080 rows make 34 stripes, and the last
            // one covers rows 1056–1079.
            const int last = std::min(values.rows, (stripe + 1) * kNoiseStripeRows);
            for (int row = stripe * kNoiseStripeRows; row < last; ++row)
                findInRow(values, row, noise, fixes[std::size_t(stripe)]);
        }
    });
    // Fixes are written in a single thread, after every search has finished reading the original
    // values.
    for (const std::vector<NoiseFix> &stripe : fixes)
        for (const NoiseFix &fix : stripe)
            values.ptr<float>(fix.row)[fix.offset] = fix.value;
}

// ---- colour adjustment ----------------------------------------------------------------------

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The ordinary product left × right: row of left times column of right.
static Matrix3 multiply(const Matrix3 &left, const Matrix3 &right)
{
    Matrix3 product{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                product[r][c] += left[r][k] * right[k][c];
    return product;
}

// Builds the whole adjustment as one 3×4 affine map. It returns nullopt when every field equals a
// default-constructed ColorAdjustment. Gamma is not part of the map; applyColorAdjustment applies
// it separately.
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
            moved[r] =
                step[r][0] * offset[0] + step[r][1] * offset[1] + step[r][2] * offset[2] + add[r];
        offset = moved;
    };
    if (adjustment.exposure != identity.exposure) {
        // Exposure is in stops: 1 doubles every channel, and −1 halves it.
        const double k = std::exp2(double(adjustment.exposure));
        then({{{k, 0, 0}, {0, k, 0}, {0, 0, k}}}, {0, 0, 0});
    }
    if (adjustment.saturation != identity.saturation) {
        // Each row is (1 − s) × w plus s on the diagonal. s = 0 gives every channel the weighted
        // mean 0.2125 R + 0.7154 G + 0.0721 B, and s = 1 gives the identity. The weights sum to 1,
        // so greys stay unchanged.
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
        // Scales around 0.5 with x → k x + 0.5 (1 − k), so 0.5 stays fixed. For example, k = 2
        // takes 0.75 to 1.0 and 0.25 to 0.
        const double shift = 0.5 * (1 - k);
        then({{{k, 0, 0}, {0, k, 0}, {0, 0, k}}}, {shift, shift, shift});
    }
    if (adjustment.hue != identity.hue) {
        // A rotation by hue radians about the grey axis. Each row sums to c + 3a = 1, so greys are
        // unchanged, and a hue of 0 gives the identity.
        const double c = std::cos(double(adjustment.hue));
        const double s = std::sin(double(adjustment.hue));
        const double a = (1 - c) / 3;
        const double r = s / std::numbers::sqrt3;
        then({{{c + a, a - r, a + r}, {a + r, c + a, a - r}, {a - r, a + r, c + a}}}, {0, 0, 0});
    }
    // Columns 0–2 hold the matrix, and column 3 holds the offset.
    ColorMatrix result{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            result[r][c] = linear[r][c];
        result[r][3] = offset[r];
    }
    return result;
}

// Works in place on each pixel: the colour map first, then the gamma power.
void applyColorAdjustment(cv::Mat &rgb, const ColorAdjustment &adjustment)
{
    assert(rgb.type() == CV_32FC3 && "adjustments work on CV_32FC3");
    const auto matrix = colorMatrix(adjustment);
    // A power of 0 would turn every non-black pixel white.
    const float power = std::max(adjustment.gamma, 0.01f);
    const bool withGamma = adjustment.gamma != 1.0f;
    if (!matrix && !withGamma)
        return;
    // The map is converted to float once, outside the pixel loop. m is read only when a matrix
    // exists.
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
                        // The inputs are copied first, so every output channel is computed from
                        // the pixel's original values.
                        const float in[3] = {pixel[0], pixel[1], pixel[2]};
                        for (int r = 0; r < 3; ++r)
                            pixel[r] =
                                m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + m[r][3];
                    }
                    // copysign carries the sign through the power. For example, −0.25 with gamma
                    // 0.5 becomes −0.5.
                    if (withGamma)
                        for (int c = 0; c < 3; ++c)
                            pixel[c] = std::copysign(std::pow(std::abs(pixel[c]), power), pixel[c]);
                }
            }
        },
        stripes(rgb));
}

// ---- warping and accumulation -----------------------------------------------------------------

LanczosTable::LanczosTable()
{
    // A Lanczos kernel with a = 4: 4 sin(πt) sin(πt/4) / (πt)², which is zero for |t| ≥ 4.
    const auto lanczos = [](double t) {
        // Whole-pixel offsets exactly: a whole-pixel move copies the pixels unchanged.
        if (std::abs(t - std::round(t)) < 1e-12)
            return std::round(t) == 0 ? 1.0 : 0.0;
        if (std::abs(t) >= 4)
            return 0.0;
        const double pt = std::numbers::pi * t;
        return 4 * std::sin(pt) * std::sin(pt / 4) / (pt * pt);
    };
    // Builds one row of weights for each fraction f from 0 to 1 inclusive, with tap i placed at i
    // − 3 − f. Each row is normalised to sum to 1. At f = 0, tap 3 is 1 and every other tap is 0.
    for (int step = 0; step <= kLanczosSteps; ++step) {
        const double f = double(step) / kLanczosSteps;
        double w[kLanczosTaps];
        double total = 0;
        for (int i = 0; i < kLanczosTaps; ++i)
            total += w[i] = lanczos(double(i - 3) - f);
        for (int i = 0; i < kLanczosTaps; ++i)
            weights[step][i] = float(w[i] / total);
    }
}

// Built once, on first use, and then shared by every caller.
const LanczosTable &lanczosTable()
{
    static const LanczosTable table;
    return table;
}

namespace {

template <int SourceChannels, int SumChannels>
void addRows(const cv::Mat &values, const cv::Mat &coverage, cv::Mat &sum, cv::Mat &sumCoverage,
             float weight, int columns, const cv::Range &rows)
{
    using Adder = PixelAdder<SourceChannels, SumChannels>;
    // An empty coverage matrix means every source pixel counts fully: the weight itself is added
    // to the coverage sum, instead of the weight times that pixel's coverage.
    const bool covered = coverage.empty();
    for (int row = rows.start; row < rows.end; ++row) {
        const float *source = values.ptr<float>(row);
        const float *alpha = covered ? nullptr : coverage.ptr<float>(row);
        float *target = sum.ptr<float>(row);
        float *targetAlpha = sumCoverage.ptr<float>(row);
        for (int column = 0; column < columns; ++column) {
            Adder::add(target + SumChannels * column, source + SourceChannels * column, weight);
            targetAlpha[column] += weight * (covered ? 1.0f : alpha[column]);
        }
    }
}

// Calls `rows` with the kernel's instance for the source's and the sum's channels.
template <template <int, int> typename Kernel, typename Rows>
void withChannels(const cv::Mat &values, const cv::Mat &sum, Rows &&rows)
{
    assert((values.channels() == 1 || values.channels() == sum.channels()) &&
           "a source has the sum's channels, or one");
    // A one-channel sum takes <1, 1>. A three-channel sum takes <1, 3> for a one-channel source
    // and <3, 3> otherwise.
    if (sum.channels() == 1)
        rows(Kernel<1, 1>{});
    else if (values.channels() == 1)
        rows(Kernel<1, 3>{});
    else
        rows(Kernel<3, 3>{});
}

// Wraps addRows as a type, so that withChannels can instantiate it for each channel pair.
template <int SourceChannels, int SumChannels> struct AddKernel
{
    void operator()(const cv::Mat &values, const cv::Mat &coverage, cv::Mat &sum,
                    cv::Mat &sumCoverage, float weight, int columns, const cv::Range &rows) const
    {
        addRows<SourceChannels, SumChannels>(values, coverage, sum, sumCoverage, weight, columns,
                                             rows);
    }
};

} // namespace

std::vector<WarpLevel> supportedWarpLevels()
{
    // Levels are listed in rising order, Baseline first, so back() is the most capable one the
    // processor supports. Other architectures list Baseline only.
    std::vector<WarpLevel> levels{WarpLevel::Baseline};
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx"))
        levels.push_back(WarpLevel::Avx);
    if (__builtin_cpu_supports("x86-64-v3"))
        levels.push_back(WarpLevel::Avx2Fma);
#endif
    return levels;
}

static WarpRows warpRowsAt(WarpLevel level)
{
    // Baseline, and on other architectures every level, uses the baseline rows.
    switch (level) {
#if defined(__x86_64__)
    case WarpLevel::Avx:
        return avx::warpRows;
    case WarpLevel::Avx2Fma:
        return avx2fma::warpRows;
#endif
    default:
        return baseline::warpRows;
    }
}

void warpAccumulate(const cv::Mat &values, const cv::Mat &coverage,
                    const AffineTransform &transform, cv::Mat &sum, cv::Mat &sumCoverage,
                    float weight, WarpLevel level)
{
    assert((values.channels() == 1 || values.channels() == sum.channels()) &&
           "a source has the sum's channels, or one");
    const WarpRows warpRows = warpRowsAt(level);
    // The inverse maps each sum pixel back to its source position. Threads split the sum's rows,
    // and each writes only its own.
    const AffineTransform inverse = transform.inverted();
    cv::parallel_for_(
        cv::Range(0, sum.rows),
        [&](const cv::Range &rows) {
            warpRows(values, coverage, inverse, sum, sumCoverage, weight, rows);
        },
        stripes(sum));
}

void warpAccumulate(const cv::Mat &values, const cv::Mat &coverage,
                    const AffineTransform &transform, cv::Mat &sum, cv::Mat &sumCoverage,
                    float weight)
{
    // The level is looked up once, on the first call, and then reused.
    static const WarpLevel fastest = supportedWarpLevels().back();
    warpAccumulate(values, coverage, transform, sum, sumCoverage, weight, fastest);
}

void accumulate(const cv::Mat &values, const cv::Mat &coverage, cv::Mat &sum, cv::Mat &sumCoverage,
                float weight)
{
    // Only the overlapping top-left region is added, with no transform.
    const int rows = std::min(values.rows, sum.rows);
    const int columns = std::min(values.cols, sum.cols);
    withChannels<AddKernel>(values, sum, [&](auto kernel) {
        cv::parallel_for_(
            cv::Range(0, rows),
            [&](const cv::Range &range) {
                kernel(values, coverage, sum, sumCoverage, weight, columns, range);
            },
            stripes(sum));
    });
}

// Divides each pixel's channels by its accumulated coverage. The 1e-6 floor avoids dividing by
// zero.
void normalizeByCoverage(cv::Mat &values, const cv::Mat &coverage)
{
    const int channels = values.channels();
    cv::parallel_for_(
        cv::Range(0, values.rows),
        [&](const cv::Range &rows) {
            for (int row = rows.start; row < rows.end; ++row) {
                float *value = values.ptr<float>(row);
                const float *alpha = coverage.ptr<float>(row);
                for (int column = 0; column < values.cols; ++column) {
                    const float divisor = std::max(alpha[column], 1e-6f);
                    for (int c = 0; c < channels; ++c)
                        value[channels * column + c] /= divisor;
                }
            }
        },
        stripes(values));
}

// ---- histogram --------------------------------------------------------------------------------

static constexpr int kHistogramStripeRows = 64;

std::array<std::vector<double>, 3> histogram(const cv::Mat &rgb, int bins)
{
    // Each 64-row stripe counts into its own 32-bit array, laid out as bin × 3 + channel. The
    // arrays are merged after the parallel pass, so threads never share a counter.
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
                    // Values are clamped, then multiplied by bins and floored, with 1.0 placed in
                    // the last bin. For example, with 256 bins, 0.5 goes to bin 128 and 1.0 to bin
                    // 255.
                    const int bin = std::min(bins - 1, int(std::floor(clamped * float(bins))));
                    ++counts[std::size_t(bin) * 3 + std::size_t(i % 3)];
                }
            }
        }
    });
    std::array<std::vector<double>, 3> result;
    // Each channel's bins are divided by the pixel count, so they sum to 1. The floor of 1 keeps
    // an empty image from dividing by zero.
    const double pixels = std::max<double>(1, double(rgb.total()));
    for (int c = 0; c < 3; ++c) {
        result[std::size_t(c)].assign(std::size_t(bins), 0);
        for (const auto &counts : partial)
            for (int b = 0; b < bins; ++b)
                result[std::size_t(c)][std::size_t(b)] +=
                    counts[std::size_t(b) * 3 + std::size_t(c)];
        for (double &value : result[std::size_t(c)])
            value /= pixels;
    }
    return result;
}

// Draws one column per bin, with each channel scaled to its own peak bin, which fills the full
// height. Bars are lit upward from the bottom row.
cv::Mat histogramPicture(const std::array<std::vector<double>, 3> &counts, int height)
{
    const int bins = int(counts[0].size());
    cv::Mat picture = cv::Mat::zeros(height, bins, CV_32FC3);
    for (int c = 0; c < 3; ++c) {
        const auto &channel = counts[std::size_t(c)];
        const double largest = *std::max_element(channel.begin(), channel.end());
        // A channel whose counts are all zero stays black.
        if (!(largest > 0))
            continue;
        for (int b = 0; b < bins; ++b) {
            // For example, with height 100, a bin at half the peak lights 50 rows, rows 50 to 99.
            const int lit = int(std::lround(height * channel[std::size_t(b)] / largest));
            for (int row = height - lit; row < height; ++row)
                picture.ptr<float>(row)[3 * b + c] = 1.0f;
        }
    }
    return picture;
}

} // namespace orbiscribe::detail
