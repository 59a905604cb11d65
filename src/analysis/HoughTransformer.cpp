// Dominant lines of an image region: Hough segments grouped by direction and averaged.
#include "analysis/HoughTransformer.h"

#include "analysis/OpenCVHelpers.h"

#include <algorithm>
#include <cmath>

namespace orbiscribe {

// Three degrees: segments of one diffraction spike differ by less than this.
static constexpr double groupingTolerance = 0.05235987755982989;

// The region's part of the image, as an image of its own. None when they do not overlap.
static std::optional<Image> cropped(const Image &image, const Rect &region)
{
    const auto pixels = image.pixels();
    if (!pixels)
        return std::nullopt;
    const Rect bounds{{0, 0}, image.extent()};
    const Rect visible = region.intersection(bounds);
    const int left = static_cast<int>(std::floor(visible.minX()));
    const int top = static_cast<int>(std::floor(visible.minY()));
    const int right = static_cast<int>(std::ceil(visible.maxX()));
    const int bottom = static_cast<int>(std::ceil(visible.maxY()));
    if (right <= left || bottom <= top)
        return std::nullopt;
    if (left == 0 && top == 0 && right == pixels->cols && bottom == pixels->rows)
        return image;
    // The copy of a large region may not fit in memory: that is no crop, not a crash.
    try {
        return Image::fromMat((*pixels)(cv::Range(top, bottom), cv::Range(left, right)).clone());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::expected<std::vector<CartesianLine>, TransformError>
HoughTransformer::transform(const Image &image, const Rect &region)
{
    const std::optional<Image> crop = cropped(image, region);
    if (!crop)
        return std::unexpected(TransformError::unableToProcessImage);
    const auto segments = houghLines(*crop);
    if (!segments)
        return std::unexpected(segments.error());
    std::vector<CartesianLine> lines = dominantLines(*segments);
    if (lines.empty())
        return std::unexpected(TransformError::insufficientData);
    return lines;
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

} // namespace orbiscribe
