// Rigid transform stage of the star alignment.
#include "analysis/TransformOperation.h"

namespace orbiscribe {

// Tries the refined fit of the triangle pairs first; when that gives no motion and the reference's
// size is known, it falls back to the few-star match and keeps the reasons for any failure that
// remains.
std::optional<FoundMotion>
frameMotion(const std::expected<std::vector<StarPair>, TransformError> &pairs,
            std::span<const Star> frame, std::span<const Star> reference,
            std::optional<Size> referenceSize, const CancelCheck &isCancelled)
{
    // Starts as insufficientData with an empty reason, so the result reports a failure until a
    // motion is actually set.
    FoundMotion found{std::unexpected(TransformError::insufficientData), {}};
    if (pairs) {
        auto refined = refinedMotion(*pairs, isCancelled, &found.failureReason, referenceSize);
        // refinedMotion gives nothing only on cancellation, and frameMotion passes that on.
        if (!refined)
            return std::nullopt;
        found.motion = std::move(*refined);
    } else {
        found.motion = std::unexpected(pairs.error());
        found.failureReason = "no triangle of its stars matches one of the reference's";
    }
    // The fallback needs the reference's size. A cancel seen here still returns the failure rather
    // than nothing.
    if (!found.motion && referenceSize && !isCancelled()) {
        // Too few stars for triangles to pair them (a small sensor, large faint stars): the
        // few there are may still agree on one motion beyond any chance.
        const auto few = fewStarMotion(frame, reference, *referenceSize);
        if (few) {
            found.motion = few->motion;
            // The few-star motion succeeded, so the triangle fit's failure reason no longer
            // applies.
            found.failureReason.clear();
        } else {
            // Joins both reasons, e.g. "no triangle of its stars matches one of the reference's;
            // matched star by star, " followed by the few-star reason.
            found.failureReason += "; matched star by star, " + few.error();
        }
    }
    return found;
}

TransformOperation::TransformOperation(std::shared_ptr<StarMatchingOperation> sourceOperation,
                                       std::size_t index,
                                       std::shared_ptr<TargetIndexCalculator> targetIndexCalculator,
                                       std::vector<Size> imageSizes)
    : sourceOperation_(std::move(sourceOperation))
    , index_(index)
    , targetIndexCalculator_(std::move(targetIndexCalculator))
    , imageSizes_(std::move(imageSizes))
{}

TransformOperation::OptionalResult TransformOperation::calculateResult()
{
    // Without a calculator, or for the reference image itself, the result is the identity and
    // motion_ is the default motion (unit rotation, zero translation).
    if (!targetIndexCalculator_ || targetIndexCalculator_->index() == index_) {
        motion_ = RigidMotion{};
        return AffineTransform::identity();
    }
    // The pairs' stage has not delivered yet, so there is no result yet.
    if (!sourceOperation_ || !sourceOperation_->result())
        return std::nullopt;
    const auto &pairs = *sourceOperation_->result();
    const std::size_t reference = targetIndexCalculator_->index();
    // Sizes are used only when both indices fall inside imageSizes. An empty list leaves out both
    // the few-star match and the height terms.
    const bool sized = index_ < imageSizes_.size() && reference < imageSizes_.size();
    std::optional<Size> size;
    if (sized)
        size = imageSizes_[reference];
    auto found = frameMotion(pairs, targetIndexCalculator_->skyStars(index_),
                             targetIndexCalculator_->skyStars(reference), size,
                             [this] { return isCancelled(); });
    if (!found)
        return std::nullopt;
    // The reason is stored before the motion is checked, so failureReason() explains a failure.
    failureReason_ = std::move(found->failureReason);
    const auto &motion = found->motion;
    // On failure motion_ stays unset.
    if (!motion)
        return std::unexpected(motion.error());
    motion_ = *motion;
    std::optional<FrameHeights> heights;
    if (sized)
        heights = FrameHeights{imageSizes_[index_].height, imageSizes_[reference].height};
    // With heights, y is reversed about each frame's own height, which keeps rotated frames exact.
    return coreImageTransform(*motion, heights);
}

void TransformOperation::cleanup()
{
    // Releases this stage's shares of the pair-matching stage and the reference chooser. motion_
    // and failureReason_ stay readable.
    sourceOperation_.reset();
    targetIndexCalculator_.reset();
}

} // namespace orbiscribe
