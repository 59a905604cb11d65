// Translation-only registration of a frame against a target frame, to a fraction of a pixel.
#pragma once

#include "analysis/TransformError.h"
#include "platform/imaging/Geometry.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <expected>
#include <memory>

namespace orbiscribe {

/// Where a frame's content lies in the target: content at pixel p of the frame is at p + shift
/// in the target (x the column, y the row from the top).
struct TranslationalAlignment
{
    Point shift;
    /// Normalised correlation of the target's star windows with the shifted frame, -1..1.
    double correlation = 0;
};

/// The target frame prepared once (grey pyramid, star windows, windowed spectrum) so that many
/// frames can be registered against it from several threads at once.
///
/// A frame is found by phase correlation at a quarter of its size, then refined by Gauss-Newton
/// steps on small windows around the target's stars at quarter, half and full size; the finer
/// levels fit a small turn of the frame along with the shift. The last fit uses only the
/// windows that agree with the motion found (a hot pixel or a lost star leaves its window
/// disagreeing), and most windows must agree. A frame whose windows then correlate less than
/// `minimumCorrelation` (an unrelated frame) gets no alignment, and so does a frame whose turn
/// moves its corners by more than `maximumTurnDisplacement`: a translation cannot align it.
class TranslationalRegistration
{
public:
    static constexpr double minimumCorrelation = 0.6;
    /// A window whose content correlates less than this with the target's under the motion
    /// found does not take part in the last fit.
    static constexpr double minimumWindowCorrelation = 0.5;
    /// The most (pixels) a frame's turn may move its corners for its shift to be handed out.
    static constexpr double maximumTurnDisplacement = 0.04;

    /// Fails with insufficientData when the target shows too few stars to register on, and
    /// with unableToProcessImage when the pixels cannot be processed.
    [[nodiscard]] static std::expected<TranslationalRegistration, TransformError>
    prepare(const cv::Mat &targetPixels);

    /// Registers a frame of the target's size (CV_32FC3 R,G,B or CV_32FC1). Thread-safe.
    [[nodiscard]] std::expected<TranslationalAlignment, TransformError>
    align(const cv::Mat &framePixels) const;

    cv::Size size() const;

    struct Target;

private:
    explicit TranslationalRegistration(std::shared_ptr<const Target> target);

    std::shared_ptr<const Target> target_;
};

} // namespace orbiscribe
