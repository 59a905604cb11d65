// Reading videos back with libavformat and libavcodec.
#include "support/video/VideoProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <memory>

namespace orbiscribe::test {

namespace {

// These deleters let unique_ptr release libavformat and libavcodec objects; each library call
// takes a pointer to the pointer, so it only clears the deleter's local copy.
struct InputCloser
{
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecFreer
{
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketFreer
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameFreer
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens a local file and picks its video stream, returning the open context together with that
// stream's index. Every failure becomes a message. The "file:" prefix makes libavformat use its
// file protocol whatever characters the path holds.
std::expected<std::pair<Input, int>, std::string> openVideo(const std::filesystem::path &path)
{
    AVFormatContext *raw = nullptr;
    const std::string url = "file:" + path.string();
    if (avformat_open_input(&raw, url.c_str(), nullptr, nullptr) < 0)
        return std::unexpected("cannot open " + path.string());
    // Owned only once opening succeeded, because a failed avformat_open_input frees the context
    // itself; from here on, every early return closes the input.
    Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return std::unexpected(std::string("no stream information"));
    // av_find_best_stream returns the video stream libavformat ranks best, which need not be the
    // first one in the file.
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return std::unexpected(std::string("no video stream"));
    return std::pair{std::move(input), stream};
}

} // namespace

// Fills the facts from the chosen stream's codec parameters and then reads the whole file. It
// counts that stream's packets and turns each one's pts into seconds with the stream's time base,
// for example pts 3000 with a time base of 1/90000 gives 0.0333 s.
std::expected<VideoFileInfo, std::string> probeVideoFile(const std::filesystem::path &path)
{
    auto opened = openVideo(path);
    if (!opened)
        return std::unexpected(opened.error());
    auto &[input, index] = *opened;
    const AVStream *stream = input->streams[index];
    const AVCodecParameters *parameters = stream->codecpar;

    VideoFileInfo info;
    info.formatName = input->iformat->name;
    info.codecName = avcodec_get_name(parameters->codec_id);
    // The profile name is null when the codec has no name for this profile; profileName then stays
    // empty.
    if (const char *profile = avcodec_profile_name(parameters->codec_id, parameters->profile))
        info.profileName = profile;
    info.level = parameters->level;
    info.width = parameters->width;
    info.height = parameters->height;
    info.averageFrameRate = av_q2d(stream->avg_frame_rate);
    // A stream that states no duration leaves durationSeconds at 0.
    if (stream->duration != AV_NOPTS_VALUE)
        info.durationSeconds = double(stream->duration) * av_q2d(stream->time_base);

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    // A read error ends the loop just as the end of the file does, so the counts are only as
    // complete as the read.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            ++info.frameCount;
            info.presentationTimes.push_back(double(packet->pts) * av_q2d(stream->time_base));
        }
        // Each packet is unreferenced before the next read reuses it, so its data is not leaked.
        av_packet_unref(packet.get());
    }
    // Packets come in decoding order, so pictures that are shown out of order have their times
    // sorted into display order here.
    std::ranges::sort(info.presentationTimes);
    return info;
}

// Opens a decoder from the stream's parameters and sends it each packet of the stream. After every
// send it takes all the pictures that are ready. A packet the decoder rejects is skipped without
// an error. At the end, a null packet flushes the pictures the decoder still holds.
std::expected<std::vector<cv::Mat>, std::string> decodeVideoLuma(const std::filesystem::path &path)
{
    auto opened = openVideo(path);
    if (!opened)
        return std::unexpected(opened.error());
    auto &[input, index] = *opened;
    const AVCodecParameters *parameters = input->streams[index]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return std::unexpected(std::string("no decoder"));
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::unexpected(std::string("cannot open the decoder"));

    std::vector<cv::Mat> pictures;
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    // Loops until avcodec_receive_frame returns a negative code, which means it needs more input
    // or has finished draining.
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            // The Mat wraps plane 0 without copying, using linesize as the row step because rows
            // may be padded past the width. It reads one byte per sample.
            cv::Mat luma(frame->height, frame->width, CV_8UC1, frame->data[0],
                         static_cast<std::size_t>(frame->linesize[0]));
            // Cloned because the frame's buffer is released by av_frame_unref and reused by the
            // next frame.
            pictures.push_back(luma.clone());
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            receive();
        av_packet_unref(packet.get());
    }
    // A null packet puts the decoder into draining mode, so the receive that follows returns the
    // delayed pictures.
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return pictures;
}

} // namespace orbiscribe::test
