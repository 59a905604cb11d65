// A second look at the reference of a star alignment, from the star lists alone.
#pragma once

#include "analysis/DriftDetector.h"
#include "analysis/Star.h"
#include "analysis/StarMatching.h"

#include <optional>
#include <span>
#include <vector>

namespace orbiscribe {

class Logger;

/// Every frame's transform onto the frame at `reference` (the identity for itself), from the
/// frames' sky stars (brightest first, sensor-fixed points left out) and sizes: the stages of the
/// alignment after the star search, run in one go. Absent for a frame that cannot be aligned.
/// Nothing when cancelled.
std::optional<DriftTransforms> transformsOnto(std::size_t reference,
                                              std::span<const std::vector<Star>> skyStars,
                                              std::span<const Size> sizes, Logger &logger,
                                              const CancelCheck &isCancelled);

struct ReferenceChoice
{
    std::size_t reference = 0;
    DriftTransforms transforms;
};

/// The frames that match each other, when the chosen reference is not among them: when the
/// frames left out by `transforms` (those onto `reference`) could gather more of the series
/// than the reference did, each of them with stars is tried as the reference in turn (one
/// whose frames another already gathered is passed over) and the first that gathers the most
/// frames, more than the reference, is chosen. A series of one sky keeps its reference at no
/// cost. Nothing when the reference stands (or when cancelled).
std::optional<ReferenceChoice> betterReference(std::size_t reference,
                                               const DriftTransforms &transforms,
                                               std::span<const std::vector<Star>> skyStars,
                                               std::span<const Size> sizes, Logger &logger,
                                               const CancelCheck &isCancelled);

} // namespace orbiscribe
