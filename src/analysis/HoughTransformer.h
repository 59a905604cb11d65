// Dominant lines of an image region: Hough segments grouped by direction and averaged.
#pragma once

#include "analysis/ImageTransformer.h"

#include <limits>
#include <span>

namespace orbiscribe {

/// A segment the line detection found, its ends in the region's pixel coordinates, the
/// connected patch of light it borders (segments of different patches never group) and the
/// middle of the streak of light it borders, across from its own middle (both edges of one
/// streak share it; the same spike of two stars does not). Without a streak, its own middle.
struct LineSegment
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int patch = 0;
    Point streak{std::numeric_limits<double>::quiet_NaN(), 0};

    double length() const;
    Point streakMiddle() const;
};

/// Holds nothing between calls, so it may be called from any thread.
class HoughTransformer : public ImageTransformer
{
public:
    /// unableToProcessImage when the image has no pixels, the region misses the image or the
    /// line detection fails; insufficientData when no line stands on light. The lines come
    /// with the weakest first.
    ///
    /// The lines are looked for where the region is significantly brighter (or darker) than
    /// its own sky, measured against its own noise, so a faint, wide spike is found as well as
    /// a sharp one and the amount of sky around a pattern changes nothing: each such pixel
    /// votes, by its contrast, for the lines running the way its light runs, at the region's
    /// scale and at coarser ones for wide spikes, so that a short, tapering spike beside a
    /// saturated core is found from all its light. Each line is then placed on the middle of
    /// its streak of light by the light across it; a line with too little light along it goes.
    /// The lines come ranked by the light they run along.
    [[nodiscard]] std::expected<std::vector<CartesianLine>, TransformError>
    transform(const Image &image, const Rect &region) override;

    /// Groups the segments by direction (within 3 degrees of any member of a group), drops the
    /// groups of one, and averages each of the others into a line, smallest groups first.
    static std::vector<CartesianLine> dominantLines(std::span<const CartesianLine> segments);

    /// A group of segments of one direction on one patch, averaged into a line.
    struct SegmentGroup
    {
        CartesianLine line;
        Point through;      ///< the members' centre, weighted by length
        Point direction;    ///< unit vector along the group
        double length = 0;  ///< the members' total length
        double spread = 0;  ///< how far apart across the direction the members lie, pixels
        double width = 0;   ///< the streak's width at half its light, pixels; 0: not known
        std::size_t count = 0;
        int patch = 0;
    };

    /// Groups the segments by patch and direction (within 3 degrees of any member, either way
    /// round: a vertical spike's segments may point up or down), splits each group where its
    /// members' streaks lie apart, drops the groups of one, and averages each of the others
    /// through its streak's middle, shortest total length first.
    static std::vector<SegmentGroup> segmentGroups(std::span<const LineSegment> segments);
};

} // namespace orbiscribe
