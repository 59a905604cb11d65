// Star fits, sky noise and hot pixels of a stack beside one of its frames.
#include "StackQuality.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace orbiscribe::bench {

namespace {

using json = nlohmann::json;

// Star positions are in the reference frame's grid. Hot pixels keep the truth's sensor
// coordinates, truncated to whole pixels.
struct Catalogue
{
    std::vector<cv::Point2d> stars;
    std::vector<cv::Point> hotPixels;
};

// `affine` is a 2×3 matrix given as rows. For example, [[1,0,5],[0,1,-2]] maps (10,10) to (15,8).
cv::Point2d applyAffine(const json &affine, cv::Point2d p)
{
    return {affine[0][0].get<double>() * p.x + affine[0][1].get<double>() * p.y +
                affine[0][2].get<double>(),
            affine[1][0].get<double>() * p.x + affine[1][1].get<double>() * p.y +
                affine[1][2].get<double>()};
}

// Isolated stars, bright enough to fit and short of saturation, in frame `reference`'s grid;
// hot pixels that at least half of the frames cover (fixed on the sensor, so in any grid).
Catalogue catalogue(const json &truth, int reference)
{
    const json &params = truth["params"];
    const double width = truth["width"].get<double>();
    const double height = truth["height"].get<double>();
    // The FWHM of a Gaussian is 2.3548 sigma, so a first-frame FWHM of 3 gives a sigma of about
    // 1.27.
    const double sigma = truth["frames"][0]["fwhm"].get<double>() / 2.3548;
    const double gain = params["gain"].get<double>();
    const double sky = params["sky"].get<double>();
    // Sky shot noise in electrons plus read noise, added in quadrature and converted back to ADU.
    // With sky 100, gain 2 and read noise 5, this is sqrt(200 + 25) / 2 = 7.5.
    const double noise =
        std::sqrt(sky * gain + std::pow(params["read_noise"].get<double>(), 2)) / gain;
    // Half of the range left above the bias and 1.3 times the sky.
    const double ceiling = 0.5 * (65535 - params["bias"].get<double>() - 1.3 * sky);
    const json &stars = truth["stars"];
    constexpr double margin = 25;
    constexpr double isolation = 12;
    Catalogue result;
    for (std::size_t k = 0; k < stars.size(); ++k) {
        const double x = stars[k][0].get<double>();
        const double y = stars[k][1].get<double>();
        const double flux = stars[k][2].get<double>();
        // Peak of a 2-D Gaussian holding `flux`. For example, flux 1000 with sigma 1.27 peaks near
        // 98.
        const double peak = flux / (2 * std::numbers::pi * sigma * sigma);
        // The negated test also drops a NaN peak. Stars within 25 pixels of any edge are dropped
        // too.
        if (!(peak > 15 * noise && peak < ceiling) || x <= margin || x >= width - margin ||
            y <= margin || y >= height - margin)
            continue;
        bool isolated = true;
        // Stops at the first disqualifying neighbour: one within 12 pixels that is brighter than
        // 2% of this star's flux. Fainter neighbours and the star itself (j == k) do not count.
        for (std::size_t j = 0; j < stars.size() && isolated; ++j) {
            const double distance =
                std::hypot(stars[j][0].get<double>() - x, stars[j][1].get<double>() - y);
            isolated = !(j != k && distance < isolation && stars[j][2].get<double>() > 0.02 * flux);
        }
        // Frame 1's grid is taken as the truth's own coordinates. Any other 1-based `reference`
        // uses the affine of frames[reference - 1].
        if (isolated)
            result.stars.push_back(
                reference == 1 ? cv::Point2d(x, y)
                               : applyAffine(truth["frames"][reference - 1]["affine"], {x, y}));
    }
    const json &frames = truth["frames"];
    for (const json &hot : truth["hot_pixels"]) {
        const cv::Point2d p(hot[0].get<double>(), hot[1].get<double>());
        std::size_t covering = 0;
        // Counts the frames whose affine puts the hot pixel inside the image.
        for (const json &frame : frames) {
            const cv::Point2d q = applyAffine(frame["affine"], p);
            covering += q.x >= 0 && q.x <= width - 1 && q.y >= 0 && q.y <= height - 1;
        }
        // With 5 frames, 3 covering frames keep the pixel (6 >= 5) and 2 drop it (4 < 5).
        if (2 * covering >= frames.size())
            result.hotPixels.emplace_back(int(p.x), int(p.y));
    }
    return result;
}

// A Gaussian b + A exp(-d²/2s²) fitted around `centre` (Levenberg-Marquardt): x, y, A, s, b,
// or nothing when the fit fails or wanders off.
std::optional<cv::Vec<double, 5>> fitStar(const cv::Mat &image, cv::Point2d centre, double fwhm)
{
    // Window radius is at least 5. An FWHM of 4 gives radius 10, a 21×21 window.
    const int r = std::max(5, int(std::ceil(2.5 * fwhm)));
    const int cx = int(std::lround(centre.x));
    const int cy = int(std::lround(centre.y));
    // The whole window must lie inside the image, or there is no fit.
    if (cx < r || cy < r || cx >= image.cols - r || cy >= image.rows - r)
        return std::nullopt;
    std::vector<float> border;
    double brightest = -1e30;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            const float v = image.at<float>(y, x);
            brightest = std::max(brightest, double(v));
            // The window's outer ring, 8r pixels, gives the sky estimate.
            if (std::abs(x - cx) == r || std::abs(y - cy) == r)
                border.push_back(v);
        }
    // The ring always has an even count, so this takes the upper of the two middle values.
    std::ranges::nth_element(border, border.begin() + std::ptrdiff_t(border.size() / 2));
    const double sky = border[border.size() / 2];
    // Start values: the rounded-from centre, the peak above the sky (kept positive), sigma from
    // `fwhm`, and the ring's sky.
    cv::Vec<double, 5> p(centre.x, centre.y, std::max(brightest - sky, 1e-6), fwhm / 2.3548, sky);
    // A fixed 15 iterations, with no convergence test.
    for (int iteration = 0; iteration < 15; ++iteration) {
        cv::Matx<double, 5, 5> normal = cv::Matx<double, 5, 5>::zeros();
        // cv::Vec starts at zero, so the sums below can accumulate into it directly.
        cv::Vec<double, 5> gradient;
        const double s2 = p[3] * p[3];
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x) {
                const double dx = x - p[0];
                const double dy = y - p[1];
                const double e = std::exp(-(dx * dx + dy * dy) / (2 * s2));
                const double residual = image.at<float>(y, x) - (p[4] + p[2] * e);
                // Partial derivatives of the model with respect to x, y, A, s and b. For example,
                // d/ds = A e d²/s³.
                const cv::Vec<double, 5> j(p[2] * e * dx / s2, p[2] * e * dy / s2, e,
                                           p[2] * e * (dx * dx + dy * dy) / (s2 * p[3]), 1);
                // Accumulates the normal equations JᵀJ step = Jᵀr.
                normal += j * j.t();
                gradient += residual * j;
            }
        // Fixed Marquardt damping: each diagonal element is scaled by 1.001.
        for (int i = 0; i < 5; ++i)
            normal(i, i) *= 1 + 1e-3;
        cv::Vec<double, 5> step;
        // Cholesky fails when the damped matrix is not positive definite, and the fit is
        // abandoned.
        if (!cv::solve(normal, gradient, step, cv::DECOMP_CHOLESKY))
            return std::nullopt;
        // Centre steps are capped at one pixel per iteration. The width step is capped at half the
        // current width, so a positive width stays positive.
        step[0] = std::clamp(step[0], -1.0, 1.0);
        step[1] = std::clamp(step[1], -1.0, 1.0);
        step[3] = std::clamp(step[3], -0.5 * p[3], 0.5 * p[3]);
        p += step;
    }
    const bool finite = std::ranges::all_of(p.val, [](double v) { return std::isfinite(v); });
    // Rejected if any value is non-finite, the centre moved more than 3 pixels from the start, the
    // amplitude is not positive, or sigma lies outside 0.3 to 3 × `fwhm`.
    if (!finite || std::hypot(p[0] - centre.x, p[1] - centre.y) > 3 || p[2] <= 0 || p[3] < 0.3 ||
        p[3] > 3 * fwhm)
        return std::nullopt;
    return p;
}

// Returns the upper median for even sizes and 0 when empty. Works on its own copy, so nth_element
// does not reorder the caller's data.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::ranges::nth_element(values, values.begin() + std::ptrdiff_t(values.size() / 2));
    return values[values.size() / 2];
}

double medianAbsoluteDeviation(std::vector<double> values)
{
    const double centre = median(values);
    for (double &value : values)
        value = std::abs(value - centre);
    // 1.4826 scales the median absolute deviation to a Gaussian standard deviation.
    return 1.4826 * median(std::move(values));
}

struct Sky
{
    cv::Mat background; // tile medians, interpolated
    double pixelNoise = 0;
    double blockNoise = 0; // of 4×4 sums, which alignment's interpolation cannot smooth away
};

Sky skyOf(const cv::Mat &image)
{
    // Only whole tiles are used. Pixels past the last full tile on the right and bottom are left
    // out of the medians.
    constexpr int tile = 64;
    constexpr int binning = 4;
    const int rows = image.rows / tile;
    const int columns = image.cols / tile;
    cv::Mat medians(rows, columns, CV_32FC1);
    std::vector<float> values;
    for (int ty = 0; ty < rows; ++ty)
        for (int tx = 0; tx < columns; ++tx) {
            values.clear();
            for (int y = ty * tile; y < (ty + 1) * tile; ++y)
                for (int x = tx * tile; x < (tx + 1) * tile; ++x)
                    values.push_back(image.at<float>(y, x));
            std::ranges::nth_element(values, values.begin() + std::ptrdiff_t(values.size() / 2));
            medians.at<float>(ty, tx) = values[values.size() / 2];
        }
    Sky sky;
    // Bilinear upsampling of the tile grid back to full size.
    cv::resize(medians, sky.background, image.size(), 0, 0, cv::INTER_LINEAR);
    // Skips a tile-wide border on each side, so a 256-pixel side leaves 128.
    const cv::Rect inner(tile, tile, image.cols - 2 * tile, image.rows - 2 * tile);
    const cv::Mat difference = image(inner) - sky.background(inner);
    std::vector<double> pixels;
    pixels.reserve(difference.total());
    for (int y = 0; y < difference.rows; ++y)
        for (int x = 0; x < difference.cols; ++x)
            pixels.push_back(difference.at<float>(y, x));
    std::vector<double> blocks;
    // Non-overlapping 4×4 blocks. A partial block at the right or bottom edge is skipped.
    for (int by = 0; by + binning <= difference.rows; by += binning)
        for (int bx = 0; bx + binning <= difference.cols; bx += binning)
            blocks.push_back(cv::sum(difference(cv::Rect(bx, by, binning, binning)))[0]);
    sky.pixelNoise = medianAbsoluteDeviation(std::move(pixels));
    sky.blockNoise = medianAbsoluteDeviation(std::move(blocks));
    return sky;
}

} // namespace

std::optional<StackQuality> measureStack(const json &truth, const cv::Mat &stack,
                                         const cv::Mat &single, int reference, int frames)
{
    // The 256-pixel minimum keeps skyOf's inner rectangle non-empty.
    if (!truth.contains("stars") || !truth.contains("hot_pixels") || !truth.contains("params") ||
        stack.size() != single.size() || stack.rows < 256 || stack.cols < 256)
        return std::nullopt;
    const Catalogue wanted = catalogue(truth, reference);
    // The fit's width guess comes from the truth's params, not from the frame's own FWHM.
    const double fwhm = truth["params"]["fwhm"].get<double>() * 1.5;
    std::vector<double> singleWidths, stackWidths, fluxRatios;
    for (const cv::Point2d &star : wanted.stars) {
        // A star counts only when it fits in both images, so all three lists stay the same length.
        const auto one = fitStar(single, star, fwhm);
        const auto many = fitStar(stack, star, fwhm);
        if (!one || !many)
            continue;
        singleWidths.push_back(2.3548 * (*one)[3]);
        stackWidths.push_back(2.3548 * (*many)[3]);
        // A Gaussian's flux is 2πAs², and 2π cancels in the ratio. Stack A = 50, s = 1.5 against
        // single A = 100, s = 1.2 gives 112.5 / 144 ≈ 0.78.
        fluxRatios.push_back((*many)[2] * (*many)[3] * (*many)[3] /
                             ((*one)[2] * (*one)[3] * (*one)[3]));
    }
    if (singleWidths.empty())
        return std::nullopt;
    const Sky singleSky = skyOf(single);
    const Sky stackSky = skyOf(stack);
    StackQuality quality;
    quality.starsMeasured = int(singleWidths.size());
    quality.singleFwhm = median(singleWidths);
    quality.stackFwhm = median(stackWidths);
    // Signal ratio divided by noise ratio. A flux ratio of 1 with block noise 10 in the stack and
    // 30 in the single frame gives 3, matching idealGain for 9 frames.
    quality.noiseGain = median(fluxRatios) / (stackSky.blockNoise / singleSky.blockNoise);
    quality.idealGain = std::sqrt(double(frames));
    for (const cv::Point &hot : wanted.hotPixels) {
        if (hot.x < 0 || hot.y < 0 || hot.x >= stack.cols || hot.y >= stack.rows)
            continue;
        ++quality.hotPixelsChecked;
        const double excess = stack.at<float>(hot) - stackSky.background.at<float>(hot);
        // A hot pixel counts as left when it stands more than 5 pixel-noise sigmas above the
        // interpolated sky.
        quality.hotPixelsLeft += excess / stackSky.pixelNoise > 5;
    }
    return quality;
}

std::optional<double> frameFwhm(const json &truth, const cv::Mat &frame, int index)
{
    if (!truth.contains("stars") || !truth.contains("hot_pixels") || !truth.contains("params") ||
        frame.rows < 256 || frame.cols < 256)
        return std::nullopt;
    const double fwhm = truth["params"]["fwhm"].get<double>() * 1.5;
    std::vector<double> widths;
    // Using `index` as the reference maps the catalogue into this frame's own grid.
    for (const cv::Point2d &star : catalogue(truth, index).stars)
        if (const auto fit = fitStar(frame, star, fwhm))
            widths.push_back(2.3548 * (*fit)[3]);
    if (widths.empty())
        return std::nullopt;
    return median(std::move(widths));
}

} // namespace orbiscribe::bench
