// H.264 MP4 writing over libavformat and libx264.
#include "platform/video/VideoWriter.h"

#include "platform/video/detail/AVHandles.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace orbiscribe {

struct VideoWriter::Encoder
{
    detail::AVFormatContextPtr container;
    detail::AVCodecContextPtr codec;
    detail::AVPacketPtr packet;
    AVStream *stream = nullptr; // owned by the container
};

namespace {

VideoError failure(VideoErrorCode code, int status)
{
    VideoError error{code, detail::avErrorText(status)};
    // The libraries pass a failed system call on as its negated errno; their own errors are
    // tags far outside that range.
    if (status < 0 && status > -4096)
        error.cause = std::error_code(-status, std::generic_category());
    return error;
}

const char *containerName(VideoFileType fileType)
{
    switch (fileType) {
    case VideoFileType::mpeg4:
        return "mp4";
    }
    return "mp4";
}

// The encoder's settings: what a timelapse of stars needs to stay sharp, and what players
// expect of HD and 4K video.
std::expected<detail::AVCodecContextPtr, VideoError> openEncoder(const VideoSettings &settings,
                                                                 bool globalHeader)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return std::unexpected(VideoError{VideoErrorCode::encoderUnavailable, "no libx264"});
    detail::AVCodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return std::unexpected(VideoError{VideoErrorCode::outOfMemory, {}});
    context->width = settings.width;
    context->height = settings.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, settings.frameRate};
    context->framerate = AVRational{settings.frameRate, 1};
    context->gop_size = 2 * settings.frameRate;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_range = AVCOL_RANGE_MPEG;
    context->thread_count = 0; // as many as the machine has
    if (globalHeader)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "medium", 0);
    av_dict_set(&options, "crf", "18", 0);
    av_dict_set(&options, "profile", "high", 0);
    const int status = avcodec_open2(context.get(), codec, &options);
    av_dict_free(&options);
    if (status < 0)
        return std::unexpected(failure(VideoErrorCode::encoderUnavailable, status));
    return context;
}

} // namespace

std::expected<std::unique_ptr<VideoWriter>, VideoError>
VideoWriter::create(const std::filesystem::path &path, VideoFileType fileType,
                    const VideoSettings &settings)
{
    // The libraries would otherwise print their statistics for every video; failures reach
    // the caller as errors.
    static std::once_flag quietLibraries;
    std::call_once(quietLibraries, [] { av_log_set_level(AV_LOG_ERROR); });
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 != 0 ||
        settings.height % 2 != 0 || settings.frameRate <= 0) {
        return std::unexpected(
            VideoError{VideoErrorCode::encoderUnavailable, "unusable size or frame rate"});
    }

    // The "file:" prefix keeps a colon in a folder name from being read as another protocol.
    // The container keeps the name: moving the index to the front reopens the file by it.
    const std::string url = "file:" + path.string();
    auto encoder = std::make_unique<Encoder>();
    AVFormatContext *container = nullptr;
    if (int status = avformat_alloc_output_context2(&container, nullptr, containerName(fileType),
                                                    url.c_str());
        status < 0 || !container) {
        return std::unexpected(failure(VideoErrorCode::cannotCreateFile, status));
    }
    encoder->container.reset(container);

    auto codec = openEncoder(settings, container->oformat->flags & AVFMT_GLOBALHEADER);
    if (!codec)
        return std::unexpected(codec.error());
    encoder->codec = std::move(*codec);

    encoder->stream = avformat_new_stream(container, nullptr);
    encoder->packet.reset(av_packet_alloc());
    if (!encoder->stream || !encoder->packet)
        return std::unexpected(VideoError{VideoErrorCode::outOfMemory, {}});
    if (int status =
            avcodec_parameters_from_context(encoder->stream->codecpar, encoder->codec.get());
        status < 0) {
        return std::unexpected(failure(VideoErrorCode::encoderUnavailable, status));
    }
    encoder->stream->time_base = encoder->codec->time_base;
    encoder->stream->avg_frame_rate = encoder->codec->framerate;

    if (int status = avio_open(&container->pb, url.c_str(), AVIO_FLAG_WRITE); status < 0)
        return std::unexpected(failure(VideoErrorCode::cannotCreateFile, status));

    // From here on the file exists: a failure removes it with the writer.
    std::unique_ptr<VideoWriter> writer(new VideoWriter(path, settings, std::move(encoder)));
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int status = avformat_write_header(container, &options);
    av_dict_free(&options);
    if (status < 0)
        return std::unexpected(failure(VideoErrorCode::cannotCreateFile, status));
    return writer;
}

VideoWriter::VideoWriter(std::filesystem::path path, VideoSettings settings,
                         std::unique_ptr<Encoder> encoder)
    : path_(std::move(path))
    , settings_(settings)
    , encoder_(std::move(encoder))
{}

VideoWriter::~VideoWriter()
{
    if (!finished_)
        discard();
}

std::expected<void, VideoError> VideoWriter::append(const VideoFrame &frame,
                                                    std::int64_t frameNumber)
{
    if (!encoder_ || finished_)
        return std::unexpected(VideoError{VideoErrorCode::encodingFailed, "writer is closed"});
    if (frame.width() != settings_.width || frame.height() != settings_.height) {
        return std::unexpected(VideoError{VideoErrorCode::invalidFrame,
                                          std::to_string(frame.width()) + " x " +
                                              std::to_string(frame.height()) + " frame"});
    }
    AVFrame *picture = frame.avFrame();
    picture->pts = frameNumber;
    // The encoder takes its own reference to the picture, so the caller keeps the frame.
    const int status = avcodec_send_frame(encoder_->codec.get(), picture);
    if (status < 0)
        return std::unexpected(failure(VideoErrorCode::encodingFailed, status));
    return writeEncodedPackets();
}

// Moves every packet the encoder has ready into the file.
std::expected<void, VideoError> VideoWriter::writeEncodedPackets()
{
    AVPacket *packet = encoder_->packet.get();
    while (true) {
        const int status = avcodec_receive_packet(encoder_->codec.get(), packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return {};
        if (status < 0)
            return std::unexpected(failure(VideoErrorCode::encodingFailed, status));
        av_packet_rescale_ts(packet, encoder_->codec->time_base, encoder_->stream->time_base);
        packet->stream_index = encoder_->stream->index;
        const int written = av_interleaved_write_frame(encoder_->container.get(), packet);
        av_packet_unref(packet);
        if (written < 0)
            return std::unexpected(failure(VideoErrorCode::writeFailed, written));
    }
}

std::expected<void, VideoError> VideoWriter::finish()
{
    if (!encoder_ || finished_)
        return std::unexpected(VideoError{VideoErrorCode::encodingFailed, "writer is closed"});
    auto outcome = [&]() -> std::expected<void, VideoError> {
        if (int status = avcodec_send_frame(encoder_->codec.get(), nullptr); status < 0)
            return std::unexpected(failure(VideoErrorCode::encodingFailed, status));
        if (auto drained = writeEncodedPackets(); !drained)
            return drained;
        if (int status = av_write_trailer(encoder_->container.get()); status < 0)
            return std::unexpected(failure(VideoErrorCode::writeFailed, status));
        // Closing flushes the last buffered bytes; a full disk may show only here.
        if (int status = avio_closep(&encoder_->container->pb); status < 0)
            return std::unexpected(failure(VideoErrorCode::writeFailed, status));
        return {};
    }();
    if (!outcome) {
        discard();
        return outcome;
    }
    finished_ = true;
    encoder_.reset();
    return {};
}

void VideoWriter::discard()
{
    if (!encoder_)
        return;
    encoder_.reset(); // closes the file before it is removed
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

} // namespace orbiscribe
