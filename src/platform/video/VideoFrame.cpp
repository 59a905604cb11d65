// Conversion of R,G,B (or B,G,R) pictures to the encoder's YUV 4:2:0.
#include "platform/video/VideoFrame.h"

#include "platform/video/detail/AVHandles.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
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
    return VideoFrameConverter(rgb.cols, rgb.rows).convert(rgb);
}

namespace {

// Rows of every plane start on this boundary, which the converter's vector code prefers.
constexpr int planeAlignment = 64;

struct BufferPoolDeleter
{
    // The pool itself goes once the last frame made from it has let go of its buffer.
    void operator()(AVBufferPool *pool) const { av_buffer_pool_uninit(&pool); }
};

// A converter from `source` to YUV 4:2:0 of the same size, ranges and coefficients still to
// be set. B,G,R must give the frame R,G,B gives, bit for bit, but for B,G,R to 4:2:0 at the
// same size swscale picks a special routine that takes the chroma of single pixels instead of
// filtering it; it does so only when set up with equal ranges, so a B,G,R converter is set up
// for full-range output, which the caller's limited range then replaces.
SwsContext *newScaler(int width, int height, AVPixelFormat source)
{
    if (source != AV_PIX_FMT_BGR24)
        return sws_getContext(width, height, source, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                              nullptr, nullptr, nullptr);
    detail::SwsContextPtr scaler(sws_alloc_context());
    if (!scaler)
        return nullptr;
    const std::pair<const char *, std::int64_t> options[] = {
        {"srcw", width},
        {"srch", height},
        {"src_format", source},
        {"dstw", width},
        {"dsth", height},
        {"dst_format", AV_PIX_FMT_YUV420P},
        {"sws_flags", SWS_BICUBIC},
        {"dst_range", 1},
    };
    for (const auto &[name, value] : options) {
        if (av_opt_set_int(scaler.get(), name, value, 0) < 0)
            return nullptr;
    }
    if (sws_init_context(scaler.get(), nullptr, nullptr) < 0)
        return nullptr;
    return scaler.release();
}

} // namespace

struct VideoFrameConverter::State
{
    int width = 0;
    int height = 0;
    detail::SwsContextPtr scaler;
    AVPixelFormat scalerSource = AV_PIX_FMT_NONE;
    std::unique_ptr<AVBufferPool, BufferPoolDeleter> pool;
};

VideoFrameConverter::VideoFrameConverter(int width, int height)
    : state_(std::make_unique<State>())
{
    state_->width = width;
    state_->height = height;
}

VideoFrameConverter::~VideoFrameConverter() = default;

std::expected<VideoFrame, VideoError> VideoFrameConverter::convert(const cv::Mat &rgb,
                                                                   bool blueFirst)
{
    State &state = *state_;
    if (rgb.type() != CV_8UC3 || rgb.empty())
        return std::unexpected(VideoError{VideoErrorCode::invalidFrame, "needs 8-bit R,G,B"});
    if (rgb.cols != state.width || rgb.rows != state.height) {
        return std::unexpected(VideoError{
            VideoErrorCode::invalidFrame,
            std::to_string(rgb.cols) + " x " + std::to_string(rgb.rows) + " picture for " +
                std::to_string(state.width) + " x " + std::to_string(state.height) + " frames"});
    }
    // 4:2:0 halves the chroma in both directions, which needs even dimensions.
    if (rgb.cols % 2 != 0 || rgb.rows % 2 != 0) {
        return std::unexpected(
            VideoError{VideoErrorCode::invalidFrame,
                       "odd size " + std::to_string(rgb.cols) + " x " + std::to_string(rgb.rows)});
    }

    const AVPixelFormat source = blueFirst ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_RGB24;
    if (!state.scaler || state.scalerSource != source) {
        state.scalerSource = AV_PIX_FMT_NONE;
        state.scaler.reset(newScaler(rgb.cols, rgb.rows, source));
        if (!state.scaler)
            return std::unexpected(VideoError{VideoErrorCode::outOfMemory, "no converter"});
        state.scalerSource = source;
        // Full-range R,G,B in, BT.709 limited-range Y'CbCr out, as players assume for HD and 4K.
        const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(state.scaler.get(), bt709, /*srcRange=*/1, bt709,
                                 /*dstRange=*/0, /*brightness=*/0, /*contrast=*/1 << 16,
                                 /*saturation=*/1 << 16);
    }
    const int bytes =
        av_image_get_buffer_size(AV_PIX_FMT_YUV420P, rgb.cols, rgb.rows, planeAlignment);
    if (bytes < 0)
        return std::unexpected(
            VideoError{VideoErrorCode::invalidFrame, detail::avErrorText(bytes)});
    if (!state.pool) {
        state.pool.reset(av_buffer_pool_init(static_cast<std::size_t>(bytes), nullptr));
        if (!state.pool)
            return std::unexpected(VideoError{VideoErrorCode::outOfMemory, {}});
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
    frame->buf[0] = av_buffer_pool_get(state.pool.get());
    if (!frame->buf[0])
        return std::unexpected(VideoError{VideoErrorCode::outOfMemory, {}});
    if (int status = av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data,
                                          AV_PIX_FMT_YUV420P, rgb.cols, rgb.rows, planeAlignment);
        status < 0) {
        return std::unexpected(
            VideoError{VideoErrorCode::invalidFrame, detail::avErrorText(status)});
    }

    const std::uint8_t *sourcePlanes[1] = {rgb.data};
    const int sourceStrides[1] = {static_cast<int>(rgb.step[0])};
    if (sws_scale(state.scaler.get(), sourcePlanes, sourceStrides, 0, rgb.rows, frame->data,
                  frame->linesize) != rgb.rows) {
        return std::unexpected(VideoError{VideoErrorCode::invalidFrame, "conversion failed"});
    }
    return VideoFrame(frame.release());
}

} // namespace orbiscribe
