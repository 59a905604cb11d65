// The lines of light in an image region, and a mask's pattern among them, for the focus
// analysis.
#include "analysis/HoughTransformer.h"

#include "analysis/OpenCVHelpers.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <span>

namespace orbiscribe {

namespace {

// A line along a streak of light: a point on it, its direction, how much light voted for it
// and the streak's width.
struct StreakLine
{
    CartesianLine line;
    Point through;      ///< the middle of the light along it
    Point direction;    ///< unit vector along the line
    double length = 0;  ///< the votes it had
    double width = 0;   ///< the streak's width at half its light, pixels; 0: not known
};

// The region's pixels as one grey channel. None when they do not overlap.
std::optional<cv::Mat> croppedGrey(const Image &image, const Rect &region)
{
    const auto cut = regionPixels(region, image.extent());
    if (!cut)
        return std::nullopt;
    const auto grey = image.greyPixels();
    if (!grey || grey->cols < cut->br().x || grey->rows < cut->br().y)
        return std::nullopt;
    return (*grey)(*cut).clone();
}

float medianOf(std::vector<float> &values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The sky under the region: the median of each 64-pixel tile, with the tiles a bright star
// fills replaced by their neighbours' median, spread smoothly over the region. A gradient
// across a whole frame is followed; a star or spike, far smaller than the tiles' grid, is not.
cv::Mat skyOf(const cv::Mat &grey)
{
    constexpr int tile = 64;
    const int columns = (grey.cols + tile - 1) / tile;
    const int rows = (grey.rows + tile - 1) / tile;
    cv::Mat tiles(rows, columns, CV_32F);
    std::vector<float> values;
    for (int ty = 0; ty < rows; ++ty) {
        for (int tx = 0; tx < columns; ++tx) {
            values.clear();
            for (int y = ty * tile; y < std::min(grey.rows, (ty + 1) * tile); y += 2) {
                const float *row = grey.ptr<float>(y);
                for (int x = tx * tile; x < std::min(grey.cols, (tx + 1) * tile); x += 2)
                    values.push_back(row[x]);
            }
            tiles.at<float>(ty, tx) = medianOf(values);
        }
    }
    if (rows >= 3 && columns >= 3)
        cv::medianBlur(tiles, tiles, 3);
    else
        tiles.setTo(cv::Scalar::all(cv::mean(tiles)[0]));
    cv::Mat sky;
    cv::resize(tiles, sky, grey.size(), 0, 0, cv::INTER_LINEAR);
    return sky;
}

// Light above the sky, lightly smoothed, and its noise (the robust spread of what is left of it
// at the scale of a few pixels). Both come from the region itself, so they hold whatever the
// region's size.
struct Significance
{
    cv::Mat signal;
    double noise = 0;
};

// The robust spread of a matrix's values (1.4826 median absolute deviations) and their median,
// from a sample of at most some 200000 of them.
std::pair<double, double> robustSpread(const cv::Mat &values)
{
    std::vector<float> sample;
    const int step = std::max(1, static_cast<int>(std::sqrt(values.total() / 200000.0)));
    for (int y = 0; y < values.rows; y += step) {
        const float *row = values.ptr<float>(y);
        for (int x = (y / step) % step; x < values.cols; x += step)
            sample.push_back(row[x]);
    }
    const float centre = medianOf(sample);
    for (float &value : sample)
        value = std::abs(value - centre);
    return {1.4826 * medianOf(sample), centre};
}

Significance significanceOf(cv::Mat grey)
{
    cv::subtract(grey, skyOf(grey), grey);
    cv::GaussianBlur(grey, grey, cv::Size(0, 0), 1.5);
    // The noise of the pixels alone: a sky uneven over tens of pixels, which the sky's tiles
    // do not follow, would pass for noise. What a blur over 3 pixels leaves is about 0.73 of
    // the noise of white noise smoothed as above.
    cv::Mat fine;
    cv::GaussianBlur(grey, fine, cv::Size(0, 0), 3);
    fine = grey - fine;
    // An 8-bit file's sky may be flat zeros: a quarter of a level is the least noise it has.
    const double noise = std::max(robustSpread(fine).first / 0.73, 0.25 / 255);
    return {std::move(grey), noise};
}

// How far the light is from a line, and how much of it there is, at one point along it.
struct CrossSection
{
    double offset = 0;
    double weight = 0;
};

double sampled(const cv::Mat &signal, double x, double y)
{
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= signal.cols || y0 + 1 >= signal.rows)
        return std::numeric_limits<double>::quiet_NaN();
    const double fx = x - x0, fy = y - y0;
    const float *top = signal.ptr<float>(y0);
    const float *bottom = signal.ptr<float>(y0 + 1);
    return (1 - fy) * ((1 - fx) * top[x0] + fx * top[x0 + 1]) +
           fy * ((1 - fx) * bottom[x0] + fx * bottom[x0 + 1]);
}

// The light's centre across the line at `centre`, within `reach` pixels either side, on a
// straight base drawn between the two ends (a star's halo under the spike slopes). None when
// the window leaves the region or holds no light standing out of the noise.
std::optional<CrossSection> crossSection(const cv::Mat &signal, double noise, double polarity,
                                         Point centre, Point normal, int reach)
{
    std::vector<double> values;
    values.reserve(2 * reach + 1);
    for (int s = -reach; s <= reach; ++s) {
        const double value =
            sampled(signal, centre.x + s * normal.x, centre.y + s * normal.y) * polarity;
        if (std::isnan(value))
            return std::nullopt;
        values.push_back(value);
    }
    const double left = (values[0] + values[1]) / 2;
    const double right = (values[values.size() - 1] + values[values.size() - 2]) / 2;
    double sum = 0, first = 0;
    for (int s = -reach; s <= reach; ++s) {
        const double base = left + (right - left) * (s + reach) / (2.0 * reach);
        const double value = std::max(0.0, values[static_cast<std::size_t>(s + reach)] - base);
        sum += value;
        first += s * value;
    }
    // Smoothed noise is correlated over a few pixels; this keeps only clear light.
    if (sum < 4 * noise * std::sqrt(2.0 * reach + 1))
        return std::nullopt;
    return CrossSection{first / sum, sum};
}

// A mask's outer spikes lie 15 to 25 degrees either side of its middle one, as far one way
// as the other give or take the directions' uncertainty.
constexpr double flankLeast = 15 * std::numbers::pi / 180;
constexpr double flankMost = 25 * std::numbers::pi / 180;
constexpr double flankAsymmetry = 3 * std::numbers::pi / 180;

// Ten degrees: two streaks closer in direction than this are one spike's edges (a wide spike
// fading along its length has edges a few degrees apart) or the same spike of two stars,
// never a crossing. A mask's spikes lie 15 degrees or more apart.
constexpr double crossingAngle = 10 * std::numbers::pi / 180;

double directionGap(Point a, Point b)
{
    return std::abs(std::remainder(std::atan2(a.y, a.x) - std::atan2(b.y, b.x), std::numbers::pi));
}

bool crosses(const StreakLine &a, const StreakLine &b)
{
    return directionGap(a.direction, b.direction) > crossingAngle;
}

// The streaks whose light may spill into a line's: those crossing it and strong enough to
// count (a short noise streak on a star's halo shades nothing).
std::vector<const StreakLine *>
crossingStreaks(std::span<const StreakLine> all, std::size_t self)
{
    double longest = 0;
    for (const auto &group : all)
        longest = std::max(longest, group.length);
    std::vector<const StreakLine *> result;
    for (std::size_t other = 0; other < all.size(); ++other)
        if (other != self && all[other].length >= 0.25 * longest && crosses(all[self], all[other]))
            result.push_back(&all[other]);
    return result;
}

double distanceToLine(Point p, const StreakLine &group)
{
    const double dx = p.x - group.through.x, dy = p.y - group.through.y;
    return std::abs(-group.direction.y * dx + group.direction.x * dy);
}

bool isLit(const cv::Mat &light, Point p);

// How wide the streak of light under a group's line is: the median, along the line, of the
// run of light across it.
double streakWidth(const StreakLine &group, const cv::Mat &light)
{
    const double diagonal = std::hypot(light.cols, light.rows);
    const Point along = group.direction;
    const Point normal{-along.y, along.x};
    const auto lit = [&](Point p) { return isLit(light, p); };
    std::vector<double> widths;
    for (double t = -diagonal; t <= diagonal; t += 2) {
        const Point centre{group.through.x + t * along.x, group.through.y + t * along.y};
        if (!lit(centre))
            continue;
        int run = 1;
        for (const int side : {-1, 1})
            for (int s = 1; s < 400 && lit({centre.x + side * s * normal.x,
                                            centre.y + side * s * normal.y});
                 ++s)
                ++run;
        widths.push_back(run);
    }
    if (widths.empty())
        return 0;
    std::ranges::nth_element(widths, widths.begin() + widths.size() / 2);
    return widths[widths.size() / 2];
}

// How much light a placed line runs along: the cross-sections the fit kept and their light.
struct Placement
{
    std::size_t samples = 0;
    double light = 0;
};

// Moves a group's line onto the middle of its streak of light: the light's centre across the
// line is measured at every pixel along it, away from where other lines pass close, and a
// straight line is fitted through those centres, dropping the ones far off (a crossing star).
// None when too little of the line stands on light to fit it.
std::optional<Placement> placeOnLight(StreakLine &group,
                                      std::span<const StreakLine> all,
                                      std::size_t self, const cv::Mat &signal,
                                      const cv::Mat &light, const cv::Mat &saturated,
                                      double noise)
{
    const double diagonal = std::hypot(signal.cols, signal.rows);
    const auto crossing = crossingStreaks(all, self);
    Placement placement;
    bool placed = false;
    for (int pass = 0; pass < 6; ++pass) {
        const Point along = group.direction;
        const Point normal{-along.y, along.x};
        // The window spans the streak's bright core, about three of its standard deviations
        // (its lit width is about five of them): a symmetric window around the middle weighs
        // both sides alike, and a narrow one lets samples come closer to a crossing spike.
        // A line found by its votes knows its streak's width at half the peak (2.35 standard
        // deviations); one handed in without it measures the lit run across it.
        const double reach = group.width > 0
                                 ? std::max(4.0, 0.64 * group.width + 2)
                                 : std::max(4.0, 0.3 * streakWidth(group, light) + 2);
        const int window = static_cast<int>(std::ceil(reach));
        // The light's sign: bright streaks on a dark sky, or dark lines on a bright one.
        const double polarity =
            sampled(signal, group.through.x, group.through.y) < 0 ? -1.0 : 1.0;
        struct Sample
        {
            double t, offset, weight;
        };
        std::vector<Sample> samples;
        for (double t = -diagonal; t <= diagonal; t += 1) {
            const Point centre{group.through.x + t * along.x, group.through.y + t * along.y};
            if (centre.x < 0 || centre.y < 0 || centre.x >= signal.cols ||
                centre.y >= signal.rows)
                continue;
            // Where another streak crosses, the light across this one is not its own. A
            // parallel neighbour (the same spike's other edge) crosses nowhere.
            // The other's light reaches as far from it as its own window would.
            const bool crowded = std::ranges::any_of(crossing, [&](const auto *other) {
                const double spill =
                    other->width > 0 ? std::max(4.0, 0.64 * other->width + 2) : 2 * reach;
                return distanceToLine(centre, *other) < reach + spill + 2;
            });
            if (crowded)
                continue;
            // Next to saturated light the cross-section is the sensor's limit, not the light.
            if (!saturated.empty() &&
                (isLit(saturated, centre) ||
                 isLit(saturated, {centre.x + window * normal.x, centre.y + window * normal.y}) ||
                 isLit(saturated, {centre.x - window * normal.x, centre.y - window * normal.y})))
                continue;
            if (const auto section =
                    crossSection(signal, noise, polarity, centre, normal, window))
                samples.push_back({t, section->offset, section->weight});
        }
        std::vector<bool> kept(samples.size(), true);
        double a = 0, b = 0;
        bool fitted = false;
        for (int round = 0; round < 3; ++round) {
            double sw = 0, st = 0, so = 0, stt = 0, sto = 0;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                if (!kept[i])
                    continue;
                const Sample &s = samples[i];
                sw += s.weight;
                st += s.weight * s.t;
                so += s.weight * s.offset;
                stt += s.weight * s.t * s.t;
                sto += s.weight * s.t * s.offset;
            }
            const std::size_t count = static_cast<std::size_t>(std::ranges::count(kept, true));
            const double determinant = sw * stt - st * st;
            if (count < 10 || !(determinant > 0))
                break;
            b = (sw * sto - st * so) / determinant;
            a = (so - b * st) / sw;
            fitted = true;
            // The light along the line, each sample's counted at most at three times the
            // typical one's: a line through a star's bright core is no stronger for it.
            std::vector<double> weights;
            for (std::size_t i = 0; i < samples.size(); ++i)
                if (kept[i])
                    weights.push_back(samples[i].weight);
            std::ranges::nth_element(weights, weights.begin() + weights.size() / 2);
            const double typical = weights[weights.size() / 2];
            double total = 0;
            for (const double weight : weights)
                total += std::min(weight, 3 * typical);
            placement = {count, total};
            std::vector<double> residuals;
            for (std::size_t i = 0; i < samples.size(); ++i)
                if (kept[i])
                    residuals.push_back(std::abs(samples[i].offset - a - b * samples[i].t));
            std::ranges::nth_element(residuals, residuals.begin() + residuals.size() / 2);
            const double scale = std::max(0.05, 1.4826 * residuals[residuals.size() / 2]);
            for (std::size_t i = 0; i < samples.size(); ++i)
                kept[i] = std::abs(samples[i].offset - a - b * samples[i].t) < 3 * scale;
        }
        if (!fitted)
            break;
        placed = true;
        group.through = {group.through.x + a * normal.x, group.through.y + a * normal.y};
        const Point turned{along.x + b * normal.x, along.y + b * normal.y};
        const double norm = std::hypot(turned.x, turned.y);
        group.direction = {turned.x / norm, turned.y / norm};
        if (std::abs(a) < 0.01 && std::abs(b) < 1e-5)
            break;
    }
    const double slope = group.direction.y / group.direction.x;
    group.line = {slope, group.through.y - slope * group.through.x};
    if (!placed)
        return std::nullopt;
    return placement;
}

bool isLit(const cv::Mat &light, Point p)
{
    const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
    return x >= 0 && y >= 0 && x < light.cols && y < light.rows && light.at<uchar>(y, x) != 0;
}

// The light that stands out as streaks, in units of the noise: the significance less its
// smooth surroundings. A sky uneven over tens of pixels, which the sky's tiles do not follow,
// drops out; a spike, even a wide defocused one, stays, and a saturated core keeps only its rim.
cv::Mat streakContrast(const Significance &significance)
{
    cv::Mat surroundings;
    cv::GaussianBlur(significance.signal, surroundings, cv::Size(0, 0), 16);
    cv::Mat contrast = significance.signal - surroundings;
    const double centre = robustSpread(contrast).second;
    contrast = (contrast - centre) / significance.noise;
    // Only light of the sign it has above the sky counts: beside a streak its surroundings
    // stand above the sky, which is no light of its own.
    for (int y = 0; y < contrast.rows; ++y) {
        float *row = contrast.ptr<float>(y);
        const float *signal = significance.signal.ptr<float>(y);
        for (int x = 0; x < contrast.cols; ++x) {
            const bool agrees = (row[x] > 0) == (signal[x] > 0);
            row[x] = agrees && std::abs(signal[x]) > 3 * significance.noise ? std::abs(row[x]) : 0;
        }
    }
    return contrast;
}

struct LineCandidate
{
    double angle = 0; ///< of the line's normal, radians in [0, pi)
    double rho = 0;   ///< the line is x cos(angle) + y sin(angle) = rho
    double votes = 0;
    double width = 0; ///< the streak's width at half its votes, pixels
};

// The fewest pixels along a line that must stand on its light.
constexpr std::size_t minimumSamples = 30;

// Half a degree: the transform's step in direction.
constexpr int directionSteps = 360;
// The contrast a pixel needs to vote, and the most one pixel's vote counts: a saturated core's
// rim counts no more than a spike's light.
constexpr float votingContrast = 3;
constexpr float largestVote = 10;

// Lines of light by a weighted Hough transform: every pixel standing clear of the noise votes,
// with its contrast, for the lines through it that run the way its light runs (across the
// direction the light changes fastest, from the structure of its neighbourhood). A short,
// tapering spike collects the votes of all its pixels however its light fades; a star's core
// and halo, whose light changes outward, vote for lines touching them, which gather nothing.
// The strongest local maxima come first.
std::vector<LineCandidate> candidateLines(const cv::Mat &contrast, const cv::Mat &signal)
{
    const int reach = static_cast<int>(std::ceil(std::hypot(contrast.cols, contrast.rows)));
    const int bins = 2 * reach + 1;
    std::vector<float> cosines(directionSteps), sines(directionSteps);
    for (int i = 0; i < directionSteps; ++i) {
        const double angle = i * std::numbers::pi / directionSteps;
        cosines[static_cast<std::size_t>(i)] = static_cast<float>(std::cos(angle));
        sines[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(angle));
    }
    cv::Mat dx, dy;
    cv::Sobel(signal, dx, CV_32F, 1, 0, 3);
    cv::Sobel(signal, dy, CV_32F, 0, 1, 3);
    cv::Mat xx = dx.mul(dx), xy = dx.mul(dy), yy = dy.mul(dy);
    for (cv::Mat *m : {&xx, &xy, &yy})
        cv::GaussianBlur(*m, *m, cv::Size(0, 0), 3);
    // Three degrees either way: a faint pixel's direction is only roughly its spike's.
    constexpr int spread = 6;
    cv::Mat votes = cv::Mat::zeros(directionSteps, bins, CV_32F);
    for (int y = 0; y < contrast.rows; ++y) {
        const float *row = contrast.ptr<float>(y);
        const float *a = xx.ptr<float>(y), *b = xy.ptr<float>(y), *c = yy.ptr<float>(y);
        for (int x = 0; x < contrast.cols; ++x) {
            if (!(row[x] > votingContrast))
                continue;
            const double trace = a[x] + c[x];
            const double anisotropy = std::hypot(a[x] - c[x], 2 * b[x]);
            if (!(trace > 0))
                continue;
            const double coherence = anisotropy / trace;
            // The light changes fastest along the line's normal.
            double normal = 0.5 * std::atan2(2 * b[x], a[x] - c[x]);
            if (normal < 0)
                normal += std::numbers::pi;
            const int centre = static_cast<int>(std::lround(normal / std::numbers::pi *
                                                            directionSteps));
            const auto vote = static_cast<float>(std::min(row[x], largestVote) * coherence);
            for (int k = centre - spread; k <= centre + spread; ++k) {
                const int i = (k + directionSteps) % directionSteps;
                const std::size_t n = static_cast<std::size_t>(i);
                const int bin = static_cast<int>(std::lround(x * cosines[n] + y * sines[n])) + reach;
                votes.ptr<float>(i)[bin] += vote;
            }
        }
    }
    // A line a little off a bin's centre shares its votes with the next bin.
    cv::blur(votes, votes, cv::Size(3, 1));
    // Maxima over two degrees and a few pixels either way; direction wraps round, where a line
    // comes back with its rho negated.
    constexpr int directionMargin = 4;
    cv::Mat padded(directionSteps + 2 * directionMargin, bins, CV_32F);
    votes.copyTo(padded.rowRange(directionMargin, directionMargin + directionSteps));
    for (int i = 0; i < directionMargin; ++i) {
        cv::flip(votes.row(directionSteps - directionMargin + i), padded.row(i), 1);
        cv::flip(votes.row(i), padded.row(directionMargin + directionSteps + i), 1);
    }
    cv::Mat neighbourhood;
    cv::dilate(padded, neighbourhood,
               cv::getStructuringElement(cv::MORPH_RECT, cv::Size(11, 2 * directionMargin + 1)));
    double strongest = 0;
    cv::minMaxLoc(votes, nullptr, &strongest);
    // Twenty pixels of clear light, and not a trace beside the strongest line.
    const double least = std::max(20.0 * votingContrast, 0.03 * strongest);
    std::vector<LineCandidate> candidates;
    for (int i = 0; i < directionSteps; ++i) {
        const float *row = votes.ptr<float>(i);
        const float *top = neighbourhood.ptr<float>(i + directionMargin);
        for (int bin = 0; bin < bins; ++bin) {
            if (!(row[bin] >= least && row[bin] >= top[bin]))
                continue;
            // The streak's width: how far either way its votes stay above half the peak's.
            int left = bin, right = bin;
            while (left > 0 && row[left - 1] > row[bin] / 2)
                --left;
            while (right + 1 < bins && row[right + 1] > row[bin] / 2)
                ++right;
            candidates.push_back({i * std::numbers::pi / directionSteps,
                                  static_cast<double>(bin - reach), row[bin],
                                  static_cast<double>(right - left + 1)});
        }
    }
    std::ranges::sort(candidates, std::greater{}, &LineCandidate::votes);
    constexpr std::size_t mostCandidates = 16;
    if (candidates.size() > mostCandidates)
        candidates.resize(mostCandidates);
    return candidates;
}

// A candidate as a group to place: its direction, and the middle of the light along it.
std::optional<StreakLine> groupOf(const LineCandidate &candidate,
                                                      const cv::Mat &contrast)
{
    const Point normal{std::cos(candidate.angle), std::sin(candidate.angle)};
    const Point along{-normal.y, normal.x};
    const Point foot{candidate.rho * normal.x, candidate.rho * normal.y};
    const double reach = std::hypot(contrast.cols, contrast.rows);
    double total = 0, moment = 0;
    for (double t = -reach; t <= reach; t += 1) {
        const int x = static_cast<int>(std::lround(foot.x + t * along.x));
        const int y = static_cast<int>(std::lround(foot.y + t * along.y));
        if (x < 0 || y < 0 || x >= contrast.cols || y >= contrast.rows)
            continue;
        const float value = contrast.at<float>(y, x);
        if (value > votingContrast) {
            total += value;
            moment += value * t;
        }
    }
    if (!(total > 0))
        return std::nullopt;
    StreakLine group;
    const double middle = moment / total;
    group.through = {foot.x + middle * along.x, foot.y + middle * along.y};
    group.direction = along;
    group.length = candidate.votes;
    group.width = candidate.width;
    const double slope = along.y / along.x;
    group.line = {slope, group.through.y - slope * group.through.x};
    return group;
}


// The three spikes of a mask's pattern round the region's brightest star, fitted together.
//
// Out of focus, the spikes are wide and faint, and near the star, where their light is, they
// overlap: a streak placed alone is pulled toward its neighbours, or finds no light of its own
// between them. Here the three are found as one pattern round the star, and then fitted
// together to the light across them: each spike's brightness fades smoothly along it, each
// short stretch of the pattern has its own sky, and the three lines and one width and profile
// shared by all three spikes are moved until the sum of the three streaks matches the light
// best. Nothing makes the outer spikes cross on the star or the middle spike pass through it:
// that is what the focus analysis then measures.

// The least each fitted spike must add to the fit, in squared noise (the noise is correlated
// over a few pixels, and a line 3 px wide laid on noise alone gains a few hundred; a wider one
// on an uneven sky more, in proportion to its width, and a shorter one less, in proportion to
// its length), and as a share of what the strongest one adds along the same length: a single
// streak through a star is no pattern, while a spike that the region's edge cuts short a few
// pixels past the star's rim adds light only there.
constexpr double leastPatternLight = 1500;
constexpr double leastPatternShare = 0.1;
// The least length of a spike in the fitted light, as a share of the longest's, below which it
// is placed by too little of its light, and the light closer to the star is fitted as well.
constexpr double leastSpikeLength = 0.25;
// The widest spike (a Gaussian's deviation, pixels) that the searches meant for narrow spikes
// take: close in to the star, and with each line's light less that of the lines beside it.
constexpr double widestNarrow = 8;
// How far either side of a line the lines lie whose light it is taken less of, pixels: wider
// than a narrow spike, narrower than a dark sky's patches (70 px and more).
constexpr int besideLines = 30;
// A pattern found that way stands clear of what patches add up to: its faintest spike carries
// this many times the least light of a spike.
constexpr double clearOfPatches = 4;
// How far from the star's middle the fitted outer spikes may cross, pixels; and how far the
// reading lets them cross from the core's middle, beyond which a pattern is in doubt.
constexpr double crossingFromStar = 8;
constexpr double crossingInDoubt = 6;

// How far along the pattern, from the star, its light is fitted: further out the spikes have
// faded, and the sky's unevenness under a wide one weighs as much as its light.
constexpr double patternReach = 120;
// The middle spike is looked for this far either side of the star, pixels.
constexpr int middleOffsetReach = 24;
// Stretches along the pattern with their own sky, pixels: short enough to follow the sky
// changing, long enough to hold the spikes' places.
constexpr double stretch = 8;
// The most terms of a stretch's sky across the pattern: a polynomial of the fourth degree.
constexpr int mostSkyTerms = 5;
// The sky beside the spikes is measured where each spike's light has fallen below this share
// of its peak, and smoothed over this many pixels: carried across the spikes' bands, yet finer
// than the patches of a dark, uneven sky (70 px and more).
constexpr double skyBandLight = 0.05;
constexpr double skyScale = 30;

// The spikes as lines u = a + b t in the pattern's frame: t along the middle spike's first
// direction from the star, u across it. 0: the middle spike; 1, 2: the outer spikes, at the
// mask's angle either side of the middle one (a mask's two outer gratings are cut at equal
// angles, so the pattern is symmetric; each spike's place across is free).
struct PatternGeometry
{
    double a[3] = {};
    double turn = 0;      ///< the middle spike's angle from t, radians
    double spread = 0.35; ///< the outer spikes' angle from the middle one, radians
    double width = 2;     ///< each spike's width across it, pixels (a Gaussian's deviation)
    /// How the light falls off across a spike, exp(-|z|^shape / 2): a sharp spike's is a
    /// Gaussian's (2); a defocused one's, the lens's aperture spread across it, has a flat top
    /// and steeper sides (more than 2).
    double shape = 2;

    double angle(int k) const { return turn + (k == 0 ? 0 : k == 1 ? -spread : spread); }
    /// Whether the outer spikes stand at a mask's angle from the middle one.
    bool atMaskAngle() const { return spread > flankLeast && spread < flankMost; }
    double b(int k) const { return std::tan(angle(k)); }
};

struct PatternSample
{
    float t = 0, u = 0, value = 0;
};

// The light round the star, in the pattern's frame, grouped by stretch.
struct PatternLight
{
    Point along;  ///< unit vector of t
    Point across; ///< unit vector of u
    std::vector<PatternSample> samples;
    std::vector<std::pair<std::size_t, std::size_t>> stretches; ///< [begin, end) of samples
    /// The terms of each stretch's sky across the pattern: level, slope and curvature (3);
    /// once the sky measured beside the spikes is taken off the light, what is left of its
    /// unevenness may turn twice more across the pattern (5): the patches of a dark sky are
    /// about as broad as a wide pattern, and what the sky carried in from beside it misses
    /// under it bends more than a cubic follows, which the spikes would then take up.
    int skyTerms = 3;
    /// What each stretch's light counts for in the fit; none: all alike.
    std::vector<double> weights;

    double weight(std::size_t stretch) const { return weights.empty() ? 1.0 : weights[stretch]; }
};

// Each spike's brightness along its own length, either side of the star, is straight between
// knots this far apart. A spike fades smoothly; a brightness free in every short stretch lets
// overlapping spikes trade their light between stretches, and with it their places, wherever a
// stretch sees a fading spike at a slant or the region's edge cuts one off.
constexpr double knotSpacing = 16;
// Knots per half spike: out past the pattern's reach, where its outer spikes end.
constexpr int knotsPerHalf = static_cast<int>(1.3 * patternReach / knotSpacing) + 2;
constexpr int knotsPerSpike = 2 * knotsPerHalf;
constexpr int brightnessTerms = 3 * knotsPerSpike;

// The fitted brightness of the spikes at their knots, and each stretch's sky across the pattern.
struct PatternFit
{
    std::array<double, brightnessTerms> knots{};
    /// Per stretch: level, slope and curvature across, and the higher terms where the light's
    /// `skyTerms` allow; u in hundreds of pixels.
    std::vector<std::array<double, mostSkyTerms>> sky;
};

// A geometry's lines, worked out once for the many samples they are compared with.
struct SpikeLines
{
    double a[3], b[3], width[3], alongScale[3], shape;
    double reach; ///< the distance from a line, in its widths, past which a spike has no light

    explicit SpikeLines(const PatternGeometry &g)
    {
        for (int k = 0; k < 3; ++k) {
            a[k] = g.a[k];
            b[k] = g.b(k);
            alongScale[k] = 1 / std::sqrt(1 + b[k] * b[k]);
            width[k] = g.width / alongScale[k];
        }
        shape = g.shape;
        reach = std::pow(50.0, 1 / shape);
    }
};

// Where along spike k the point (t, u) lies: the knot before it, and the next knot's share.
struct KnotPlace
{
    int index = 0;
    double share = 0;
};

KnotPlace knotPlace(const SpikeLines &lines, int k, double t, double u)
{
    const double along = (t + lines.b[k] * u) * lines.alongScale[k];
    const double x = std::min(std::abs(along) / knotSpacing, knotsPerHalf - 1.0);
    const int knot = std::min(static_cast<int>(x), knotsPerHalf - 2);
    return {k * knotsPerSpike + (along < 0 ? 0 : knotsPerHalf) + knot, x - knot};
}

double brightnessAt(const PatternFit &fit, const KnotPlace &place)
{
    const auto i = static_cast<std::size_t>(place.index);
    return (1 - place.share) * fit.knots[i] + place.share * fit.knots[i + 1];
}

// Spike k's light across it at (t, u), at most 1; its distance from the spike's line in its
// widths, that width across u, and |z|^shape.
double spikeProfile(const SpikeLines &lines, int k, double t, double u, double *z = nullptr,
                    double *w = nullptr, double *power = nullptr)
{
    const double zk = (u - lines.a[k] - lines.b[k] * t) / lines.width[k];
    if (z)
        *z = zk;
    if (w)
        *w = lines.width[k];
    // Most samples lie far from any one spike: no power raised for them.
    if (std::abs(zk) >= lines.reach) {
        if (power)
            *power = 50;
        return 0.0;
    }
    const double p = lines.shape == 2 ? zk * zk : std::pow(std::abs(zk), lines.shape);
    if (power)
        *power = p;
    return p < 50 ? std::exp(-0.5 * p) : 0.0;
}

// Solves the spikes' brightness and every stretch's sky by least squares, no spike darker than
// the sky anywhere; the spikes left out by `used` have none. Returns the squared residual, each
// stretch's weighed; where given, `missed`: each stretch's own mean squared residual.
double patternResidual(const PatternGeometry &g, const PatternLight &light, const bool (&used)[3],
                       PatternFit *fitted = nullptr, std::vector<double> *missed = nullptr)
{
    constexpr int skySize = mostSkyTerms;
    using SkyMatrix = cv::Matx<double, skySize, skySize>;
    using SkyVector = cv::Vec<double, skySize>;
    const int skyTerms = light.skyTerms;
    const SpikeLines lines(g);
    // Each sample's three spikes: their light across and where along them it lies.
    struct Basis
    {
        double profile[3];
        KnotPlace place[3];
    };
    thread_local std::vector<Basis> bases;
    bases.resize(light.samples.size());
    // The brightness's own sums, and each stretch's sky solved out of them (the skies of
    // different stretches share no sample).
    cv::Mat normal(brightnessTerms, brightnessTerms, CV_64F, cv::Scalar(0));
    cv::Mat rhs(brightnessTerms, 1, CV_64F, cv::Scalar(0));
    thread_local std::vector<cv::Mat> skyByBrightness; // per stretch: S^-1 C, skySize x terms
    thread_local std::vector<SkyVector> skyAlone;        // per stretch: S^-1 r
    skyByBrightness.resize(light.stretches.size());
    skyAlone.resize(light.stretches.size());
    cv::Mat cross(skySize, brightnessTerms, CV_64F);
    std::array<bool, brightnessTerms> seen{};
    for (std::size_t i = 0; i < light.stretches.size(); ++i) {
        const auto [begin, end] = light.stretches[i];
        const double weight = light.weight(i);
        SkyMatrix skyNormal = SkyMatrix::zeros();
        SkyVector skyRhs = SkyVector::all(0);
        cross.setTo(0);
        int lowest = brightnessTerms, highest = -1;
        for (std::size_t m = begin; m < end; ++m) {
            const PatternSample &s = light.samples[m];
            Basis &basis = bases[m];
            int index[6];
            double value[6];
            int count = 0;
            for (int k = 0; k < 3; ++k) {
                basis.profile[k] = used[k] ? spikeProfile(lines, k, s.t, s.u) : 0;
                basis.place[k] = knotPlace(lines, k, s.t, s.u);
                if (basis.profile[k] == 0)
                    continue;
                index[count] = basis.place[k].index;
                value[count++] = basis.profile[k] * (1 - basis.place[k].share);
                index[count] = basis.place[k].index + 1;
                value[count++] = basis.profile[k] * basis.place[k].share;
            }
            double sky[skySize] = {};
            const double across = s.u / 100.0;
            double power = 1;
            for (int term = 0; term < skyTerms; ++term, power *= across)
                sky[term] = power;
            for (int p = 0; p < skyTerms; ++p) {
                skyRhs[p] += sky[p] * s.value;
                for (int q = 0; q <= p; ++q)
                    skyNormal(p, q) += sky[p] * sky[q];
            }
            for (int n = 0; n < count; ++n) {
                const int p = index[n];
                lowest = std::min(lowest, p);
                highest = std::max(highest, p);
                seen[static_cast<std::size_t>(p)] = true;
                rhs.at<double>(p) += weight * value[n] * s.value;
                for (int o = 0; o < count; ++o)
                    normal.at<double>(p, index[o]) += weight * value[n] * value[o];
                for (int term = 0; term < skyTerms; ++term)
                    cross.at<double>(term, p) += sky[term] * value[n];
            }
        }
        for (int p = 0; p < skySize; ++p) {
            for (int q = 0; q < p; ++q)
                skyNormal(q, p) = skyNormal(p, q);
            skyNormal(p, p) = p < skyTerms ? skyNormal(p, p) * (1 + 1e-6) + 1e-9 : 1;
        }
        const SkyMatrix inverse = skyNormal.inv(cv::DECOMP_CHOLESKY);
        skyAlone[i] = inverse * skyRhs;
        cv::Mat &solved = skyByBrightness[i];
        solved.create(skySize, brightnessTerms, CV_64F);
        solved.setTo(0);
        // The stretch's sky takes its share of the light before the spikes do.
        for (int p = lowest; p <= highest; ++p) {
            for (int r = 0; r < skyTerms; ++r) {
                double sum = 0;
                for (int c = 0; c < skyTerms; ++c)
                    sum += inverse(r, c) * cross.at<double>(c, p);
                solved.at<double>(r, p) = sum;
            }
        }
        for (int p = lowest; p <= highest; ++p) {
            double toRhs = 0;
            for (int r = 0; r < skyTerms; ++r)
                toRhs += cross.at<double>(r, p) * skyAlone[i][r];
            rhs.at<double>(p) -= weight * toRhs;
            for (int q = lowest; q <= highest; ++q) {
                double sum = 0;
                for (int r = 0; r < skyTerms; ++r)
                    sum += cross.at<double>(r, p) * solved.at<double>(r, q);
                normal.at<double>(p, q) -= weight * sum;
            }
        }
    }
    for (int i = 0; i < brightnessTerms; ++i)
        // Spikes that overlap completely near the star cannot be told apart: a trace of
        // damping shares their light instead of trading it between them.
        normal.at<double>(i, i) = normal.at<double>(i, i) * (1 + 1e-6) + 1e-9;

    // No knot darker than the sky: those that come out darker are held at nought, and let go
    // again when the light would lift them, until neither happens.
    std::array<bool, brightnessTerms> free;
    for (int i = 0; i < brightnessTerms; ++i)
        free[static_cast<std::size_t>(i)] = seen[static_cast<std::size_t>(i)];
    cv::Mat x(brightnessTerms, 1, CV_64F, cv::Scalar(0));
    cv::Mat reduced, right;
    for (int attempt = 0; attempt < 12; ++attempt) {
        normal.copyTo(reduced);
        rhs.copyTo(right);
        for (int i = 0; i < brightnessTerms; ++i) {
            if (free[static_cast<std::size_t>(i)])
                continue;
            reduced.row(i).setTo(0);
            reduced.col(i).setTo(0);
            reduced.at<double>(i, i) = 1;
            right.at<double>(i) = 0;
        }
        if (!cv::solve(reduced, right, x, cv::DECOMP_CHOLESKY))
            cv::solve(reduced, right, x, cv::DECOMP_SVD);
        bool changed = false;
        for (int i = 0; i < brightnessTerms; ++i)
            if (free[static_cast<std::size_t>(i)] && x.at<double>(i) < 0) {
                free[static_cast<std::size_t>(i)] = false;
                changed = true;
            }
        if (changed)
            continue;
        // A knot held at nought that the light would now lift is let go.
        const cv::Mat pull = rhs - normal * x;
        for (int i = 0; i < brightnessTerms; ++i)
            if (!free[static_cast<std::size_t>(i)] && seen[static_cast<std::size_t>(i)] &&
                pull.at<double>(i) > 1e-9 * std::abs(rhs.at<double>(i)) + 1e-12) {
                free[static_cast<std::size_t>(i)] = true;
                changed = true;
            }
        if (!changed)
            break;
    }

    PatternFit local;
    PatternFit &fit = fitted ? *fitted : local;
    for (int i = 0; i < brightnessTerms; ++i)
        fit.knots[static_cast<std::size_t>(i)] =
            free[static_cast<std::size_t>(i)] ? std::max(0.0, x.at<double>(i)) : 0;
    fit.sky.assign(light.stretches.size(), {});
    const cv::Mat knots(brightnessTerms, 1, CV_64F, fit.knots.data());
    double residual = 0;
    if (missed)
        missed->assign(light.stretches.size(), 0.0);
    for (std::size_t i = 0; i < light.stretches.size(); ++i) {
        const double weight = light.weight(i);
        double here = 0;
        const cv::Mat fromKnots = skyByBrightness[i] * knots;
        for (int term = 0; term < skyTerms; ++term)
            fit.sky[i][static_cast<std::size_t>(term)] =
                skyAlone[i][term] - fromKnots.at<double>(term);
        const auto [begin, end] = light.stretches[i];
        for (std::size_t m = begin; m < end; ++m) {
            const PatternSample &s = light.samples[m];
            const Basis &basis = bases[m];
            double model = 0, power = 1;
            const double across = s.u / 100.0;
            for (int term = 0; term < skyTerms; ++term, power *= across)
                model += fit.sky[i][static_cast<std::size_t>(term)] * power;
            for (int k = 0; k < 3; ++k)
                if (basis.profile[k] > 0)
                    model += basis.profile[k] * brightnessAt(fit, basis.place[k]);
            here += (s.value - model) * (s.value - model);
        }
        residual += weight * here;
        if (missed)
            (*missed)[i] = here / static_cast<double>(end - begin);
    }
    return residual;
}

// Moves the lines and the width to the least squared residual (Levenberg-Marquardt, the
// spikes' brightness and each stretch's sky solved anew at every trial).
PatternGeometry fitPattern(PatternGeometry g, const PatternLight &light)
{
    // The three places across, the turn, the spread, the width and the shape.
    constexpr int parameters = 7;
    using Vector = cv::Vec<double, parameters>;
    using Matrix = cv::Matx<double, parameters, parameters>;
    constexpr bool all[3] = {true, true, true};
    PatternFit fit;
    double residual = patternResidual(g, light, all, &fit);
    double damping = 1e-3;
    for (int iteration = 0; iteration < 60; ++iteration) {
        Matrix normal = Matrix::zeros();
        Vector gradient = Vector::all(0);
        const SpikeLines lines(g);
        double slopes[3], turns[3];
        for (int k = 0; k < 3; ++k) {
            slopes[k] = lines.b[k];
            turns[k] = 1 + slopes[k] * slopes[k]; // d slope / d angle
        }
        for (std::size_t i = 0; i < light.stretches.size(); ++i) {
            const auto &sky = fit.sky[i];
            const double weight = light.weight(i);
            for (std::size_t n = light.stretches[i].first; n < light.stretches[i].second; ++n) {
                const PatternSample &s = light.samples[n];
                const double across = s.u / 100.0;
                double model = 0, acrossPower = 1;
                for (int term = 0; term < light.skyTerms; ++term, acrossPower *= across)
                    model += sky[static_cast<std::size_t>(term)] * acrossPower;
                Vector row = Vector::all(0);
                for (int k = 0; k < 3; ++k) {
                    const double brightness =
                        brightnessAt(fit, knotPlace(lines, k, s.t, s.u));
                    if (!(brightness > 0))
                        continue;
                    double z = 0, w = 0, power = 0;
                    const double profile = spikeProfile(lines, k, s.t, s.u, &z, &w, &power);
                    const double value = brightness * profile;
                    model += value;
                    const double slope = slopes[k];
                    // How fast the profile falls with z: z itself for a Gaussian.
                    const double fall = z == 0 ? 0 : 0.5 * g.shape * power / z;
                    // d/da, d/dslope (the line and its oblique width), d/dwidth, d/dshape.
                    row[k] = value * fall / w;
                    const double bySlope =
                        value * fall * (s.t / w + z * slope / (1 + slope * slope)) * turns[k];
                    row[3] += bySlope;
                    row[4] += k == 0 ? 0 : k == 1 ? -bySlope : bySlope;
                    row[5] += value * fall * z / g.width;
                    if (power > 0)
                        row[6] -= 0.5 * value * power * std::log(std::abs(z));
                }
                const double r = s.value - model;
                for (int p = 0; p < parameters; ++p) {
                    gradient[p] += weight * row[p] * r;
                    for (int q = 0; q <= p; ++q)
                        normal(p, q) += weight * row[p] * row[q];
                }
            }
        }
        for (int p = 0; p < parameters; ++p)
            for (int q = 0; q < p; ++q)
                normal(q, p) = normal(p, q);
        bool improved = false;
        for (int attempt = 0; attempt < 8 && !improved; ++attempt) {
            Matrix damped = normal;
            for (int p = 0; p < parameters; ++p)
                damped(p, p) += damping * normal(p, p) + 1e-12;
            Vector step;
            if (!cv::solve(damped, gradient, step, cv::DECOMP_SVD))
                break;
            PatternGeometry trial = g;
            for (int k = 0; k < 3; ++k)
                trial.a[k] += step[k];
            trial.turn += step[3];
            trial.spread = std::clamp(trial.spread + step[4], 0.1, 0.7);
            trial.width = std::clamp(trial.width + step[5], 0.7, 30.0);
            trial.shape = std::clamp(trial.shape + step[6], 1.5, 8.0);
            PatternFit trialFit;
            const double trialResidual = patternResidual(trial, light, all, &trialFit);
            if (trialResidual < residual) {
                const double gain = residual - trialResidual;
                g = trial;
                fit = std::move(trialFit);
                residual = trialResidual;
                damping = std::max(1e-6, damping / 4);
                improved = true;
                // Settled: the lines move by less than a hundredth of a pixel over the
                // pattern's reach, or the fit hardly gains.
                const double moved = std::max({std::abs(step[0]), std::abs(step[1]),
                                               std::abs(step[2]),
                                               patternReach * std::abs(step[3]),
                                               patternReach * std::abs(step[4]),
                                               std::abs(step[5]), std::abs(step[6])});
                if (moved < 0.01 || gain < 1e-7 * residual)
                    return g;
            } else {
                damping *= 8;
            }
        }
        if (!improved)
            break;
    }
    return g;
}

// A patch of sky that neither a stretch's sky nor the spikes follow leaves that stretch far
// from the fit, and the spikes lean toward it. Each stretch is weighed down in proportion to how
// much more it misses than the typical stretch, and the pattern fitted again; twice, since the
// spikes move off the patch and other stretches then fit better.
PatternGeometry fitPatternPastPatches(PatternGeometry g, PatternLight light)
{
    constexpr bool all[3] = {true, true, true};
    for (int round = 0; round < 2; ++round) {
        std::vector<double> missed;
        patternResidual(g, light, all, nullptr, &missed);
        std::vector<double> sorted = missed;
        const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::ranges::nth_element(sorted, middle);
        const double typical = *middle;
        if (!(typical > 0))
            break;
        light.weights.resize(missed.size());
        for (std::size_t i = 0; i < missed.size(); ++i)
            light.weights[i] = std::min(1.0, typical / std::max(missed[i], 1e-12 * typical));
        g = fitPattern(g, light);
    }
    return g;
}

struct FoundPattern
{
    StreakLine spikes[3]; ///< the middle spike, then the outer ones
    double light = 0;     ///< the least the fit loses without one of them, in squared noise
    /// The shortest spike's length in the light fitted, as a share of the longest's.
    double shortest = 1;
    /// How far from the star's middle the outer spikes cross, pixels.
    double crossingOff = 0;
    /// The spikes' width across them, a Gaussian's deviation, pixels.
    double width = 0;
    /// The middle spike's direction (radians, in [0, pi)) and place across it from the star's
    /// middle, and the outer spikes' angle from it.
    double direction = 0, offset = 0, spread = 0;
};

// The pattern round the brightest star of `signal` (the light above the region's sky), fitted
// to `raw` (the region's light smoothed alike). None when there is no star, or no three spikes
// round it that each carry light of their own and whose outer ones cross on it.
//
// The light is fitted from where the star's own light is lost under the region's sky. With
// `closeIn`, from closer: where the star's light changes by less than three noise levels a
// pixel, so that taking it off round a middle a pixel out leaves less than that; none when
// that is not closer by a few pixels.
//
// With `lessBeside`, the pattern is looked for by each line's light less that of the lines
// `besideLines` either side of it: a patch of sky as broad as those adds nothing, a narrow
// spike all its light. Only narrow, bright patterns are taken then: a wide spike's light reaches
// the lines beside it, and patches add up to streaks as wide and faint.
//
// With `start`, a pattern found round the same star, the search also tries its place, last.
std::optional<FoundPattern> patternRoundStar(const cv::Mat &signal, const cv::Mat &raw,
                                             double noise, const cv::Mat &saturated,
                                             bool closeIn, bool lessBeside = false,
                                             const FoundPattern *start = nullptr)
{
    // The star: the middle of the brightest patch of light.
    cv::Mat smooth;
    cv::GaussianBlur(signal, smooth, cv::Size(0, 0), 3);
    double peak = 0;
    cv::Point brightest;
    cv::minMaxLoc(smooth, nullptr, &peak, nullptr, &brightest);
    if (!(peak > 20 * noise))
        return std::nullopt;
    constexpr int coreReach = 40;
    const cv::Rect window =
        cv::Rect(brightest.x - coreReach, brightest.y - coreReach, 2 * coreReach + 1,
                 2 * coreReach + 1) &
        cv::Rect(0, 0, signal.cols, signal.rows);
    const cv::Moments moments = cv::moments(smooth(window) >= 0.5 * peak, true);
    if (!(moments.m00 > 0))
        return std::nullopt;
    const Point star{window.x + moments.m10 / moments.m00, window.y + moments.m01 / moments.m00};

    // The star's own light, the same all round it: at each radius the lower quarter of the
    // light round it (the spikes fill less than that). And the sky's typical light at that
    // radius, its median.
    const auto usable = [&](double x, double y) {
        const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
        return ix >= 1 && iy >= 1 && ix < signal.cols - 1 && iy < signal.rows - 1 &&
               (saturated.empty() || saturated.at<uchar>(iy, ix) == 0);
    };
    const int outermost = static_cast<int>(patternReach * 1.2 + 4 * middleOffsetReach);
    std::vector<double> radial(static_cast<std::size_t>(outermost) + 2, 0.0);
    std::vector<double> middling(radial.size(), 0.0);
    std::vector<float> ring, above;
    int innermost = -1;
    for (int r = 0; r < static_cast<int>(radial.size()); ++r) {
        ring.clear();
        above.clear();
        const int count = std::max(16, static_cast<int>(2 * std::numbers::pi * r));
        // Round the ring by turning one step at a time.
        const double stepCos = std::cos(2 * std::numbers::pi / count);
        const double stepSin = std::sin(2 * std::numbers::pi / count);
        double c = 1, sn = 0;
        for (int i = 0; i < count; ++i) {
            const double x = star.x + r * c, y = star.y + r * sn;
            const double turned = c * stepCos - sn * stepSin;
            sn = sn * stepCos + c * stepSin;
            c = turned;
            if (usable(x, y)) {
                ring.push_back(static_cast<float>(sampled(raw, x, y)));
                above.push_back(static_cast<float>(sampled(signal, x, y)));
            }
        }
        if (ring.size() >= 8) {
            std::ranges::nth_element(ring, ring.begin() + ring.size() / 2);
            middling[static_cast<std::size_t>(r)] = ring[ring.size() / 2];
            std::ranges::nth_element(ring, ring.begin() + ring.size() / 4);
            radial[static_cast<std::size_t>(r)] = ring[ring.size() / 4];
            std::ranges::nth_element(above, above.begin() + above.size() / 4);
            if (innermost < 0 && r >= 4 && above[above.size() / 4] < 3 * noise)
                innermost = r;
        } else if (r > 0) {
            radial[static_cast<std::size_t>(r)] = radial[static_cast<std::size_t>(r - 1)];
            middling[static_cast<std::size_t>(r)] = middling[static_cast<std::size_t>(r - 1)];
        }
    }
    if (closeIn && innermost >= 0) {
        const auto fall = [&](int r) {
            return (radial[static_cast<std::size_t>(r - 2)] -
                    radial[static_cast<std::size_t>(r + 2)]) / 4;
        };
        // Out from the rim, where the light falls the fastest.
        int steepest = 4;
        for (int r = 4; r <= 80; ++r)
            if (fall(r) > fall(steepest))
                steepest = r;
        int closer = steepest;
        while (closer <= 80 && !(fall(closer) < 3 * noise))
            ++closer;
        if (closer > 80 || closer > innermost - 4)
            return std::nullopt;
        innermost = closer;
    }
    if (innermost < 0 || innermost > 80)
        return std::nullopt;
    // Clear of what is left of the star's rim.
    const double inner = innermost + 4;
    const auto interpolated = [](const std::vector<double> &byRadius, double r) {
        const double clamped = std::clamp(r, 0.0, static_cast<double>(byRadius.size() - 2));
        const auto i = static_cast<std::size_t>(clamped);
        const double f = clamped - static_cast<double>(i);
        return (1 - f) * byRadius[i] + f * byRadius[i + 1];
    };
    const auto radialAt = [&](double r) { return interpolated(radial, r); };

    // Where the pattern lies: the light along lines near the star, at every direction, the
    // middle spike's up to `middleOffsetReach` pixels beside it, the outer ones' through it
    // give or take a few pixels (the star's middle is only roughly the crossing), at the
    // mask's angles either side. Light blurred a little, so that a sharp spike is met by a
    // line a little off it, and taken above the sky's median round the star, so that the sky
    // along a line sums to nothing: near the region's edge the lines along it are the longest
    // ones in it, and on light a little above the star's own they would outweigh the spikes.
    // `lessBeside`: the lines either side taken off each.
    const int side = 2 * (outermost + 4) + 1;
    const cv::Rect box = cv::Rect(static_cast<int>(star.x) - outermost - 4,
                                  static_cast<int>(star.y) - outermost - 4, side, side) &
                         cv::Rect(0, 0, signal.cols, signal.rows);
    cv::Mat light(box.size(), CV_32F, cv::Scalar(0));
    for (int y = 0; y < box.height; ++y) {
        float *row = light.ptr<float>(y);
        const float *source = raw.ptr<float>(box.y + y) + box.x;
        for (int x = 0; x < box.width; ++x) {
            const double r = std::hypot(box.x + x - star.x, box.y + y - star.y);
            if (r >= inner && usable(box.x + x, box.y + y))
                row[x] = static_cast<float>(source[x] - interpolated(middling, r));
        }
    }
    cv::GaussianBlur(light, light, cv::Size(0, 0), 3);
    constexpr int directions = 360;
    constexpr int offsets = 2 * middleOffsetReach + 1;
    const int apart = lessBeside ? besideLines : 0;
    const int widest = middleOffsetReach + apart;
    cv::Mat lineSums(directions, 2 * widest + 1, CV_64F, cv::Scalar(0));
    for (int i = 0; i < directions; ++i) {
        const double angle = i * std::numbers::pi / directions;
        const Point along{std::cos(angle), std::sin(angle)};
        const Point across{-along.y, along.x};
        for (int e = -widest; e <= widest; ++e) {
            double sum = 0;
            for (int sign : {-1, 1}) {
                for (double t = inner; t <= patternReach; t += 1) {
                    // The light is smooth over a few pixels: its nearest pixel will do.
                    const int x = static_cast<int>(
                        std::lround(star.x + sign * t * along.x + e * across.x - box.x));
                    const int y = static_cast<int>(
                        std::lround(star.y + sign * t * along.y + e * across.y - box.y));
                    if (x >= 0 && y >= 0 && x < light.cols && y < light.rows)
                        sum += light.at<float>(y, x);
                }
            }
            lineSums.at<double>(i, e + widest) = sum;
        }
    }
    const cv::Mat centre = lineSums.colRange(apart, apart + offsets);
    const cv::Mat sums =
        apart ? cv::Mat(centre - (lineSums.colRange(0, offsets) +
                                  lineSums.colRange(2 * apart, 2 * apart + offsets)) / 2)
              : centre;
    const auto sumAt = [&](int direction, int e) {
        // A direction past half a turn is the same line with its offset the other way round.
        const int wrapped = ((direction % (2 * directions)) + 2 * directions) % (2 * directions);
        if (wrapped >= directions)
            return sums.at<double>(wrapped - directions, -e + middleOffsetReach);
        return sums.at<double>(wrapped, e + middleOffsetReach);
    };
    constexpr int outerOffsetReach = 6;
    const int flankFirst =
        static_cast<int>(std::lround(flankLeast / std::numbers::pi * directions));
    const int flankLast =
        static_cast<int>(std::lround(flankMost / std::numbers::pi * directions));
    // Each direction's best pattern; the directions that stand out, best first.
    struct Guess
    {
        int direction = 0, offset = 0, flank[2] = {};
        double score = 0;
    };
    std::vector<Guess> guesses(directions);
    for (int i = 0; i < directions; ++i) {
        Guess &guess = guesses[static_cast<std::size_t>(i)];
        guess.direction = i;
        double middle = -std::numeric_limits<double>::infinity();
        for (int e = -middleOffsetReach; e <= middleOffsetReach; ++e)
            if (sumAt(i, e) > middle) {
                middle = sumAt(i, e);
                guess.offset = e;
            }
        guess.score = middle;
        for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
            const int sign = sideIndex == 0 ? -1 : 1;
            double outer = -std::numeric_limits<double>::infinity();
            for (int f = flankFirst; f <= flankLast; ++f)
                for (int e = -outerOffsetReach; e <= outerOffsetReach; ++e)
                    if (sumAt(i + sign * f, e) > outer) {
                        outer = sumAt(i + sign * f, e);
                        guess.flank[sideIndex] = f;
                    }
            guess.score += outer;
        }
    }
    std::vector<Guess> tried;
    {
        std::vector<Guess> ranked = guesses;
        std::ranges::sort(ranked, std::greater{}, &Guess::score);
        for (const Guess &guess : ranked) {
            if (tried.size() == 3 || !(guess.score > 0.5 * ranked.front().score))
                break;
            const bool near = std::ranges::any_of(tried, [&](const Guess &other) {
                const int gap = std::abs(guess.direction - other.direction);
                return std::min(gap, directions - gap) < 10;
            });
            if (!near)
                tried.push_back(guess);
        }
    }

    // Near a region's edge, where half of the middle spike is cut off, a brighter streak
    // beside it may outweigh it in the sums: when no guess makes a pattern, each guess is
    // tried again with its middle spike on the light beside the star closest to it.
    const std::size_t first = tried.size();
    for (std::size_t index = 0; index < first; ++index) {
        const Guess guess = tried[index];
        std::optional<int> closest;
        for (int e = -middleOffsetReach + 1; e < middleOffsetReach; ++e) {
            const double here = sumAt(guess.direction, e);
            if (here > 0 && here > sumAt(guess.direction, e - 1) &&
                here >= sumAt(guess.direction, e + 1) &&
                (!closest || std::abs(e) < std::abs(*closest)))
                closest = e;
        }
        if (closest && std::abs(*closest - guess.offset) > 2) {
            tried.push_back(guess);
            tried.back().offset = *closest;
        }
    }
    // The pattern started from, at its place, tried once the sums' guesses are: closer in,
    // lines beside its spikes may sum to more than they do.
    const std::size_t knownAt = tried.size();
    if (start) {
        Guess known;
        known.direction = static_cast<int>(std::lround(start->direction / std::numbers::pi *
                                                       directions));
        double offset = start->offset;
        if (known.direction == directions) {
            known.direction = 0;
            offset = -offset;
        }
        known.offset = std::clamp(static_cast<int>(std::lround(offset)), -middleOffsetReach,
                                  middleOffsetReach);
        const int flank = static_cast<int>(std::lround(start->spread / std::numbers::pi *
                                                       directions));
        known.flank[0] = known.flank[1] = std::clamp(flank, flankFirst, flankLast);
        tried.push_back(known);
    }
    // Out of focus, the wide spikes overlap near the star into one fan of light, across which
    // the sums hardly change: a guess's middle may lie on an outer spike, its outer ones on the
    // middle spike and the fan's edge. A guess whose fit finds three spikes' light, but not in
    // a pattern, is tried again with its middle on either of its outer spikes.
    const auto triedOnFlanks = [&](const Guess &guess) {
        for (int sideIndex = 0; sideIndex < 2; ++sideIndex) {
            const int sign = sideIndex == 0 ? -1 : 1;
            const int direction =
                (guess.direction + sign * guess.flank[sideIndex] + directions) % directions;
            const bool near = std::ranges::any_of(tried, [&](const Guess &other) {
                const int gap = std::abs(direction - other.direction);
                return std::min(gap, directions - gap) < 10;
            });
            if (!near)
                tried.push_back(guesses[static_cast<std::size_t>(direction)]);
        }
    };

    // The light across a pattern, sampled once in its frame, less `sky` where one is given
    // (the uneven sky round the pattern, in `box`).
    const auto sampleLight = [&](const PatternGeometry &g, const Point &along,
                                 const cv::Mat &sky) {
        PatternLight pattern;
        pattern.along = along;
        pattern.across = {-along.y, along.x};
        const double margin = 2.5 * g.width + 12;
        for (double from = -patternReach; from < patternReach; from += stretch) {
            const std::size_t begin = pattern.samples.size();
            for (double t = from; t < from + stretch; t += 1) {
                if (std::abs(t) < inner)
                    continue;
                double low = 0, high = 0;
                for (int k = 0; k < 3; ++k) {
                    low = std::min(low, g.a[k] + g.b(k) * t);
                    high = std::max(high, g.a[k] + g.b(k) * t);
                }
                for (double u = std::floor(low - margin); u <= high + margin; u += 1) {
                    const double x = star.x + t * pattern.along.x + u * pattern.across.x;
                    const double y = star.y + t * pattern.along.y + u * pattern.across.y;
                    const double r = std::hypot(t, u);
                    if (r < inner || !usable(x, y))
                        continue;
                    double value = sampled(raw, x, y);
                    if (!sky.empty())
                        value -= sampled(sky, x - box.x, y - box.y);
                    if (std::isnan(value))
                        continue;
                    pattern.samples.push_back({static_cast<float>(t), static_cast<float>(u),
                                               static_cast<float>(value - radialAt(r))});
                }
            }
            if (pattern.samples.size() - begin >= 20)
                pattern.stretches.push_back({begin, pattern.samples.size()});
            else
                pattern.samples.resize(begin);
        }
        return pattern;
    };

    // The least light each spike must add to the fit: a wide line laid on an uneven sky gains
    // more than a narrow one, in proportion.
    const auto leastLight = [](const PatternGeometry &g) {
        return leastPatternLight * std::max(1.0, g.width / 3);
    };
    // A fitted pattern as the mask's, or none when it fails a check. Where given, `lit`: whether
    // each spike carried light of its own, pattern or not; `lossesOut`: what the fit loses
    // without each spike, in squared noise.
    const auto judged = [&](const PatternGeometry &g, const PatternLight &pattern,
                            bool *lit = nullptr,
                            double *lossesOut = nullptr) -> std::optional<FoundPattern> {
        // Each spike must carry light of its own: the fit without it is clearly worse.
        constexpr bool all[3] = {true, true, true};
        const double residual = patternResidual(g, pattern, all);
        FoundPattern found;
        found.light = std::numeric_limits<double>::infinity();
        // How much of each spike the light holds: the sum of its profile over the samples.
        const SpikeLines lines(g);
        double length[3] = {};
        for (const PatternSample &s : pattern.samples)
            for (int k = 0; k < 3; ++k)
                length[k] += spikeProfile(lines, k, s.t, s.u);
        double losses[3], densest = 0;
        for (int k = 0; k < 3; ++k) {
            bool without[3] = {true, true, true};
            without[k] = false;
            losses[k] = (patternResidual(g, pattern, without) - residual) / (noise * noise);
            found.light = std::min(found.light, losses[k]);
            densest = std::max(densest, losses[k] / std::max(length[k], 1.0));
        }
        const double longest = std::max({length[0], length[1], length[2], 1.0});
        found.shortest = std::min({length[0], length[1], length[2]}) / longest;
        const bool ownLight = std::ranges::all_of(std::array{0, 1, 2}, [&](int k) {
            return losses[k] / std::max(length[k], 1.0) > leastPatternShare * densest;
        });
        if (lossesOut)
            std::ranges::copy(losses, lossesOut);
        // The outer spikes cross on the star, give or take its middle's uncertainty.
        const double b1 = g.b(1), b2 = g.b(2);
        const double meet = (g.a[2] - g.a[1]) / (b1 - b2);
        const double crossingOff = std::hypot(meet, g.a[1] + b1 * meet);
        // Defocus that moves the middle spike aside widens every spike as much: a middle
        // spike further from the crossing than twice the spikes' width at half their light
        // (and a few pixels) is another streak, not the pattern's.
        const double b0 = g.b(0);
        const double offset =
            std::abs(g.a[1] + b1 * meet - g.a[0] - b0 * meet) / std::sqrt(1 + b0 * b0);
        const double halfWidth = g.width * std::pow(2 * std::numbers::ln2, 1 / g.shape);
        const bool plausible = offset <= 4 * halfWidth + 3;
        // A spike the region's edge cuts short need carry only as much less light as it is
        // shorter than the longest one, down to the share below which it is too short to place.
        const double least = leastLight(g);
        const bool enough = std::ranges::all_of(std::array{0, 1, 2}, [&](int k) {
            return losses[k] > least * std::clamp(length[k] / longest, leastSpikeLength, 1.0);
        });
        // Lines closer together or further apart than a mask's spikes are no pattern of it (a
        // fit that settled with its middle spike between two of the mask's): refused here, the
        // next guess is tried.
        const bool maskAngle = g.atMaskAngle();
        if (lit)
            *lit = enough && ownLight;
        if (!(enough && ownLight) || !(crossingOff < crossingFromStar) ||
            !plausible || !maskAngle)
            return std::nullopt;
        found.crossingOff = crossingOff;
        found.width = g.width;
        found.spread = g.spread;
        for (int k = 0; k < 3; ++k) {
            StreakLine &spike = found.spikes[k];
            spike.through = {star.x + g.a[k] * pattern.across.x,
                             star.y + g.a[k] * pattern.across.y};
            const Point direction{pattern.along.x + g.b(k) * pattern.across.x,
                                  pattern.along.y + g.b(k) * pattern.across.y};
            const double norm = std::hypot(direction.x, direction.y);
            spike.direction = {direction.x / norm, direction.y / norm};
            spike.width = 2.35 * g.width;
            const double slope = spike.direction.y / spike.direction.x;
            spike.line = {slope, spike.through.y - slope * spike.through.x};
        }
        const Point middle = found.spikes[0].direction;
        found.direction = std::atan2(middle.y, middle.x);
        if (found.direction < 0)
            found.direction += std::numbers::pi;
        if (found.direction >= std::numbers::pi)
            found.direction -= std::numbers::pi;
        const Point across{-std::sin(found.direction), std::cos(found.direction)};
        found.offset = across.x * (found.spikes[0].through.x - star.x) +
                       across.y * (found.spikes[0].through.y - star.y);
        return found;
    };

    // The sky round a fitted pattern, where none of its spikes is: the light beside the
    // spikes' bands, smoothed over a few tens of pixels and so carried across the bands.
    const auto skyBeside = [&](const PatternGeometry &g, const PatternLight &pattern) {
        cv::Mat beside(box.size(), CV_32F, cv::Scalar(0));
        cv::Mat weight(box.size(), CV_32F, cv::Scalar(0));
        const SpikeLines lines(g);
        // A flat-topped spike ends sooner, in its widths, than a Gaussian one: the sky is
        // measured that much closer to it.
        const double band = std::pow(-2 * std::log(skyBandLight), 1 / g.shape);
        for (int y = 0; y < box.height; ++y) {
            const float *source = raw.ptr<float>(box.y + y) + box.x;
            float *value = beside.ptr<float>(y);
            float *counted = weight.ptr<float>(y);
            for (int x = 0; x < box.width; ++x) {
                const double dx = box.x + x - star.x, dy = box.y + y - star.y;
                const double r = std::hypot(dx, dy);
                if (r < inner || !usable(box.x + x, box.y + y))
                    continue;
                const double t = dx * pattern.along.x + dy * pattern.along.y;
                const double u = dx * pattern.across.x + dy * pattern.across.y;
                bool clear = true;
                for (int k = 0; k < 3 && clear; ++k)
                    clear = std::abs(u - lines.a[k] - lines.b[k] * t) > band * lines.width[k];
                if (!clear)
                    continue;
                value[x] = static_cast<float>(source[x] - radialAt(r));
                counted[x] = 1;
            }
        }
        cv::GaussianBlur(beside, beside, cv::Size(0, 0), skyScale);
        cv::GaussianBlur(weight, weight, cv::Size(0, 0), skyScale);
        cv::Mat sky;
        cv::divide(beside, cv::max(weight, 1e-3), sky);
        sky.setTo(0, weight < 1e-3);
        return sky;
    };

    std::optional<FoundPattern> result;
    for (std::size_t index = 0; index < tried.size(); ++index) {
        const Guess guess = tried[index];
        // The middle spike's width, from how fast the light falls off beside it.
        const double top = sumAt(guess.direction, guess.offset);
        int left = guess.offset, right = guess.offset;
        while (left > -middleOffsetReach && sumAt(guess.direction, left - 1) > top / 2)
            --left;
        while (right < middleOffsetReach && sumAt(guess.direction, right + 1) > top / 2)
            ++right;
        const double spread = (right - left + 1) / 2.355;
        // The pattern started from knows its own.
        const double width =
            start && index == knownAt
                ? start->width
                : std::clamp(std::sqrt(std::max(0.0, spread * spread - 9)), 1.5, 12.0);
        // Close to the star a wide spike fills much of each ring round it: not fitted there.
        if ((closeIn || lessBeside) && width > widestNarrow)
            continue;

        const double angle = guess.direction * std::numbers::pi / directions;
        const Point along{std::cos(angle), std::sin(angle)};
        PatternGeometry g;
        g.a[0] = guess.offset;
        // Each outer spike at its own angle is a turn of the whole and a spread.
        g.turn = (guess.flank[1] - guess.flank[0]) / 2.0 * std::numbers::pi / directions;
        g.spread = (guess.flank[1] + guess.flank[0]) / 2.0 * std::numbers::pi / directions;
        g.width = width;
        const PatternLight pattern = sampleLight(g, along, cv::Mat());
        if (pattern.stretches.size() < 4)
            continue;
        g = fitPattern(g, pattern);
        bool lit = false;
        double losses[3] = {};
        std::optional<FoundPattern> found = judged(g, pattern, &lit, losses);
        if (!found) {
            if (lit && index < first)
                triedOnFlanks(guess);
            // An outer spike that the region's edge cuts short a few pixels past the star's rim
            // has less light in the sums than the middle spike met near the star at the least
            // angle: the guess puts it there, and the fit carries it off onto other light while
            // the other two settle on theirs. It is put back through the star where the other
            // outer spike passes, and the three are fitted again; worth it only for a pattern
            // at the mask's angle whose other two spikes hold light of their own.
            const int stray = losses[1] < losses[2] ? 1 : 2;
            const double least = leastLight(g);
            if (!g.atMaskAngle() || !(losses[0] > least) || !(losses[3 - stray] > least))
                continue;
            PatternGeometry back = g;
            back.a[stray] = g.a[3 - stray];
            back = fitPattern(back, pattern);
            found = judged(back, pattern);
            if (!found)
                continue;
            g = back;
        }
        if (lessBeside &&
            (g.width > widestNarrow || !(found->light > clearOfPatches * leastLight(g))))
            continue;
        // Fitted again on the light less the sky measured beside the spikes. A sky uneven in
        // patches smaller than the pattern's breadth is more than each stretch's gently
        // curving sky follows, and under wide, faint spikes it moves them by pixels. Whether
        // there is a pattern at all is decided by the first fit, whose sky cannot bend enough
        // to take a wide spike's light; the second only moves a pattern found, and is kept
        // only if it passes the same checks. Where a patch is still left, the stretches over
        // it count for less.
        PatternLight clearer = sampleLight(g, along, skyBeside(g, pattern));
        clearer.skyTerms = mostSkyTerms;
        if (clearer.stretches.size() >= 4) {
            const PatternGeometry refitted =
                fitPatternPastPatches(fitPattern(g, clearer), clearer);
            if (const auto again = judged(refitted, clearer))
                found = again;
        }
        result = found;
        break;
    }
    return result;
}

} // namespace

std::expected<std::vector<CartesianLine>, TransformError>
HoughTransformer::transform(const Image &image, const Rect &region)
{
    // A large region's working copies may not fit in memory, and the library may fail:
    // that is no result, not a crash.
    try {
        const auto grey = croppedGrey(image, region);
        if (!grey)
            return std::unexpected(TransformError::unableToProcessImage);
        const Significance significance = significanceOf(*grey);
        // Saturated pixels say nothing of the light's shape, and the rim round a saturated
        // core changes outward only because the sensor ran out: neither votes.
        double brightest = 0;
        cv::minMaxLoc(*grey, nullptr, &brightest);
        cv::Mat saturated;
        if (brightest >= 0.9) {
            cv::compare(*grey, brightest - 0.01, saturated, cv::CMP_GE);
            cv::dilate(saturated, saturated,
                       cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9)));
        }
        // The mask's pattern round the brightest star, its spikes fitted together. They are
        // fitted to the light as it came, smoothed like the signal, each stretch with its own
        // sky: the region's sky, from tiles that a wide pattern partly fills, holds bumps of
        // the spikes' own light, which would shift them. Looked for before the line search
        // takes its working copies, so that the two do not hold memory at once.
        std::optional<FoundPattern> pattern;
        {
            cv::Mat raw;
            cv::GaussianBlur(*grey, raw, cv::Size(0, 0), 1.5);
            pattern =
                patternRoundStar(significance.signal, raw, significance.noise, saturated, false);
            // A region cut close round a bright star may leave one of its spikes little or
            // nothing past where the star's light is lost under the sky: the light closer in,
            // where the star's own light is smooth enough to take off, is fitted then. So is
            // a narrow pattern's: its spikes are brightest there, and placed from the star's rim
            // outward rather than from tens of pixels out, where one side of the pattern may be
            // all the region holds, or a patchy sky pass for one wide spike over two faint ones.
            // Not a wide pattern's, since there its spikes fill much of each ring round the
            // star, and what is taken off as the star's light holds theirs.
            if (!pattern || pattern->shortest < leastSpikeLength ||
                pattern->width <= widestNarrow) {
                if (auto closer = patternRoundStar(significance.signal, raw, significance.noise,
                                                   saturated, true, false,
                                                   pattern ? &*pattern : nullptr))
                    pattern = closer;
            }
            // A bright patch of a dark, uneven sky under narrow spikes may outweigh them in
            // every line near the star: looked for last by the light the lines beside each
            // line do not share. Also when the pattern found crosses so far off the star that
            // the reading would refuse it: the patch may have made it.
            if (!pattern || pattern->crossingOff > crossingInDoubt) {
                if (auto narrow = patternRoundStar(significance.signal, raw, significance.noise,
                                                   saturated, false, true))
                    pattern = narrow;
            }
        }
        const cv::Mat contrast = streakContrast(significance);
        cv::Mat light;
        cv::compare(contrast, 4, light, cv::CMP_GT);
        cv::Mat voters = contrast;
        if (!saturated.empty()) {
            voters = contrast.clone();
            voters.setTo(0, saturated);
        }

        // A wide, defocused spike is a thin one at a coarser scale: lines are looked for at
        // the region's own scale and at a half and a quarter of it, and placed at its own.
        std::vector<StreakLine> groups;
        for (const int scale : {1, 2, 4}) {
            if (std::min(voters.cols, voters.rows) / scale < 64 && scale > 1)
                break;
            cv::Mat coarseContrast = voters, coarseSignal = significance.signal;
            if (scale > 1) {
                const cv::Size size(voters.cols / scale, voters.rows / scale);
                cv::resize(voters, coarseContrast, size, 0, 0, cv::INTER_AREA);
                cv::resize(significance.signal, coarseSignal, size, 0, 0, cv::INTER_AREA);
            }
            for (LineCandidate candidate : candidateLines(coarseContrast, coarseSignal)) {
                // A coarse pixel's centre lies half a fine pixel less than a pixel in.
                const double shift = (scale - 1) / 2.0;
                candidate.rho = candidate.rho * scale +
                                shift * (std::cos(candidate.angle) + std::sin(candidate.angle));
                candidate.votes *= scale;
                candidate.width *= scale;
                if (const auto group = groupOf(candidate, voters))
                    groups.push_back(*group);
            }
        }
        if (groups.empty() && !pattern)
            return std::unexpected(TransformError::insufficientData);
        // Placed with the others still where the votes put them, so that each keeps clear of
        // the others' rough positions. A line that does not run along light (one through a
        // star's rim at a direction without a spike) has nothing to fit and goes.
        struct Placed
        {
            StreakLine group;
            double light;
        };
        std::vector<Placed> placed;
        std::vector<bool> placedAt(groups.size(), false);
        for (std::size_t index = 0; index < groups.size(); ++index) {
            StreakLine group = groups[index];
            const auto placement = placeOnLight(group, groups, index, significance.signal, light,
                                                saturated, significance.noise);
            // A spike runs along its light for tens of pixels; a line that finds bright light
            // only over a short stretch (beside a star's core) counts for less.
            placedAt[index] = placement && placement->samples >= minimumSamples;
            if (placedAt[index])
                placed.push_back(
                    {group, placement->light * std::min(1.0, placement->samples / 60.0)});
        }
        // Two candidates on one streak land on one line once placed: the stronger stays. A
        // line nearly parallel to a stronger one that meets it inside the region strings
        // together pieces of that streak and of another: it goes too. Spikes of one mask lie
        // further apart in direction, and the same spike of two stars never meets itself.
        std::ranges::stable_sort(placed, std::greater{}, &Placed::light);
        const Size extent{static_cast<double>(grey->cols), static_cast<double>(grey->rows)};
        const auto meets = [&](const StreakLine &weaker, const StreakLine &stronger) {
            const Point normal{-stronger.direction.y, stronger.direction.x};
            const double reach = std::hypot(extent.width, extent.height);
            double least = std::numeric_limits<double>::infinity();
            double most = -least;
            for (double t = -reach; t <= reach; t += 1) {
                const Point p{weaker.through.x + t * weaker.direction.x,
                              weaker.through.y + t * weaker.direction.y};
                if (p.x < 0 || p.y < 0 || p.x >= extent.width || p.y >= extent.height)
                    continue;
                const double across = normal.x * (p.x - stronger.through.x) +
                                      normal.y * (p.y - stronger.through.y);
                least = std::min(least, across);
                most = std::max(most, across);
            }
            return least < 2 && most > -2;
        };
        std::vector<Placed> merged;
        for (const Placed &candidate : placed) {
            const bool known = std::ranges::any_of(merged, [&](const Placed &kept) {
                return !crosses(kept.group, candidate.group) &&
                       (distanceToLine(candidate.group.through, kept.group) < 2 ||
                        meets(candidate.group, kept.group));
            });
            if (!known)
                merged.push_back(candidate);
        }
        if (merged.empty() && !pattern)
            return std::unexpected(TransformError::insufficientData);
        // The votes' rough lines shade a spike's stretch beside the star, where its light is:
        // lines through a saturated core's rim, and a defocused middle spike's neighbours
        // running beside it, may leave a spike too little light to be placed. A line that
        // could not be placed, and that would make a mask's pattern with two kept ones, is
        // tried again with only the kept lines shading it; the one that runs along its light
        // the furthest joins them, as the weakest.
        const auto angleOf = [](Point direction) { return std::atan2(direction.y, direction.x); };
        const auto completes = [&](Point direction) {
            for (std::size_t a = 0; a < merged.size(); ++a) {
                for (std::size_t b = a + 1; b < merged.size(); ++b) {
                    const double three[3] = {angleOf(direction),
                                             angleOf(merged[a].group.direction),
                                             angleOf(merged[b].group.direction)};
                    for (int m = 0; m < 3; ++m) {
                        const double x =
                            std::remainder(three[(m + 1) % 3] - three[m], std::numbers::pi);
                        const double y =
                            std::remainder(three[(m + 2) % 3] - three[m], std::numbers::pi);
                        const double left = std::max(x, y), right = -std::min(x, y);
                        if (left > flankLeast && left < flankMost && right > flankLeast &&
                            right < flankMost && std::abs(left - right) < flankAsymmetry)
                            return true;
                    }
                }
            }
            return false;
        };
        std::vector<StreakLine> beside;
        for (const Placed &kept : merged)
            beside.push_back(kept.group);
        const std::size_t known = beside.size();
        std::optional<Placed> rescued;
        std::size_t rescuedSamples = 0;
        for (std::size_t index = 0; index < groups.size(); ++index) {
            if (placedAt[index] || !completes(groups[index].direction))
                continue;
            beside.resize(known);
            beside.push_back(groups[index]);
            StreakLine group = groups[index];
            const auto placement = placeOnLight(group, beside, known, significance.signal, light,
                                                saturated, significance.noise);
            if (!placement || placement->samples < minimumSamples ||
                placement->samples <= rescuedSamples || !completes(group.direction))
                continue;
            const Placed candidate{group,
                                   placement->light * std::min(1.0, placement->samples / 60.0)};
            const bool duplicate = std::ranges::any_of(merged, [&](const Placed &kept) {
                return !crosses(kept.group, candidate.group) &&
                       (distanceToLine(candidate.group.through, kept.group) < 2 ||
                        meets(candidate.group, kept.group));
            });
            if (!duplicate) {
                rescued = candidate;
                rescuedSamples = placement->samples;
            }
        }
        if (rescued)
            merged.push_back(*rescued);
        if (pattern) {
            // The fitted spikes replace the lines found on the same streaks, as the strongest.
            std::erase_if(merged, [&](const Placed &kept) {
                return std::ranges::any_of(pattern->spikes, [&](const StreakLine &spike) {
                    return !crosses(kept.group, spike) &&
                           (distanceToLine(kept.group.through, spike) < 2 ||
                            meets(kept.group, spike));
                });
            });
            for (const StreakLine &spike : pattern->spikes)
                merged.insert(merged.begin(),
                              Placed{spike, std::numeric_limits<double>::infinity()});
        }
        std::vector<CartesianLine> lines;
        lines.reserve(merged.size());
        for (auto kept = merged.rbegin(); kept != merged.rend(); ++kept)
            lines.push_back(kept->group.line);
        return lines;
    } catch (const cv::Exception &) {
        return std::unexpected(TransformError::unableToProcessImage);
    } catch (const std::bad_alloc &) {
        return std::unexpected(TransformError::unableToProcessImage);
    }
}

std::vector<CartesianLine> HoughTransformer::dominantLines(std::span<const CartesianLine> segments)
{
    constexpr double tolerance = 0.05235987755982989; // 3 degrees
    const auto closeInDirection = [&](const CartesianLine &member, const CartesianLine &segment) {
        return std::fabs(std::atan(member.slope) - std::atan(segment.slope)) < tolerance;
    };
    std::vector<std::vector<CartesianLine>> groups;
    for (const CartesianLine &segment : segments) {
        auto group = std::ranges::find_if(groups, [&](const std::vector<CartesianLine> &members) {
            return std::ranges::any_of(members, [&](const CartesianLine &member) {
                return closeInDirection(member, segment);
            });
        });
        if (group == groups.end())
            groups.push_back({segment});
        else
            group->push_back(segment);
    }
    std::erase_if(groups,
                  [](const std::vector<CartesianLine> &members) { return members.size() < 2; });
    std::ranges::stable_sort(
        groups, {}, [](const std::vector<CartesianLine> &members) { return members.size(); });

    std::vector<CartesianLine> lines;
    lines.reserve(groups.size());
    for (const auto &members : groups) {
        double slopes = 0;
        double intercepts = 0;
        for (const CartesianLine &member : members) {
            slopes += member.slope;
            intercepts += member.yIntercept;
        }
        const double count = static_cast<double>(members.size());
        lines.push_back({slopes / count, intercepts / count});
    }
    return lines;
}

} // namespace orbiscribe
