// Rigid transform stage of the star alignment.
#include "analysis/TransformOperation.h"

namespace orbiscribe {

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
    if (!targetIndexCalculator_ || targetIndexCalculator_->index() == index_) {
        motion_ = RigidMotion{};
        return AffineTransform::identity();
    }
    if (!sourceOperation_ || !sourceOperation_->result())
        return std::nullopt;
    const auto &pairs = *sourceOperation_->result();
    const std::size_t reference = targetIndexCalculator_->index();
    const bool sized = index_ < imageSizes_.size() && reference < imageSizes_.size();
    std::expected<RigidMotion, TransformError> motion;
    if (pairs) {
        std::optional<Size> size;
        if (sized)
            size = imageSizes_[reference];
        auto refined =
            refinedMotion(*pairs, [this] { return isCancelled(); }, &failureReason_, size);
        if (!refined)
            return std::nullopt;
        motion = std::move(*refined);
    } else {
        motion = std::unexpected(pairs.error());
        failureReason_ = "no triangle of its stars matches one of the reference's";
    }
    if (!motion && sized && !isCancelled()) {
        // Too few stars for triangles to pair them (a small sensor, large faint stars): the
        // few there are may still agree on one motion beyond any chance.
        const auto few = fewStarMotion(targetIndexCalculator_->skyStars(index_),
                                       targetIndexCalculator_->skyStars(reference),
                                       imageSizes_[reference]);
        if (few) {
            motion = few->motion;
            failureReason_.clear();
        } else {
            failureReason_ += "; of its few stars, " + few.error();
        }
    }
    if (!motion)
        return std::unexpected(motion.error());
    motion_ = *motion;
    std::optional<FrameHeights> heights;
    if (sized)
        heights = FrameHeights{imageSizes_[index_].height, imageSizes_[reference].height};
    return coreImageTransform(*motion, heights);
}

void TransformOperation::cleanup()
{
    sourceOperation_.reset();
    targetIndexCalculator_.reset();
}

} // namespace orbiscribe
