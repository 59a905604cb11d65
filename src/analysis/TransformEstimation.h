// The rigid fit of matched stars and the conversion of its motion to the delivered transform.
#pragma once

#include "analysis/StarMatching.h"
#include "analysis/TransformError.h"
#include "platform/imaging/Geometry.h"

#include <expected>
#include <optional>
#include <span>
#include <string>

namespace orbiscribe {

enum class AlignmentCalculationError { notEnoughData };

/// A rotation and translation in detector pixels (y downward): q = R p + t.
struct RigidMotion
{
    double r00 = 1;
    double r01 = 0;
    double r10 = 0;
    double r11 = 1;
    double tx = 0;
    double ty = 0;

    Point apply(Point p) const { return {r00 * p.x + r01 * p.y + tx, r10 * p.x + r11 * p.y + ty}; }
};

/// Least-squares rotation and translation (Kabsch) that move the source stars onto the target
/// stars, and the root-mean-square distance left.
struct AlignmentFit
{
    RigidMotion motion;
    double rms = 0;
};

/// Fits source[i] onto target[i]; needs at least 3 stars on each side and lists of one length.
[[nodiscard]] std::expected<AlignmentFit, AlignmentCalculationError>
alignmentTransform(std::span<const Star> source, std::span<const Star> target);

/// The largest root-mean-square distance a refined fit may leave. Matched stars of one field
/// agree to a fraction of a pixel; a fit that leaves more was made from wrong pairs.
inline constexpr double maximumFitResidual = 1.0;

/// How far (pixels) the stars of the final pairs must spread across their narrower direction:
/// pairs bunched in one spot or along one line fix no turn, and chance pairs of a crowded
/// patch or of a row of hot pixels look like that.
inline constexpr double minimumPairSpread = 20.0;

/// Spread of the image stars of the pairs across their narrower direction: the square root of
/// the smaller eigenvalue of their positions' covariance.
double pairSpread(std::span<const StarPair> pairs);

/// The pairs that agree, within consistencyDistance, with the rigid motion that most pairs
/// agree with (each motion fixed by two of the pairs), in their order.
std::vector<StarPair> largestConsistentSubset(const std::vector<StarPair> &pairs);

/// The rigid motion of the pairs fitted with each pair weighted by the square of its fainter
/// star's peak (capped at the sixth brightest pair's), as a centre's error grows with the
/// inverse of the star's brightness over the sky: faint stars of a sparse field no longer pull
/// the fit as hard as bright ones. `fallback` for fewer than 6 pairs or stars without a peak.
RigidMotion brightnessWeightedMotion(std::span<const StarPair> pairs, const RigidMotion &fallback);

/// The rigid motion that moves the pairs' image stars onto their reference stars with the
/// least weighted sum of squared misses; `fallback` when it is undefined (no weight).
RigidMotion weightedMotion(std::span<const StarPair> pairs, std::span<const double> weights,
                           const RigidMotion &fallback);

/// The error (pixels, per axis) that the uncertainties of the pairs' centres leave in the
/// motion fitted to them with these weights, at the corner of a reference of `size` farthest
/// from the stars.
double motionError(std::span<const StarPair> pairs, std::span<const double> weights, Size size);

/// The largest error (pixels, per axis) a delivered motion may carry at the reference's
/// farthest corner, from its stars' uncertainties: a few faint stars fix a motion no closer.
inline constexpr double maximumMotionError = 0.25;

/// What a frame's few stars say of its motion, when its triangles found too few pairs.
struct FewStarMatch
{
    RigidMotion motion;
    std::vector<StarPair> pairs;
};

/// The brightest stars of each frame the few-star match looks at.
inline constexpr std::size_t fewStarCount = 12;
/// The least error (pixels, per axis) taken for a star's centre, whatever its own estimate.
inline constexpr double centreUncertaintyFloor = 0.05;
/// How many of their combined uncertainties two stars may lie apart and still be one star.
inline constexpr double confirmationDeviations = 4;
/// The largest chance, over every motion tried, that the agreeing stars agree by accident.
inline constexpr double fewStarFalseAlarm = 0.001;

/// The motion of a frame with few stars (`frame`, `reference`: each brightest first, without
/// sensor-fixed points) onto a reference of `referenceSize`. Every pair of frame
/// stars whose distance a pair of reference stars repeats proposes a motion; the others
/// confirm it where they land on a reference star within confirmationDeviations of their
/// combined uncertainty. A motion is delivered only when at least two stars besides the
/// proposing pair confirm it, when the chance that its confirmations are accidents (from how
/// densely the reference stars cover the frame, times the number of motions tried) stays
/// below fewStarFalseAlarm, when no other motion has as many confirmations, when every pair
/// lies within its tolerance of the final fit, weighted by the stars' uncertainties, and when
/// that fit is known to within maximumMotionError across the reference. Otherwise the reason.
std::expected<FewStarMatch, std::string> fewStarMotion(std::span<const Star> frame,
                                                       std::span<const Star> reference,
                                                       Size referenceSize);

/// Pairs closer than this (pixels) to the fitted motion are never dropped as outliers.
inline constexpr double minimumOutlierDistance = 1.0;

/// Fits the pairs, drops those farther than twice the 0.6 quantile of the distances (and than
/// minimumOutlierDistance), and fits
/// again until nothing is dropped; the last fit is brightnessWeightedMotion. Fails with insufficientData below 6 pairs or when a pass
/// leaves 5 or fewer (or fewer than 6 agree on one motion) or the final pairs spread less than
/// minimumPairSpread, with unableToProcessImage when the fit itself fails or the final fit
/// leaves more than maximumFitResidual. Nothing when cancelled at the start of a pass. A failure
/// says why in `reason`, when given. With the reference's `size`, a motion whose error there
/// (motionError) exceeds maximumMotionError is fitted again with each pair weighted by the
/// inverse of its centres' variance, and fails with insufficientData when that is no closer.
[[nodiscard]] std::optional<std::expected<RigidMotion, TransformError>>
refinedMotion(std::vector<StarPair> pairs, const CancelCheck &isCancelled,
              std::string *reason = nullptr, std::optional<Size> size = std::nullopt);

/// Heights of the image and of the reference in pixels, to move the motion into the frame of
/// the image layer's transforms (origin at the bottom-left corner, y upward).
struct FrameHeights
{
    double source = 0;
    double target = 0;
};

/// The motion as the transform the drift correction applies: in the bottom-left frame, with
/// pixel centres at half-integers. Without heights, only the y axis is reversed about the
/// shared origin, which is exact for translations but shifts a rotated frame by about
/// height × angle.
AffineTransform coreImageTransform(const RigidMotion &motion, std::optional<FrameHeights> heights);

/// The inverse of coreImageTransform with heights: the motion in detector pixels.
RigidMotion pixelMotion(const AffineTransform &transform, FrameHeights heights);

} // namespace orbiscribe
