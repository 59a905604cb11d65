// Kabsch fit over Matrix, outlier refinement, and the frame conversion of the result.
#include "analysis/TransformEstimation.h"

#include "analysis/Matrix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace orbiscribe {

// Least-squares rigid fit of the source stars onto the target stars by the Kabsch method. Both
// sets are centred on their centroids and the 2×2 cross-covariance is decomposed by SVD. The
// rotation is V·Uᵀ, and the translation moves the rotated source centroid onto the target
// centroid. Stars are paired by position in the two spans. Fewer than 3 stars in either span,
// unequal counts or a failed decomposition give notEnoughData.
std::expected<AlignmentFit, AlignmentCalculationError>
alignmentTransform(std::span<const Star> source, std::span<const Star> target)
{
    const std::size_t n = source.size();
    const std::size_t m = target.size();
    if (n < 3 || m < 3 || n != m)
        return std::unexpected(AlignmentCalculationError::notEnoughData);

    const auto centroid = [](std::span<const Star> stars) {
        Point sum;
        const double count = double(stars.size());
        for (const Star &star : stars) {
            sum.x += star.x / count;
            sum.y += star.y / count;
        }
        return sum;
    };
    // A 2×n row-major matrix: the first n entries are the x deviations (row 0) and the next n the
    // y deviations (row 1), so column i is star i.
    const auto centred = [](std::span<const Star> stars, Point centre) {
        std::vector<double> data(2 * stars.size());
        for (std::size_t i = 0; i < stars.size(); ++i) {
            data[i] = stars[i].x - centre.x;
            data[stars.size() + i] = stars[i].y - centre.y;
        }
        return Matrix(std::move(data), Matrix::MajorOrder::row, 2, int(stars.size()));
    };
    const Point cp = centroid(source);
    const Point cq = centroid(target);
    // A 2×n matrix times an n×2 one gives the 2×2 sum over stars of p_i·q_iᵀ, which the SVD works
    // on.
    const Matrix covariance = centred(source, cp).product(centred(target, cq).transposed());
    const auto svd = covariance.singularValueDecomposition();
    if (!svd)
        return std::unexpected(AlignmentCalculationError::notEnoughData);
    Matrix v = svd->vTransposed.transposed();
    const Matrix uTransposed = svd->u.transposed();
    Matrix rotation = v.product(uTransposed);
    if (rotation.determinant() < 0) {
        // A reflection fits better than any rotation: flip the axis of the smaller value.
        std::vector<double> flipped = v.data();
        // In the row-major 2×2 data, entries 1 and 3 form the second column of V; negating it
        // turns the product back into a rotation.
        flipped[1] = -flipped[1];
        flipped[3] = -flipped[3];
        v = Matrix(std::move(flipped), Matrix::MajorOrder::row, 2, 2);
        rotation = v.product(uTransposed);
    }
    // t = cq − R·cp, so the source centroid lands exactly on the target centroid.
    const Matrix translation =
        Matrix({cq.x, cq.y}, Matrix::MajorOrder::row, 2, 1)
            .sum(rotation.product(Matrix({cp.x, cp.y}, Matrix::MajorOrder::row, 2, 1)).negated());
    AlignmentFit fit;
    // RigidMotion takes the rotation row by row, then tx and ty.
    fit.motion = RigidMotion{rotation.at(0, 0), rotation.at(0, 1),    rotation.at(1, 0),
                             rotation.at(1, 1), translation.at(0, 0), translation.at(1, 0)};
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point moved = fit.motion.apply({source[i].x, source[i].y});
        sum += (moved.x - target[i].x) * (moved.x - target[i].x) +
               (moved.y - target[i].y) * (moved.y - target[i].y);
    }
    // n equals m here, so this is the root of the mean squared miss per pair.
    fit.rms = std::sqrt(sum / double(m));
    return fit;
}

// Every pair may help fix a motion hypothesis, not only the first few; the kept pairs stay in
// their input order.
std::vector<StarPair> largestConsistentSubset(const std::vector<StarPair> &pairs)
{
    std::vector<StarPair> subset;
    for (std::size_t k : consistentPairIndices(pairs, pairs.size()))
        subset.push_back(pairs[k]);
    return subset;
}

// The standard deviation of the image stars' positions along their narrowest direction, taken as
// the square root of the smaller eigenvalue of their 2×2 population covariance. Stars on one line
// give 0 however far apart they lie. The corners (±1, ±1) give sxx = syy = 1 and sxy = 0, so the
// spread is 1.
double pairSpread(std::span<const StarPair> pairs)
{
    if (pairs.empty())
        return 0;
    double mx = 0, my = 0;
    for (const StarPair &pair : pairs) {
        mx += pair.first.x;
        my += pair.first.y;
    }
    const double n = double(pairs.size());
    mx /= n;
    my /= n;
    double sxx = 0, syy = 0, sxy = 0;
    for (const StarPair &pair : pairs) {
        const double dx = pair.first.x - mx;
        const double dy = pair.first.y - my;
        sxx += dx * dx / n;
        syy += dy * dy / n;
        sxy += dx * dy / n;
    }
    const double half = (sxx + syy) / 2;
    // The smaller eigenvalue is half − sqrt(half² − det). Both clamps keep rounding from taking a
    // square root of a slightly negative number.
    const double smaller = half - std::sqrt(std::max(0.0, half * half - (sxx * syy - sxy * sxy)));
    return std::sqrt(std::max(0.0, smaller));
}

// Weighted least-squares rigid motion in closed form. The angle is atan2 of the weighted sums of
// cross and dot products of the centred source and target positions. The translation puts the
// weighted source centroid onto the weighted target centroid. Example: p = (±1, 0) paired with q =
// (0, ±1) gives along 0 and across 2, so a quarter turn. weights needs one entry per pair.
RigidMotion weightedMotion(std::span<const StarPair> pairs, std::span<const double> weights,
                           const RigidMotion &fallback)
{
    double total = 0;
    Point cp, cq;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        total += weights[i];
        cp.x += weights[i] * pairs[i].first.x;
        cp.y += weights[i] * pairs[i].first.y;
        cq.x += weights[i] * pairs[i].second.x;
        cq.y += weights[i] * pairs[i].second.y;
    }
    // A zero, negative or NaN weight total returns fallback unchanged.
    if (!(total > 0))
        return fallback;
    cp = {cp.x / total, cp.y / total};
    cq = {cq.x / total, cq.y / total};
    double along = 0, across = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const double px = pairs[i].first.x - cp.x, py = pairs[i].first.y - cp.y;
        const double qx = pairs[i].second.x - cq.x, qy = pairs[i].second.y - cq.y;
        along += weights[i] * (px * qx + py * qy);
        across += weights[i] * (px * qy - py * qx);
    }
    const double angle = std::atan2(across, along);
    const double c = std::cos(angle), s = std::sin(angle);
    if (!std::isfinite(c) || !std::isfinite(s))
        return fallback;
    return RigidMotion{c, -s, s, c, cq.x - (c * cp.x - s * cp.y), cq.y - (s * cp.x + c * cp.y)};
}

namespace {

// Each pair weighted by the square of its fainter star's peak, capped at the sixth brightest
// pair's, so that at least six stars carry the full weight and no single bright star decides
// the turn. Empty for fewer than 6 pairs or stars without a peak.
std::vector<double> brightnessWeights(std::span<const StarPair> pairs)
{
    std::vector<double> peaks;
    for (const StarPair &pair : pairs)
        peaks.push_back(std::min(pair.first.maxBrightness, pair.second.maxBrightness));
    if (pairs.size() < 6 || !std::ranges::all_of(peaks, [](double p) { return p > 0; }))
        return {};
    std::vector<double> sorted = peaks;
    std::ranges::sort(sorted, std::greater<>());
    // sorted is descending, so index 5 holds the sixth largest peak. Example: peaks 10, 9, 8, 7,
    // 6, 5, 2 give a cap of 5, so the first six pairs weigh 25 each and the last weighs 4.
    const double cap = sorted[5];
    std::vector<double> weights;
    for (const double peak : peaks)
        weights.push_back(std::min(peak, cap) * std::min(peak, cap));
    return weights;
}

} // namespace

RigidMotion brightnessWeightedMotion(std::span<const StarPair> pairs, const RigidMotion &fallback)
{
    const std::vector<double> weights = brightnessWeights(pairs);
    // Below 6 pairs, or with a star whose peak is not positive, the weights are empty and fallback
    // is returned as is.
    return weights.empty() ? fallback : weightedMotion(pairs, weights, fallback);
}

namespace {

double centreError(const Star &star)
{
    // The larger of the star's own uncertainty and centreUncertaintyFloor; every weight and reach
    // below goes through it.
    return std::max(star.uncertainty, centreUncertaintyFloor);
}

// The variance (per axis) of where the pair's two centres disagree by noise alone.
double pairVariance(const StarPair &pair)
{
    return centreError(pair.first) * centreError(pair.first) +
           centreError(pair.second) * centreError(pair.second);
}

// Weights 1 / pairVariance, in the pairs' order, so pairs whose centres are known better count
// more.
std::vector<double> inverseVarianceWeights(std::span<const StarPair> pairs)
{
    std::vector<double> weights;
    for (const StarPair &pair : pairs)
        weights.push_back(1 / pairVariance(pair));
    return weights;
}

} // namespace

// Estimated error (pixels) of a motion fitted with these weights. It combines the shift's standard
// error with the turn's standard error times the distance from the weighted target centre to the
// farthest frame corner, where a wrong turn moves pixels most. Infinity when the weights sum to
// nothing, or when every target sits at the centre and so fixes no turn.
double motionError(std::span<const StarPair> pairs, std::span<const double> weights, Size size)
{
    // The shift's variance is that of the weighted mean of the misses; the turn's that of
    // their weighted moment about the weighted centre, over the moment of inertia.
    double total = 0;
    Point centre;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        total += weights[k];
        centre.x += weights[k] * pairs[k].second.x;
        centre.y += weights[k] * pairs[k].second.y;
    }
    if (!(total > 0))
        return std::numeric_limits<double>::infinity();
    centre = {centre.x / total, centre.y / total};
    double shift = 0, inertia = 0, turn = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const double variance = pairVariance(pairs[k]);
        const double r2 = std::pow(pairs[k].second.x - centre.x, 2) +
                          std::pow(pairs[k].second.y - centre.y, 2);
        // Squared weights, because the variance of a weighted sum is Σw²σ²; the sum is divided by
        // (Σw)² at the end.
        shift += weights[k] * weights[k] * variance;
        inertia += weights[k] * r2;
        turn += weights[k] * weights[k] * r2 * variance;
    }
    if (!(inertia > 0))
        return std::numeric_limits<double>::infinity();
    double farthest = 0;
    for (const Point corner :
         {Point{0, 0}, Point{size.width, 0}, Point{0, size.height}, Point{size.width, size.height}})
        farthest = std::max(farthest, std::hypot(corner.x - centre.x, corner.y - centre.y));
    return std::sqrt(shift / (total * total) + farthest * farthest * turn / (inertia * inertia));
}

namespace {

// How far apart (pixels) the two may lie and still be one star.
double confirmationDistance(const Star &a, const Star &b)
{
    return confirmationDeviations * std::hypot(centreError(a), centreError(b));
}

// The largest distance between where the two motions put the same star, over the given stars; 0
// for none.
double largestMove(const RigidMotion &a, const RigidMotion &b, std::span<const Star> stars)
{
    double largest = 0;
    for (const Star &star : stars) {
        const Point p = a.apply({star.x, star.y});
        const Point q = b.apply({star.x, star.y});
        largest = std::max(largest, std::hypot(p.x - q.x, p.y - q.y));
    }
    return largest;
}

struct Proposal
{
    RigidMotion motion;
    std::vector<StarPair> pairs; ///< the proposing two first
    double chance = 1;           ///< that the confirmations are accidents, for this motion alone
};

} // namespace

// Matches a frame whose stars are too few for the triangle vote, using the first fewStarCount
// stars of each list. Every two frame stars, paired with two reference stars lying as far apart,
// fix a motion. That motion is credited with the other frame stars it puts near an untaken
// reference star. The winner has the most such stars, then the least chance of their lining up by
// accident. The checks below must all pass, or the returned text says which failed.
std::expected<FewStarMatch, std::string> fewStarMotion(std::span<const Star> frame,
                                                       std::span<const Star> reference,
                                                       Size referenceSize)
{
    const double referenceArea = referenceSize.width * referenceSize.height;
    frame = frame.first(std::min(frame.size(), fewStarCount));
    reference = reference.first(std::min(reference.size(), fewStarCount));
    if (frame.size() < 4 || reference.size() < 4)
        return std::unexpected(std::to_string(std::min(frame.size(), reference.size())) +
                               " stars, 4 needed");
    if (!(referenceArea > 0))
        return std::unexpected(std::string("the reference has no area"));
    // Reference stars per square pixel, used to price a chance confirmation.
    const double density = double(reference.size()) / referenceArea;
    std::vector<Proposal> proposals;
    std::size_t tried = 0;
    for (std::size_t i = 0; i < frame.size(); ++i)
        for (std::size_t j = i + 1; j < frame.size(); ++j) {
            const Star &a = frame[i];
            const Star &b = frame[j];
            const double apart = std::hypot(b.x - a.x, b.y - a.y);
            // Two stars close together fix no turn.
            if (apart < minimumPairSpread)
                continue;
            // Every ordered reference pair is tried, so the frame pair may map onto c and d in
            // either order.
            for (std::size_t k = 0; k < reference.size(); ++k)
                for (std::size_t l = 0; l < reference.size(); ++l) {
                    if (k == l)
                        continue;
                    const Star &c = reference[k];
                    const Star &d = reference[l];
                    // The allowed difference of separations combines the confirmation distances at
                    // both ends in quadrature.
                    const double tolerance =
                        std::hypot(confirmationDistance(a, c), confirmationDistance(b, d));
                    if (std::abs(std::hypot(d.x - c.x, d.y - c.y) - apart) > tolerance)
                        continue;
                    // Counts only hypotheses whose separations agree. The count multiplies the
                    // best chance at the end, since more tries raise the odds that one succeeds by
                    // accident.
                    ++tried;
                    Proposal proposal;
                    proposal.pairs = {{a, c}, {b, d}};
                    proposal.motion = weightedMotion(
                        proposal.pairs, inverseVarianceWeights(proposal.pairs), RigidMotion{});
                    // Each reference star confirms at most one frame star; the two proposing stars
                    // are marked taken from the start.
                    std::vector<bool> taken(reference.size(), false);
                    taken[k] = taken[l] = true;
                    // Greedy in frame order: an earlier frame star takes its nearest reference
                    // star first.
                    for (std::size_t m = 0; m < frame.size(); ++m) {
                        if (m == i || m == j)
                            continue;
                        const Point moved = proposal.motion.apply({frame[m].x, frame[m].y});
                        std::optional<std::size_t> nearest;
                        double nearestDistance = 0;
                        for (std::size_t n = 0; n < reference.size(); ++n) {
                            if (taken[n])
                                continue;
                            const double distance =
                                std::hypot(reference[n].x - moved.x, reference[n].y - moved.y);
                            if (!nearest || distance < nearestDistance) {
                                nearest = n;
                                nearestDistance = distance;
                            }
                        }
                        if (!nearest)
                            continue;
                        const double reach = confirmationDistance(frame[m], reference[*nearest]);
                        if (nearestDistance > reach)
                            continue;
                        taken[*nearest] = true;
                        proposal.pairs.push_back({frame[m], reference[*nearest]});
                        // That a reference star lies within reach by accident.
                        proposal.chance *= std::min(1.0, density * std::numbers::pi * reach * reach);
                    }
                    // Times the ways to choose which of the others confirm.
                    const std::size_t others = frame.size() - 2;
                    // The product over chosen = 1 … confirmations of (others − chosen + 1)/chosen
                    // is the binomial coefficient; with 8 others and 2 confirmations it is 8/1 ·
                    // 7/2 = 28.
                    for (std::size_t chosen = 1; chosen + 2 <= proposal.pairs.size(); ++chosen)
                        proposal.chance *= double(others - chosen + 1) / double(chosen);
                    // A motion that no other star confirms is not kept.
                    if (proposal.pairs.size() > 2)
                        proposals.push_back(std::move(proposal));
                }
        }
    if (proposals.empty())
        return std::unexpected(std::string("no two stars of the frame confirm a motion"));
    // The comparator ranks more pairs first, then the smaller chance; among full ties the earliest
    // proposal wins.
    const auto best = std::ranges::min_element(proposals, [](const Proposal &x, const Proposal &y) {
        if (x.pairs.size() != y.pairs.size())
            return x.pairs.size() > y.pairs.size();
        return x.chance < y.chance;
    });
    const std::size_t agreeing = best->pairs.size();
    if (agreeing < 4)
        return std::unexpected("only " + std::to_string(agreeing) + " of " +
                               std::to_string(frame.size()) + " stars agree on one motion, 4 needed");
    const double chance = best->chance * double(tried);
    if (!(chance <= fewStarFalseAlarm))
        return std::unexpected("the " + std::to_string(agreeing) +
                               " stars that agree could agree by chance (" +
                               std::to_string(chance) + ")");
    // The largest reach among the best motion's pairs is the tolerance for telling two motions
    // apart.
    double reach = 0;
    for (const StarPair &pair : best->pairs)
        reach = std::max(reach, confirmationDistance(pair.first, pair.second));
    // Any proposal with at least as many pairs whose motion moves some frame star farther than
    // that from the best's is a rival. The best itself moves nothing, so it never trips this.
    for (const Proposal &proposal : proposals)
        if (proposal.pairs.size() >= agreeing &&
            largestMove(proposal.motion, best->motion, frame) > reach)
            return std::unexpected("two motions are confirmed by " + std::to_string(agreeing) +
                                   " stars each");
    if (!(pairSpread(best->pairs) >= minimumPairSpread))
        return std::unexpected("the " + std::to_string(agreeing) +
                               " agreeing stars lie bunched together");
    const std::vector<double> weights = inverseVarianceWeights(best->pairs);
    // Refit over all agreeing pairs with inverse-variance weights, with the two-star motion as the
    // fallback.
    FewStarMatch match{weightedMotion(best->pairs, weights, best->motion), best->pairs};
    const double error = motionError(match.pairs, weights, referenceSize);
    if (!(error <= maximumMotionError))
        return std::unexpected("the " + std::to_string(agreeing) +
                               " agreeing stars fix the motion only to " +
                               std::to_string(error) + " px");
    // The refit must still put each pair within its own confirmation distance.
    for (const StarPair &pair : match.pairs) {
        const Point moved = match.motion.apply({pair.first.x, pair.first.y});
        if (std::hypot(pair.second.x - moved.x, pair.second.y - moved.y) >
            confirmationDistance(pair.first, pair.second))
            return std::unexpected(std::string("the agreeing stars miss the fit of them all"));
    }
    return match;
}

// Final motion from the voted star pairs. It keeps the largest set that agrees on one rigid
// motion, then refits by Kabsch pass after pass, dropping pairs whose residual exceeds the cut,
// until a pass drops none. The outer optional is empty only when cancelled. Each failure writes
// its text through reason when reason is not null. Without size, the brightness-weighted motion is
// returned with no precision check.
std::optional<std::expected<RigidMotion, TransformError>>
refinedMotion(std::vector<StarPair> pairs, const CancelCheck &isCancelled, std::string *reason,
              std::optional<Size> size)
{
    const auto fail = [&](TransformError error, const std::string &why) {
        if (reason)
            *reason = why;
        return std::unexpected(error);
    };
    if (pairs.size() < 6)
        return fail(TransformError::insufficientData,
                    std::to_string(pairs.size()) + " matched stars, 6 needed");
    // Chance pairs pull a least-squares fit off by pixels before the residual cut can see
    // them; start from the pairs that agree on one motion.
    pairs = largestConsistentSubset(pairs);
    if (pairs.size() < 6)
        return fail(TransformError::insufficientData,
                    "only " + std::to_string(pairs.size()) +
                        " matched stars agree on one motion, 6 needed");
    // Every pass starts with at least 6 pairs, as the checks before the loop and at its end
    // ensure. So floor(0.6 n + 0.5) lies between 4 and n − 1, and quantile's precondition holds.
    while (true) {
        if (isCancelled())
            return std::nullopt;
        const auto [sources, targets] = splitPairs(pairs);
        const auto fit = alignmentTransform(sources, targets);
        if (!fit)
            return fail(TransformError::unableToProcessImage, "the fit found no rotation");
        struct Entry
        {
            StarPair pair;
            double residual;
        };
        std::vector<Entry> entries;
        entries.reserve(pairs.size());
        for (const StarPair &pair : pairs) {
            // Residuals measure the fitted motion itself, in the stars' own frame.
            const Point moved = fit->motion.apply({pair.first.x, pair.first.y});
            entries.push_back({pair, std::hypot(pair.second.x - moved.x, pair.second.y - moved.y)});
        }
        // Ascending by residual, and stable, so equal residuals keep the pairs' order.
        std::ranges::stable_sort(entries, {}, &Entry::residual);
        std::vector<double> residuals;
        for (const Entry &entry : entries)
            residuals.push_back(entry.residual);
        // Matched stars agree to a fraction of a pixel, wrong pairs miss by many pixels. Without
        // the floor, well-fitting pairs were peeled off pass after pass until too few were
        // left, and good frames lost their transform.
        const double cutOff = std::max(2 * quantile(residuals, 0.6), minimumOutlierDistance);
        std::size_t removed = 0;
        for (const Entry &entry : entries) {
            if (!(entry.residual > cutOff))
                continue;
            // Erases every copy of that exact pair; removed counts entries over the cut, not
            // copies erased.
            std::erase_if(pairs, [&](const StarPair &pair) {
                return pair.first == entry.pair.first && pair.second == entry.pair.second;
            });
            ++removed;
        }
        // No pair was over the cut, so this fit is final, and the checks below decide whether it
        // is accepted.
        if (removed == 0) {
            if (!(fit->rms <= maximumFitResidual))
                return fail(TransformError::unableToProcessImage,
                            "the matched stars miss each other by " +
                                std::to_string(fit->rms) + " px after the fit");
            // A transform only where enough independent stars, spread over the frame, agree.
            const double spread = pairSpread(pairs);
            if (!(spread >= minimumPairSpread))
                return fail(TransformError::insufficientData,
                            "the " + std::to_string(pairs.size()) +
                                " agreeing stars lie bunched together (spread " +
                                std::to_string(spread) + " px)");
            // The cut above keeps every pair within a pixel; the last fit leaves out the few
            // that miss by far more than the rest do (a star beside a hot pixel, a blend).
            std::vector<double> misses;
            for (const StarPair &pair : pairs) {
                const Point moved = fit->motion.apply({pair.first.x, pair.first.y});
                misses.push_back(std::hypot(pair.second.x - moved.x, pair.second.y - moved.y));
            }
            std::vector<double> sortedMisses = misses;
            std::ranges::sort(sortedMisses);
            // The upper middle miss for an even count. Example: a typical miss of 0.1 px keeps
            // pairs within 0.4 px; below 0.005 px the 0.02 px floor applies instead.
            const double typical = sortedMisses[sortedMisses.size() / 2];
            std::vector<StarPair> close;
            for (std::size_t k = 0; k < pairs.size(); ++k)
                if (misses[k] <= std::max(4 * typical, 0.02))
                    close.push_back(pairs[k]);
            // If fewer than 6 pairs pass, the whole set is used instead.
            const std::vector<StarPair> &kept = close.size() >= 6 ? close : pairs;
            // The Kabsch fit is the fallback when brightness weights are unavailable.
            const RigidMotion motion = brightnessWeightedMotion(kept, fit->motion);
            if (!size)
                return motion;
            // Faint stars alone fix a motion only roughly: weighted by how well each pair's
            // centres are known it is known best, and otherwise the frame is left out.
            std::vector<double> weights = brightnessWeights(kept);
            // Without brightness weights, the precision is judged with equal weights.
            if (weights.empty())
                weights.assign(kept.size(), 1.0);
            // When the motion is precise enough as weighted by brightness, that motion is kept.
            if (motionError(kept, weights, *size) <= maximumMotionError)
                return motion;
            const std::vector<double> precise = inverseVarianceWeights(kept);
            const double error = motionError(kept, precise, *size);
            if (!(error <= maximumMotionError))
                return fail(TransformError::insufficientData,
                            "the " + std::to_string(kept.size()) +
                                " matched stars fix the motion only to " +
                                std::to_string(error) + " px");
            // Inverse-variance weights give the smallest error, so the motion refitted with them
            // is returned, with the brightness-weighted one as fallback.
            return weightedMotion(kept, precise, motion);
        }
        // At least one pair was removed in this pass; with 5 or fewer left, no further fit is
        // tried.
        if (pairs.size() <= 5)
            return fail(TransformError::insufficientData,
                        "only " + std::to_string(pairs.size()) +
                            " matched stars are left after dropping those off the fit");
    }
}

// Detector pixels have their centres at integers, counted from the top row; the image layer's
// frame has its origin at the bottom-left corner, so a pixel centre (x, y) lies at
// (x + 0.5, height - 0.5 - y) there.
AffineTransform coreImageTransform(const RigidMotion &motion, std::optional<FrameHeights> heights)
{
    // Without heights only the y axis is flipped. The rotation is conjugated by that flip, so its
    // off-diagonal terms change sign (b from r10, c from r01), and so does the translation's y.
    AffineTransform transform{motion.r00, -motion.r10, -motion.r01,
                              motion.r11, motion.tx,   -motion.ty};
    if (!heights)
        return transform;
    // Substituting the image point u = (x + 0.5, hs − y) into q = R·p + t and flipping back gives
    // the two lines below. Example: a pure shift t = (3, 2) with both heights 100 gives tx = 3 and
    // ty = −2 + 99.5 − 99.5 = −2.
    const double hs = heights->source - 0.5;
    const double ht = heights->target - 0.5;
    transform.tx = motion.tx + motion.r01 * hs + 0.5 * (1 - motion.r00);
    transform.ty = -motion.ty + ht - motion.r11 * hs + 0.5 * motion.r10;
    return transform;
}

RigidMotion pixelMotion(const AffineTransform &transform, FrameHeights heights)
{
    // Inverse of coreImageTransform with heights. The rotation is read back from a, b, c and d
    // with the signs undone, and the translation formulas are solved for tx and ty, so
    // pixelMotion(coreImageTransform(m, h), h) gives m back.
    RigidMotion motion{transform.a, -transform.c, -transform.b, transform.d, 0, 0};
    const double hs = heights.source - 0.5;
    const double ht = heights.target - 0.5;
    // Uses the r01 and r00 just set above, so the rotation must be filled in first.
    motion.tx = transform.tx - motion.r01 * hs - 0.5 * (1 - motion.r00);
    motion.ty = -(transform.ty - ht + motion.r11 * hs - 0.5 * motion.r10);
    return motion;
}

} // namespace orbiscribe
