// Reference choice, triangle matching and star voting: the pure steps of the star matching.
#pragma once

#include "analysis/Matrix.h"
#include "analysis/Star.h"
#include "analysis/kdtree/KDTree.h"

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orbiscribe {

class Logger;

/// A star of this image and the matching star of the reference image.
using StarPair = std::pair<Star, Star>;

/// A triangle of this image and a reference triangle of nearly the same shape and star sizes.
struct ConstellationPair
{
    Constellation from;
    Constellation target;
};

/// Votes of star correspondences: row k, column i counts the triangle pairs in which source
/// star i sat at the same vertex as target star k.
struct VoteTable
{
    Matrix votes;
    std::vector<Star> sourceStars;
    std::vector<Star> targetStars;
};

using CancelCheck = std::function<bool()>;

/// The reference image of a series from the mean star size of each image (NaN for an image
/// without stars): the first image whose truncated mean equals the truncated (median + spread)
/// of the means, else the first image with the largest mean, else `fallback`. Images without
/// stars take no part in the median and spread, so one starless frame cannot stop the choice.
std::size_t chooseReferenceIndex(std::span<const double> meanStarSizes, std::size_t fallback);

/// How close (pixels) the points of two frames must sit to be one point of the sensor.
inline constexpr double sensorFixedDistance = 0.1;

/// The points that sit on the same spot of the sensor (within sensorFixedDistance) in at least
/// half of the other frames of the series (one star list per frame): hot pixels that passed
/// for stars, which would pull the frames onto each other unmoved. When most of the series'
/// points are such, the sky itself stood still and nothing is left out: the list is empty.
std::vector<Star> sensorFixedPoints(std::span<const std::vector<Star>> starLists);

/// Whether the star lies within sensorFixedDistance of one of the points.
bool isNearAny(const Star &star, std::span<const Star> points);

/// Mean of the sizes: NaN without stars.
double meanStarSize(std::span<const Star> stars);

/// The reference triangles whose shape key lies within 0.002 of the source's and whose star
/// sizes agree, nearest first.
std::vector<ConstellationPair> matchingConstellations(const Constellation &source,
                                                      const KDTree<Constellation> &targets);

/// The distinct vertices of the triangles (first of equal stars kept), ascending by size.
std::vector<Star> uniqueStars(std::span<const Constellation> constellations);

/// The vote table of the triangle pairs; nothing when cancelled while counting.
std::optional<VoteTable> voteMatrix(std::span<const ConstellationPair> pairs, Logger &logger,
                                    const CancelCheck &isCancelled);

/// How far (pixels) a star pair may lie from a rigid motion and still agree with it.
inline constexpr double consistencyDistance = 1.0;

/// Positions, in order, of the pairs that agree within consistencyDistance with the rigid
/// motion most pairs agree with. Each motion is fixed by two pairs among the first
/// `hypothesisPairs`; the first best motion wins, so the result does not depend on timing.
std::vector<std::size_t> consistentPairIndices(const std::vector<StarPair> &pairs,
                                               std::size_t hypothesisPairs);

/// The star pairs that the votes support, fewest votes first (stable in scan order), each star
/// in one pair at most. A fixed share of all possible votes dropped the true pairs of fields
/// whose brightest-star lists only partly overlap; instead, every cell with two votes or more
/// is a candidate (one or more when fewer than six are), and the candidates that agree on one
/// rigid motion are kept. Chance cells agree with no common motion. Nothing when cancelled.
std::optional<std::vector<StarPair>> starPairsByVote(const VoteTable &table,
                                                     const CancelCheck &isCancelled);

/// The pairs, then a pair for each other star of `frame` that the rigid motion fitted to the
/// pairs puts within consistencyDistance of a star of `reference` no pair holds, when that star
/// is the only one within twice the distance and no brighter star of the frame took it. The
/// triangles are made of the brightest stars only; this pairs the rest, which then fix the
/// motion too. The pairs unchanged when fewer than 3 give no motion.
std::vector<StarPair> withStarsAlongMotion(std::vector<StarPair> pairs, std::span<const Star> frame,
                                           std::span<const Star> reference);

/// Interpolated sample quantile of ascending values (Hyndman and Fan, definition 5, no
/// clamping): needs 0 <= q <= 1 and 1 <= floor(n q + 0.5) <= n - 1.
double quantile(std::span<const double> sortedValues, double q);

/// The image stars and the reference stars of the pairs, in order.
std::pair<std::vector<Star>, std::vector<Star>> splitPairs(std::span<const StarPair> pairs);

} // namespace orbiscribe
