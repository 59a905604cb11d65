// Conversion of R,G,B pictures to the encoder's YUV 4:2:0.
#include "platform/video/VideoFrame.h"

#include "platform/video/detail/AVHandles.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <string>
#include <utility>

namespace orbiscribe {

VideoFrame::VideoFrame(AVFrame *frame)
    : frame_(frame)
{}

VideoFrame::VideoFrame(VideoFrame &&other) noexcept
    : frame_(std::exchange(other.frame_, nullptr))
{}

VideoFrame &VideoFrame::operator=(VideoFrame &&other) noexcept
{
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = std::exchange(other.frame_, nullptr);
    }
    return *this;
}

VideoFrame::~VideoFrame()
{
    av_frame_free(&frame_);
}

int VideoFrame::width() const
{
    return frame_ ? frame_->width : 0;
}

int VideoFrame::height() const
{
    return frame_ ? frame_->height : 0;
}

std::expected<VideoFrame, VideoError> VideoFrame::fromRGB(const cv::Mat &rgb)
{
    if (rgb.type() != CV_8UC3 || rgb.empty())
        return std::unexpected(VideoError{VideoErrorCode::invalidFrame, "needs 8-bit R,G,B"});
    // 4:2:0 halves the chroma in both directions, which needs even dimensions.
    if (rgb.cols % 2 != 0 || rgb.rows % 2 != 0) {
        return std::unexpected(
            VideoError{VideoErrorCode::invalidFrame,
                       "odd size " + std::to_string(rgb.cols) + " x " + std::to_string(rgb.rows)});
    }

    detail::AVFramePtr frame(av_frame_alloc());
    if (!frame)
        return std::unexpected(VideoError{VideoErrorCode::outOfMemory, {}});
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = rgb.cols;
    frame->height = rgb.rows;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    if (int status = av_frame_get_buffer(frame.get(), 0); status < 0)
        return std::unexpected(
            VideoError{VideoErrorCode::outOfMemory, detail::avErrorText(status)});

    detail::SwsContextPtr scaler(sws_getContext(rgb.cols, rgb.rows, AV_PIX_FMT_RGB24, rgb.cols,
                                                rgb.rows, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                                nullptr, nullptr));
    if (!scaler)
        return std::unexpected(VideoError{VideoErrorCode::outOfMemory, "no converter"});
    // Full-range R,G,B in, BT.709 limited-range Y'CbCr out, as players assume for HD and 4K.
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler.get(), bt709, /*srcRange=*/1, bt709, /*dstRange=*/0,
                             /*brightness=*/0, /*contrast=*/1 << 16, /*saturation=*/1 << 16);

    const std::uint8_t *sourcePlanes[1] = {rgb.data};
    const int sourceStrides[1] = {static_cast<int>(rgb.step[0])};
    if (sws_scale(scaler.get(), sourcePlanes, sourceStrides, 0, rgb.rows, frame->data,
                  frame->linesize) != rgb.rows) {
        return std::unexpected(VideoError{VideoErrorCode::invalidFrame, "conversion failed"});
    }
    return VideoFrame(frame.release());
}

} // namespace orbiscribe
