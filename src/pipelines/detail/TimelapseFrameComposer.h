// Draws one decoded frame file onto a video-sized picture and converts it for the encoder.
#pragma once

#include "pipelines/ImageProcessorPipelineDelegate.h"
#include "pipelines/TimelapseImagePipelineConfiguration.h"
#include "platform/imaging/Image.h"
#include "platform/video/VideoFrame.h"

#include <opencv2/core/mat.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace orbiscribe::detail {

/// Why a frame could not be made: for the log, and for the photographer.
struct FrameFailure
{
    std::string message;
    LeftOutReason reason = LeftOutReason::unreadable;
    /// The reader's own, when the file could not be read.
    std::optional<ImageError> error = std::nullopt;
};

/// Places pictures on a black 8-bit colour canvas of the video's size, as the resize mode says
/// (TimelapseImagePipeline::drawingRect), and turns the result into encoder frames. The
/// canvas, the scaled copy and the frame memory are kept from one frame to the next, so a
/// series costs no fresh allocation per frame; the work stays in the samples' own depth and
/// ends in 8 bits. One composer per thread.
class TimelapseFrameComposer
{
public:
    TimelapseFrameComposer(int width, int height, TimelapseResizeMode mode);

    /// The picture of `samples` (see ImageSamples: 1 or 3 channels, 8-bit, 16-bit or float)
    /// as the video shows it: CV_8UC3 in the samples' channel order, the video's size. Where
    /// the picture does not reach is black, whatever an earlier frame showed. The result is
    /// valid until the next call and may share the samples' memory: do not modify either.
    cv::Mat compose(const ImageSamples &samples);

    /// Decodes the file, composes and converts it; the failure says what failed.
    std::expected<VideoFrame, FrameFailure> frame(const std::filesystem::path &file);

private:
    void drawVisiblePart(const cv::Mat &part, double unit, cv::Mat &target);

    int width_;
    int height_;
    TimelapseResizeMode mode_;
    cv::Mat canvas_;
    cv::Mat scaled_;
    cv::Mat eightBit_;
    VideoFrameConverter converter_;
};

} // namespace orbiscribe::detail
