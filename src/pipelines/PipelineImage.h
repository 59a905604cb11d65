// The image handle of the pipelines: a source and the operations applied to it, made into
// pixels one frame at a time.
#pragma once

#include "analysis/ImageAnalyzer.h"
#include "pipelines/ColorAdjustment.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/Image.h"

#include <opencv2/core/mat.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orbiscribe {

class StageTimes;

/// A pipeline image made ready to be added to a stack: rendered up to a last move, which
/// adding does straight into the sums.
struct StackFrame
{
    /// Linear light, CV_32FC1 (a grey source) or CV_32FC3.
    cv::Mat values;
    /// Empty where everything is covered.
    cv::Mat coverage;
    std::optional<AffineTransform> move;

    /// Adds weight × the frame (moved, where it has a move) to `sum` (CV_32FC1 or CV_32FC3;
    /// a colour frame needs a colour sum) and weight × coverage to `sumCoverage`, over the part
    /// both share from the top-left corner. Row-parallel; the same at any thread count.
    void addTo(cv::Mat &sum, cv::Mat &sumCoverage, float weight) const;
    /// As PipelineImage::preview, of the frame before its move.
    [[nodiscard]] std::expected<Image, ImageAnalyzerError> preview(int longestSide) const;
};

/// A recipe, cheap to copy: the source image plus the operations applied to it, in order.
/// Nothing is computed until render, accumulate or one of the derived images is read, so a
/// long series of large frames never sits in memory at once.
///
/// Pixels are linear-light R,G,B floats (see the imaging layer for the source's encoding);
/// coordinates count from the top-left corner, x to the right, y downward, pixel centres at
/// whole numbers. Thread safety: every member may be called from any thread.
class PipelineImage
{
public:
    /// An empty image: extent 0 x 0, and rendering fails.
    PipelineImage();
    /// A source whose values carry the sRGB curve, as every decoded file does.
    static PipelineImage fromEncoded(Image source);
    /// A source already in linear light.
    static PipelineImage fromLinear(Image source);

    Size extent() const;
    bool isEmpty() const;
    /// The source's file name (see Image::name), kept through every operation.
    std::string name() const;
    /// The source's file, for a source read from one.
    std::optional<std::filesystem::path> sourceFile() const;

    /// Hot and dead pixels replaced by the median of their neighbours.
    PipelineImage removingSensorNoise() const;
    /// Exposure, colour controls, hue and gamma; the defaults return this same recipe.
    PipelineImage adjusted(const ColorAdjustment &adjustment) const;
    /// Moved by `transform` (source pixels to target pixels) into a frame of `extent`,
    /// Lanczos-4 clamped to the nearest pixels' range (no ringing around bright stars) and
    /// transparent where the source does not reach. Nothing when the moved
    /// source misses that frame, or the transform cannot be inverted.
    std::optional<PipelineImage> transformed(const AffineTransform &transform, Size extent) const;

    /// The pixels (CV_32FC3, linear); a moved image is black where its source does not reach.
    /// Called on a worker: this decodes the source. The matrix may be shared: do not modify it.
    [[nodiscard]] std::expected<cv::Mat, ImageAnalyzerError> render() const;
    /// The frame to add to a stack of `stackExtent`: a last move into that extent is left to
    /// the adding, which warps straight into the sums. Called on a worker: this decodes the
    /// source. A failure says why (a truncated file, too little memory...). With `stageTimes`,
    /// the decoding is timed as reading and the steps as rendering.
    [[nodiscard]] std::expected<StackFrame, ImageError>
    stackFrame(Size stackExtent, StageTimes *stageTimes = nullptr) const;

    /// The image with the sRGB curve applied (clamped to 0..1), for showing it and for the
    /// drift detectors, rendered when first read and released by releasePixels; one channel
    /// when the source is grey and no colour step applies.
    Image encodedImage() const;
    /// What the drift detectors search: the source itself when the recipe only removes sensor
    /// noise from a decoded file, whose samples already carry the sRGB curve (the star search
    /// reads them as they are and tells stars from hot pixels itself, so the frame is not
    /// rendered for it as well as for the stack); encodedImage otherwise.
    Image detectableImage() const;
    /// A small copy with the sRGB curve, at most `longestSide` pixels on its longer side (never
    /// enlarged), rendered now: call it on a worker.
    [[nodiscard]] std::expected<Image, ImageAnalyzerError> preview(int longestSide) const;

    /// True when both handles are copies of one recipe.
    bool isSameImage(const PipelineImage &other) const { return state_ == other.state_; }

    struct State;

private:
    explicit PipelineImage(std::shared_ptr<const State> state);

    std::shared_ptr<const State> state_;
};

} // namespace orbiscribe
