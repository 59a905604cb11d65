// Phase correlation at a quarter of the size, then Gauss-Newton refinement on star windows.
#include "analysis/TranslationalRegistration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

namespace orbiscribe {

namespace {

constexpr int quarterScale = 4;
constexpr int maximumWindows = 160;
constexpr int minimumWindows = 5;
// Windows stay this far (quarter pixels) from the border, so shifts of a few hundred pixels
// still find most of them inside the frame.
constexpr int windowBorder = 6;

struct Pyramid
{
    cv::Mat full;
    cv::Mat half;
    cv::Mat quarter;
};

// A window centre in full-size pixels (centres at integers).
struct Window
{
    cv::Point centre;
};

cv::Mat greyOf(const cv::Mat &pixels)
{
    cv::Mat grey;
    if (pixels.channels() == 3)
        cv::cvtColor(pixels, grey, cv::COLOR_RGB2GRAY);
    else
        grey = pixels;
    if (grey.depth() != CV_32F)
        grey.convertTo(grey, CV_32F);
    return grey;
}

Pyramid pyramidOf(const cv::Mat &pixels)
{
    Pyramid pyramid;
    pyramid.full = greyOf(pixels);
    cv::resize(pyramid.full, pyramid.half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    cv::resize(pyramid.half, pyramid.quarter, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    return pyramid;
}

// The quarter-size frame without its sky: phase correlation should see stars, not gradients.
cv::Mat skyless(const cv::Mat &quarter, cv::Mat *sky = nullptr)
{
    cv::Mat small;
    cv::resize(quarter, small,
               cv::Size(std::max(1, quarter.cols / 16), std::max(1, quarter.rows / 16)), 0, 0,
               cv::INTER_AREA);
    cv::Mat background;
    cv::resize(small, background, quarter.size(), 0, 0, cv::INTER_LINEAR);
    if (sky)
        *sky = background;
    return quarter - background;
}

const cv::Mat &level(const Pyramid &pyramid, int scale)
{
    if (scale == 1)
        return pyramid.full;
    if (scale == 2)
        return pyramid.half;
    return pyramid.quarter;
}

cv::Point centreAt(cv::Point fullCentre, int scale)
{
    return {int(std::lround((fullCentre.x + 0.5) / scale - 0.5)),
            int(std::lround((fullCentre.y + 0.5) / scale - 0.5))};
}

int windowRadius(int scale)
{
    return scale == 1 ? 10 : (scale == 2 ? 7 : 5);
}

// A star spreads over its neighbours; a hot pixel, fixed to the sensor, does not.
bool looksLikeStar(const cv::Mat &full, cv::Point peak, float sky)
{
    const float centre = full.at<float>(peak) - sky;
    if (centre <= 0)
        return false;
    const float neighbours =
        (full.at<float>(peak.y, peak.x - 1) + full.at<float>(peak.y, peak.x + 1) +
         full.at<float>(peak.y - 1, peak.x) + full.at<float>(peak.y + 1, peak.x)) /
            4 -
        sky;
    return neighbours >= 0.25f * centre;
}

std::vector<Window> starWindows(const Pyramid &pyramid, const cv::Mat &highPass, const cv::Mat &sky)
{
    cv::Mat dilated;
    cv::dilate(highPass, dilated, cv::Mat::ones(5, 5, CV_8U));
    cv::Scalar mean;
    cv::Scalar deviation;
    cv::meanStdDev(highPass, mean, deviation);
    const double floor = mean[0] + 5 * deviation[0];
    struct Candidate
    {
        float value;
        cv::Point at;
    };
    std::vector<Candidate> candidates;
    for (int y = windowBorder; y < highPass.rows - windowBorder; ++y) {
        const float *row = highPass.ptr<float>(y);
        const float *maxima = dilated.ptr<float>(y);
        for (int x = windowBorder; x < highPass.cols - windowBorder; ++x)
            if (row[x] > floor && row[x] == maxima[x])
                candidates.push_back({row[x], {x, y}});
    }
    std::ranges::stable_sort(candidates, std::greater<>(), &Candidate::value);

    std::vector<Window> windows;
    std::vector<cv::Point> taken;
    for (const Candidate &candidate : candidates) {
        if (int(windows.size()) == maximumWindows)
            break;
        const bool crowded = std::ranges::any_of(taken, [&](cv::Point p) {
            return std::abs(p.x - candidate.at.x) < 6 && std::abs(p.y - candidate.at.y) < 6;
        });
        if (crowded)
            continue;
        taken.push_back(candidate.at);
        // The brightest full-size pixel of the quarter pixel and its neighbours.
        const cv::Rect block(candidate.at.x * quarterScale - quarterScale,
                             candidate.at.y * quarterScale - quarterScale, 3 * quarterScale,
                             3 * quarterScale);
        const cv::Rect inside =
            block & cv::Rect(1, 1, pyramid.full.cols - 2, pyramid.full.rows - 2);
        if (inside.empty())
            continue;
        cv::Point peak;
        cv::minMaxLoc(pyramid.full(inside), nullptr, nullptr, nullptr, &peak);
        peak += inside.tl();
        if (looksLikeStar(pyramid.full, peak, sky.at<float>(candidate.at)))
            windows.push_back({peak});
    }
    return windows;
}

// Zero-mean copy of a patch.
cv::Mat centred(const cv::Mat &patch)
{
    return patch - cv::mean(patch)[0];
}

struct StepSums
{
    double h00 = 0, h01 = 0, h11 = 0, b0 = 0, b1 = 0;
    double cross = 0, targetEnergy = 0, frameEnergy = 0;
    int windows = 0;
};

// Sums of one Gauss-Newton step of the frame shift `d` (frame position of a target pixel minus
// the pixel) over every window that stays inside both frames.
StepSums stepSums(const cv::Mat &target, const cv::Mat &frame,
                  const std::vector<cv::Point> &centres, int radius, cv::Point2d d)
{
    StepSums sums;
    const int side = 2 * radius + 1;
    for (const cv::Point &centre : centres) {
        const cv::Point2d at(centre.x + d.x, centre.y + d.y);
        if (centre.x - radius < 0 || centre.y - radius < 0 || centre.x + radius >= target.cols ||
            centre.y + radius >= target.rows || at.x - radius - 2 < 0 || at.y - radius - 2 < 0 ||
            at.x + radius + 2 >= frame.cols || at.y + radius + 2 >= frame.rows)
            continue;
        const cv::Mat targetPatch =
            centred(target(cv::Rect(centre.x - radius, centre.y - radius, side, side)));
        cv::Mat sampled;
        cv::getRectSubPix(frame, cv::Size(side + 2, side + 2),
                          cv::Point2f(float(at.x), float(at.y)), sampled, CV_32F);
        const cv::Mat framePatch = centred(sampled(cv::Rect(1, 1, side, side)));
        for (int y = 0; y < side; ++y) {
            const float *above = sampled.ptr<float>(y);
            const float *row = sampled.ptr<float>(y + 1);
            const float *below = sampled.ptr<float>(y + 2);
            const float *t = targetPatch.ptr<float>(y);
            const float *f = framePatch.ptr<float>(y);
            for (int x = 0; x < side; ++x) {
                const double gx = 0.5 * (double(row[x + 2]) - row[x]);
                const double gy = 0.5 * (double(below[x + 1]) - above[x + 1]);
                const double e = double(f[x]) - t[x];
                sums.h00 += gx * gx;
                sums.h01 += gx * gy;
                sums.h11 += gy * gy;
                sums.b0 += gx * e;
                sums.b1 += gy * e;
                sums.cross += double(f[x]) * t[x];
                sums.targetEnergy += double(t[x]) * t[x];
                sums.frameEnergy += double(f[x]) * f[x];
            }
        }
        ++sums.windows;
    }
    return sums;
}

// Refines the shift on some windows alone; nothing when they cannot fix it.
std::optional<cv::Point2d> refinedShift(const cv::Mat &target, const cv::Mat &frame,
                                        const std::vector<cv::Point> &centres, int radius,
                                        cv::Point2d d, int minimum)
{
    for (int iteration = 0; iteration < 12; ++iteration) {
        const StepSums sums = stepSums(target, frame, centres, radius, d);
        const double determinant = sums.h00 * sums.h11 - sums.h01 * sums.h01;
        if (sums.windows < minimum || !(determinant > 0))
            return std::nullopt;
        const cv::Point2d step(-(sums.h11 * sums.b0 - sums.h01 * sums.b1) / determinant,
                               -(sums.h00 * sums.b1 - sums.h01 * sums.b0) / determinant);
        d += step;
        if (std::hypot(step.x, step.y) < 0.0005)
            break;
    }
    return d;
}

} // namespace

struct TranslationalRegistration::Target
{
    Pyramid pyramid;
    cv::Mat highPass;
    cv::Mat hanning;
    std::vector<Window> windows;
};

TranslationalRegistration::TranslationalRegistration(std::shared_ptr<const Target> target)
    : target_(std::move(target))
{}

cv::Size TranslationalRegistration::size() const
{
    return target_->pyramid.full.size();
}

std::expected<TranslationalRegistration, TransformError>
TranslationalRegistration::prepare(const cv::Mat &targetPixels)
{
    if (targetPixels.empty() || targetPixels.cols < 64 || targetPixels.rows < 64 ||
        (targetPixels.channels() != 1 && targetPixels.channels() != 3))
        return std::unexpected(TransformError::unableToProcessImage);
    try {
        auto target = std::make_shared<Target>();
        target->pyramid = pyramidOf(targetPixels);
        cv::Mat sky;
        target->highPass = skyless(target->pyramid.quarter, &sky);
        cv::createHanningWindow(target->hanning, target->highPass.size(), CV_32F);
        target->windows = starWindows(target->pyramid, target->highPass, sky);
        if (int(target->windows.size()) < minimumWindows)
            return std::unexpected(TransformError::insufficientData);
        return TranslationalRegistration(std::move(target));
    } catch (const cv::Exception &) {
        return std::unexpected(TransformError::unableToProcessImage);
    } catch (const std::bad_alloc &) {
        return std::unexpected(TransformError::unableToProcessImage);
    }
}

bool TranslationalRegistration::quadrantsAgree(const cv::Mat &frame, cv::Point2d d) const
{
    // A rotated frame fits one translation on average but not in its corners: each quarter of
    // the frame must find the same shift on its own.
    const cv::Mat &target = target_->pyramid.full;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        std::vector<cv::Point> centres;
        for (const Window &window : target_->windows) {
            const bool right = window.centre.x >= target.cols / 2;
            const bool lower = window.centre.y >= target.rows / 2;
            if (int(right) + 2 * int(lower) == quadrant)
                centres.push_back(window.centre);
        }
        if (int(centres.size()) < minimumWindows)
            continue;
        const auto shift = refinedShift(target, frame, centres, windowRadius(1), d, minimumWindows);
        if (shift && std::hypot(shift->x - d.x, shift->y - d.y) > maximumQuadrantDisagreement)
            return false;
    }
    return true;
}

std::expected<TranslationalAlignment, TransformError>
TranslationalRegistration::align(const cv::Mat &framePixels) const
{
    if (framePixels.size() != size() ||
        (framePixels.channels() != 1 && framePixels.channels() != 3))
        return std::unexpected(TransformError::unableToProcessImage);
    try {
        const Pyramid frame = pyramidOf(framePixels);
        cv::Mat frameHighPass = skyless(frame.quarter);
        // The library's phase correlation multiplies its inputs by the window in place, so it
        // gets a copy of the shared target: registrations running side by side corrupted it.
        const cv::Point2d coarse =
            cv::phaseCorrelate(target_->highPass.clone(), frameHighPass, target_->hanning);
        cv::Point2d d = coarse * double(quarterScale);

        for (int scale : {quarterScale, 2, 1}) {
            std::vector<cv::Point> centres;
            centres.reserve(target_->windows.size());
            for (const Window &window : target_->windows)
                centres.push_back(centreAt(window.centre, scale));
            const auto levelShift =
                refinedShift(level(target_->pyramid, scale), level(frame, scale), centres,
                             windowRadius(scale), d / double(scale), minimumWindows);
            if (!levelShift)
                return std::unexpected(TransformError::insufficientData);
            d = *levelShift * double(scale);
        }
        const StepSums last = stepSums(
            target_->pyramid.full, frame.full,
            [&] {
                std::vector<cv::Point> centres;
                for (const Window &window : target_->windows)
                    centres.push_back(window.centre);
                return centres;
            }(),
            windowRadius(1), d);
        if (last.windows < minimumWindows || !(last.targetEnergy > 0) || !(last.frameEnergy > 0))
            return std::unexpected(TransformError::insufficientData);
        const double correlation = last.cross / std::sqrt(last.targetEnergy * last.frameEnergy);
        if (!(correlation >= minimumCorrelation) || !std::isfinite(d.x) || !std::isfinite(d.y))
            return std::unexpected(TransformError::insufficientData);
        if (!quadrantsAgree(frame.full, d))
            return std::unexpected(TransformError::insufficientData);
        // The target's content at x sits at x + d in the frame.
        return TranslationalAlignment{{-d.x, -d.y}, correlation};
    } catch (const cv::Exception &) {
        return std::unexpected(TransformError::unableToProcessImage);
    } catch (const std::bad_alloc &) {
        return std::unexpected(TransformError::unableToProcessImage);
    }
}

} // namespace orbiscribe
