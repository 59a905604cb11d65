// Trying other references from the star lists a detection already holds.
#include "analysis/ReferenceChoice.h"

#include "analysis/StarDetectorOperation.h"
#include "analysis/TransformOperation.h"

#include <algorithm>

namespace orbiscribe {

namespace {

// Only the first triangleStarCount (20) stars make triangles, so a list of 25 yields the triangles
// of its first 20, and fewer than three stars yield none.
std::vector<Constellation> triangles(const std::vector<Star> &stars)
{
    return allConstellations(std::vector<Star>(
        stars.begin(), stars.begin() + std::ptrdiff_t(std::min(stars.size(), triangleStarCount))));
}

// The frame's star pairs with the reference, as the triangle and star matching make them.
std::optional<std::expected<std::vector<StarPair>, TransformError>>
starPairs(const std::vector<Star> &frame, const std::vector<Star> &reference,
          const KDTree<Constellation> &referenceTriangles, Logger &logger,
          const CancelCheck &isCancelled)
{
    std::vector<ConstellationPair> pairs;
    for (const Constellation &triangle : triangles(frame)) {
        // Checked once per frame triangle; a cancel returns nothing, which the caller passes on as
        // nothing rather than as an error.
        if (isCancelled())
            return std::nullopt;
        const auto matches = matchingConstellations(triangle, referenceTriangles);
        pairs.insert(pairs.end(), matches.begin(), matches.end());
    }
    // No reference triangle matched any frame triangle, so there is nothing to vote on.
    if (pairs.empty())
        return std::unexpected(TransformError::insufficientData);
    const auto table = voteMatrix(pairs, logger, isCancelled);
    if (!table)
        return std::nullopt;
    auto voted = starPairsByVote(*table, isCancelled);
    if (!voted)
        return std::nullopt;
    // The voted pairs fix a motion, and the frame's stars beyond the triangles' 20 are then paired
    // where that motion puts them.
    return withStarsAlongMotion(std::move(*voted), frame, reference);
}

std::size_t presentCount(const DriftTransforms &transforms)
{
    return std::size_t(
        std::ranges::count_if(transforms, [](const auto &t) { return t.has_value(); }));
}

} // namespace

std::optional<DriftTransforms> transformsOnto(std::size_t reference,
                                              std::span<const std::vector<Star>> skyStars,
                                              std::span<const Size> sizes, Logger &logger,
                                              const CancelCheck &isCancelled)
{
    const std::size_t n = skyStars.size();
    DriftTransforms transforms(n);
    // An out-of-range reference leaves every frame absent.
    if (reference >= n)
        return transforms;
    transforms[reference] = AffineTransform::identity();
    // The reference's triangles are indexed once and searched for every frame; when make gives
    // nothing, each frame reaches frameMotion with insufficientData pairs.
    const auto referenceTriangles = KDTree<Constellation>::make(triangles(skyStars[reference]));
    // Sizes count only when there is one per frame; otherwise neither the reference size nor the
    // heights are passed.
    const bool sized = sizes.size() == n;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == reference || skyStars[i].empty())
            continue;
        std::expected<std::vector<StarPair>, TransformError> pairs =
            std::unexpected(TransformError::insufficientData);
        if (referenceTriangles) {
            auto matched = starPairs(skyStars[i], skyStars[reference], *referenceTriangles, logger,
                                     isCancelled);
            if (!matched)
                return std::nullopt;
            pairs = std::move(*matched);
        }
        std::optional<Size> referenceSize;
        if (sized)
            referenceSize = sizes[reference];
        // frameMotion also takes the frame's stars, so it is called even when pairing failed;
        // nothing from it ends the whole run with nothing.
        const auto found =
            frameMotion(pairs, skyStars[i], skyStars[reference], referenceSize, isCancelled);
        if (!found)
            return std::nullopt;
        // With no motion the frame stays absent.
        if (!found->motion)
            continue;
        std::optional<FrameHeights> heights;
        if (sized)
            heights = FrameHeights{sizes[i].height, sizes[reference].height};
        transforms[i] = coreImageTransform(*found->motion, heights);
    }
    return transforms;
}

std::optional<ReferenceChoice> betterReference(std::size_t reference,
                                               const DriftTransforms &transforms,
                                               std::span<const std::vector<Star>> skyStars,
                                               std::span<const Size> sizes, Logger &logger,
                                               const CancelCheck &isCancelled)
{
    const std::size_t n = std::min(transforms.size(), skyStars.size());
    std::vector<std::size_t> candidates;
    // Candidates are the frames the current alignment left out that have stars, in index order.
    for (std::size_t i = 0; i < n; ++i)
        if (!transforms[i] && i != reference && !skyStars[i].empty())
            candidates.push_back(i);
    // The reference's own frames count it too: the left-out ones can gather more only when
    // there are more of them.
    std::size_t bestCount = presentCount(transforms);
    // Example: with 10 frames of which 7 align, at most 3 are left out, and since 3 ≤ 7, nothing
    // is returned without trying any.
    if (candidates.size() <= bestCount)
        return std::nullopt;
    std::optional<ReferenceChoice> best;
    // A frame marked here was aligned by some earlier candidate, whether or not that candidate
    // became the best.
    std::vector<bool> gathered(n, false);
    for (const std::size_t candidate : candidates) {
        if (gathered[candidate])
            continue;
        // Each try is a full transformsOnto run over all n frames, so the cost grows with every
        // candidate tried.
        auto tried = transformsOnto(candidate, skyStars.first(n), sizes, logger, isCancelled);
        if (!tried)
            return std::nullopt;
        for (std::size_t i = 0; i < n; ++i)
            if ((*tried)[i])
                gathered[i] = true;
        // The count includes the candidate's own identity transform.
        const std::size_t count = presentCount(*tried);
        // Strictly more: on a tie the earlier candidate stands, and a candidate must beat the
        // current reference's count to be chosen.
        if (count > bestCount) {
            bestCount = count;
            best = ReferenceChoice{candidate, std::move(*tried)};
        }
    }
    return best;
}

} // namespace orbiscribe
