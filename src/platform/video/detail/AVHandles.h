// Owning handles for the FFmpeg objects of the video layer. Private to the video layer.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace orbiscribe::detail {

struct AVFrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct AVPacketDeleter
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct AVCodecContextDeleter
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct SwsContextDeleter
{
    void operator()(SwsContext *context) const { sws_freeContext(context); }
};
/// Closes the file, if open, before freeing the container.
struct AVFormatContextDeleter
{
    void operator()(AVFormatContext *context) const
    {
        if (context->pb && !(context->oformat && (context->oformat->flags & AVFMT_NOFILE)))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using AVFormatContextPtr = std::unique_ptr<AVFormatContext, AVFormatContextDeleter>;

/// The library's text for an error code ("Invalid argument").
inline std::string avErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return buffer;
}

} // namespace orbiscribe::detail
