// Star search for alignment: sky and noise measured per frame, a matched filter scaled to the
// stars' width, a star-profile test against hot pixels, and windowed sub-pixel centres.
#include "analysis/AlignmentStars.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace orbiscribe {

namespace {

// Sigma of a Gaussian per unit of full width at half maximum.
constexpr double sigmaPerFwhm = 1.0 / 2.3548200450309493;
// A peak of the filtered frame this many of its own deviations above the sky is a candidate.
// A wide kernel has fewer independent spots for noise to peak in, so it can go lower.
constexpr double detectionDeviations = 5;
constexpr double wideDetectionDeviations = 4;
// How much a star's size grows when its light doubles. Triangles match only when their stars'
// sizes agree closely, so the sizes of faint stars, whose measured light is a fifth off, must
// not scatter more than that allows; a factor of 16 in light still parts them by 1.
constexpr double sizePerDoubling = 0.25;
// Frames larger than this (pixels) are searched at half size.
constexpr std::size_t binnedSearchPixels = 8'000'000;
// A single pixel this many deviations above the sky is bright enough to judge its profile.
constexpr double towerDeviations = 4;
// The sky of a frame whose stars have not been measured: FWHM 3 px.
constexpr double defaultStarSigma = 3 * sigmaPerFwhm;

// One channel at the depth the frame came in: 16-bit samples stay 16-bit, so that a large
// frame is held at a third of its size as floats while it is searched. Everything else, and
// 8-bit samples, whose rounding to grey levels would cost their faint stars, become floats.
cv::Mat greyOf(const cv::Mat &pixels, double unit)
{
    cv::Mat grey = pixels;
    if (grey.depth() != CV_32F && grey.depth() != CV_16U)
        grey.convertTo(grey, CV_32F, 1 / unit);
    if (grey.channels() != 3)
        return grey;
    // Into a matrix of its own: in place, the conversion first copies the colour frame.
    cv::Mat converted;
    cv::cvtColor(grey, converted, cv::COLOR_RGB2GRAY);
    return converted;
}

// The frame in floats of the working unit, at full size or as the means of `bin` x `bin`
// pixels; only this copy of a large frame is ever made in floats.
cv::Mat searchCopyOf(const cv::Mat &grey, int bin, double unit)
{
    if (bin == 1) {
        cv::Mat copy;
        grey.convertTo(copy, CV_32F, grey.depth() == CV_32F ? 1.0 : 1 / unit);
        return copy;
    }
    const float scale = float((grey.depth() == CV_32F ? 1.0 : 1 / unit) / (bin * bin));
    cv::Mat binned(grey.rows / bin, grey.cols / bin, CV_32F, cv::Scalar(0));
    const auto accumulate = [&]<typename T>(T) {
        for (int y = 0; y < binned.rows; ++y) {
            float *out = binned.ptr<float>(y);
            for (int dy = 0; dy < bin; ++dy) {
                const T *in = grey.ptr<T>(y * bin + dy);
                for (int x = 0; x < binned.cols; ++x) {
                    float sum = 0;
                    for (int dx = 0; dx < bin; ++dx)
                        sum += float(in[x * bin + dx]);
                    out[x] += sum;
                }
            }
            for (int x = 0; x < binned.cols; ++x)
                out[x] *= scale;
        }
    };
    if (grey.depth() == CV_16U)
        accumulate(std::uint16_t{});
    else
        accumulate(float{});
    return binned;
}

float medianOf(std::vector<float> &values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct Sky
{
    cv::Mat level; ///< one value per block
    double noise = 0;
};

// The sky in blocks of a few dozen pixels: the median of each block (stars cover little of
// it) and the spread of the sky from the blocks' median absolute deviations. Large blocks are
// sampled on every other pixel, which measures the same sky for a quarter of the work.
Sky measureSky(const cv::Mat &grey)
{
    const int side = std::clamp(std::min(grey.cols, grey.rows) / 6, 8, 64);
    const int columns = std::max(1, grey.cols / side);
    const int rows = std::max(1, grey.rows / side);
    const int step = side >= 48 ? 3 : side >= 24 ? 2 : 1;
    Sky sky;
    sky.level.create(rows, columns, CV_32F);
    std::vector<float> deviations;
    std::vector<float> values;
    // The blocks tile the frame evenly, so that their centres lie where the interpolation of
    // the block values to the frame's size puts them; a sky gradient is then followed exactly.
    for (int by = 0; by < rows; ++by) {
        const int y0 = by * grey.rows / rows;
        const int y1 = (by + 1) * grey.rows / rows;
        for (int bx = 0; bx < columns; ++bx) {
            const int x0 = bx * grey.cols / columns;
            const int x1 = (bx + 1) * grey.cols / columns;
            values.clear();
            for (int y = y0; y < y1; y += step) {
                const float *row = grey.ptr<float>(y);
                for (int x = x0; x < x1; x += step)
                    values.push_back(row[x]);
            }
            const float level = medianOf(values);
            for (float &value : values)
                value = std::abs(value - level);
            deviations.push_back(medianOf(values));
            sky.level.at<float>(by, bx) = level;
        }
    }
    // A block filled by a bright star or a galaxy reads high; its neighbours know the sky. The
    // grid is carried on by one block along its slope first: a median over replicated edge
    // blocks pulled the edges of a sky gradient towards the inside, and the rim of the frame
    // then read as stars.
    if (rows >= 3 && columns >= 3) {
        cv::Mat padded(rows + 2, columns + 2, CV_32F);
        sky.level.copyTo(padded(cv::Rect(1, 1, columns, rows)));
        for (int y = 1; y <= rows; ++y) {
            float *row = padded.ptr<float>(y);
            row[0] = 2 * row[1] - row[2];
            row[columns + 1] = 2 * row[columns] - row[columns - 1];
        }
        for (int x = 0; x < columns + 2; ++x) {
            padded.at<float>(0, x) = 2 * padded.at<float>(1, x) - padded.at<float>(2, x);
            padded.at<float>(rows + 1, x) =
                2 * padded.at<float>(rows, x) - padded.at<float>(rows - 1, x);
        }
        cv::medianBlur(padded, padded, 3);
        padded(cv::Rect(1, 1, columns, rows)).copyTo(sky.level);
    }
    sky.noise = 1.4826 * medianOf(deviations);
    return sky;
}

// The sky at a pixel: the block values interpolated between the blocks' centres and carried
// on along the same slope beyond the outer ones, so that a gradient is followed to the frame's
// edges (held flat there, it left a rim of false stars along them).
class SkySurface
{
public:
    SkySurface(const cv::Mat &level, cv::Size frame)
        : level_(level)
        , frame_(frame)
    {}

    float at(cv::Point p) const { return at(double(p.x), double(p.y)); }

    /// Between pixels too: a patch of the full-size frame searched at `bin` x `bin` pixels
    /// takes its sky at each of its own pixels.
    float at(double x, double y) const
    {
        const auto [i, s] = cellOf(y, frame_.height, level_.rows);
        const auto [j, t] = cellOf(x, frame_.width, level_.cols);
        return valueAt(i, s, j, t);
    }

    /// Takes the sky from every pixel of `frame` (CV_32FC1 of the frame's size).
    void subtractFrom(cv::Mat &frame) const
    {
        std::vector<std::pair<int, float>> columns(std::size_t(frame.cols));
        for (int x = 0; x < frame.cols; ++x)
            columns[std::size_t(x)] = cellOf(x, frame.cols, level_.cols);
        for (int y = 0; y < frame.rows; ++y) {
            const auto [i, s] = cellOf(y, frame.rows, level_.rows);
            float *row = frame.ptr<float>(y);
            for (int x = 0; x < frame.cols; ++x) {
                const auto [j, t] = columns[std::size_t(x)];
                row[x] -= valueAt(i, s, j, t);
            }
        }
    }

private:
    // The block before the pixel (the last but one at the far edge) and the fraction of the
    // way to the next block's centre; below 0 or above 1 beyond the outer centres.
    static std::pair<int, float> cellOf(double pixel, int pixels, int blocks)
    {
        if (blocks < 2)
            return {0, 0.0f};
        const double position = (pixel + 0.5) * blocks / pixels - 0.5;
        const int cell = std::clamp(int(std::floor(position)), 0, blocks - 2);
        return {cell, float(position - cell)};
    }

    float valueAt(int i, float s, int j, float t) const
    {
        const int i1 = std::min(i + 1, level_.rows - 1);
        const int j1 = std::min(j + 1, level_.cols - 1);
        const float top =
            level_.at<float>(i, j) + t * (level_.at<float>(i, j1) - level_.at<float>(i, j));
        const float bottom =
            level_.at<float>(i1, j) + t * (level_.at<float>(i1, j1) - level_.at<float>(i1, j));
        return top + s * (bottom - top);
    }

    cv::Mat level_;
    cv::Size frame_;
};

// The spread of a sky-free frame around its median, from pixels on a grid of rows and
// columns: every third, or sparser on a large frame, so that about fifty thousand pixels are
// read, which fix the spread to well under one per cent (finding the medians of every ninth
// pixel took a fifth of a frame's alignment). The step is odd, so that every colour of a
// sensor's pattern is read.
double spreadOf(const cv::Mat &residual)
{
    constexpr double samples = 50'000;
    int step = std::max(3, int(std::ceil(std::sqrt(double(residual.total()) / samples))));
    step |= 1;
    std::vector<float> values;
    values.reserve(residual.total() / std::size_t(step * step) + std::size_t(residual.rows) + 1);
    for (int y = 0; y < residual.rows; y += step) {
        const float *row = residual.ptr<float>(y);
        for (int x = 0; x < residual.cols; x += step)
            values.push_back(row[x]);
    }
    if (values.empty())
        return 0.0;
    const float middle = medianOf(values);
    for (float &value : values)
        value = std::abs(value - middle);
    return 1.4826 * medianOf(values);
}

struct Candidate
{
    cv::Point at;
    float score = 0;
};

// Local maxima of `filtered` above `threshold`, at least `border` pixels from every edge; of a
// plateau the first in scan order. Strongest first, ties in scan order.
std::vector<Candidate> peaksOf(const cv::Mat &filtered, double threshold, int radius, int border)
{
    std::vector<Candidate> peaks;
    const float floor = float(threshold);
    for (int y = border; y < filtered.rows - border; ++y) {
        const float *row = filtered.ptr<float>(y);
        for (int x = border; x < filtered.cols - border; ++x) {
            const float value = row[x];
            if (!(value > floor) || row[x - 1] > value || row[x + 1] >= value)
                continue;
            // The neighbourhood stops at the frame's edges: the border may be narrower than
            // the radius.
            const int top = std::max(-radius, -y);
            const int bottom = std::min(radius, filtered.rows - 1 - y);
            const int left = std::max(-radius, -x);
            const int right = std::min(radius, filtered.cols - 1 - x);
            bool highest = true;
            for (int dy = top; dy <= bottom && highest; ++dy) {
                const float *other = filtered.ptr<float>(y + dy);
                for (int dx = left; dx <= right; ++dx) {
                    const float neighbour = other[x + dx];
                    const bool before = dy < 0 || (dy == 0 && dx < 0);
                    if (neighbour > value || (before && neighbour == value)) {
                        highest = false;
                        break;
                    }
                }
            }
            if (highest)
                peaks.push_back({{x, y}, value});
        }
    }
    std::ranges::stable_sort(peaks, std::greater<>(), &Candidate::score);
    return peaks;
}

// The brightest pixel of `residual` within `reach` of `at`.
cv::Point brightestNear(const cv::Mat &residual, cv::Point at, int reach)
{
    cv::Point best = at;
    for (int y = at.y - reach; y <= at.y + reach; ++y)
        for (int x = at.x - reach; x <= at.x + reach; ++x)
            if (residual.at<float>(y, x) > residual.at<float>(best))
                best = {x, y};
    return best;
}

} // namespace

// A star's light spreads over its neighbours, even at FWHM 1.3 px (they hold more than half of
// what the peak pixel holds, and at least two of the four beside it a tenth or more).
bool hasStarProfile(const cv::Mat &residual, cv::Point peak, double noise)
{
    const float centre = residual.at<float>(peak);
    if (!(centre > 0))
        return false;
    if (centre < towerDeviations * noise)
        return true;
    std::array<float, 4> beside{
        residual.at<float>(peak.y, peak.x - 1), residual.at<float>(peak.y, peak.x + 1),
        residual.at<float>(peak.y - 1, peak.x), residual.at<float>(peak.y + 1, peak.x)};
    const float corners =
        residual.at<float>(peak.y - 1, peak.x - 1) + residual.at<float>(peak.y - 1, peak.x + 1) +
        residual.at<float>(peak.y + 1, peak.x - 1) + residual.at<float>(peak.y + 1, peak.x + 1);
    const float neighbours = beside[0] + beside[1] + beside[2] + beside[3] + corners;
    std::ranges::sort(beside, std::greater<>());
    return neighbours >= 0.5f * centre && beside[1] >= 0.1f * centre;
}

namespace {

// Full width at half maximum from the area of the pixels at or above half the peak that join
// the peak, within `reach` of it.
double halfMaximumWidth(const cv::Mat &residual, cv::Point peak, int reach)
{
    const float half = residual.at<float>(peak) / 2;
    const cv::Rect box = cv::Rect(peak.x - reach, peak.y - reach, 2 * reach + 1, 2 * reach + 1) &
                         cv::Rect(0, 0, residual.cols, residual.rows);
    std::vector<std::uint8_t> reached(std::size_t(box.area()), 0);
    const auto index = [&](cv::Point p) {
        return std::size_t(p.y - box.y) * std::size_t(box.width) + std::size_t(p.x - box.x);
    };
    std::vector<cv::Point> pending{peak};
    reached[index(peak)] = 1;
    std::size_t area = 0;
    while (!pending.empty()) {
        const cv::Point point = pending.back();
        pending.pop_back();
        ++area;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const cv::Point next(point.x + dx, point.y + dy);
                if (!box.contains(next) || reached[index(next)] ||
                    residual.at<float>(next) < half)
                    continue;
                reached[index(next)] = 1;
                pending.push_back(next);
            }
    }
    return 2 * std::sqrt(double(area) / CV_PI);
}

struct Centre
{
    cv::Point2d position;
    double flux = 0;        ///< Gaussian-weighted light of the star: ranks stars of one width
    double uncertainty = 0; ///< the sky noise's effect on the position, per axis (pixels)
};

// Centroid weighted by a Gaussian of `weightSigma` centred on the last estimate, iterated: its
// fixed point is the centre of a symmetric star, wherever the search started it. Nothing when
// the window leaves the frame, the light is not positive, or the centre wanders off.
//
// The uncertainty is how far pixel noise of `noise` moves that fixed point: the noise's pull
// on the weighted sum over how steeply the sum answers a move of the window.
std::optional<Centre> windowedCentre(const cv::Mat &residual, cv::Point start, double weightSigma,
                                     double maximumWander, double noise)
{
    const int radius = int(std::ceil(3 * weightSigma));
    const double variance = weightSigma * weightSigma;
    const double spread = 2 * variance;
    cv::Point2d centre(start);
    for (int iteration = 0; iteration < 30; ++iteration) {
        const int ix = int(std::lround(centre.x));
        const int iy = int(std::lround(centre.y));
        if (ix - radius < 0 || iy - radius < 0 || ix + radius >= residual.cols ||
            iy + radius >= residual.rows)
            return std::nullopt;
        double weight = 0;
        double sumX = 0;
        double sumY = 0;
        double bendX = 0;
        double bendY = 0;
        double pullX = 0;
        double pullY = 0;
        for (int y = iy - radius; y <= iy + radius; ++y) {
            const float *row = residual.ptr<float>(y);
            const double dy = y - centre.y;
            for (int x = ix - radius; x <= ix + radius; ++x) {
                const double dx = x - centre.x;
                const double g = std::exp(-(dx * dx + dy * dy) / spread);
                const double w = double(row[x]) * g;
                weight += w;
                sumX += w * x;
                sumY += w * y;
                bendX += w * dx * dx;
                bendY += w * dy * dy;
                pullX += g * g * dx * dx;
                pullY += g * g * dy * dy;
            }
        }
        if (!(weight > 0))
            return std::nullopt;
        const cv::Point2d next(sumX / weight, sumY / weight);
        if (std::hypot(next.x - start.x, next.y - start.y) > maximumWander)
            return std::nullopt;
        const double step = std::hypot(next.x - centre.x, next.y - centre.y);
        centre = next;
        if (step < 0.0005) {
            // A window that barely answers a move (light spread far wider than the window)
            // fixes the centre no better than the wander allows.
            const double slopeX = weight - bendX / variance;
            const double slopeY = weight - bendY / variance;
            double uncertainty = maximumWander;
            if (slopeX > 0.1 * weight && slopeY > 0.1 * weight) {
                const double sx = noise * std::sqrt(pullX) / slopeX;
                const double sy = noise * std::sqrt(pullY) / slopeY;
                uncertainty = std::min(maximumWander, std::sqrt((sx * sx + sy * sy) / 2));
            }
            return Centre{centre, weight, uncertainty};
        }
    }
    return std::nullopt;
}

// The width of the frame's stars from its bright, unsaturated, star-shaped peaks: the median
// of their half-maximum widths, as a Gaussian sigma.
std::optional<double> measuredStarSigma(const cv::Mat &residual,
                                        const std::vector<Candidate> &peaks, double noise)
{
    double brightest = 0;
    cv::minMaxLoc(residual, nullptr, &brightest);
    for (const double minimumDeviations : {20.0, 8.0}) {
        std::vector<float> widths;
        for (const Candidate &candidate : peaks) {
            if (widths.size() == 25)
                break;
            const cv::Point peak = brightestNear(residual, candidate.at, 1);
            const float value = residual.at<float>(peak);
            // A clipped top is wider at half its height than the star is.
            if (value < minimumDeviations * noise || value >= 0.97 * brightest ||
                !hasStarProfile(residual, peak, noise))
                continue;
            widths.push_back(float(halfMaximumWidth(residual, peak, 30)));
        }
        if (!widths.empty())
            return std::clamp(double(medianOf(widths)) * sigmaPerFwhm, 0.5, 12.0);
    }
    return std::nullopt;
}

// The width of wide stars too faint for a single pixel to show them: smoothed by a kernel of
// `kernelSigma`, their peaks stand out, and their smoothed width less the kernel's is theirs.
std::optional<double> smoothedStarSigma(const cv::Mat &residual, double kernelSigma, double noise)
{
    cv::Mat filtered;
    cv::GaussianBlur(residual, filtered, cv::Size(), kernelSigma, kernelSigma,
                     cv::BORDER_REPLICATE);
    const double spread = spreadOf(filtered);
    const int reach = int(std::ceil(4 * kernelSigma));
    std::vector<float> widths;
    for (const Candidate &candidate : peaksOf(filtered, 8 * spread, reach, reach + 1)) {
        if (widths.size() == 25)
            break;
        // Smoothed, a hot pixel looks like a star as wide as the kernel.
        if (!hasStarProfile(residual, brightestNear(residual, candidate.at, 1), noise))
            continue;
        const double width = halfMaximumWidth(filtered, candidate.at, 6 * reach) * sigmaPerFwhm;
        widths.push_back(float(std::sqrt(std::max(0.0, width * width - kernelSigma * kernelSigma))));
    }
    if (widths.empty())
        return std::nullopt;
    return std::clamp(double(medianOf(widths)), 0.5, 12.0);
}

} // namespace

std::vector<Star> alignmentStars(const cv::Mat &pixels, std::size_t limit,
                                 FrameSkyMeasure *measured, double unit)
{
    if (pixels.empty() || pixels.cols < 16 || pixels.rows < 16 || limit == 0)
        return {};
    if (!(unit > 0))
        return {};
    const cv::Mat grey = greyOf(pixels, unit);
    // A large frame is searched at half its size, which holds its stars (FWHM 2 px and up stay
    // star-shaped) for a quarter of the work and memory; the stars are then measured on the
    // full-size pixels around each one.
    const int bin = grey.total() > binnedSearchPixels ? 2 : 1;
    cv::Mat residual = searchCopyOf(grey, bin, unit);
    const Sky sky = measureSky(residual);
    double noise = sky.noise;
    const SkySurface skySurface(sky.level, residual.size());
    skySurface.subtractFrom(residual);
    // An 8-bit frame of a dark sky can have no spread at all: count its quantisation.
    if (!(noise > 0))
        noise = spreadOf(residual);
    if (!(noise > 0))
        return {};

    // First search with a kernel for small stars, to measure how wide the stars are.
    cv::Mat filtered;
    cv::GaussianBlur(residual, filtered, cv::Size(), 1.0, 1.0, cv::BORDER_REPLICATE);
    const int probeBorder = 3;
    std::vector<Candidate> peaks =
        peaksOf(filtered, detectionDeviations * spreadOf(filtered), 2, probeBorder);
    std::optional<double> width = measuredStarSigma(residual, peaks, noise);
    for (const double kernelSigma : {2.5, 5.0}) {
        if (width)
            break;
        width = smoothedStarSigma(residual, kernelSigma, noise);
    }
    // In the searched frame's pixels.
    const double searchSigma = width.value_or(defaultStarSigma / bin);
    const int peakRadius = std::max(2, int(std::lround(1.5 * searchSigma)));
    // Wide stars: search again with a kernel of their width, which sees the faint ones.
    if (searchSigma > 1.6) {
        const double kernelSigma = std::min(searchSigma, 6.0);
        cv::GaussianBlur(residual, filtered, cv::Size(), kernelSigma, kernelSigma,
                         cv::BORDER_REPLICATE);
    }
    peaks = peaksOf(filtered,
                    (searchSigma > 1.6 ? wideDetectionDeviations : detectionDeviations) *
                        spreadOf(filtered),
                    peakRadius, probeBorder);
    filtered.release();
    residual.release();

    // From here on, full-size pixels: averaging `bin` x `bin` pixels divides white noise by bin.
    const double starSigma = searchSigma * bin;
    const double pixelNoise = noise * bin;
    if (measured)
        *measured = {pixelNoise, starSigma};
    const double weightSigma = std::max(2.0, 1.5 * starSigma);
    const int peakReach = std::max(1, int(std::lround(starSigma / 2))) + bin - 1;
    const double separation = std::max(1.5, 1.5 * starSigma);
    const double wander = std::max(3.0, 2 * starSigma);
    const int patchHalf = int(std::ceil(3 * weightSigma + wander)) + peakReach + 2;
    std::vector<Star> stars;
    for (const Candidate &candidate : peaks) {
        if (stars.size() >= 2 * limit)
            break;
        // The star's surroundings at full size, less the sky at each pixel: a sky gradient
        // left in the patch pulls the centre of a faint wide star by a pixel or more.
        const cv::Point around(candidate.at.x * bin + bin / 2, candidate.at.y * bin + bin / 2);
        const cv::Rect patchRect =
            cv::Rect(around.x - patchHalf, around.y - patchHalf, 2 * patchHalf + 1,
                     2 * patchHalf + 1) &
            cv::Rect(0, 0, grey.cols, grey.rows);
        if (!patchRect.contains(around) || around.x - patchRect.x < peakReach + 1 ||
            around.y - patchRect.y < peakReach + 1 ||
            patchRect.br().x - around.x < peakReach + 2 ||
            patchRect.br().y - around.y < peakReach + 2)
            continue;
        cv::Mat patch;
        grey(patchRect).convertTo(patch, CV_32F, grey.depth() == CV_32F ? 1.0 : 1 / unit);
        for (int y = 0; y < patch.rows; ++y) {
            float *row = patch.ptr<float>(y);
            const double searchY = (patchRect.y + y + 0.5) / bin - 0.5;
            for (int x = 0; x < patch.cols; ++x)
                row[x] -= skySurface.at((patchRect.x + x + 0.5) / bin - 0.5, searchY);
        }
        const cv::Point local = around - patchRect.tl();
        const cv::Point peak = brightestNear(patch, local, peakReach);
        if (!hasStarProfile(patch, peak, pixelNoise))
            continue;
        auto centre = windowedCentre(patch, peak, weightSigma, wander, pixelNoise);
        if (!centre)
            continue;
        centre->position += cv::Point2d(patchRect.tl());
        const bool seen = std::ranges::any_of(stars, [&](const Star &kept) {
            return std::hypot(kept.x - centre->position.x, kept.y - centre->position.y) <
                   separation;
        });
        if (seen)
            continue;
        stars.push_back({centre->position.x, centre->position.y, centre->flux,
                         double(patch.at<float>(peak)), centre->uncertainty});
    }
    // Brightest first by their light; the filter's peak ranks wide and narrow stars apart.
    std::ranges::stable_sort(stars, std::greater<>(), &Star::size);
    if (stars.size() > limit)
        stars.resize(limit);
    if (stars.empty())
        return stars;
    std::vector<float> fluxes;
    for (const Star &star : stars)
        fluxes.push_back(float(star.size));
    const double typical = medianOf(fluxes);
    for (Star &star : stars)
        star.size = std::max(0.5, 4 + sizePerDoubling * std::log2(star.size / typical));
    return stars;
}

} // namespace orbiscribe
