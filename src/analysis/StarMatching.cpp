// Reference choice, triangle matching and star voting.
#include "analysis/StarMatching.h"

#include "analysis/Statistics.h"
#include "analysis/TransformEstimation.h"
#include "foundation/Logger.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <unordered_set>

namespace orbiscribe {

double meanStarSize(std::span<const Star> stars)
{
    // Empty gives NaN, which chooseReferenceIndex skips as not finite.
    if (stars.empty())
        return std::nan("");
    if (stars.size() == 1)
        return stars.front().size;
    double sum = 0;
    for (const Star &star : stars)
        sum += star.size;
    return sum / double(stars.size());
}

// Finds points that recur at one detector position: a star counts when enough other frames with
// stars each hold a point within sensorFixedDistance of it.
std::vector<Star> sensorFixedPoints(std::span<const std::vector<Star>> starLists)
{
    std::size_t frames = 0;
    std::size_t points = 0;
    // Every point under its whole-pixel cell; a neighbour within the distance is in one of the
    // nine cells around.
    std::map<std::pair<long, long>, std::vector<std::pair<std::size_t, const Star *>>> cells;
    for (std::size_t f = 0; f < starLists.size(); ++f) {
        // Frames without stars count for neither the quorum nor the frame total.
        frames += starLists[f].empty() ? 0 : 1;
        points += starLists[f].size();
        for (const Star &star : starLists[f])
            cells[{std::lround(star.x), std::lround(star.y)}].emplace_back(f, &star);
    }
    // With fewer than two frames with stars, nothing can recur.
    if (frames < 2)
        return {};
    // needed is frames / 2 rounded down, at least 1: 5 frames need 2 others, 6 need 3, and 2 need
    // 1.
    const std::size_t needed = std::max<std::size_t>(1, (frames - 1 + 1) / 2);
    std::vector<Star> fixed;
    std::vector<bool> seen(starLists.size());
    for (std::size_t f = 0; f < starLists.size(); ++f) {
        for (const Star &star : starLists[f]) {
            // Reset for each star so each other frame counts once, however many of its points lie
            // close.
            std::fill(seen.begin(), seen.end(), false);
            std::size_t others = 0;
            const long cx = std::lround(star.x);
            const long cy = std::lround(star.y);
            for (long dy = -1; dy <= 1; ++dy)
                for (long dx = -1; dx <= 1; ++dx) {
                    const auto cell = cells.find({cx + dx, cy + dy});
                    if (cell == cells.end())
                        continue;
                    for (const auto &[g, other] : cell->second)
                        if (g != f && !seen[g] &&
                            std::hypot(other->x - star.x, other->y - star.y) <=
                                sensorFixedDistance) {
                            seen[g] = true;
                            ++others;
                        }
                }
            // A recurring point is added from every frame it appears in, so one found in 10 frames
            // gives 10 entries.
            if (others >= needed)
                fixed.push_back(star);
        }
    }
    // Example: of 40 points, 21 fixed exceed half, so nothing is returned; a series whose stars
    // barely move across the sensor therefore yields no fixed points.
    if (2 * fixed.size() > points)
        return {};
    return fixed;
}

bool isNearAny(const Star &star, std::span<const Star> points)
{
    return std::ranges::any_of(points, [&](const Star &point) {
        // Inclusive: a point exactly sensorFixedDistance away counts as near.
        return std::hypot(point.x - star.x, point.y - star.y) <= sensorFixedDistance;
    });
}

std::size_t chooseReferenceIndex(std::span<const double> meanStarSizes, std::size_t fallback)
{
    if (meanStarSizes.empty())
        return fallback;
    std::vector<double> finiteMeans;
    for (double mean : meanStarSizes)
        if (std::isfinite(mean))
            finiteMeans.push_back(mean);
    if (!finiteMeans.empty()) {
        // With one finite mean the spread is 0 and the target is that mean, so that frame is
        // chosen.
        const double spread = finiteMeans.size() == 1 ? 0.0 : std::sqrt(variance(finiteMeans));
        // Example: with a median of 4.1 and a spread of 1.2 the target is 5.3, and the first frame
        // whose mean lies in [5, 6) is chosen.
        const double target = median(finiteMeans) + spread;
        for (std::size_t i = 0; i < meanStarSizes.size(); ++i) {
            const double mean = meanStarSizes[i];
            // Non-finite means never match, and the scan keeps frame order, so the earliest match
            // wins.
            if (std::isfinite(mean) && std::trunc(mean) == std::trunc(target))
                return i;
        }
    }
    // When no mean shares the target's integer part, the largest finite mean is chosen, the
    // earlier one on ties, and fallback when none is finite.
    std::optional<std::size_t> largest;
    for (std::size_t i = 0; i < meanStarSizes.size(); ++i) {
        if (!std::isfinite(meanStarSizes[i]))
            continue;
        if (!largest || meanStarSizes[i] > meanStarSizes[*largest])
            largest = i;
    }
    return largest.value_or(fallback);
}

// Whether a's size minus b's exceeds a's minus c's; a NaN comparison answers no.
static bool sizeOrderFlag(const Constellation &triangle)
{
    // For finite sizes this is true exactly when c is larger than b.
    return (triangle.a.size - triangle.b.size) > (triangle.a.size - triangle.c.size);
}

std::vector<ConstellationPair> matchingConstellations(const Constellation &source,
                                                      const KDTree<Constellation> &targets)
{
    std::vector<ConstellationPair> pairs;
    const bool sourceFlag = sizeOrderFlag(source);
    const auto sourceSizes = source.normalizedSizes();
    // Candidates come from the tree's search around the source's shape key with bound 0.002, and
    // they must also agree in size order and in normalized sizes.
    for (const Constellation &candidate : targets.nearest(source, 0.002)) {
        if (sizeOrderFlag(candidate) != sourceFlag)
            continue;
        const auto candidateSizes = candidate.normalizedSizes();
        double sum = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const double difference = sourceSizes[i] - candidateSizes[i];
            sum += difference * difference;
        }
        // Example: normalized sizes differing by 0.0005 each sum to 0.00000075 and match, while a
        // difference of 0.001 each gives 0.000003 and fails.
        if (sum < 0.000001)
            pairs.push_back({source, candidate});
    }
    return pairs;
}

std::vector<Star> uniqueStars(std::span<const Constellation> constellations)
{
    std::unordered_set<Star, StarHash> seen;
    std::vector<Star> stars;
    // A vertex shared by several triangles is kept once, at its first appearance.
    for (const Constellation &triangle : constellations)
        for (const Star *vertex : {&triangle.a, &triangle.b, &triangle.c})
            if (seen.insert(*vertex).second)
                stars.push_back(*vertex);
    // Ascending size here; stable, so equal sizes keep first-seen order.
    std::ranges::stable_sort(stars, {}, &Star::size);
    return stars;
}

static std::optional<std::size_t> positionOf(const std::vector<Star> &stars, const Star &star)
{
    // Found with Star's tolerant equality, and the first match wins.
    const auto found = std::ranges::find(stars, star);
    if (found == stars.end())
        return std::nullopt;
    return std::size_t(found - stars.begin());
}

std::optional<VoteTable> voteMatrix(std::span<const ConstellationPair> pairs, Logger &logger,
                                    const CancelCheck &isCancelled)
{
    std::vector<Constellation> sources;
    std::vector<Constellation> targets;
    for (const ConstellationPair &pair : pairs) {
        sources.push_back(pair.from);
        targets.push_back(pair.target);
    }
    std::vector<Star> sourceStars = uniqueStars(sources);
    std::vector<Star> targetStars = uniqueStars(targets);
    // The side is the longer list's length, so cells past the shorter list stay 0; cell i + k·n
    // holds the votes for source star i against target star k.
    const std::size_t n = std::max(sourceStars.size(), targetStars.size());
    std::vector<double> votes(n * n, 0.0);
    for (const ConstellationPair &pair : pairs) {
        if (isCancelled())
            return std::nullopt;
        const std::array<const Star *, 3> fromVertices{&pair.from.a, &pair.from.b, &pair.from.c};
        const std::array<const Star *, 3> targetVertices{&pair.target.a, &pair.target.b,
                                                         &pair.target.c};
        // Vertices pair by position (a with a, b with b, c with c) since both triangles order them
        // by angle, so each triangle pair casts three votes.
        for (std::size_t v = 0; v < 3; ++v) {
            const auto i = positionOf(sourceStars, *fromVertices[v]);
            const auto k = positionOf(targetStars, *targetVertices[v]);
            if (!i || !k) {
                logger.warning("StarMatchingOperation: Either source or target constellations "
                               "were empty. This should never happen.");
                // A vertex not found is skipped, and the pair's other vertices still vote.
                continue;
            }
            votes[*i + *k * n] += 1;
        }
    }
    return VoteTable{
        .votes = Matrix(std::move(votes), Matrix::MajorOrder::row, int(n), int(n)),
        .sourceStars = std::move(sourceStars),
        .targetStars = std::move(targetStars),
    };
}

std::vector<std::size_t> consistentPairIndices(const std::vector<StarPair> &pairs,
                                               std::size_t hypothesisPairs)
{
    // Only the first hypothesisPairs pairs form hypotheses, at most 1,770 for 60, and each
    // hypothesis is tested against every pair.
    const std::size_t hypotheses = std::min(hypothesisPairs, pairs.size());
    std::vector<std::size_t> best;
    std::vector<std::size_t> agreeing;
    for (std::size_t i = 0; i < hypotheses; ++i)
        for (std::size_t j = i + 1; j < hypotheses; ++j) {
            const Star &p1 = pairs[i].first;
            const Star &p2 = pairs[j].first;
            const Star &q1 = pairs[i].second;
            const Star &q2 = pairs[j].second;
            const double sourceLength = std::hypot(p2.x - p1.x, p2.y - p1.y);
            // The tests below are negated so that a NaN length also rejects the hypothesis.
            const double targetLength = std::hypot(q2.x - q1.x, q2.y - q1.y);
            // A rigid motion keeps distances; close pairs fix the angle too loosely.
            if (!(sourceLength > 4 * consistencyDistance) ||
                !(std::abs(sourceLength - targetLength) <= consistencyDistance))
                continue;
            // A rotation by the angle between the two segments, then the shift that carries p1
            // exactly onto q1.
            const double angle =
                std::atan2(q2.y - q1.y, q2.x - q1.x) - std::atan2(p2.y - p1.y, p2.x - p1.x);
            const double c = std::cos(angle);
            const double s = std::sin(angle);
            const double tx = q1.x - (c * p1.x - s * p1.y);
            const double ty = q1.y - (s * p1.x + c * p1.y);
            agreeing.clear();
            for (std::size_t k = 0; k < pairs.size(); ++k) {
                const Star &p = pairs[k].first;
                const Star &q = pairs[k].second;
                // Pairs i and j always agree with their own hypothesis: p1 lands on q1, and p2
                // lands on the line through q1 and q2, off by at most the length difference.
                if (std::hypot(c * p.x - s * p.y + tx - q.x, s * p.x + c * p.y + ty - q.y) <=
                    consistencyDistance)
                    agreeing.push_back(k);
            }
            // Strictly more: the first hypothesis with the largest agreement wins, and when none
            // passes the distance tests the result is empty.
            if (agreeing.size() > best.size())
                best = agreeing;
        }
    return best;
}

std::optional<std::vector<StarPair>> starPairsByVote(const VoteTable &table,
                                                     const CancelCheck &isCancelled)
{
    const std::size_t n = std::size_t(table.votes.rows());
    const auto &votes = table.votes.data();
    struct Candidate
    {
        std::size_t source;
        std::size_t target;
        int votes;
    };
    // Scans source by source, checking cancellation after each, so cells come out source-major.
    const auto cellsWithAtLeast = [&](double minimum) -> std::optional<std::vector<Candidate>> {
        std::vector<Candidate> cells;
        for (std::size_t i = 0; i < table.sourceStars.size(); ++i) {
            for (std::size_t k = 0; k < table.targetStars.size(); ++k)
                if (votes[i + k * n] >= minimum)
                    cells.push_back({i, k, int(votes[i + k * n])});
            if (isCancelled())
                return std::nullopt;
        }
        return cells;
    };
    // Two-vote cells come first; when there are fewer than 6 of them (say 4), every cell with a
    // vote is taken instead.
    auto candidates = cellsWithAtLeast(2);
    if (candidates && candidates->size() < 6)
        candidates = cellsWithAtLeast(1);
    if (!candidates)
        return std::nullopt;

    // Most votes first, so that the motions tried come from the best-supported cells.
    std::vector<Candidate> byVotes = *candidates;
    // Stable, so equal votes keep the source-major scan order.
    std::ranges::stable_sort(byVotes, std::greater<>(), &Candidate::votes);
    std::vector<StarPair> pairs;
    for (const Candidate &candidate : byVotes)
        pairs.emplace_back(table.sourceStars[candidate.source],
                           table.targetStars[candidate.target]);
    constexpr std::size_t hypothesisCells = 60;
    std::vector<bool> sourceUsed(table.sourceStars.size(), false);
    std::vector<bool> targetUsed(table.targetStars.size(), false);
    std::vector<std::pair<std::size_t, Candidate>> chosen; // scan position, cell
    // The indices point into pairs, which follows byVotes, so a cell with more votes claims its
    // stars first; a star already claimed makes later cells skip, keeping the pairs one-to-one.
    for (std::size_t index : consistentPairIndices(pairs, hypothesisCells)) {
        const Candidate &candidate = byVotes[index];
        if (sourceUsed[candidate.source] || targetUsed[candidate.target])
            continue;
        sourceUsed[candidate.source] = true;
        targetUsed[candidate.target] = true;
        // source × n + target is the cell's place in the scan order, which the sort below
        // restores.
        chosen.emplace_back(candidate.source * n + candidate.target, candidate);
    }
    if (isCancelled())
        return std::nullopt;
    std::ranges::sort(chosen, {}, &std::pair<std::size_t, Candidate>::first);
    // Stable by ascending votes over the scan order, so the result lists the fewest votes first,
    // with ties in scan order.
    std::ranges::stable_sort(chosen, {}, [](const auto &entry) { return entry.second.votes; });
    std::vector<StarPair> result;
    result.reserve(chosen.size());
    for (const auto &[position, candidate] : chosen)
        result.emplace_back(table.sourceStars[candidate.source],
                            table.targetStars[candidate.target]);
    return result;
}

std::vector<StarPair> withStarsAlongMotion(std::vector<StarPair> pairs, std::span<const Star> frame,
                                           std::span<const Star> reference)
{
    // Fewer than three pairs are returned as they are.
    if (pairs.size() < 3)
        return pairs;
    const auto [sources, targets] = splitPairs(pairs);
    const auto fit = alignmentTransform(sources, targets);
    if (!fit)
        return pairs;
    std::vector<bool> taken(reference.size(), false);
    // Reference stars that are already a target cannot be claimed again.
    for (std::size_t k = 0; k < reference.size(); ++k)
        taken[k] = std::ranges::find(targets, reference[k]) != targets.end();
    for (const Star &star : frame) {
        if (std::ranges::find(sources, star) != sources.end())
            continue;
        const Point moved = fit->motion.apply({star.x, star.y});
        std::optional<std::size_t> nearest;
        double nearestDistance = 0;
        int withinTwice = 0;
        for (std::size_t k = 0; k < reference.size(); ++k) {
            const double distance = std::hypot(reference[k].x - moved.x, reference[k].y - moved.y);
            withinTwice += distance <= 2 * consistencyDistance;
            if (!nearest || distance < nearestDistance) {
                nearest = k;
                nearestDistance = distance;
            }
        }
        // A frame star is paired only when exactly one reference star lies within twice
        // consistencyDistance, is within consistencyDistance, and is unclaimed; two reference
        // stars each 1.5 × consistencyDistance away give withinTwice 2 and a skip. Frame order
        // decides who claims first.
        if (!nearest || nearestDistance > consistencyDistance || withinTwice != 1 ||
            taken[*nearest])
            continue;
        taken[*nearest] = true;
        pairs.emplace_back(star, reference[*nearest]);
    }
    return pairs;
}

double quantile(std::span<const double> sortedValues, double q)
{
    // The position n·q + 0.5 counts from 1 and interpolates between neighbours: 10 values at q
    // 0.25 give 3.0, that is sortedValues[2], and at q 0.3 give 3.5, halfway between
    // sortedValues[2] and [3].
    const double position = double(sortedValues.size()) * q + 0.5;
    const double lower = std::floor(position);
    // Precondition: q must put the position in [1, n), so both neighbours exist.
    assert(lower >= 1 && lower <= double(sortedValues.size()) - 1 && "quantile out of range");
    const std::size_t i = std::size_t(lower) - 1;
    const double weight = position - lower;
    return (1 - weight) * sortedValues[i] + weight * sortedValues[i + 1];
}

std::pair<std::vector<Star>, std::vector<Star>> splitPairs(std::span<const StarPair> pairs)
{
    std::pair<std::vector<Star>, std::vector<Star>> split;
    split.first.reserve(pairs.size());
    split.second.reserve(pairs.size());
    for (const StarPair &pair : pairs) {
        // Index k of both halves comes from pair k.
        split.first.push_back(pair.first);
        split.second.push_back(pair.second);
    }
    return split;
}

} // namespace orbiscribe
