// One picture ready for the H.264 encoder.
#pragma once

#include "platform/video/VideoError.h"

#include <opencv2/core/mat.hpp>

#include <expected>
#include <memory>

struct AVFrame;

namespace orbiscribe {

/// A picture in the encoder's format (YUV 4:2:0, BT.709, limited range). Made on any thread,
/// so frames can be prepared in parallel while the encoder works on earlier ones. Move-only.
class VideoFrame
{
public:
    /// Converts an 8-bit R,G,B picture (CV_8UC3) of even width and height.
    [[nodiscard]] static std::expected<VideoFrame, VideoError> fromRGB(const cv::Mat &rgb);

    VideoFrame(VideoFrame &&) noexcept;
    VideoFrame &operator=(VideoFrame &&) noexcept;
    ~VideoFrame();

    int width() const;
    int height() const;

    /// The frame itself, for the writer; stays owned by this object.
    AVFrame *avFrame() const { return frame_; }

private:
    explicit VideoFrame(AVFrame *frame);

    AVFrame *frame_ = nullptr;
};

} // namespace orbiscribe
