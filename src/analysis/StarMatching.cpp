// Reference choice, triangle matching and star voting.
#include "analysis/StarMatching.h"

#include "analysis/Statistics.h"
#include "foundation/Logger.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_set>

namespace orbiscribe {

double meanStarSize(std::span<const Star> stars)
{
    if (stars.empty())
        return std::nan("");
    if (stars.size() == 1)
        return stars.front().size;
    double sum = 0;
    for (const Star &star : stars)
        sum += star.size;
    return sum / double(stars.size());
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
        const double spread = finiteMeans.size() == 1 ? 0.0 : std::sqrt(variance(finiteMeans));
        const double target = median(finiteMeans) + spread;
        for (std::size_t i = 0; i < meanStarSizes.size(); ++i) {
            const double mean = meanStarSizes[i];
            if (std::isfinite(mean) && std::trunc(mean) == std::trunc(target))
                return i;
        }
    }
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
    return (triangle.a.size - triangle.b.size) > (triangle.a.size - triangle.c.size);
}

std::vector<ConstellationPair> matchingConstellations(const Constellation &source,
                                                      const KDTree<Constellation> &targets)
{
    std::vector<ConstellationPair> pairs;
    const bool sourceFlag = sizeOrderFlag(source);
    const auto sourceSizes = source.normalizedSizes();
    for (const Constellation &candidate : targets.nearest(source, 0.002)) {
        if (sizeOrderFlag(candidate) != sourceFlag)
            continue;
        const auto candidateSizes = candidate.normalizedSizes();
        double sum = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const double difference = sourceSizes[i] - candidateSizes[i];
            sum += difference * difference;
        }
        if (sum < 0.000001)
            pairs.push_back({source, candidate});
    }
    return pairs;
}

std::vector<Star> uniqueStars(std::span<const Constellation> constellations)
{
    std::unordered_set<Star, StarHash> seen;
    std::vector<Star> stars;
    for (const Constellation &triangle : constellations)
        for (const Star *vertex : {&triangle.a, &triangle.b, &triangle.c})
            if (seen.insert(*vertex).second)
                stars.push_back(*vertex);
    std::ranges::stable_sort(stars, {}, &Star::size);
    return stars;
}

static std::optional<std::size_t> positionOf(const std::vector<Star> &stars, const Star &star)
{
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
    const std::size_t n = std::max(sourceStars.size(), targetStars.size());
    std::vector<double> votes(n * n, 0.0);
    for (const ConstellationPair &pair : pairs) {
        if (isCancelled())
            return std::nullopt;
        const std::array<const Star *, 3> fromVertices{&pair.from.a, &pair.from.b, &pair.from.c};
        const std::array<const Star *, 3> targetVertices{&pair.target.a, &pair.target.b,
                                                         &pair.target.c};
        for (std::size_t v = 0; v < 3; ++v) {
            const auto i = positionOf(sourceStars, *fromVertices[v]);
            const auto k = positionOf(targetStars, *targetVertices[v]);
            if (!i || !k) {
                logger.warning("StarMatchingOperation: Either source or target constellations "
                               "were empty. This should never happen.");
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

double voteThreshold(const VoteTable &table)
{
    const auto &votes = table.votes.data();
    if (votes.empty())
        return 3.0;
    double cast = 0;
    for (double count : votes)
        cast += count;
    return std::max(3.0, 2.0 * cast / double(votes.size()));
}

std::optional<std::vector<StarPair>> starPairsByVote(const VoteTable &table,
                                                     const CancelCheck &isCancelled)
{
    const std::size_t n = std::size_t(table.votes.rows());
    const auto &votes = table.votes.data();
    const auto cell = [&](std::size_t i, std::size_t k) { return votes[i + k * n]; };
    const double threshold = voteThreshold(table);

    // The unique best target of every source star and the unique best source of every target.
    const auto uniqueBest = [&](std::size_t fixed,
                                bool fixedIsSource) -> std::optional<std::size_t> {
        std::optional<std::size_t> best;
        bool tied = false;
        for (std::size_t other = 0; other < n; ++other) {
            const double count = fixedIsSource ? cell(fixed, other) : cell(other, fixed);
            const double bestCount =
                !best ? -1.0 : (fixedIsSource ? cell(fixed, *best) : cell(*best, fixed));
            if (count > bestCount) {
                best = other;
                tied = false;
            } else if (count == bestCount) {
                tied = true;
            }
        }
        if (tied)
            return std::nullopt;
        return best;
    };

    struct Candidate
    {
        std::size_t source;
        std::size_t target;
        int votes;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < table.sourceStars.size(); ++i) {
        const auto k = uniqueBest(i, /*fixedIsSource=*/true);
        if (k && *k < table.targetStars.size() && cell(i, *k) >= threshold &&
            uniqueBest(*k, /*fixedIsSource=*/false) == i)
            candidates.push_back({i, *k, int(cell(i, *k))});
        if (isCancelled())
            return std::nullopt;
    }
    std::ranges::stable_sort(candidates, {}, &Candidate::votes);
    std::vector<StarPair> pairs;
    pairs.reserve(candidates.size());
    for (const Candidate &candidate : candidates)
        pairs.emplace_back(table.sourceStars[candidate.source],
                           table.targetStars[candidate.target]);
    return pairs;
}

double quantile(std::span<const double> sortedValues, double q)
{
    const double position = double(sortedValues.size()) * q + 0.5;
    const double lower = std::floor(position);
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
        split.first.push_back(pair.first);
        split.second.push_back(pair.second);
    }
    return split;
}

} // namespace orbiscribe
