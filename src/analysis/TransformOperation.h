// The last per-image stage of the star alignment: the rigid transform onto the reference.
#pragma once

#include "analysis/StarMatchingOperations.h"
#include "analysis/TransformEstimation.h"
#include "platform/imaging/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace orbiscribe {

/// One frame's motion onto the reference, fitted from its star pairs (or, where they give none,
/// from its stars one by one: fewStarMotion), and why there is none.
struct FoundMotion
{
    std::expected<RigidMotion, TransformError> motion;
    std::string failureReason;
};

/// The last step of one frame's alignment: `pairs` are the frame's star pairs or why there are
/// none; `frame` and `reference` the two frames' sky stars, brightest first; with the
/// reference's size the motion must meet maximumMotionError there and the few-star match is
/// tried. Nothing when cancelled.
[[nodiscard]] std::optional<FoundMotion>
frameMotion(const std::expected<std::vector<StarPair>, TransformError> &pairs,
            std::span<const Star> frame, std::span<const Star> reference,
            std::optional<Size> referenceSize, const CancelCheck &isCancelled);

/// Fits and refines the rigid motion of one image's star pairs and delivers it as the
/// transform the drift correction applies (bottom-left frame). The reference gets the identity.
/// When the pairs give no motion, the image's few stars are matched to the reference's
/// directly (fewStarMotion), which needs the images' sizes.
class TransformOperation : public ValueOperation<AffineTransform, TransformError>
{
public:
    /// `imageSizes` holds the size of every image of the series; with them the transform is
    /// exact for rotations too. Empty leaves the height terms and the few-star match out.
    TransformOperation(std::shared_ptr<StarMatchingOperation> sourceOperation, std::size_t index,
                       std::shared_ptr<TargetIndexCalculator> targetIndexCalculator,
                       std::vector<Size> imageSizes = {});

    /// The fitted motion in detector pixels, once the operation has succeeded.
    const std::optional<RigidMotion> &motion() const { return motion_; }
    /// Why the pairs gave no transform, once the refinement has failed; empty otherwise.
    const std::string &failureReason() const { return failureReason_; }

protected:
    OptionalResult calculateResult() override;
    void cleanup() override;

private:
    std::shared_ptr<StarMatchingOperation> sourceOperation_;
    std::size_t index_;
    std::shared_ptr<TargetIndexCalculator> targetIndexCalculator_;
    std::vector<Size> imageSizes_;
    std::optional<RigidMotion> motion_;
    std::string failureReason_;
};

} // namespace orbiscribe
