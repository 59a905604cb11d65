// Reference choice, triangle matching and star voting operations.
#include "analysis/StarMatchingOperations.h"

namespace orbiscribe {

TargetIndexCalculator::TargetIndexCalculator(
    std::vector<std::shared_ptr<StarDetectorOperation>> sourceOperations, std::size_t index)
    : sourceOperations_(std::move(sourceOperations))
    , index_(index)
{
    // Every detector stage is registered as a dependency of this calculator.
    for (const auto &source : sourceOperations_)
        addDependency(source);
}

// Reads each image's detected stars and finds the points that stay fixed on the sensor across the
// series. It stores each list without those points as that image's sky stars. It then picks the
// reference from the mean star sizes, which are taken before the sensor-fixed points are removed.
TargetIndexCalculator::OptionalResult TargetIndexCalculator::calculateResult()
{
    std::vector<double> means;
    std::vector<std::vector<Star>> starLists;
    means.reserve(sourceOperations_.size());
    for (const auto &source : sourceOperations_) {
        const auto &result = source->result();
        // A stage with no result yet leaves the whole choice undone.
        if (!result)
            return std::nullopt;
        // A failed detection counts as an image without stars: it gets a NaN mean and an empty
        // list, so it keeps its place in the series order.
        means.push_back(*result ? meanStarSize(**result) : meanStarSize({}));
        starLists.push_back(*result ? **result : std::vector<Star>{});
    }
    sensorFixed_ = sensorFixedPoints(starLists);
    // Cleared first so that a second run does not append after the old lists; skyStars_ then lines
    // up index for index with sourceOperations_.
    skyStars_.clear();
    for (std::vector<Star> &stars : starLists) {
        std::erase_if(stars, [this](const Star &star) { return isNearAny(star, sensorFixed_); });
        skyStars_.push_back(std::move(stars));
    }
    // The index held so far (the constructor's at first) is the fallback, and the choice is stored
    // back so that index() returns it.
    index_ = chooseReferenceIndex(means, index_.load());
    return index_.load();
}

const std::vector<Star> &TargetIndexCalculator::skyStars(std::size_t index) const
{
    // An out-of-range index gets one shared empty list, so the returned reference never dangles.
    static const std::vector<Star> none;
    return index < skyStars_.size() ? skyStars_[index] : none;
}

ConstellationMatchingOperation::ConstellationMatchingOperation(
    std::shared_ptr<ValueOperation<StarsAndConstellations, TransformError>> sourceOperation,
    std::shared_ptr<ValueOperation<ReferenceTrees, TransformError>> targetOperation,
    std::size_t index, std::shared_ptr<TargetIndexCalculator> targetIndexCalculator)
    : sourceOperation_(std::move(sourceOperation))
    , targetOperation_(std::move(targetOperation))
    , index_(index)
    , targetIndexCalculator_(std::move(targetIndexCalculator))
{}

ConstellationMatchingOperation::OptionalResult ConstellationMatchingOperation::calculateResult()
{
    // With no calculator, or when this is the reference image itself, the operation succeeds with
    // no pairs.
    if (!targetIndexCalculator_ || targetIndexCalculator_->index() == index_)
        return std::vector<ConstellationPair>{};
    // nullopt while an upstream stage has not produced a result yet.
    if (!sourceOperation_ || !sourceOperation_->result() || !targetOperation_ ||
        !targetOperation_->result())
        return std::nullopt;
    const auto &source = *sourceOperation_->result();
    const auto &target = *targetOperation_->result();
    if (!source)
        return std::unexpected(source.error());
    if (!target)
        return std::unexpected(target.error());
    std::vector<ConstellationPair> pairs;
    // Each triangle of this image is searched in the reference's triangle tree, with cancellation
    // checked between triangles.
    for (const Constellation &triangle : source->second) {
        if (isCancelled())
            return std::nullopt;
        const auto matches = matchingConstellations(triangle, target->second);
        pairs.insert(pairs.end(), matches.begin(), matches.end());
    }
    if (isCancelled())
        return std::nullopt;
    // When not one triangle found a partner the result is insufficientData, because an empty
    // success is left for the reference image only.
    if (pairs.empty())
        return std::unexpected(TransformError::insufficientData);
    return pairs;
}

void ConstellationMatchingOperation::cleanup()
{
    // Releases this operation's hold on the upstream stages and the calculator.
    sourceOperation_.reset();
    targetOperation_.reset();
    targetIndexCalculator_.reset();
}

StarMatchingOperation::StarMatchingOperation(
    std::shared_ptr<ConstellationMatchingOperation> sourceOperation, std::size_t index,
    std::shared_ptr<TargetIndexCalculator> targetIndexCalculator, Logger &logger)
    : sourceOperation_(std::move(sourceOperation))
    , index_(index)
    , targetIndexCalculator_(std::move(targetIndexCalculator))
    , logger_(logger)
{}

StarMatchingOperation::OptionalResult StarMatchingOperation::calculateResult()
{
    if (!targetIndexCalculator_ || targetIndexCalculator_->index() == index_)
        return std::vector<StarPair>{};
    if (!sourceOperation_ || !sourceOperation_->result())
        return std::nullopt;
    const auto &pairs = *sourceOperation_->result();
    if (!pairs)
        return std::unexpected(pairs.error());
    // Wraps this operation's own cancel state for the pure voting functions.
    const CancelCheck cancelled = [this] { return isCancelled(); };
    const auto table = voteMatrix(*pairs, logger_, cancelled);
    // Cancellation is checked again once counting has finished.
    if (!table || isCancelled())
        return std::nullopt;
    auto starPairs = starPairsByVote(*table, cancelled);
    if (!starPairs)
        return std::nullopt;
    // The frame's and the reference's sky stars, without sensor-fixed points, supply the extra
    // pairs found along the voted motion.
    const std::size_t reference = targetIndexCalculator_->index();
    return withStarsAlongMotion(std::move(*starPairs), targetIndexCalculator_->skyStars(index_),
                                targetIndexCalculator_->skyStars(reference));
}

void StarMatchingOperation::cleanup()
{
    sourceOperation_.reset();
    targetIndexCalculator_.reset();
}

} // namespace orbiscribe
