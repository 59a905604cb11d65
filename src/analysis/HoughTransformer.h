// The lines of light in an image region, for the focus analysis.
#pragma once

#include "analysis/ImageTransformer.h"

#include <span>

namespace orbiscribe {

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
    ///
    /// Round the region's brightest star, a mask's three spikes are also looked for as one
    /// pattern and fitted together, sharing one width and profile, so that each is placed on
    /// its streak's middle where wide, defocused spikes overlap: when each of them clearly
    /// carries light of its own and the outer ones cross on the star, they come last, as the
    /// strongest lines.
    [[nodiscard]] std::expected<std::vector<CartesianLine>, TransformError>
    transform(const Image &image, const Rect &region) override;

    /// The plain grouping of line segments by direction: a segment joins the first group with
    /// any member within 3 degrees of it, groups of one are dropped, and each of the others is
    /// averaged into a line, smallest groups first. The transform above places its lines by
    /// the light instead, which this cannot do on short, tapering spikes.
    static std::vector<CartesianLine> dominantLines(std::span<const CartesianLine> segments);
};

} // namespace orbiscribe
