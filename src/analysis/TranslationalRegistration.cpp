// Phase correlation at a quarter of the size, then Gauss-Newton refinement on star windows.
#include "analysis/TranslationalRegistration.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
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

// Each listed pixel takes the median of its eight neighbours.
void patchPixels(cv::Mat &full, const std::vector<cv::Point> &points)
{
    for (const cv::Point &p : points) {
        std::array<float, 8> around{};
        int k = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx != 0 || dy != 0)
                    around[std::size_t(k++)] = full.at<float>(p.y + dy, p.x + dx);
        std::ranges::nth_element(around, around.begin() + 4);
        full.at<float>(p) = around[4];
    }
}

// The grey pyramid of a frame, with the target's hot pixels patched at full size.
Pyramid pyramidOf(const cv::Mat &pixels, const std::vector<cv::Point> &hotPixels = {})
{
    Pyramid pyramid;
    pyramid.full = greyOf(pixels);
    if (!hotPixels.empty()) {
        if (pyramid.full.data == pixels.data)
            pyramid.full = pyramid.full.clone();
        patchPixels(pyramid.full, hotPixels);
    }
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

// Pixels of the target that tower alone over their neighbours: hot pixels, which sit on the
// same spot of the sensor in every frame. Left in, they hold every frame to no shift (the
// whole-frame correlation) or pull the star windows they fall in.
std::vector<cv::Point> lonePixels(const cv::Mat &full, const cv::Mat &quarterSky)
{
    // The noise from the differences of neighbouring pixels, which the sky does not touch.
    std::vector<float> differences;
    for (int y = 0; y < full.rows; y += 4) {
        const float *row = full.ptr<float>(y);
        for (int x = 1; x < full.cols; x += 2)
            differences.push_back(std::abs(row[x] - row[x - 1]));
    }
    if (differences.empty())
        return {};
    std::ranges::nth_element(differences, differences.begin() + std::ptrdiff_t(differences.size() / 2));
    const double noise = 1.4826 / std::sqrt(2.0) * differences[differences.size() / 2];
    std::vector<cv::Point> lone;
    for (int y = 1; y < full.rows - 1; ++y) {
        const float *row = full.ptr<float>(y);
        const float *skyRow = quarterSky.ptr<float>(std::min(y / quarterScale, quarterSky.rows - 1));
        for (int x = 1; x < full.cols - 1; ++x) {
            const float sky = skyRow[std::min(x / quarterScale, quarterSky.cols - 1)];
            if (!(row[x] - sky > 8 * noise) || row[x - 1] >= row[x] || row[x + 1] >= row[x])
                continue;
            const float *above = full.ptr<float>(y - 1);
            const float *below = full.ptr<float>(y + 1);
            const bool peak = above[x - 1] < row[x] && above[x] < row[x] && above[x + 1] < row[x] &&
                              below[x - 1] < row[x] && below[x] < row[x] && below[x + 1] < row[x];
            if (peak && !looksLikeStar(full, {x, y}, sky))
                lone.push_back({x, y});
        }
    }
    return lone;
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

// A translation `d` plus a small turn `angle` (radians) about `pivot`: target pixel w sits at
// w + d + angle * (-(w.y - pivot.y), w.x - pivot.x) in the frame.
struct Motion
{
    cv::Point2d d;
    double angle = 0;
};

cv::Point2d offsetAt(const Motion &motion, cv::Point window, cv::Point2d pivot)
{
    return {motion.d.x - motion.angle * (window.y - pivot.y),
            motion.d.y + motion.angle * (window.x - pivot.x)};
}

struct WindowSums
{
    cv::Matx33d h;
    cv::Vec3d b;
    double cross = 0, targetEnergy = 0, frameEnergy = 0;
};

// Sums of one Gauss-Newton step of `motion` over one window; nothing when the window does not
// stay inside both frames.
std::optional<WindowSums> windowSums(const cv::Mat &target, const cv::Mat &frame, cv::Point centre,
                                     int radius, const Motion &motion, cv::Point2d pivot)
{
    const int side = 2 * radius + 1;
    const cv::Point2d offset = offsetAt(motion, centre, pivot);
    const cv::Point2d at(centre.x + offset.x, centre.y + offset.y);
    if (centre.x - radius < 0 || centre.y - radius < 0 || centre.x + radius >= target.cols ||
        centre.y + radius >= target.rows || at.x - radius - 2 < 0 || at.y - radius - 2 < 0 ||
        at.x + radius + 2 >= frame.cols || at.y + radius + 2 >= frame.rows)
        return std::nullopt;
    const cv::Mat targetPatch =
        centred(target(cv::Rect(centre.x - radius, centre.y - radius, side, side)));
    cv::Mat sampled;
    cv::getRectSubPix(frame, cv::Size(side + 2, side + 2), cv::Point2f(float(at.x), float(at.y)),
                      sampled, CV_32F);
    const cv::Mat framePatch = centred(sampled(cv::Rect(1, 1, side, side)));
    // How the window moves when the frame turns: perpendicular to its arm from the pivot.
    const double armX = -(centre.y - pivot.y);
    const double armY = centre.x - pivot.x;
    WindowSums sums;
    for (int y = 0; y < side; ++y) {
        const float *above = sampled.ptr<float>(y);
        const float *row = sampled.ptr<float>(y + 1);
        const float *below = sampled.ptr<float>(y + 2);
        const float *t = targetPatch.ptr<float>(y);
        const float *f = framePatch.ptr<float>(y);
        for (int x = 0; x < side; ++x) {
            const double gx = 0.5 * (double(row[x + 2]) - row[x]);
            const double gy = 0.5 * (double(below[x + 1]) - above[x + 1]);
            const cv::Vec3d j(gx, gy, gx * armX + gy * armY);
            const double e = double(f[x]) - t[x];
            sums.h += j * j.t();
            sums.b += j * e;
            sums.cross += double(f[x]) * t[x];
            sums.targetEnergy += double(t[x]) * t[x];
            sums.frameEnergy += double(f[x]) * f[x];
        }
    }
    return sums;
}

double correlationOf(const WindowSums &sums)
{
    const double energy = std::sqrt(sums.targetEnergy * sums.frameEnergy);
    return energy > 0 ? sums.cross / energy : 0.0;
}

struct Fit
{
    Motion motion;
    int windows = 0;
    double correlation = 0;
};

// Refines the motion on the windows by Gauss-Newton steps, with or without the turn; nothing
// when fewer than `minimum` windows stay inside or they cannot fix the motion.
std::optional<Fit> refinedMotion(const cv::Mat &target, const cv::Mat &frame,
                                 const std::vector<cv::Point> &centres, int radius, Motion motion,
                                 cv::Point2d pivot, bool turns, int minimum)
{
    const double reach = std::hypot(target.cols, target.rows) / 2;
    for (int iteration = 0; iteration < 16; ++iteration) {
        cv::Matx33d h;
        cv::Vec3d b;
        int windows = 0;
        for (const cv::Point &centre : centres)
            if (const auto sums = windowSums(target, frame, centre, radius, motion, pivot)) {
                h += sums->h;
                b += sums->b;
                ++windows;
            }
        if (windows < minimum)
            return std::nullopt;
        cv::Vec3d step;
        if (turns) {
            if (!(cv::determinant(h) > 0))
                return std::nullopt;
            step = h.solve(cv::Vec3d(-b[0], -b[1], -b[2]), cv::DECOMP_LU);
        } else {
            const double determinant = h(0, 0) * h(1, 1) - h(0, 1) * h(0, 1);
            if (!(determinant > 0))
                return std::nullopt;
            step = {-(h(1, 1) * b[0] - h(0, 1) * b[1]) / determinant,
                    -(h(0, 0) * b[1] - h(0, 1) * b[0]) / determinant, 0};
        }
        if (!std::isfinite(step[0]) || !std::isfinite(step[1]) || !std::isfinite(step[2]))
            return std::nullopt;
        motion.d += cv::Point2d(step[0], step[1]);
        motion.angle += step[2];
        if (std::hypot(step[0], step[1]) + std::abs(step[2]) * reach < 0.0005)
            break;
    }
    Fit fit{motion, 0, 0};
    WindowSums total;
    for (const cv::Point &centre : centres)
        if (const auto sums = windowSums(target, frame, centre, radius, motion, pivot)) {
            total.cross += sums->cross;
            total.targetEnergy += sums->targetEnergy;
            total.frameEnergy += sums->frameEnergy;
            ++fit.windows;
        }
    if (fit.windows < minimum)
        return std::nullopt;
    fit.correlation = correlationOf(total);
    return fit;
}

// The windows whose content the motion brings onto the target's: a window that holds a hot
// pixel, a satellite trail or a star that left the frame must not steer the fit.
// `inside` counts the windows that stay inside both frames.
std::vector<cv::Point> agreeingWindows(const cv::Mat &target, const cv::Mat &frame,
                                       const std::vector<cv::Point> &centres, int radius,
                                       const Motion &motion, cv::Point2d pivot, int &inside)
{
    std::vector<cv::Point> agreeing;
    inside = 0;
    for (const cv::Point &centre : centres) {
        const auto sums = windowSums(target, frame, centre, radius, motion, pivot);
        if (!sums)
            continue;
        ++inside;
        if (correlationOf(*sums) >= TranslationalRegistration::minimumWindowCorrelation)
            agreeing.push_back(centre);
    }
    return agreeing;
}

} // namespace

struct TranslationalRegistration::Target
{
    Pyramid pyramid;
    cv::Mat highPass;
    cv::Mat hanning;
    std::vector<Window> windows;
    std::vector<cv::Point> hotPixels;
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
        target->hotPixels = lonePixels(target->pyramid.full, sky);
        if (!target->hotPixels.empty()) {
            target->pyramid = pyramidOf(targetPixels, target->hotPixels);
            target->highPass = skyless(target->pyramid.quarter, &sky);
        }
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

std::expected<TranslationalAlignment, TransformError>
TranslationalRegistration::align(const cv::Mat &framePixels) const
{
    if (framePixels.size() != size() ||
        (framePixels.channels() != 1 && framePixels.channels() != 3))
        return std::unexpected(TransformError::unableToProcessImage);
    try {
        const Pyramid frame = pyramidOf(framePixels, target_->hotPixels);
        cv::Mat frameHighPass = skyless(frame.quarter);
        // The library's phase correlation multiplies its inputs by the window in place, so it
        // gets a copy of the shared target: registrations running side by side corrupted it.
        const cv::Point2d coarse =
            cv::phaseCorrelate(target_->highPass.clone(), frameHighPass, target_->hanning);
        Motion motion{coarse * double(quarterScale), 0};
        const cv::Point2d pivot((size().width - 1) / 2.0, (size().height - 1) / 2.0);
        std::vector<cv::Point> centres;
        for (int scale : {quarterScale, 2, 1}) {
            centres.clear();
            for (const Window &window : target_->windows)
                centres.push_back(centreAt(window.centre, scale));
            const cv::Point2d levelPivot((pivot.x + 0.5) / scale - 0.5,
                                         (pivot.y + 0.5) / scale - 0.5);
            // The quarter size only finds the shift; the turn needs the finer levels.
            const auto fit = refinedMotion(level(target_->pyramid, scale), level(frame, scale),
                                           centres, windowRadius(scale),
                                           {motion.d / double(scale), motion.angle}, levelPivot,
                                           scale != quarterScale, minimumWindows);
            if (!fit)
                return std::unexpected(TransformError::insufficientData);
            motion = {fit->motion.d * double(scale), fit->motion.angle};
        }
        // Once more on the windows that agree with the motion found. Most must agree: where
        // they do not, the motion came from chance alignments of a few.
        int inside = 0;
        const auto agreeing = agreeingWindows(target_->pyramid.full, frame.full, centres,
                                              windowRadius(1), motion, pivot, inside);
        if (int(agreeing.size()) < minimumWindows || 2 * int(agreeing.size()) < inside)
            return std::unexpected(TransformError::insufficientData);
        const auto fit = refinedMotion(target_->pyramid.full, frame.full, agreeing,
                                       windowRadius(1), motion, pivot, true, minimumWindows);
        if (!fit || !(fit->correlation >= minimumCorrelation) ||
            !std::isfinite(fit->motion.d.x) || !std::isfinite(fit->motion.d.y))
            return std::unexpected(TransformError::insufficientData);
        // Only a translation is handed out: a turn that moves the frame's corners by more than
        // a few hundredths of a pixel would leave them misaligned.
        const double cornerDisplacement =
            std::abs(fit->motion.angle) * std::hypot(size().width, size().height) / 2;
        if (!(cornerDisplacement <= maximumTurnDisplacement))
            return std::unexpected(TransformError::insufficientData);
        const cv::Point2d d = fit->motion.d;
        const double correlation = fit->correlation;
        // The target's content at x sits at x + d in the frame.
        return TranslationalAlignment{{-d.x, -d.y}, correlation};
    } catch (const cv::Exception &) {
        return std::unexpected(TransformError::unableToProcessImage);
    } catch (const std::bad_alloc &) {
        return std::unexpected(TransformError::unableToProcessImage);
    }
}

} // namespace orbiscribe
