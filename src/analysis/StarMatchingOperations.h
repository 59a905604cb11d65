// The middle stages of the star alignment: reference choice, k-d trees, triangle and star
// matching, as operations of the alignment graph.
#pragma once

#include "analysis/StarDetectorOperation.h"
#include "analysis/StarMatching.h"
#include "foundation/ValueOperation.h"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orbiscribe {

class Logger;

/// Chooses the reference image from the mean star size of every image (see
/// chooseReferenceIndex). Depends on every star stage.
class TargetIndexCalculator : public ValueOperation<std::size_t, TransformError>
{
public:
    TargetIndexCalculator(std::vector<std::shared_ptr<StarDetectorOperation>> sourceOperations,
                          std::size_t index);

    /// The reference's position; the fallback until the calculator has run. Read it once the
    /// calculator has finished.
    std::size_t index() const { return index_.load(); }

    /// The series' sensor-fixed points (see sensorFixedPoints), which the matching leaves out.
    /// Read it once the calculator has finished.
    const std::vector<Star> &sensorFixed() const { return sensorFixed_; }

    /// The stars of the image at `index` less the sensor-fixed points, brightest first; empty
    /// for an image without stars. Read it once the calculator has finished.
    const std::vector<Star> &skyStars(std::size_t index) const;
    /// Every image's sky stars, in the series' order. Read it once the calculator has finished.
    const std::vector<std::vector<Star>> &skyStarLists() const { return skyStars_; }

protected:
    OptionalResult calculateResult() override;
    void cleanup() override { sourceOperations_.clear(); }

private:
    std::vector<std::shared_ptr<StarDetectorOperation>> sourceOperations_;
    std::atomic<std::size_t> index_;
    std::vector<Star> sensorFixed_;
    std::vector<std::vector<Star>> skyStars_;
};

/// A k-d tree over the elements of the reference image's stage.
template <KDElement Element>
class DynamicKDTreeOperation : public ValueOperation<KDTree<Element>, TransformError>
{
public:
    using Source = std::shared_ptr<ValueOperation<std::vector<Element>, TransformError>>;
    using OptionalResult = typename ValueOperation<KDTree<Element>, TransformError>::OptionalResult;
    using Elements = std::expected<std::vector<Element>, TransformError>;
    /// The elements of the image at an index, made when the tree needs them.
    using ElementMaker = std::function<Elements(std::size_t index)>;

    /// Over the result of the reference's operation; waits for every one of them.
    DynamicKDTreeOperation(std::vector<Source> sourceOperations,
                           std::shared_ptr<TargetIndexCalculator> targetIndexCalculator)
        : sourceOperations_(std::move(sourceOperations))
        , targetIndexCalculator_(std::move(targetIndexCalculator))
    {
        for (const Source &source : sourceOperations_)
            this->addDependency(source);
        if (targetIndexCalculator_)
            this->addDependency(targetIndexCalculator_);
    }

    /// Over the elements `maker` makes for the reference; waits for the calculator only, so
    /// that no image's elements need to be held until the reference is known.
    DynamicKDTreeOperation(ElementMaker maker,
                           std::shared_ptr<TargetIndexCalculator> targetIndexCalculator)
        : maker_(std::move(maker))
        , targetIndexCalculator_(std::move(targetIndexCalculator))
    {
        if (targetIndexCalculator_)
            this->addDependency(targetIndexCalculator_);
    }

protected:
    OptionalResult calculateResult() override
    {
        if (!targetIndexCalculator_)
            return std::nullopt;
        const std::size_t index = targetIndexCalculator_->index();
        if (maker_)
            return treeOf(maker_(index));
        if (index >= sourceOperations_.size() || !sourceOperations_[index]->result())
            return std::nullopt;
        return treeOf(*sourceOperations_[index]->result());
    }

    void cleanup() override
    {
        sourceOperations_.clear();
        maker_ = nullptr;
        targetIndexCalculator_.reset();
    }

private:
    static OptionalResult treeOf(const Elements &elements)
    {
        if (!elements)
            return std::unexpected(elements.error());
        if (elements->empty())
            return std::unexpected(TransformError::insufficientData);
        auto tree = KDTree<Element>::make(*elements);
        if (!tree)
            return std::unexpected(TransformError::insufficientData);
        return std::move(*tree);
    }

    std::vector<Source> sourceOperations_;
    ElementMaker maker_;
    std::shared_ptr<TargetIndexCalculator> targetIndexCalculator_;
};

using StarsAndConstellations = std::pair<std::vector<Star>, std::vector<Constellation>>;
using ReferenceTrees = std::pair<KDTree<Star>, KDTree<Constellation>>;

/// Pairs every triangle of one image with the reference triangles of nearly the same shape.
/// The reference image itself succeeds with no pairs.
class ConstellationMatchingOperation
    : public ValueOperation<std::vector<ConstellationPair>, TransformError>
{
public:
    ConstellationMatchingOperation(
        std::shared_ptr<ValueOperation<StarsAndConstellations, TransformError>> sourceOperation,
        std::shared_ptr<ValueOperation<ReferenceTrees, TransformError>> targetOperation,
        std::size_t index, std::shared_ptr<TargetIndexCalculator> targetIndexCalculator);

protected:
    OptionalResult calculateResult() override;
    void cleanup() override;

private:
    std::shared_ptr<ValueOperation<StarsAndConstellations, TransformError>> sourceOperation_;
    std::shared_ptr<ValueOperation<ReferenceTrees, TransformError>> targetOperation_;
    std::size_t index_;
    std::shared_ptr<TargetIndexCalculator> targetIndexCalculator_;
};

/// Turns one image's triangle pairs into star pairs by voting. The reference image itself
/// succeeds with no pairs.
class StarMatchingOperation : public ValueOperation<std::vector<StarPair>, TransformError>
{
public:
    /// The logger must outlive the operation.
    StarMatchingOperation(std::shared_ptr<ConstellationMatchingOperation> sourceOperation,
                          std::size_t index,
                          std::shared_ptr<TargetIndexCalculator> targetIndexCalculator,
                          Logger &logger);

protected:
    OptionalResult calculateResult() override;
    void cleanup() override;

private:
    std::shared_ptr<ConstellationMatchingOperation> sourceOperation_;
    std::size_t index_;
    std::shared_ptr<TargetIndexCalculator> targetIndexCalculator_;
    Logger &logger_;
};

} // namespace orbiscribe
