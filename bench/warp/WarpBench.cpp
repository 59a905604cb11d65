// Milliseconds per 1500 x 1000 frame of the stack's warp (a turn and a fraction of a pixel,
// added into the sums) on one thread, grey and colour: the program's kernel (the fastest level
// this processor runs) and the kernel of each lower level beside the tap-by-tap sum it
// replaced, which is written out here as it stood.
//
//   orbiscribe-warp-bench [--benchmark_repetitions=N ...]
#include "pipelines/detail/PixelKernels.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

using orbiscribe::AffineTransform;

// The frame size also feeds the Mpx/s counter: 1.5 million pixels per warp.
constexpr int kWidth = 1500;
constexpr int kHeight = 1000;

// A night sky as a camera gives it: a gradient, noise, stars from faint to saturated.
cv::Mat skyFrame(int channels)
{
    // A fixed seed gives every benchmark and level the same frame.
    cv::RNG random(46);
    cv::Mat grey(kHeight, kWidth, CV_32FC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<float>(y, x) = float(0.05 + 0.00002 * x + random.gaussian(0.004));
    for (int star = 0; star < 400; ++star) {
        const double cx = random.uniform(0.0, double(grey.cols));
        const double cy = random.uniform(0.0, double(grey.rows));
        // The peak is 10^u for u in [-2, 0.5), so it runs from 0.01 to about 3.16. The brightest
        // stars pass 1 and are cut flat by cv::min.
        const double peak = std::pow(10.0, random.uniform(-2.0, 0.5));
        const double sigma = random.uniform(0.6, 2.0);
        // Each star is drawn over a square of half-width 5 sigma, clipped to the frame. For sigma
        // 2 the reach is 10, where the Gaussian has fallen to about 4e-6 of its peak.
        const int reach = int(std::ceil(5 * sigma));
        for (int y = std::max(0, int(cy) - reach); y < std::min(grey.rows, int(cy) + reach); ++y)
            for (int x = std::max(0, int(cx) - reach); x < std::min(grey.cols, int(cx) + reach);
                 ++x) {
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                grey.at<float>(y, x) += float(peak * std::exp(-r2 / (2 * sigma * sigma)));
            }
    }
    cv::min(grey, 1.0, grey);
    if (channels == 1)
        return grey;
    cv::Mat colour;
    // The second channel is scaled by 0.8 and the third by 1.1 plus 0.01, so the channels differ.
    // The third can reach 1.11.
    cv::merge(std::vector<cv::Mat>{grey, grey * 0.8, grey * 1.1 + 0.01}, colour);
    return colour;
}

// This is a rotation plus a fixed shift of 3.37, -2.71 pixels, so even the smallest turn samples
// between pixels. The warp reads the fields as sx = a*x + c*y + tx and sy = b*x + d*y + ty.
AffineTransform turn(double degrees)
{
    const double a = degrees * std::numbers::pi / 180;
    return {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 3.37, -2.71};
}

// ---- the tap-by-tap sum, as the stack's warp was before its taps went into vector lanes ----

struct LanczosTable
{
    // There are 257 phases in steps of 1/256 pixel, and index 256 catches fractions that round up
    // to a whole pixel. Each phase has 8 taps at offsets -3 to +4 from the floor pixel.
    float weights[257][8];
    LanczosTable()
    {
        // A Lanczos window of radius 4, sinc(t)·sinc(t/4). Integer t returns exactly 1 at zero and
        // 0 elsewhere, which avoids 0/0 at t = 0.
        const auto lanczos = [](double t) {
            if (std::abs(t - std::round(t)) < 1e-12)
                return std::round(t) == 0 ? 1.0 : 0.0;
            if (std::abs(t) >= 4)
                return 0.0;
            const double pt = std::numbers::pi * t;
            return 4 * std::sin(pt) * std::sin(pt / 4) / (pt * pt);
        };
        for (int step = 0; step <= 256; ++step) {
            double w[8];
            double total = 0;
            for (int i = 0; i < 8; ++i)
                total += w[i] = lanczos(double(i - 3) - double(step) / 256);
            for (int i = 0; i < 8; ++i)
                weights[step][i] = float(w[i] / total);
        }
    }
};

template <int Channels>
void tapByTapSample(const LanczosTable &table, const cv::Mat &values, double sx, double sy,
                    float *value)
{
    const int width = values.cols;
    const int height = values.rows;
    const int x0 = int(std::floor(sx));
    const int y0 = int(std::floor(sy));
    // The fraction is rounded to the nearest 1/256. For example, sx = 10.7 gives x0 = 10 and
    // 0.7*256 + 0.5 = 179.7, which truncates to phase 179.
    const float *wx = table.weights[int((sx - x0) * 256 + 0.5)];
    const float *wy = table.weights[int((sy - y0) * 256 + 0.5)];
    const int left = x0 - 3;
    const int top = y0 - 3;
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; };
    float low[Channels];
    float high[Channels];
    // When all 8x8 taps lie inside the frame, the taps are summed vertically into one row of 8
    // pixels, then horizontally for each channel.
    if (left >= 0 && top >= 0 && left + 8 <= width && top + 8 <= height) {
        float rows[8 * Channels] = {};
        for (int j = 0; j < 8; ++j) {
            const float *row = values.ptr<float>(top + j) + Channels * left;
            for (int k = 0; k < 8 * Channels; ++k)
                rows[k] += wy[j] * row[k];
        }
        for (int c = 0; c < Channels; ++c) {
            float sum = 0;
            for (int i = 0; i < 8; ++i)
                sum += wx[i] * rows[Channels * i + c];
            value[c] = sum;
        }
    } else {
        // Near an edge each tap is checked. Taps outside the frame add nothing, and the remaining
        // weights are not rescaled.
        float sum[Channels] = {};
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i)
                if (inside(left + i, top + j))
                    for (int c = 0; c < Channels; ++c)
                        sum[c] +=
                            wy[j] * wx[i] * values.ptr<float>(top + j)[Channels * (left + i) + c];
        for (int c = 0; c < Channels; ++c)
            value[c] = sum[c];
    }
    // The result is clamped to the range of the four pixels around the sample point, with outside
    // pixels counted as 0. This keeps Lanczos ringing around stars from going past its neighbours.
    for (int c = 0; c < Channels; ++c) {
        low[c] = std::numeric_limits<float>::max();
        high[c] = std::numeric_limits<float>::lowest();
    }
    for (int dy = 0; dy <= 1; ++dy)
        for (int dx = 0; dx <= 1; ++dx)
            for (int c = 0; c < Channels; ++c) {
                const float v = inside(x0 + dx, y0 + dy)
                                    ? values.ptr<float>(y0 + dy)[Channels * (x0 + dx) + c]
                                    : 0.0f;
                low[c] = std::min(low[c], v);
                high[c] = std::max(high[c], v);
            }
    for (int c = 0; c < Channels; ++c)
        value[c] = std::clamp(value[c], low[c], high[c]);
}

template <int Channels>
void tapByTapWarp(const cv::Mat &values, const AffineTransform &transform, cv::Mat &sum,
                  cv::Mat &sumCoverage, float weight)
{
    // Built on the first call only.
    static const LanczosTable table;
    // Each target pixel is mapped back through the inverse to find where it samples the source.
    const AffineTransform inverse = transform.inverted();
    for (int row = 0; row < sum.rows; ++row) {
        float *target = sum.ptr<float>(row);
        float *targetAlpha = sumCoverage.ptr<float>(row);
        for (int column = 0; column < sum.cols; ++column) {
            const double sx = inverse.a * column + inverse.c * row + inverse.tx;
            const double sy = inverse.b * column + inverse.d * row + inverse.ty;
            // Written as a negated test so a NaN coordinate is skipped as well, since every
            // comparison with NaN is false.
            if (!(sx > -1 && sy > -1 && sx < values.cols && sy < values.rows))
                continue;
            float value[Channels];
            tapByTapSample<Channels>(table, values, sx, sy, value);
            for (int c = 0; c < Channels; ++c)
                target[Channels * column + c] += weight * value[c];
            // Coverage gets the same weight as the colour sum, once per pixel whatever the channel
            // count.
            targetAlpha[column] += weight;
        }
    }
}

// ---- the runs -------------------------------------------------------------------------------

using orbiscribe::detail::WarpLevel;

// The tap-by-tap sum, or the kernel of `level`.
template <bool TapByTap>
void warpFrame(benchmark::State &state, int channels, double degrees, WarpLevel level)
{
    cv::setNumThreads(1);
    const cv::Mat frame = skyFrame(channels);
    const AffineTransform move = turn(degrees);
    // The sums are never reset between iterations, so each warp adds another 0.05 of the frame.
    cv::Mat sum = cv::Mat::zeros(frame.size(), frame.type());
    cv::Mat sumCoverage = cv::Mat::zeros(frame.size(), CV_32FC1);
    for (auto _ : state) {
        if constexpr (TapByTap) {
            if (channels == 1)
                tapByTapWarp<1>(frame, move, sum, sumCoverage, 0.05f);
            else
                tapByTapWarp<3>(frame, move, sum, sumCoverage, 0.05f);
        } else {
            orbiscribe::detail::warpAccumulate(frame, cv::Mat(), move, sum, sumCoverage, 0.05f,
                                               level);
        }
        // These keep the compiler from dropping the warp's stores as unused.
        benchmark::DoNotOptimize(sum.data);
        benchmark::ClobberMemory();
    }
    // The counter is 1.5 million pixels per iteration, multiplied by the iteration count and
    // divided by elapsed time.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(kWidth) * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

const char *levelName(WarpLevel level)
{
    switch (level) {
    case WarpLevel::Avx:
        return "avx";
    case WarpLevel::Avx2Fma:
        return "avx2_fma";
    // Every other level prints as baseline.
    default:
        return "baseline";
    }
}

void registerRuns()
{
    // The last level in this list is the one labelled program.
    const std::vector<WarpLevel> levels = orbiscribe::detail::supportedWarpLevels();
    // A night's drift turns a few tenths of a degree; 12 degrees spreads eight neighbouring
    // pixels over three source rows, which the warp takes one pixel at a time.
    for (const double degrees : {0.5, 4.0, 12.0})
        for (const int channels : {1, 3}) {
            // Names follow the form "grey/turn_0.5_deg/program".
            const std::string name = std::string(channels == 1 ? "grey" : "colour") + "/turn_" +
                                     cv::format("%g", degrees) + "_deg/";
            // The tap-by-tap run ignores level; levels.back() only fills the parameter.
            benchmark::RegisterBenchmark((name + "tap_by_tap").c_str(), warpFrame<true>, channels,
                                         degrees, levels.back())
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
            for (const WarpLevel level : levels) {
                const std::string kernel =
                    level == levels.back() ? "program" : std::string("level_") + levelName(level);
                benchmark::RegisterBenchmark((name + kernel).c_str(), warpFrame<false>, channels,
                                             degrees, level)
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(1.0);
            }
        }
}

} // namespace

int main(int argc, char **argv)
{
    // The runs are registered before Initialize so that --benchmark_filter can match their names.
    registerRuns();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
