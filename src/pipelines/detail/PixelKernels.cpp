// The row kernels of the pipelines, parallel over row stripes that each write their own rows.
#include "pipelines/detail/PixelKernels.h"

#include "analysis/AlignmentStars.h"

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
    return static_cast<double>(matrix.total()) / (1 << 16);
}

float linearFromEncoded(float encoded)
{
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float encodedFromLinear(float linear)
{
    return linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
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

static const LinearTable &linearTable()
{
    static const LinearTable table;
    return table;
}

// One value on the way to linear light: whole 16-bit steps from the table, others by formula.
static float linearValue(float value, const LinearTable &table)
{
    const float scaled = value * 65535.0f;
    const float step = std::nearbyint(scaled);
    if (step >= 0 && step <= 65535 && std::abs(scaled - step) < 1e-3f)
        return table.values[std::size_t(step)];
    return linearFromEncoded(value);
}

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

cv::Mat linearFromSamples(const ImageSamples &samples, bool encoded)
{
    const cv::Mat &in = samples.values;
    cv::Mat out(in.rows, in.cols, CV_MAKETYPE(CV_32F, in.channels()));
    const LinearTable &table = linearTable();
    const int depth = in.depth();
    // 8-bit step c is 16-bit step 257 c: the value the working-format decode gives.
    const int stepScale = depth == CV_8U && samples.unit == 255 ? 257 : 1;
    const bool stepped =
        (depth == CV_8U && samples.unit == 255) || (depth == CV_16U && samples.unit == 65535);
    const float scale = float(1.0 / samples.unit);
    cv::parallel_for_(
        cv::Range(0, in.rows),
        [&](const cv::Range &rows) {
            const int width = in.cols * in.channels();
            for (int row = rows.start; row < rows.end; ++row) {
                float *value = out.ptr<float>(row);
                if (encoded && stepped && depth == CV_16U) {
                    const auto *step = in.ptr<std::uint16_t>(row);
                    for (int i = 0; i < width; ++i)
                        value[i] = table.values[step[i]];
                } else if (encoded && stepped) {
                    const auto *step = in.ptr<std::uint8_t>(row);
                    for (int i = 0; i < width; ++i)
                        value[i] = table.values[std::size_t(step[i]) * std::size_t(stepScale)];
                } else {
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

cv::Mat encode(const cv::Mat &values, bool exact)
{
    cv::Mat result(values.rows, values.cols, values.type());
    encodeRows(values, result, exact);
    return result;
}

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
    std::ranges::nth_element(values, values.begin() + 4);
    const float upper = values[4];
    const float lower = *std::max_element(values.begin(), values.begin() + 4);
    return (lower + upper) / 2;
}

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
    if (values.cols < 3)
        return noise;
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
        if (!(deviation > 0)) {
            double sum = 0;
            for (float difference : differences)
                sum += difference;
            deviation = sum / double(differences.size()) / std::sqrt(2 / std::numbers::pi);
        }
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
        const int row = std::clamp(y + dy, 0, values.rows - 1);
        const int column = std::clamp(x + dx, 0, values.cols - 1);
        return values.ptr<float>(row)[column * channels + c];
    };
    std::array<float, 16> ring;
    auto next = ring.begin();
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
    const float sky = (ring[8] + *std::max_element(ring.begin(), ring.begin() + 8)) / 2;
    std::array<float, 9> cells;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            cells[std::size_t(3 * (dy + 1) + dx + 1)] = at(dx, dy) - sky;
    return !hasStarProfile(cv::Mat(3, 3, CV_32FC1, cells.data()), {1, 1}, noise);
}

struct NoiseFix
{
    int row = 0;
    int offset = 0; ///< in floats from the row's start
    float value = 0;
};

// Four values of a row side by side, for the quick test of a row; and a lane's test result.
using NoiseLanes = float __attribute__((vector_size(4 * sizeof(float))));
using NoiseMask = int __attribute__((vector_size(4 * sizeof(int))));

static NoiseLanes noiseLanes(const float *values)
{
    NoiseLanes lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

// In each lane, the larger as std::max takes it.
static NoiseLanes largerLanes(const NoiseLanes &a, const NoiseLanes &b)
{
    return a < b ? b : a;
}

// The fixes of one row, read from the untouched frame. A quick test, four values at a time in
// vector lanes, finds the few that tower over their neighbours; only those are judged in full.
template <int Channels>
static void findNoiseInRow(const cv::Mat &values, int row, const std::array<double, 3> &noise,
                           std::vector<NoiseFix> &fixes)
{
    const int width = values.cols;
    const float *above = values.ptr<float>(std::max(0, row - 1));
    const float *centre = values.ptr<float>(row);
    const float *below = values.ptr<float>(std::min(values.rows - 1, row + 1));
    std::array<float, Channels> tower;
    for (int c = 0; c < Channels; ++c)
        tower[std::size_t(c)] = noise[std::size_t(c)] > 0
                                    ? float(kLoneDeviations * noise[std::size_t(c)])
                                    : std::numeric_limits<float>::infinity();
    const float lowestTower = *std::ranges::min_element(tower);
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
        judge(0, c);
        if (width > 1)
            judge(width - 1, c);
    }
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
        const NoiseMask towering = (value - largest > lowestTower) | (value > 3 * largest + 0.1f);
        if (towering[0] | towering[1] | towering[2] | towering[3])
            for (int k = 0; k < 4; ++k)
                if (towering[k])
                    judge((i + k) / Channels, (i + k) % Channels);
    }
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

void removeSensorNoise(cv::Mat &values)
{
    assert((values.type() == CV_32FC3 || values.type() == CV_32FC1) &&
           "noise removal works on CV_32FC1 or CV_32FC3");
    if (values.empty())
        return;
    const std::array<double, 3> noise = channelNoise(values);
    const auto findInRow = values.channels() == 1 ? findNoiseInRow<1> : findNoiseInRow<3>;
    // Found on the untouched frame first, then written: every pixel is judged by the original
    // values around it, whatever the stripes' order.
    const int stripeCount = (values.rows + kNoiseStripeRows - 1) / kNoiseStripeRows;
    std::vector<std::vector<NoiseFix>> fixes(static_cast<std::size_t>(stripeCount));
    cv::parallel_for_(cv::Range(0, stripeCount), [&](const cv::Range &range) {
        for (int stripe = range.start; stripe < range.end; ++stripe) {
            const int last = std::min(values.rows, (stripe + 1) * kNoiseStripeRows);
            for (int row = stripe * kNoiseStripeRows; row < last; ++row)
                findInRow(values, row, noise, fixes[std::size_t(stripe)]);
        }
    });
    for (const std::vector<NoiseFix> &stripe : fixes)
        for (const NoiseFix &fix : stripe)
            values.ptr<float>(fix.row)[fix.offset] = fix.value;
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
            moved[r] =
                step[r][0] * offset[0] + step[r][1] * offset[1] + step[r][2] * offset[2] + add[r];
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
                            pixel[r] =
                                m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + m[r][3];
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

namespace {

// Adds one sample of a source with SourceChannels channels to a sum pixel of SumChannels;
// a grey source adds its value to each channel of a colour sum.
template <int SourceChannels, int SumChannels> struct PixelAdder
{
    static void add(float *sum, const float *value, float weight)
    {
        for (int c = 0; c < SumChannels; ++c)
            sum[c] += weight * value[SourceChannels == 1 ? 0 : c];
    }
};

// Lanczos-4 weights of the eight taps x0 - 3 .. x0 + 4 around a sample at x0 + f, for f in
// steps of 1/kLanczosSteps (a 1/512 px rounding, far below what a star's width notices),
// each set summing to 1 so that a flat field stays exactly flat.
constexpr int kLanczosTaps = 8;
constexpr int kLanczosSteps = 256;

struct LanczosTable
{
    float weights[kLanczosSteps + 1][kLanczosTaps];

    LanczosTable()
    {
        const auto lanczos = [](double t) {
            // Whole-pixel offsets exactly: a whole-pixel move copies the pixels unchanged.
            if (std::abs(t - std::round(t)) < 1e-12)
                return std::round(t) == 0 ? 1.0 : 0.0;
            if (std::abs(t) >= 4)
                return 0.0;
            const double pt = std::numbers::pi * t;
            return 4 * std::sin(pt) * std::sin(pt / 4) / (pt * pt);
        };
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
};

const LanczosTable &lanczosTable()
{
    static const LanczosTable table;
    return table;
}

#if defined(__x86_64__)
#define WARP_CLONES [[gnu::target_clones("arch=x86-64-v3", "avx", "default")]]
#else
#define WARP_CLONES
#endif

// Eight floats side by side: one row of the kernel's taps of one channel. Where the processor
// has no registers this wide, the compiler splits them in two. (Every function that takes or
// gives them is inlined, so no call passes them in registers that another build would not.)
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes = float __attribute__((vector_size(kLanczosTaps * sizeof(float))));

[[gnu::always_inline]] inline Lanes loadLanes(const float *values)
{
    Lanes lanes;
    std::memcpy(&lanes, values, sizeof lanes);
    return lanes;
}

[[gnu::always_inline]] inline void storeLanes(float *values, const Lanes &lanes)
{
    std::memcpy(values, &lanes, sizeof lanes);
}

// The sum of the eight lanes, neighbours first.
[[gnu::always_inline]] inline float laneSum(const Lanes &lanes)
{
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
           ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// For one channel, the 8×8 taps from `topLeft` (rows `stride` floats apart) weighted and added
// down the rows, then weighted across in the lanes, not yet added.
[[gnu::always_inline]] inline Lanes interiorTaps(const float *wx, const float *wy,
                                                 const float *topLeft, std::size_t stride)
{
    // Every row added alike (a multiply-add where the processor has one), so that the grey
    // and the colour sums round alike.
    Lanes down{};
#pragma GCC unroll 8
    for (int j = 0; j < kLanczosTaps; ++j)
        down += wy[j] * loadLanes(topLeft + std::size_t(j) * stride);
    return down * loadLanes(wx);
}

// The Lanczos-4 sum of the 8×8 taps from `topLeft` (rows `stride` floats apart), per channel:
// as interiorTaps, the eight taps of a row of a colour source in the lanes of three vectors.
template <int Channels>
[[gnu::always_inline]] inline void interiorSum(const float *wx, const float *wy,
                                               const float *topLeft, std::size_t stride,
                                               float *value)
{
    if constexpr (Channels == 1) {
        value[0] = laneSum(interiorTaps(wx, wy, topLeft, stride));
    } else {
        // Three accumulators by name: an array of them would live in memory where the
        // compiler splits each in two.
        Lanes down0{};
        Lanes down1{};
        Lanes down2{};
#pragma GCC unroll 8
        for (int j = 0; j < kLanczosTaps; ++j) {
            const float *row = topLeft + std::size_t(j) * stride;
            const float w = wy[j];
            down0 += w * loadLanes(row);
            down1 += w * loadLanes(row + kLanczosTaps);
            down2 += w * loadLanes(row + 2 * kLanczosTaps);
        }
        // Colour taps interleave their channels: weighted across with each column's weight
        // repeated for its three channels, then added one channel at a time as laneSum adds,
        // so that a grey frame and its colour expansion give the same values.
        static_assert(Channels == 3, "colour sources have three channels");
        float taps[kLanczosTaps * Channels];
        for (int i = 0; i < kLanczosTaps; ++i)
            for (int c = 0; c < Channels; ++c)
                taps[Channels * i + c] = wx[i];
        storeLanes(taps, down0 * loadLanes(taps));
        storeLanes(taps + kLanczosTaps, down1 * loadLanes(taps + kLanczosTaps));
        storeLanes(taps + 2 * kLanczosTaps, down2 * loadLanes(taps + 2 * kLanczosTaps));
        for (int c = 0; c < Channels; ++c) {
            const float *tap = taps + c;
            value[c] = ((tap[0] + tap[3]) + (tap[6] + tap[9])) +
                       ((tap[12] + tap[15]) + (tap[18] + tap[21]));
        }
    }
}

// A source as the warp's inner loop reads it.
struct WarpSource
{
    const float *values;
    std::size_t stride;    // floats from one row to the next
    const float *coverage; // nullptr where everything is covered
    std::size_t coverageStride;
    int width;
    int height;

    explicit WarpSource(const cv::Mat &source, const cv::Mat &sourceCoverage)
        : values(source.ptr<float>())
        , stride(source.step1())
        , coverage(sourceCoverage.empty() ? nullptr : sourceCoverage.ptr<float>())
        , coverageStride(sourceCoverage.empty() ? 0 : sourceCoverage.step1())
        , width(source.cols)
        , height(source.rows)
    {}
};

// The Lanczos-4 sample of a source at (x0 + wx's fraction, y0 + wy's fraction) whose 8×8
// taps all lie inside it, clamped to the range of the 2×2 source pixels around it: the kernel's
// negative lobes would ring around bright stars and dip below the sky (or below zero) next to
// them.
template <int Channels>
[[gnu::always_inline]] inline void interiorSample(const WarpSource &source, const float *wx,
                                                  const float *wy, int x0, int y0, float *value,
                                                  float &alpha)
{
    const std::size_t stride = source.stride;
    const float *near0 = source.values + std::size_t(y0) * stride + Channels * std::size_t(x0);
    const float *near1 = near0 + stride;
    interiorSum<Channels>(wx, wy, near0 - 3 * stride - 3 * Channels, stride, value);
    for (int c = 0; c < Channels; ++c) {
        const float low = std::min(std::min(near0[c], near0[Channels + c]),
                                   std::min(near1[c], near1[Channels + c]));
        const float high = std::max(std::max(near0[c], near0[Channels + c]),
                                    std::max(near1[c], near1[Channels + c]));
        value[c] = std::clamp(value[c], low, high);
    }
    if (source.coverage == nullptr) {
        alpha = 1;
        return;
    }
    const std::size_t alphaStride = source.coverageStride;
    const float *alpha0 = source.coverage + std::size_t(y0) * alphaStride + std::size_t(x0);
    const float *alpha1 = alpha0 + alphaStride;
    float sum = 0;
    interiorSum<1>(wx, wy, alpha0 - 3 * alphaStride - 3, alphaStride, &sum);
    const float low = std::min(std::min(alpha0[0], alpha0[1]), std::min(alpha1[0], alpha1[1]));
    const float high = std::max(std::max(alpha0[0], alpha0[1]), std::max(alpha1[0], alpha1[1]));
    alpha = std::clamp(sum, low, high);
}

// As interiorSample for a sample near the source's edges, each tap checked: taps outside the
// source count as zero, with zero coverage.
template <int Channels>
void edgeSample(const cv::Mat &values, const cv::Mat &coverage, const float *wx, const float *wy,
                int x0, int y0, float *value, float &alpha)
{
    const int width = values.cols;
    const int height = values.rows;
    const bool covered = coverage.empty();
    const int left = x0 - 3;
    const int top = y0 - 3;
    float low[Channels];
    float high[Channels];
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; };
    float sum[Channels] = {};
    float alphaSum = 0;
    for (int j = 0; j < kLanczosTaps; ++j) {
        const int y = top + j;
        if (y < 0 || y >= height)
            continue;
        for (int i = 0; i < kLanczosTaps; ++i) {
            const int x = left + i;
            if (x < 0 || x >= width)
                continue;
            const float w = wy[j] * wx[i];
            const float *source = values.ptr<float>(y) + Channels * x;
            for (int c = 0; c < Channels; ++c)
                sum[c] += w * source[c];
            alphaSum += w * (covered ? 1.0f : coverage.ptr<float>(y)[x]);
        }
    }
    float lowAlpha = std::numeric_limits<float>::max();
    float highAlpha = std::numeric_limits<float>::lowest();
    for (int c = 0; c < Channels; ++c) {
        low[c] = std::numeric_limits<float>::max();
        high[c] = std::numeric_limits<float>::lowest();
    }
    for (int dy = 0; dy <= 1; ++dy)
        for (int dx = 0; dx <= 1; ++dx) {
            const int x = x0 + dx;
            const int y = y0 + dy;
            const bool in = inside(x, y);
            const float a = in ? (covered ? 1.0f : coverage.ptr<float>(y)[x]) : 0.0f;
            lowAlpha = std::min(lowAlpha, a);
            highAlpha = std::max(highAlpha, a);
            for (int c = 0; c < Channels; ++c) {
                const float v = in ? values.ptr<float>(y)[Channels * x + c] : 0.0f;
                low[c] = std::min(low[c], v);
                high[c] = std::max(high[c], v);
            }
        }
    for (int c = 0; c < Channels; ++c)
        value[c] = std::clamp(sum[c], low[c], high[c]);
    alpha = std::clamp(alphaSum, lowAlpha, highAlpha);
}

// Where a target pixel samples the source: the top-left of its 2×2 nearest source pixels and
// the weights of the eight columns and rows of taps around it.
struct SamplePoint
{
    int x0;
    int y0;
    const float *wx;
    const float *wy;
};

[[gnu::always_inline]] inline SamplePoint samplePoint(const LanczosTable &table, double sx,
                                                      double sy)
{
    const int x0 = int(std::floor(sx));
    const int y0 = int(std::floor(sy));
    return {x0, y0, table.weights[int((sx - x0) * kLanczosSteps + 0.5)],
            table.weights[int((sy - y0) * kLanczosSteps + 0.5)]};
}

// Whether all 8×8 taps around a point lie inside the source.
[[gnu::always_inline]] inline bool isInterior(const WarpSource &source, const SamplePoint &point)
{
    return point.x0 >= 3 && point.y0 >= 3 && point.x0 + 5 <= source.width &&
           point.y0 + 5 <= source.height;
}

// An int per lane, all bits set in the lanes it picks.
using LaneMask = int __attribute__((vector_size(kLanczosTaps * sizeof(int))));

[[gnu::always_inline]] inline Lanes lowerLanes(const Lanes &a, const Lanes &b)
{
    return b < a ? b : a;
}

[[gnu::always_inline]] inline Lanes higherLanes(const Lanes &a, const Lanes &b)
{
    return a < b ? b : a;
}

// Eight rows of eight turned into eight columns: lane p of columns[i] is rows[p][i].
[[gnu::always_inline]] inline void transpose(const Lanes (&rows)[kLanczosTaps],
                                             Lanes (&columns)[kLanczosTaps])
{
    const auto low = [](const Lanes &a, const Lanes &b) {
        return __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    };
    const auto high = [](const Lanes &a, const Lanes &b) {
        return __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    };
    const Lanes pairs0 = low(rows[0], rows[1]);
    const Lanes pairs1 = high(rows[0], rows[1]);
    const Lanes pairs2 = low(rows[2], rows[3]);
    const Lanes pairs3 = high(rows[2], rows[3]);
    const Lanes pairs4 = low(rows[4], rows[5]);
    const Lanes pairs5 = high(rows[4], rows[5]);
    const Lanes pairs6 = low(rows[6], rows[7]);
    const Lanes pairs7 = high(rows[6], rows[7]);
    const auto lowPairs = [](const Lanes &a, const Lanes &b) {
        return __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
    };
    const auto highPairs = [](const Lanes &a, const Lanes &b) {
        return __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
    };
    const Lanes quads0 = lowPairs(pairs0, pairs2);
    const Lanes quads1 = highPairs(pairs0, pairs2);
    const Lanes quads2 = lowPairs(pairs1, pairs3);
    const Lanes quads3 = highPairs(pairs1, pairs3);
    const Lanes quads4 = lowPairs(pairs4, pairs6);
    const Lanes quads5 = highPairs(pairs4, pairs6);
    const Lanes quads6 = lowPairs(pairs5, pairs7);
    const Lanes quads7 = highPairs(pairs5, pairs7);
    const auto lowHalves = [](const Lanes &a, const Lanes &b) {
        return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
    };
    const auto highHalves = [](const Lanes &a, const Lanes &b) {
        return __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
    };
    columns[0] = lowHalves(quads0, quads4);
    columns[1] = lowHalves(quads1, quads5);
    columns[2] = lowHalves(quads2, quads6);
    columns[3] = lowHalves(quads3, quads7);
    columns[4] = highHalves(quads0, quads4);
    columns[5] = highHalves(quads1, quads5);
    columns[6] = highHalves(quads2, quads6);
    columns[7] = highHalves(quads3, quads7);
}

// Eight target pixels side by side, one per lane, that sample eight neighbouring source
// columns, all on one source row or, where the turn crosses a row between them, on two: lane p
// samples at (left + p + its x fraction, top + 0 or 1 + its y fraction), all its taps inside the
// source. Along a target row of a small turn nearly every eight pixels do.
struct EightPoints
{
    int left;
    int top;
    bool stepped;           ///< some lanes a source row below the others,
    LaneMask below;         ///< these
    Lanes wx[kLanczosTaps]; ///< the weight of tap column i in every lane
    Lanes wy[kLanczosTaps]; ///< of tap row j
};

// Four doubles, and four ints, side by side: the source coordinates of half of eight target
// pixels.
using Coordinates = double __attribute__((vector_size(4 * sizeof(double))));
using Indices = int __attribute__((vector_size(4 * sizeof(int))));

// Where four target pixels sample along one source axis, as samplePoint finds it where the
// coordinates are positive: the whole pixel below each and the row of the weight table for its
// fraction. (Towards zero: a negative coordinate gives a pixel that no eight take.)
[[gnu::always_inline]] inline void axisPoints(const Coordinates &at, Indices &whole, Indices &step)
{
    whole = __builtin_convertvector(at, Indices);
    step = __builtin_convertvector(
        (at - __builtin_convertvector(whole, Coordinates)) * kLanczosSteps + 0.5, Indices);
}

// Whether the eight target pixels from `column` on sample the source as EightPoints says;
// `points` where they do.
[[gnu::always_inline]] inline bool eightPoints(const WarpSource &source, const LanczosTable &table,
                                               const AffineTransform &inverse, int row, int column,
                                               EightPoints &points)
{
    Indices x0[2];
    Indices y0[2];
    Indices xStep[2];
    Indices yStep[2];
    for (int half = 0; half < 2; ++half) {
        const Coordinates columns = Coordinates{0, 1, 2, 3} + double(column + 4 * half);
        const Coordinates sx = inverse.a * columns + inverse.c * row + inverse.tx;
        const Coordinates sy = inverse.b * columns + inverse.d * row + inverse.ty;
        axisPoints(sx, x0[half], xStep[half]);
        axisPoints(sy, y0[half], yStep[half]);
    }
    const int left = x0[0][0];
    const Indices along = left + Indices{0, 1, 2, 3};
    const Indices inLine = (x0[0] == along) & (x0[1] == along + 4);
    // Along a target row the source row never turns back: the ends hold the extremes.
    const int top = std::min(y0[0][0], y0[1][3]);
    const int bottom = std::max(y0[0][0], y0[1][3]);
    if (!(inLine[0] & inLine[1] & inLine[2] & inLine[3]) || left < 3 || top < 3 ||
        left > source.width - kLanczosTaps - 4 || bottom > source.height - 5 || bottom - top > 1)
        return false;
    points.left = left;
    points.top = top;
    points.stepped = bottom != top;
    const Indices above = Indices{} + top;
    points.below = __builtin_shufflevector(y0[0] != above, y0[1] != above, 0, 1, 2, 3, 4, 5, 6, 7);
    Lanes rows[kLanczosTaps];
    // Under a small turn the x fraction hardly changes along a row: usually one set of weights
    // across for all eight.
    const Indices sameX = (xStep[0] == xStep[0][0]) & (xStep[1] == xStep[0][0]);
    if (sameX[0] & sameX[1] & sameX[2] & sameX[3]) {
        const float *wx = table.weights[xStep[0][0]];
        for (int i = 0; i < kLanczosTaps; ++i)
            points.wx[i] = Lanes{} + wx[i];
    } else {
#pragma GCC unroll 8
        for (int p = 0; p < kLanczosTaps; ++p)
            rows[p] = loadLanes(table.weights[xStep[p / 4][p % 4]]);
        transpose(rows, points.wx);
    }
#pragma GCC unroll 8
    for (int p = 0; p < kLanczosTaps; ++p)
        rows[p] = loadLanes(table.weights[yStep[p / 4][p % 4]]);
    transpose(rows, points.wy);
    return true;
}

// Eight lanes of taps from `at` in the upper source row, or in the row below where a lane is
// `below`.
template <bool Stepped>
[[gnu::always_inline]] inline Lanes tapLanes(const float *at, std::size_t stride,
                                             const LaneMask &below)
{
    if constexpr (Stepped)
        return below ? loadLanes(at + stride) : loadLanes(at);
    else
        return loadLanes(at);
}

// The part of a colour pixel's eight lanes that a vector of its interleaved channels holds:
// the vector `Part` (0, 1 or 2) of spread, or the lanes themselves for a grey plane (-1).
template <int Part, typename Vector>
[[gnu::always_inline]] inline Vector lanesOf(const Vector &lanes)
{
    if constexpr (Part == 0)
        return __builtin_shufflevector(lanes, lanes, 0, 0, 0, 1, 1, 1, 2, 2);
    else if constexpr (Part == 1)
        return __builtin_shufflevector(lanes, lanes, 2, 3, 3, 3, 4, 4, 4, 5);
    else if constexpr (Part == 2)
        return __builtin_shufflevector(lanes, lanes, 5, 5, 6, 6, 6, 7, 7, 7);
    else
        return lanes;
}

// The clamped Lanczos-4 samples of EightPoints in eight lanes of floats: of a grey plane (`Part`
// -1; `topLeft` lane 0's first tap on the upper source row), or the `Part` of a colour source's
// interleaved channels (from `topLeft` + 8 × Part). Each tap column weighted down the rows, the
// eight columns side by side so that no sum waits for the one before; the columns weighted
// across; the sum clamped to the range of the 2×2 nearest pixels. Every lane of a colour source
// is weighted and added exactly as a grey lane, so that a grey frame and its colour expansion
// give the same values.
template <bool Stepped, int Part>
[[gnu::always_inline]] inline Lanes clampedSamples(const float *topLeft, std::size_t stride,
                                                   const EightPoints &points)
{
    // Taps `pitch` floats apart along a row.
    constexpr int pitch = Part < 0 ? 1 : 3;
    const float *first = topLeft + (Part < 0 ? 0 : kLanczosTaps * Part);
    const LaneMask below = lanesOf<Part>(points.below);
    Lanes down0{}, down1{}, down2{}, down3{}, down4{}, down5{}, down6{}, down7{};
    // Rolled: unrolled, the compiler loads all 64 taps first and keeps them on the stack.
#pragma GCC unroll 1
    for (int j = 0; j < kLanczosTaps; ++j) {
        const float *row = first + std::size_t(j) * stride;
        const Lanes w = lanesOf<Part>(points.wy[j]);
        down0 += w * tapLanes<Stepped>(row, stride, below);
        down1 += w * tapLanes<Stepped>(row + pitch, stride, below);
        down2 += w * tapLanes<Stepped>(row + 2 * pitch, stride, below);
        down3 += w * tapLanes<Stepped>(row + 3 * pitch, stride, below);
        down4 += w * tapLanes<Stepped>(row + 4 * pitch, stride, below);
        down5 += w * tapLanes<Stepped>(row + 5 * pitch, stride, below);
        down6 += w * tapLanes<Stepped>(row + 6 * pitch, stride, below);
        down7 += w * tapLanes<Stepped>(row + 7 * pitch, stride, below);
    }
    Lanes sum = lanesOf<Part>(points.wx[0]) * down0;
    sum += lanesOf<Part>(points.wx[1]) * down1;
    sum += lanesOf<Part>(points.wx[2]) * down2;
    sum += lanesOf<Part>(points.wx[3]) * down3;
    sum += lanesOf<Part>(points.wx[4]) * down4;
    sum += lanesOf<Part>(points.wx[5]) * down5;
    sum += lanesOf<Part>(points.wx[6]) * down6;
    sum += lanesOf<Part>(points.wx[7]) * down7;
    const float *near0 = first + 3 * stride + 3 * pitch;
    const float *near1 = near0 + stride;
    const Lanes n00 = tapLanes<Stepped>(near0, stride, below);
    const Lanes n01 = tapLanes<Stepped>(near0 + pitch, stride, below);
    const Lanes n10 = tapLanes<Stepped>(near1, stride, below);
    const Lanes n11 = tapLanes<Stepped>(near1 + pitch, stride, below);
    const Lanes low = lowerLanes(lowerLanes(n00, n01), lowerLanes(n10, n11));
    const Lanes high = higherLanes(higherLanes(n00, n01), higherLanes(n10, n11));
    return higherLanes(low, lowerLanes(sum, high));
}

// Adds weight × the samples of EightPoints to the eight sum pixels from `target` (and their
// coverage from `targetAlpha`); a grey source adds each value to the three channels of a colour
// sum.
template <int SourceChannels, int SumChannels, bool Stepped>
[[gnu::always_inline]] inline void addEight(const WarpSource &source, const EightPoints &points,
                                            float *target, float *targetAlpha, float weight)
{
    const std::size_t stride = source.stride;
    const float *topLeft = source.values + std::size_t(points.top - 3) * stride +
                           SourceChannels * std::size_t(points.left - 3);
    Lanes values[3];
    if constexpr (SourceChannels == 3) {
        values[0] = clampedSamples<Stepped, 0>(topLeft, stride, points);
        values[1] = clampedSamples<Stepped, 1>(topLeft, stride, points);
        values[2] = clampedSamples<Stepped, 2>(topLeft, stride, points);
    } else {
        const Lanes grey = clampedSamples<Stepped, -1>(topLeft, stride, points);
        if constexpr (SumChannels == 1) {
            values[0] = grey;
        } else {
            values[0] = lanesOf<0>(grey);
            values[1] = lanesOf<1>(grey);
            values[2] = lanesOf<2>(grey);
        }
    }
    for (int k = 0; k < SumChannels; ++k) {
        float *to = target + kLanczosTaps * k;
        storeLanes(to, loadLanes(to) + weight * values[k]);
    }
    if (source.coverage == nullptr) {
        storeLanes(targetAlpha, loadLanes(targetAlpha) + weight);
        return;
    }
    const std::size_t alphaStride = source.coverageStride;
    const float *alphaTopLeft =
        source.coverage + std::size_t(points.top - 3) * alphaStride + std::size_t(points.left - 3);
    storeLanes(targetAlpha,
               loadLanes(targetAlpha) +
                   weight * clampedSamples<Stepped, -1>(alphaTopLeft, alphaStride, points));
}

// The rows `rows` of the sums: eight target pixels at a time in the lanes where EightPoints
// holds, one at a time elsewhere (near the edges, and where a large turn spreads eight pixels
// over more source rows). Built three times on x86-64, for the processors of the last decade
// (eight floats a register, fused multiply-adds), for those with eight-float registers alone,
// and for any, and picked when the program loads.
template <int SourceChannels, int SumChannels>
WARP_CLONES void warpRows(const cv::Mat &values, const cv::Mat &coverage,
                          const AffineTransform &inverse, cv::Mat &sum, cv::Mat &sumCoverage,
                          float weight, const cv::Range &rows)
{
    using Adder = PixelAdder<SourceChannels, SumChannels>;
    const WarpSource source(values, coverage);
    const int columns = sum.cols;
    const LanczosTable &table = lanczosTable();
    for (int row = rows.start; row < rows.end; ++row) {
        float *target = sum.ptr<float>(row);
        float *targetAlpha = sumCoverage.ptr<float>(row);
        int column = 0;
        while (column < columns) {
            EightPoints points;
            if (column + kLanczosTaps <= columns &&
                eightPoints(source, table, inverse, row, column, points)) {
                if (points.stepped)
                    addEight<SourceChannels, SumChannels, true>(source, points,
                                                                target + SumChannels * column,
                                                                targetAlpha + column, weight);
                else
                    addEight<SourceChannels, SumChannels, false>(source, points,
                                                                 target + SumChannels * column,
                                                                 targetAlpha + column, weight);
                column += kLanczosTaps;
                continue;
            }
            const int end = std::min(columns, column + kLanczosTaps);
            for (; column < end; ++column) {
                const double sx = inverse.a * column + inverse.c * row + inverse.tx;
                const double sy = inverse.b * column + inverse.d * row + inverse.ty;
                if (!(sx > -1 && sy > -1 && sx < source.width && sy < source.height))
                    continue;
                const SamplePoint point = samplePoint(table, sx, sy);
                float value[SourceChannels];
                float alpha = 0;
                if (isInterior(source, point))
                    interiorSample<SourceChannels>(source, point.wx, point.wy, point.x0, point.y0,
                                                   value, alpha);
                else
                    edgeSample<SourceChannels>(values, coverage, point.wx, point.wy, point.x0,
                                               point.y0, value, alpha);
                Adder::add(target + SumChannels * column, value, weight);
                targetAlpha[column] += weight * alpha;
            }
        }
    }
}

template <int SourceChannels, int SumChannels>
void addRows(const cv::Mat &values, const cv::Mat &coverage, cv::Mat &sum, cv::Mat &sumCoverage,
             float weight, int columns, const cv::Range &rows)
{
    using Adder = PixelAdder<SourceChannels, SumChannels>;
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
    if (sum.channels() == 1)
        rows(Kernel<1, 1>{});
    else if (values.channels() == 1)
        rows(Kernel<1, 3>{});
    else
        rows(Kernel<3, 3>{});
}

template <int SourceChannels, int SumChannels> struct WarpKernel
{
    void operator()(const cv::Mat &values, const cv::Mat &coverage, const AffineTransform &inverse,
                    cv::Mat &sum, cv::Mat &sumCoverage, float weight, const cv::Range &rows) const
    {
        warpRows<SourceChannels, SumChannels>(values, coverage, inverse, sum, sumCoverage, weight,
                                              rows);
    }
};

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

void warpAccumulate(const cv::Mat &values, const cv::Mat &coverage,
                    const AffineTransform &transform, cv::Mat &sum, cv::Mat &sumCoverage,
                    float weight)
{
    const AffineTransform inverse = transform.inverted();
    withChannels<WarpKernel>(values, sum, [&](auto kernel) {
        cv::parallel_for_(
            cv::Range(0, sum.rows),
            [&](const cv::Range &rows) {
                kernel(values, coverage, inverse, sum, sumCoverage, weight, rows);
            },
            stripes(sum));
    });
}

void accumulate(const cv::Mat &values, const cv::Mat &coverage, cv::Mat &sum, cv::Mat &sumCoverage,
                float weight)
{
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
                result[std::size_t(c)][std::size_t(b)] +=
                    counts[std::size_t(b) * 3 + std::size_t(c)];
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
