// Dominant lines of an image region: Hough segments grouped by direction and averaged.
#include "analysis/HoughTransformer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <limits>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>

namespace orbiscribe {

// Three degrees: segments of one diffraction spike differ by less than this.
static constexpr double groupingTolerance = 0.05235987755982989;

double LineSegment::length() const
{
    return std::hypot(x2 - x1, y2 - y1);
}

Point LineSegment::streakMiddle() const
{
    if (std::isnan(streak.x))
        return {(x1 + x2) / 2, (y1 + y2) / 2};
    return streak;
}

namespace {

// The region's pixels as one grey channel. None when they do not overlap.
std::optional<cv::Mat> croppedGrey(const Image &image, const Rect &region)
{
    const Rect bounds{{0, 0}, image.extent()};
    const Rect visible = region.intersection(bounds);
    const int left = static_cast<int>(std::floor(visible.minX()));
    const int top = static_cast<int>(std::floor(visible.minY()));
    const int right = static_cast<int>(std::ceil(visible.maxX()));
    const int bottom = static_cast<int>(std::ceil(visible.maxY()));
    if (right <= left || bottom <= top)
        return std::nullopt;
    const auto grey = image.greyPixels();
    if (!grey || grey->cols < right || grey->rows < bottom)
        return std::nullopt;
    return (*grey)(cv::Range(top, bottom), cv::Range(left, right)).clone();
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

// Light above the sky, lightly smoothed, and its noise (the robust spread of the smoothed
// values). Both come from the region itself, so they hold whatever the region's size.
struct Significance
{
    cv::Mat signal;
    double noise = 0;
};

Significance significanceOf(cv::Mat grey)
{
    cv::subtract(grey, skyOf(grey), grey);
    cv::GaussianBlur(grey, grey, cv::Size(0, 0), 1.5);
    std::vector<float> values;
    const int step = std::max(1, static_cast<int>(std::sqrt(grey.total() / 200000.0)));
    for (int y = 0; y < grey.rows; y += step) {
        const float *row = grey.ptr<float>(y);
        for (int x = (y / step) % step; x < grey.cols; x += step)
            values.push_back(row[x]);
    }
    const float centre = medianOf(values);
    for (float &value : values)
        value = std::abs(value - centre);
    // An 8-bit file's sky may be flat zeros: a quarter of a level is the least noise it has.
    const double noise = std::max(1.4826 * medianOf(values), 0.25 / 255);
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

// Ten degrees: two streaks closer in direction than this are one spike's edges (a wide spike
// fading along its length has edges a few degrees apart) or the same spike of two stars,
// never a crossing. A mask's spikes lie 15 degrees or more apart.
constexpr double crossingAngle = 10 * std::numbers::pi / 180;

double directionGap(Point a, Point b)
{
    return std::abs(std::remainder(std::atan2(a.y, a.x) - std::atan2(b.y, b.x), std::numbers::pi));
}

bool crosses(const HoughTransformer::SegmentGroup &a, const HoughTransformer::SegmentGroup &b)
{
    return directionGap(a.direction, b.direction) > crossingAngle;
}

// The streaks whose light may spill into a group's: those crossing it on its own patch and
// strong enough to count (a short noise streak on a star's halo shades nothing).
std::vector<const HoughTransformer::SegmentGroup *>
crossingStreaks(std::span<const HoughTransformer::SegmentGroup> all, std::size_t self)
{
    double longest = 0;
    for (const auto &group : all)
        if (group.patch == all[self].patch)
            longest = std::max(longest, group.length);
    std::vector<const HoughTransformer::SegmentGroup *> result;
    for (std::size_t other = 0; other < all.size(); ++other)
        if (other != self && all[other].patch == all[self].patch &&
            all[other].length >= 0.25 * longest && crosses(all[self], all[other]))
            result.push_back(&all[other]);
    return result;
}

double distanceToLine(Point p, const HoughTransformer::SegmentGroup &group)
{
    const double dx = p.x - group.through.x, dy = p.y - group.through.y;
    return std::abs(-group.direction.y * dx + group.direction.x * dy);
}

bool isLit(const cv::Mat &light, Point p);

// How wide the streak of light under a group's line is: the median, along the line, of the
// run of light across it.
double streakWidth(const HoughTransformer::SegmentGroup &group, const cv::Mat &light)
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

// Moves a group's line onto the middle of its streak of light: the light's centre across the
// line is measured at every pixel along it, away from where other lines pass close, and a
// straight line is fitted through those centres, dropping the ones far off (a crossing star).
void placeOnLight(HoughTransformer::SegmentGroup &group,
                  std::span<const HoughTransformer::SegmentGroup> all, std::size_t self,
                  const cv::Mat &signal, const cv::Mat &light, double noise)
{
    const double diagonal = std::hypot(signal.cols, signal.rows);
    const auto crossing = crossingStreaks(all, self);
    for (int pass = 0; pass < 6; ++pass) {
        const Point along = group.direction;
        const Point normal{-along.y, along.x};
        // The window spans the streak's bright core, about three of its standard deviations
        // (its lit width is about five of them): a symmetric window around the middle weighs
        // both sides alike, and a narrow one lets samples come closer to a crossing spike.
        const double reach = std::max(4.0, 0.3 * streakWidth(group, light) + 2);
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
            const bool crowded = std::ranges::any_of(crossing, [&](const auto *other) {
                return distanceToLine(centre, *other) < 3 * reach + 2;
            });
            if (crowded)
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
            return;
        group.through = {group.through.x + a * normal.x, group.through.y + a * normal.y};
        const Point turned{along.x + b * normal.x, along.y + b * normal.y};
        const double norm = std::hypot(turned.x, turned.y);
        group.direction = {turned.x / norm, turned.y / norm};
        if (std::abs(a) < 0.01 && std::abs(b) < 1e-5)
            break;
    }
    const double slope = group.direction.y / group.direction.x;
    group.line = {slope, group.through.y - slope * group.through.x};
}

bool isLit(const cv::Mat &light, Point p)
{
    const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
    return x >= 0 && y >= 0 && x < light.cols && y < light.rows && light.at<uchar>(y, x) != 0;
}

// The middle of the run of light across a segment's middle: an edge has light on one side.
Point streakAcross(const cv::Mat &light, const LineSegment &segment)
{
    const double length = segment.length();
    const Point middle{(segment.x1 + segment.x2) / 2, (segment.y1 + segment.y2) / 2};
    if (!(length > 0))
        return middle;
    const Point normal{-(segment.y2 - segment.y1) / length, (segment.x2 - segment.x1) / length};
    int runs[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        const double sign = side == 0 ? 1 : -1;
        while (runs[side] < 400 && isLit(light, {middle.x + sign * (runs[side] + 1) * normal.x,
                                                 middle.y + sign * (runs[side] + 1) * normal.y}))
            ++runs[side];
    }
    const double shift = (runs[0] - runs[1]) / 2.0;
    return {middle.x + shift * normal.x, middle.y + shift * normal.y};
}

// The patch each edge pixel borders: the labelled light next to it.
int patchAt(const cv::Mat &labels, double x, double y)
{
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    int found = 0;
    for (int dy = -2; dy <= 2 && found == 0; ++dy) {
        for (int dx = -2; dx <= 2 && found == 0; ++dx) {
            const int px = cx + dx, py = cy + dy;
            if (px >= 0 && py >= 0 && px < labels.cols && py < labels.rows)
                found = labels.at<int>(py, px);
        }
    }
    return found;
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
        const cv::Mat magnitude = cv::abs(significance.signal);
        cv::Mat light;
        cv::compare(magnitude, 4 * significance.noise, light, cv::CMP_GT);
        cv::Mat labels;
        cv::connectedComponents(light, labels, 8, CV_32S);
        cv::Mat edges;
        cv::Canny(light, edges, 50, 200, 3, false);
        std::vector<cv::Vec4i> found;
        cv::HoughLinesP(edges, found, 1, std::numbers::pi / 360, 40, 20, 10);

        std::vector<LineSegment> segments;
        segments.reserve(found.size());
        for (const cv::Vec4i &s : found) {
            LineSegment segment{double(s[0]), double(s[1]), double(s[2]), double(s[3])};
            const Point middle{(segment.x1 + segment.x2) / 2, (segment.y1 + segment.y2) / 2};
            segment.patch = patchAt(labels, middle.x, middle.y);
            segment.streak = streakAcross(light, segment);
            segments.push_back(segment);
        }
        std::vector<SegmentGroup> groups = segmentGroups(segments);
        if (groups.empty())
            return std::unexpected(TransformError::insufficientData);
        // Placed with the others still where the segments put them, so that each group keeps
        // clear of the others' rough positions.
        std::vector<SegmentGroup> placed = groups;
        for (std::size_t index = 0; index < groups.size(); ++index)
            placeOnLight(placed[index], groups, index, significance.signal, light,
                         significance.noise);
        // The edges of a wide, fading spike converge, so they may group apart; placed on the
        // light they land on one line, which is then one line as strong as both.
        std::vector<SegmentGroup> merged;
        for (auto group = placed.rbegin(); group != placed.rend(); ++group) {
            const auto same = std::ranges::find_if(merged, [&](const SegmentGroup &kept) {
                return !crosses(kept, *group) && distanceToLine(group->through, kept) < 2;
            });
            if (same == merged.end())
                merged.push_back(*group);
            else
                same->length += group->length;
        }
        std::ranges::stable_sort(merged, {}, &SegmentGroup::length);
        std::vector<CartesianLine> lines;
        lines.reserve(merged.size());
        for (const SegmentGroup &group : merged)
            lines.push_back(group.line);
        return lines;
    } catch (const cv::Exception &) {
        return std::unexpected(TransformError::unableToProcessImage);
    } catch (const std::bad_alloc &) {
        return std::unexpected(TransformError::unableToProcessImage);
    }
}

// A NaN slope has a NaN angle, which is close to nothing: such a segment stays alone.
static bool isCloseInDirection(const CartesianLine &member, const CartesianLine &segment)
{
    return std::fabs(std::atan(member.slope) - std::atan(segment.slope)) < groupingTolerance;
}

static CartesianLine averageOf(const std::vector<CartesianLine> &group)
{
    double slopes = 0;
    double intercepts = 0;
    for (const CartesianLine &member : group) {
        slopes += member.slope;
        intercepts += member.yIntercept;
    }
    const double count = static_cast<double>(group.size());
    return {slopes / count, intercepts / count};
}

std::vector<CartesianLine> HoughTransformer::dominantLines(std::span<const CartesianLine> segments)
{
    std::vector<std::vector<CartesianLine>> groups;
    for (const CartesianLine &segment : segments) {
        auto group = std::ranges::find_if(groups, [&](const std::vector<CartesianLine> &members) {
            return std::ranges::any_of(members, [&](const CartesianLine &member) {
                return isCloseInDirection(member, segment);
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
    for (const auto &members : groups)
        lines.push_back(averageOf(members));
    return lines;
}

// Streak middles further apart than this, across their direction, are two streaks. A wide
// spike's edges find its middle within a pixel or two of each other.
static constexpr double streakTolerance = 4;

// Directions compared as lines, not arrows: 179 degrees is 1 degree from 0.
static double directionGap(const LineSegment &a, const LineSegment &b)
{
    const double gap = std::remainder(std::atan2(a.y2 - a.y1, a.x2 - a.x1) -
                                          std::atan2(b.y2 - b.y1, b.x2 - b.x1),
                                      std::numbers::pi);
    return std::abs(gap);
}

std::vector<HoughTransformer::SegmentGroup>
HoughTransformer::segmentGroups(std::span<const LineSegment> segments)
{
    std::vector<std::vector<LineSegment>> groups;
    for (const LineSegment &segment : segments) {
        if (!(segment.length() > 0))
            continue;
        auto group = std::ranges::find_if(groups, [&](const std::vector<LineSegment> &members) {
            return members.front().patch == segment.patch &&
                   std::ranges::any_of(members, [&](const LineSegment &member) {
                       return directionGap(member, segment) < groupingTolerance;
                   });
        });
        if (group == groups.end())
            groups.push_back({segment});
        else
            group->push_back(segment);
    }
    // One direction on one patch may hold the same spike of two stars whose light has run
    // together: members whose streaks lie apart across the direction part.
    std::vector<std::vector<LineSegment>> streaks;
    for (auto &members : groups) {
        const double angle = std::atan2(members.front().y2 - members.front().y1,
                                        members.front().x2 - members.front().x1);
        const Point normal{-std::sin(angle), std::cos(angle)};
        const auto across = [&](const LineSegment &member) {
            const Point middle = member.streakMiddle();
            return normal.x * middle.x + normal.y * middle.y;
        };
        std::ranges::stable_sort(members, {}, across);
        streaks.push_back({members.front()});
        for (std::size_t i = 1; i < members.size(); ++i) {
            if (across(members[i]) - across(members[i - 1]) > streakTolerance)
                streaks.push_back({});
            streaks.back().push_back(members[i]);
        }
    }
    groups = std::move(streaks);
    std::erase_if(groups, [](const std::vector<LineSegment> &members) { return members.size() < 2; });

    std::vector<SegmentGroup> result;
    result.reserve(groups.size());
    for (const auto &members : groups) {
        // The mean direction by doubled angles, so that opposite arrows agree; the centre and
        // the direction weighted by length, as a long segment says more than a short one.
        SegmentGroup group;
        double cosines = 0, sines = 0, x = 0, y = 0;
        for (const LineSegment &member : members) {
            const double length = member.length();
            const double angle = std::atan2(member.y2 - member.y1, member.x2 - member.x1);
            cosines += length * std::cos(2 * angle);
            sines += length * std::sin(2 * angle);
            const Point middle = member.streakMiddle();
            x += length * middle.x;
            y += length * middle.y;
            group.length += length;
        }
        const double angle = std::atan2(sines, cosines) / 2;
        group.direction = {std::cos(angle), std::sin(angle)};
        group.through = {x / group.length, y / group.length};
        group.count = members.size();
        group.patch = members.front().patch;
        double nearest = 0, farthest = 0;
        for (const LineSegment &member : members) {
            const Point middle = member.streakMiddle();
            const double across = -group.direction.y * (middle.x - group.through.x) +
                                  group.direction.x * (middle.y - group.through.y);
            nearest = std::min(nearest, across);
            farthest = std::max(farthest, across);
        }
        group.spread = farthest - nearest;
        const double slope = group.direction.y / group.direction.x;
        group.line = {slope, group.through.y - slope * group.through.x};
        result.push_back(group);
    }
    std::ranges::stable_sort(result, {}, &SegmentGroup::length);
    return result;
}

} // namespace orbiscribe
