// The interface through which the stacking pipeline asks for the drift of a series of images.
#pragma once

#include "analysis/TransformError.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageError.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

class OperationQueue;

/// One transform per input image, in input order: absent where the image could not be
/// aligned. A transform moves the image's content onto the reference in the image layer's
/// bottom-left frame.
using DriftTransforms = std::vector<std::optional<AffineTransform>>;
using DriftResult = std::expected<DriftTransforms, TransformError>;
/// Fraction done, an optional debug picture and a message.
using DriftProgress =
    std::function<void(double fraction, const std::optional<Image> &picture, const std::string &)>;
using DriftCompletion = std::function<void(const DriftResult &)>;
/// An image whose pixels could not be had (a truncated file, too little memory): its place in
/// the input and why. Such an image has no transform, and the reason is the file's, not the
/// sky's.
using DriftUnreadable = std::function<void(std::size_t index, ImageError error)>;

class DriftDetector
{
public:
    virtual ~DriftDetector() = default;

    /// Returns at once; progress and the completion are called on the implementation's main
    /// queue. Every call gets exactly one completion, a cancelled one included; `unreadable`
    /// (when given, and where the implementation knows) is called just before it for each
    /// image that could not be read.
    virtual void detect(std::vector<Image> images, DriftProgress progress,
                        DriftCompletion completion, DriftUnreadable unreadable = {}) = 0;
    /// Stops the detections this detector is running; queues shared with other services are
    /// left alone.
    virtual void cancel() = 0;
};

/// Delivers a detection's one completion on the main queue without running it: for an input
/// that gives nothing to align.
void completeDetection(OperationQueue &mainQueue, DriftCompletion completion, DriftResult result);

} // namespace orbiscribe
