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
    /// Converts an 8-bit R,G,B picture (CV_8UC3) of even width and height. For a series of
    /// frames, a `VideoFrameConverter` does the same without setting up each time.
    [[nodiscard]] static std::expected<VideoFrame, VideoError> fromRGB(const cv::Mat &rgb);

    VideoFrame(VideoFrame &&) noexcept;
    VideoFrame &operator=(VideoFrame &&) noexcept;
    ~VideoFrame();

    int width() const;
    int height() const;

    /// The frame itself, for the writer; stays owned by this object.
    AVFrame *avFrame() const { return frame_; }

private:
    friend class VideoFrameConverter;
    explicit VideoFrame(AVFrame *frame);

    AVFrame *frame_ = nullptr;
};

/// Converts 8-bit R,G,B pictures of one size into frames, one after another: the colour
/// converter is set up once, and the frames' memory is used again once the frames made from it
/// (and the encoder's references to them) are gone, so a long series does not ask the system
/// for fresh pages every frame. Use one converter on one thread at a time; the frames it made
/// may outlive it.
class VideoFrameConverter
{
public:
    VideoFrameConverter(int width, int height);
    ~VideoFrameConverter();

    VideoFrameConverter(const VideoFrameConverter &) = delete;
    VideoFrameConverter &operator=(const VideoFrameConverter &) = delete;

    /// `rgb` must be CV_8UC3 of the converter's size, which must be even in both directions
    /// (4:2:0 halves the chroma both ways); with `blueFirst` its channels are B,G,R, as OpenCV
    /// decodes them, which the converter reads as they are.
    [[nodiscard]] std::expected<VideoFrame, VideoError> convert(const cv::Mat &rgb,
                                                                bool blueFirst = false);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace orbiscribe
