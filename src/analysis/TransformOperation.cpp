// Rigid transform stage of the star alignment.
#include "analysis/TransformOperation.h"

namespace orbiscribe {

TransformOperation::TransformOperation(std::shared_ptr<StarMatchingOperation> sourceOperation,
                                       std::size_t index,
                                       std::shared_ptr<TargetIndexCalculator> targetIndexCalculator,
                                       std::vector<double> imageHeights)
    : sourceOperation_(std::move(sourceOperation))
    , index_(index)
    , targetIndexCalculator_(std::move(targetIndexCalculator))
    , imageHeights_(std::move(imageHeights))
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
    if (!pairs)
        return std::unexpected(pairs.error());
    const auto motion = refinedMotion(*pairs, [this] { return isCancelled(); }, &failureReason_);
    if (!motion)
        return std::nullopt;
    if (!*motion)
        return std::unexpected(motion->error());
    motion_ = **motion;
    std::optional<FrameHeights> heights;
    const std::size_t reference = targetIndexCalculator_->index();
    if (index_ < imageHeights_.size() && reference < imageHeights_.size())
        heights = FrameHeights{imageHeights_[index_], imageHeights_[reference]};
    return coreImageTransform(**motion, heights);
}

void TransformOperation::cleanup()
{
    sourceOperation_.reset();
    targetIndexCalculator_.reset();
}

} // namespace orbiscribe
