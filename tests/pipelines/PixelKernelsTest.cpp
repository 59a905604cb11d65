// The pipelines' arithmetic on small fixtures: curves, noise removal, adjustments, warping,
// stacking sums and histograms.
#include "pipelines/detail/PixelKernels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace orbiscribe {
namespace {

cv::Mat filled(int width, int height, cv::Vec3f value)
{
    return cv::Mat(height, width, CV_32FC3, cv::Scalar(value[0], value[1], value[2]));
}

cv::Vec3f adjustedPixel(cv::Vec3f pixel, const ColorAdjustment &adjustment)
{
    cv::Mat one = filled(1, 1, pixel);
    detail::applyColorAdjustment(one, adjustment);
    return one.at<cv::Vec3f>(0, 0);
}

// A level's name, for the failures of the tests that run every level this processor runs.
const char *levelName(detail::WarpLevel level)
{
    switch (level) {
    case detail::WarpLevel::Avx:
        return "AVX";
    case detail::WarpLevel::Avx2Fma:
        return "AVX2 and FMA";
    default:
        return "baseline";
    }
}

// A Gaussian star of the given sigma and peak on a dark sky, centred in the frame.
cv::Mat starFrame(int size, double sigma, double peak, double sky)
{
    cv::Mat frame(size, size, CV_32FC3);
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double r2 = (x - centre) * (x - centre) + (y - centre) * (y - centre);
            const float v = float(sky + peak * std::exp(-r2 / (2 * sigma * sigma)));
            frame.at<cv::Vec3f>(y, x) = {v, v, v};
        }
    return frame;
}

TEST(PixelKernels, CurvesFollowTheFormulaAndInvertEachOther)
{
    EXPECT_FLOAT_EQ(detail::linearFromEncoded(0.04f), 0.04f / 12.92f);
    EXPECT_FLOAT_EQ(detail::linearFromEncoded(0.5f), std::pow((0.5f + 0.055f) / 1.055f, 2.4f));
    EXPECT_FLOAT_EQ(detail::encodedFromLinear(0.002f), 12.92f * 0.002f);
    for (float v : {0.0f, 0.01f, 0.2f, 0.5f, 0.99f, 1.0f})
        EXPECT_NEAR(detail::encodedFromLinear(detail::linearFromEncoded(v)), v, 1e-6) << v;

    // The table of whole 16-bit steps gives the formula's values; other values use it directly.
    cv::Mat values(1, 2, CV_32FC3);
    values.at<cv::Vec3f>(0, 0) = {1234.0f / 65535.0f, 40000.0f / 65535.0f, 1.0f};
    values.at<cv::Vec3f>(0, 1) = {0.123456f, -0.25f, 1.5f};
    cv::Mat linear = values.clone();
    detail::linearize(linear);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(linear.ptr<float>(0)[i],
                        detail::linearFromEncoded(values.ptr<float>(0)[i]));

    // Encoding clamps to 0..1; the fast table stays within a millionth of the formula.
    const cv::Mat exact = detail::encode(values, true);
    const cv::Mat fast = detail::encode(values, false);
    EXPECT_FLOAT_EQ(exact.at<cv::Vec3f>(0, 1)[1], 0.0f);
    EXPECT_FLOAT_EQ(exact.at<cv::Vec3f>(0, 1)[2], 1.0f);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(fast.ptr<float>(0)[i], exact.ptr<float>(0)[i], 2e-6);
}

// From stored samples straight to linear light: the values of decoding to the working format
// (samples / unit) and linearizing, for each depth, grey and colour.
TEST(PixelKernels, LinearFromSamplesMatchesDecodingThenLinearizing)
{
    struct Case
    {
        int type;
        double unit;
        bool encoded;
    };
    const Case cases[] = {{CV_8UC3, 255, true},
                          {CV_16UC1, 65535, true},
                          {CV_16UC3, 65535, false},
                          {CV_32FC1, 1, true},
                          {CV_32FC3, 1, false}};
    cv::RNG rng(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        cv::Mat samples(5, 7, c.type);
        rng.fill(samples, cv::RNG::UNIFORM, 0, c.unit);
        cv::Mat expected;
        samples.convertTo(expected, CV_MAKETYPE(CV_32F, samples.channels()), 1.0 / c.unit);
        if (c.encoded)
            detail::linearize(expected);
        const cv::Mat linear = detail::linearFromSamples({samples, c.unit}, c.encoded);
        ASSERT_EQ(linear.type(), expected.type());
        EXPECT_LE(cv::norm(linear, expected, cv::NORM_INF), 1e-6);
    }
}

// A grey frame is its colour expansion with one channel: filtered alike, and added to each
// channel of a colour sum, by the warp of every level.
TEST(PixelKernels, GreyFramesFilterAndAddLikeTheirColourExpansion)
{
    // Wide enough that the turn below crosses source rows between neighbouring target pixels.
    cv::Mat grey(23, 131, CV_32FC1);
    cv::randu(grey, 0.0, 0.05);
    grey.at<float>(7, 9) = 0.9f;
    cv::Mat colour;
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2RGB);
    detail::removeSensorNoise(grey);
    detail::removeSensorNoise(colour);
    EXPECT_LT(grey.at<float>(7, 9), 0.1f);
    cv::Mat expanded;
    cv::cvtColor(grey, expanded, cv::COLOR_GRAY2RGB);
    EXPECT_EQ(cv::norm(expanded, colour, cv::NORM_INF), 0.0);

    const AffineTransform move{0.999, 0.02, -0.02, 0.999, 1.3, -0.6};
    for (const detail::WarpLevel level : detail::supportedWarpLevels()) {
        SCOPED_TRACE(levelName(level));
        cv::Mat fromGrey = cv::Mat::zeros(grey.size(), CV_32FC3);
        cv::Mat fromColour = cv::Mat::zeros(grey.size(), CV_32FC3);
        cv::Mat greySum = cv::Mat::zeros(grey.size(), CV_32FC1);
        cv::Mat coverage[3] = {cv::Mat::zeros(grey.size(), CV_32FC1),
                               cv::Mat::zeros(grey.size(), CV_32FC1),
                               cv::Mat::zeros(grey.size(), CV_32FC1)};
        detail::warpAccumulate(grey, cv::Mat(), move, fromGrey, coverage[0], 0.5f, level);
        detail::warpAccumulate(colour, cv::Mat(), move, fromColour, coverage[1], 0.5f, level);
        detail::warpAccumulate(grey, cv::Mat(), move, greySum, coverage[2], 0.5f, level);
        detail::accumulate(grey, cv::Mat(), fromGrey, coverage[0], 0.25f);
        detail::accumulate(colour, cv::Mat(), fromColour, coverage[1], 0.25f);
        detail::accumulate(grey, cv::Mat(), greySum, coverage[2], 0.25f);
        EXPECT_EQ(cv::norm(fromGrey, fromColour, cv::NORM_INF), 0.0);
        cv::cvtColor(greySum, expanded, cv::COLOR_GRAY2RGB);
        EXPECT_EQ(cv::norm(expanded, fromColour, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(coverage[0], coverage[2], cv::NORM_INF), 0.0);
    }
}

TEST(PixelKernels, NoiseRemovalTakesHotPixelsAndKeepsStars)
{
    cv::Mat frame = starFrame(33, 0.8, 1.0, 0.02);
    const cv::Mat star = frame.clone();
    // An isolated hot pixel, one next to the border and a hot pixel in one channel. (On the
    // border itself the replicated neighbours include the pixel, so it stays.)
    frame.at<cv::Vec3f>(4, 5) = {0.9f, 0.9f, 0.9f};
    frame.at<cv::Vec3f>(1, 1) = {1.0f, 1.0f, 1.0f};
    frame.at<cv::Vec3f>(30, 3) = {0.02f, 0.7f, 0.02f};
    detail::removeSensorNoise(frame);
    EXPECT_FLOAT_EQ(frame.at<cv::Vec3f>(4, 5)[0], 0.02f);
    EXPECT_FLOAT_EQ(frame.at<cv::Vec3f>(1, 1)[1], 0.02f);
    EXPECT_FLOAT_EQ(frame.at<cv::Vec3f>(30, 3)[1], 0.02f);
    EXPECT_FLOAT_EQ(frame.at<cv::Vec3f>(30, 3)[0], 0.02f);
    // The star (sigma 0.8 px, peak 1.0) stays exactly as it was.
    for (int y = 10; y < 23; ++y)
        for (int x = 10; x < 23; ++x)
            ASSERT_EQ(frame.at<cv::Vec3f>(y, x), star.at<cv::Vec3f>(y, x)) << x << "," << y;
}

TEST(PixelKernels, NoiseRemovalUsesTheMedianOfTheNeighbours)
{
    // Neighbours 0.01..0.08: the median of eight is the mean of the 4th and 5th.
    cv::Mat frame = filled(3, 3, {0, 0, 0});
    const float neighbours[8] = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f};
    int k = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            if (x != 1 || y != 1) {
                const float v = neighbours[k++];
                frame.at<cv::Vec3f>(y, x) = {v, v, v};
            }
    frame.at<cv::Vec3f>(1, 1) = {0.5f, 0.3f, 0.33f};
    detail::removeSensorNoise(frame);
    EXPECT_FLOAT_EQ(frame.at<cv::Vec3f>(1, 1)[0], 0.045f);
    // Under 3·0.08 + 0.1, but lone pixels towering over this frame's spread: they go too.
    EXPECT_FLOAT_EQ(frame.at<cv::Vec3f>(1, 1)[1], 0.045f);
    EXPECT_FLOAT_EQ(frame.at<cv::Vec3f>(1, 1)[2], 0.045f);
}

// On a noisy dark sky (linear 0.002, noise 0.0002): a hot pixel far below the line of
// 3 × the largest neighbour + 0.1 goes, as a lone pixel some deviations of the frame's noise
// above its neighbours; stars keep every pixel, the faintest and tightest (FWHM 1.3 px, centred
// on a pixel) included, and so does a bright tight star whose peak crosses that line; the
// noise itself is left alone.
TEST(PixelKernels, NoiseRemovalFindsWeakHotPixelsAndKeepsFaintStars)
{
    constexpr double sky = 0.002;
    constexpr double noise = 0.0002;
    constexpr double tightSigma = 1.3 / 2.3548;
    struct Case
    {
        const char *name;
        double starSigma; // 0: a hot pixel of `height` on the sky
        double height;    // above the sky, in deviations of the noise
        bool removed;
    };
    const Case cases[] = {
        {"weak hot pixel", 0, 15, true},
        {"warm pixel", 0, 40, true},
        {"hot pixel", 0, 2000, true},
        {"faint tight star", tightSigma, 10, false},
        {"tight star", tightSigma, 30, false},
        {"bright tight star", tightSigma, 5000, false},
        {"faint star of FWHM 3", 1.27, 12, false},
        {"bright star of FWHM 3", 1.27, 4000, false},
        {"noise only", 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat frame(41, 41, CV_32FC1);
        cv::RNG rng(11);
        rng.fill(frame, cv::RNG::NORMAL, sky, noise);
        const int centre = 20;
        for (int y = centre - 6; y <= centre + 6; ++y)
            for (int x = centre - 6; x <= centre + 6; ++x) {
                const double r2 = (x - centre) * (x - centre) + (y - centre) * (y - centre);
                const double light = c.starSigma > 0
                                         ? std::exp(-r2 / (2 * c.starSigma * c.starSigma))
                                         : double(r2 == 0);
                frame.at<float>(y, x) += float(c.height * noise * light);
            }
        const cv::Mat before = frame.clone();
        detail::removeSensorNoise(frame);
        cv::Mat changed = frame != before;
        if (!c.removed) {
            EXPECT_EQ(cv::countNonZero(changed), 0);
            continue;
        }
        EXPECT_EQ(cv::countNonZero(changed), 1);
        std::array<float, 8> around;
        int k = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0)
                    around[std::size_t(k++)] = before.at<float>(centre + dy, centre + dx);
        std::ranges::sort(around);
        EXPECT_FLOAT_EQ(frame.at<float>(centre, centre), (around[3] + around[4]) / 2);
    }
}

TEST(PixelKernels, NoiseRemovalIsTheSameAtAnyThreadCount)
{
    cv::Mat frame(301, 97, CV_32FC3);
    cv::randu(frame, 0.0, 0.05);
    cv::RNG rng(7);
    for (int i = 0; i < 200; ++i)
        frame.at<cv::Vec3f>(rng.uniform(0, 301), rng.uniform(0, 97)) = {0.9f, 0.8f, 1.0f};
    cv::Mat single = frame.clone();
    cv::Mat parallel = frame.clone();
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    detail::removeSensorNoise(single);
    cv::setNumThreads(threads);
    detail::removeSensorNoise(parallel);
    EXPECT_EQ(cv::norm(single, parallel, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(single, frame, cv::NORM_INF), 0.5);
}

TEST(PixelKernels, AdjustmentSpotValues)
{
    const float pi = std::numbers::pi_v<float>;
    const cv::Vec3f grey{0.25f, 0.25f, 0.25f};
    const cv::Vec3f colour{0.6f, 0.3f, 0.1f};
    const float luma = 0.2125f * 0.6f + 0.7154f * 0.3f + 0.0721f * 0.1f;
    struct Case
    {
        const char *name;
        ColorAdjustment adjustment;
        cv::Vec3f input;
        cv::Vec3f expected;
    };
    const Case cases[] = {
        {"exposure +1 EV doubles", {.exposure = 1}, colour, {1.2f, 0.6f, 0.2f}},
        {"exposure -2 EV quarters", {.exposure = -2}, colour, {0.15f, 0.075f, 0.025f}},
        {"saturation 0 gives the luma", {.saturation = 0}, colour, {luma, luma, luma}},
        {"saturation 2 doubles the chroma",
         {.saturation = 2},
         colour,
         {2 * 0.6f - luma, 2 * 0.3f - luma, 2 * 0.1f - luma}},
        {"brightness adds", {.brightness = 0.1f}, colour, {0.7f, 0.4f, 0.2f}},
        {"contrast 2 about one half", {.contrast = 2}, colour, {0.7f, 0.1f, -0.3f}},
        {"contrast 0 gives one half", {.contrast = 0}, colour, {0.5f, 0.5f, 0.5f}},
        {"hue keeps greys", {.hue = 2.0f}, grey, grey},
        {"hue 2pi/3 turns the channels", {.hue = 2 * pi / 3}, colour, {0.1f, 0.6f, 0.3f}},
        {"gamma 2 squares", {.gamma = 2}, colour, {0.36f, 0.09f, 0.01f}},
        {"gamma keeps the sign", {.gamma = 2}, {-0.5f, 0.5f, 0}, {-0.25f, 0.25f, 0}},
        {"gamma 0 is held at 0.01, not white",
         {.gamma = 0},
         {0.0f, 0.5f, 1},
         {0.0f, std::pow(0.5f, 0.01f), 1}},
        {"exposure then brightness", {.exposure = 1, .brightness = -0.2f}, colour, {1.0f, 0.4f, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Vec3f got = adjustedPixel(c.input, c.adjustment);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], c.expected[i], 2e-6);
    }
}

TEST(PixelKernels, DefaultAdjustmentIsAnExactIdentity)
{
    cv::Mat frame(17, 23, CV_32FC3);
    cv::randu(frame, -0.5, 1.5);
    cv::Mat adjusted = frame.clone();
    detail::applyColorAdjustment(adjusted, ColorAdjustment{});
    EXPECT_EQ(cv::norm(frame, adjusted, cv::NORM_INF), 0.0);
    EXPECT_FALSE(detail::colorMatrix(ColorAdjustment{}).has_value());
}

TEST(PixelKernels, WarpAccumulateMovesAndCoversTheMovedSource)
{
    // A ramp moved by (+2, +1): target (x, y) samples source (x - 2, y - 1), whole pixels
    // unchanged.
    cv::Mat source(16, 24, CV_32FC3);
    for (int y = 0; y < source.rows; ++y)
        for (int x = 0; x < source.cols; ++x)
            source.at<cv::Vec3f>(y, x) = {float(x), float(y), 1};
    cv::Mat sum = cv::Mat::zeros(source.size(), CV_32FC3);
    cv::Mat coverage = cv::Mat::zeros(source.size(), CV_32FC1);
    detail::warpAccumulate(source, cv::Mat(), AffineTransform::translation(2, 1), sum, coverage,
                           0.5f);
    for (const cv::Point at : {cv::Point(5, 3), cv::Point(12, 8), cv::Point(2, 1)}) {
        EXPECT_EQ(sum.at<cv::Vec3f>(at), 0.5f * source.at<cv::Vec3f>(at.y - 1, at.x - 2)) << at;
        EXPECT_FLOAT_EQ(coverage.at<float>(at), 0.5f) << at;
    }
    EXPECT_FLOAT_EQ(coverage.at<float>(0, 0), 0.0f); // outside the moved source

    // A half-pixel shift: the value between two pixels inside, part coverage at the edge.
    sum = cv::Mat::zeros(source.size(), CV_32FC3);
    coverage = cv::Mat::zeros(source.size(), CV_32FC1);
    detail::warpAccumulate(source, cv::Mat(), AffineTransform::translation(0.5, 0), sum, coverage,
                           1.0f);
    EXPECT_NEAR(sum.at<cv::Vec3f>(8, 10)[0], 9.5f, 1e-5);
    EXPECT_FLOAT_EQ(coverage.at<float>(8, 10), 1.0f);
    EXPECT_GT(coverage.at<float>(8, 0), 0.3f);
    EXPECT_LT(coverage.at<float>(8, 0), 0.7f);

    // Coverage-weighted mean: a border part covered is not dimmed.
    detail::normalizeByCoverage(sum, coverage);
    EXPECT_NEAR(sum.at<cv::Vec3f>(8, 0)[2], 1.0f, 1e-6);
}

// Second-moment width (sigma, pixels) of a star on a zero sky, and its centre.
static double starSigma(const cv::Mat &grey, cv::Point2d *centre = nullptr)
{
    double w = 0, mx = 0, my = 0;
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            const double v = grey.at<float>(y, x);
            w += v;
            mx += v * x;
            my += v * y;
        }
    mx /= w;
    my /= w;
    double variance = 0;
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            variance += grey.at<float>(y, x) * ((x - mx) * (x - mx) + (y - my) * (y - my));
    if (centre)
        *centre = {mx, my};
    return std::sqrt(variance / w / 2);
}

TEST(PixelKernels, WarpedStarsKeepTheirWidthAndDoNotRing)
{
    struct Case
    {
        const char *name;
        double sigma; // of the star, pixels
        double peak;  // over a sky of 0.1
        double dx, dy;
        double angle; // radians
    };
    const Case cases[] = {
        {"half pixel", 1.0, 1.0, 0.5, 0.5, 0},
        {"third of a pixel, turned", 1.2, 1.0, 3.33, -1.71, 0.01},
        {"saturated, tight", 0.6, 50.0, 0.5, 0.25, 0},
        {"lone hot value", 0.05, 1000.0, 0.37, 0.61, 0.004},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double sky = 0.1;
        cv::Mat star(41, 41, CV_32FC1);
        for (int y = 0; y < star.rows; ++y)
            for (int x = 0; x < star.cols; ++x) {
                const double r2 = (x - 20.0) * (x - 20.0) + (y - 20.0) * (y - 20.0);
                star.at<float>(y, x) =
                    float(sky + c.peak * std::exp(-r2 / (2 * c.sigma * c.sigma)));
            }
        // About the star's centre, then shifted.
        const double cs = std::cos(c.angle), sn = std::sin(c.angle);
        const AffineTransform move{
            cs, sn, -sn, cs, 20 - (cs * 20 - sn * 20) + c.dx, 20 - (sn * 20 + cs * 20) + c.dy};
        cv::Mat sum = cv::Mat::zeros(star.size(), CV_32FC1);
        cv::Mat coverage = cv::Mat::zeros(star.size(), CV_32FC1);
        detail::warpAccumulate(star, cv::Mat(), move, sum, coverage, 1.0f);

        const AffineTransform back = move.inverted();
        double lowest = 1e9, highest = -1e9;
        for (int y = 6; y < 35; ++y)
            for (int x = 6; x < 35; ++x) {
                const float v = sum.at<float>(y, x);
                lowest = std::min(lowest, double(v));
                highest = std::max(highest, double(v));
                // Beyond the star's own pixels the sky stays exactly flat: no ring.
                const Point s = back.apply({double(x), double(y)});
                if (std::hypot(s.x - 20, s.y - 20) > 8 * c.sigma + 2) {
                    EXPECT_EQ(v, float(sky)) << x << "," << y;
                }
            }
        EXPECT_GE(lowest, sky - 1e-6);
        EXPECT_LE(highest, sky + c.peak + 1e-4);
        if (c.sigma < 1)
            continue;
        // The star keeps its width within 3 % at the worst, a half-pixel move (a bilinear warp
        // widens a star of sigma 1 moved by half a pixel by 12 %), and lands where the move
        // puts it.
        // Measured inside the part that the moved source covers whole.
        const cv::Rect inside(6, 6, 29, 29);
        cv::Point2d before, after;
        const double sigmaBefore = starSigma(star(inside) - sky, &before);
        const double sigmaAfter = starSigma(sum(inside) - sky, &after);
        before += cv::Point2d(inside.tl());
        after += cv::Point2d(inside.tl());
        EXPECT_LT(sigmaAfter / sigmaBefore, 1.03);
        EXPECT_GT(sigmaAfter / sigmaBefore, 0.99);
        const Point expected = move.apply({before.x, before.y});
        EXPECT_NEAR(after.x, expected.x, 0.02);
        EXPECT_NEAR(after.y, expected.y, 0.02);
    }
}

// The warp's clamped Lanczos-4 sample written out tap by tap, in double: the kernel's weights
// at the sample's fraction rounded to 1/256 px and scaled to sum to 1, taps outside the source
// zero, the sum clamped to the range of the 2×2 nearest pixels (outside ones count as zero).
static void referenceWarp(const cv::Mat &values, const cv::Mat &coverage,
                          const AffineTransform &move, cv::Mat &sum, cv::Mat &sumCoverage,
                          float weight)
{
    const auto weights = [](double f) {
        std::array<double, 8> w{};
        double total = 0;
        for (int i = 0; i < 8; ++i) {
            const double t = double(i - 3) - f;
            const double pt = std::numbers::pi * t;
            w[std::size_t(i)] = std::abs(t - std::round(t)) < 1e-12
                                    ? (std::round(t) == 0 ? 1.0 : 0.0)
                                    : 4 * std::sin(pt) * std::sin(pt / 4) / (pt * pt);
            total += w[std::size_t(i)];
        }
        for (double &value : w)
            value /= total;
        return w;
    };
    const int channels = values.channels();
    const AffineTransform back = move.inverted();
    for (int y = 0; y < sum.rows; ++y)
        for (int x = 0; x < sum.cols; ++x) {
            const Point s = back.apply({double(x), double(y)});
            if (!(s.x > -1 && s.y > -1 && s.x < values.cols && s.y < values.rows))
                continue;
            const int x0 = int(std::floor(s.x));
            const int y0 = int(std::floor(s.y));
            const auto wx = weights(std::round((s.x - x0) * 256) / 256);
            const auto wy = weights(std::round((s.y - y0) * 256) / 256);
            const auto at = [&](const cv::Mat &m, int column, int row, int c) {
                if (column < 0 || row < 0 || column >= values.cols || row >= values.rows)
                    return 0.0;
                // An empty coverage: fully covered inside.
                return m.empty() ? 1.0 : double(m.ptr<float>(row)[m.channels() * column + c]);
            };
            for (int c = 0; c <= channels; ++c) {
                // The channels, then the coverage.
                const cv::Mat &from = c < channels ? values : coverage;
                const int channel = c < channels ? c : 0;
                double total = 0;
                for (int j = 0; j < 8; ++j)
                    for (int i = 0; i < 8; ++i)
                        total += wy[std::size_t(j)] * wx[std::size_t(i)] *
                                 at(from, x0 - 3 + i, y0 - 3 + j, channel);
                double low = 1e30, high = -1e30;
                for (int dy = 0; dy <= 1; ++dy)
                    for (int dx = 0; dx <= 1; ++dx) {
                        low = std::min(low, at(from, x0 + dx, y0 + dy, channel));
                        high = std::max(high, at(from, x0 + dx, y0 + dy, channel));
                    }
                total = weight * std::clamp(total, low, high);
                if (c < channels)
                    sum.ptr<float>(y)[channels * x + c] += float(total);
                else
                    sumCoverage.at<float>(y, x) += float(total);
            }
        }
}

// Every level's kernel that this processor runs.
TEST(PixelKernels, WarpMatchesTheTapByTapSum)
{
    // A star field as cameras give it: sky with a gradient, noise, stars from faint to
    // saturated, a hot pixel; in grey and in colour, with and without a coverage. Moved by
    // turns that a night's drift gives and larger ones: along a target row eight neighbouring
    // pixels sample one source row or cross to the next (turns up to about 7 degrees, either
    // way), now and then take the same source column twice (every 1 / (1 - cos) pixels: 180 at
    // 6 degrees), or spread over three rows (12 degrees); near the edges some of their taps
    // fall outside the source.
    cv::RNG random(46);
    cv::Mat grey(67, 241, CV_32FC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<float>(y, x) = float(0.05 + 0.0002 * x + random.gaussian(0.004));
    for (int star = 0; star < 60; ++star) {
        const double cx = random.uniform(0.0, double(grey.cols));
        const double cy = random.uniform(0.0, double(grey.rows));
        const double peak = std::pow(10.0, random.uniform(-2.0, 0.5));
        const double sigma = random.uniform(0.6, 2.0);
        for (int y = 0; y < grey.rows; ++y)
            for (int x = 0; x < grey.cols; ++x) {
                const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                grey.at<float>(y, x) += float(peak * std::exp(-r2 / (2 * sigma * sigma)));
            }
    }
    cv::min(grey, 1.0, grey); // saturated cores
    grey.at<float>(30, 40) = 0.9f;
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{grey, grey * 0.8, grey * 1.1 + 0.01}, colour);
    cv::Mat coverage(grey.size(), CV_32FC1, cv::Scalar(1));
    coverage(cv::Rect(0, 0, 20, grey.rows)) = 0.5f;
    coverage.col(grey.cols - 1) = 0;
    coverage(cv::Rect(100, 20, 30, 9)) = 0.25f;

    struct Case
    {
        const char *name;
        double angle; // degrees
        double dx, dy;
        float weight;
    };
    for (const Case &c :
         {Case{"half a degree", 0.5, 3.37, -2.71, 1.0f}, Case{"four degrees", 4, -1.2, 0.45, 0.05f},
          Case{"six degrees the other way", -6, 9.6, 14.3, 1.0f},
          Case{"twelve degrees", 12, 6.1, -20.8, 0.5f},
          Case{"a fraction of a pixel", 0, 0.31, 0.77, 1.0f}}) {
        SCOPED_TRACE(c.name);
        const double a = c.angle * std::numbers::pi / 180;
        const AffineTransform move{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), c.dx, c.dy};
        for (const cv::Mat *source : {&grey, &colour})
            for (const cv::Mat &sourceCoverage : {cv::Mat(), coverage}) {
                SCOPED_TRACE(source->channels() == 1 ? "grey" : "colour");
                SCOPED_TRACE(sourceCoverage.empty() ? "covered" : "with a coverage");
                cv::Mat expected(source->size(), source->type(), cv::Scalar::all(0.25));
                cv::Mat expectedCoverage(source->size(), CV_32FC1, cv::Scalar(0.5));
                referenceWarp(*source, sourceCoverage, move, expected, expectedCoverage, c.weight);
                for (const detail::WarpLevel level : detail::supportedWarpLevels()) {
                    SCOPED_TRACE(levelName(level));
                    cv::Mat sum(source->size(), source->type(), cv::Scalar::all(0.25));
                    cv::Mat sumCoverage(source->size(), CV_32FC1, cv::Scalar(0.5));
                    detail::warpAccumulate(*source, sourceCoverage, move, sum, sumCoverage,
                                           c.weight, level);
                    EXPECT_LT(cv::norm(sum, expected, cv::NORM_INF), 2e-6);
                    EXPECT_LT(cv::norm(sumCoverage, expectedCoverage, cv::NORM_INF), 2e-6);
                }
            }
    }
}

TEST(PixelKernels, HistogramCountsBinsAndDrawsThem)
{
    cv::Mat frame(2, 2, CV_32FC3);
    frame.at<cv::Vec3f>(0, 0) = {0.0f, 1.0f, -1.0f};
    frame.at<cv::Vec3f>(0, 1) = {0.24f, 0.99f, 2.0f};
    frame.at<cv::Vec3f>(1, 0) = {0.25f, 0.5f, 0.5f};
    frame.at<cv::Vec3f>(1, 1) = {0.74f, 0.5f, 0.5f};
    const auto counts = detail::histogram(frame, 4);
    const std::vector<double> red{0.5, 0.25, 0.25, 0}, green{0, 0, 0.5, 0.5},
        blue{0.25, 0, 0.5, 0.25};
    EXPECT_EQ(counts[0], red);
    EXPECT_EQ(counts[1], green);
    EXPECT_EQ(counts[2], blue);

    const cv::Mat picture = detail::histogramPicture(counts, 10);
    ASSERT_EQ(picture.size(), cv::Size(4, 10));
    // Red's tallest bin is full height, its quarter bins half height; green's bin 0 is dark.
    EXPECT_EQ(picture.at<cv::Vec3f>(0, 0)[0], 1.0f);
    EXPECT_EQ(picture.at<cv::Vec3f>(4, 1)[0], 0.0f);
    EXPECT_EQ(picture.at<cv::Vec3f>(5, 1)[0], 1.0f);
    EXPECT_EQ(picture.at<cv::Vec3f>(9, 0)[1], 0.0f);
    EXPECT_EQ(picture.at<cv::Vec3f>(0, 3)[1], 1.0f);
}

} // namespace
} // namespace orbiscribe
