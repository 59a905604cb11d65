// Writes H.264 video into an MPEG-4 file, one frame at a time.
#pragma once

#include "platform/video/VideoError.h"
#include "platform/video/VideoFrame.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

namespace orbiscribe {

/// The container of a video file.
enum class VideoFileType { mpeg4 };

struct VideoSettings
{
    int width = 1920;
    int height = 1080;
    /// Frames per second; frame k is shown at k / frameRate seconds.
    int frameRate = 30;
};

/// H.264 (libx264: high profile, preset medium, CRF 18, a key frame every two seconds) in
/// YUV 4:2:0 with BT.709 tags, at the lowest level whose picture-size and macroblock-rate limits
/// hold the size and frame rate (the encoder picks it: HD at 30 is 4.0, 4K at 120 is 6.0), in an
/// MPEG-4 file whose index sits at the front so that players can start before the whole file is
/// read. Used from one thread at a time; the encoder runs its own threads. A writer that is
/// destroyed before `finish` succeeded removes its file.
class VideoWriter
{
public:
    /// Creates the file (replacing one of the same name), opens the encoder and writes the
    /// container's header. Fails without leaving a file.
    [[nodiscard]] static std::expected<std::unique_ptr<VideoWriter>, VideoError>
    create(const std::filesystem::path &path, VideoFileType fileType,
           const VideoSettings &settings);

    ~VideoWriter();

    VideoWriter(const VideoWriter &) = delete;
    VideoWriter &operator=(const VideoWriter &) = delete;

    /// Encodes the frame as frame number `frameNumber` (0, 1, 2, ... in order). Blocks while
    /// the encoder takes it, never spins.
    [[nodiscard]] std::expected<void, VideoError> append(const VideoFrame &frame,
                                                         std::int64_t frameNumber);
    /// Drains the encoder, writes the index and closes the file. After a failure the file is
    /// removed.
    [[nodiscard]] std::expected<void, VideoError> finish();
    /// Closes the file and removes it; nothing more can be written.
    void discard();

    const std::filesystem::path &path() const { return path_; }
    const VideoSettings &settings() const { return settings_; }

    struct Encoder;

private:
    VideoWriter(std::filesystem::path path, VideoSettings settings,
                std::unique_ptr<Encoder> encoder);

    std::expected<void, VideoError> writeEncodedPackets();

    std::filesystem::path path_;
    VideoSettings settings_;
    std::unique_ptr<Encoder> encoder_;
    bool finished_ = false;
};

} // namespace orbiscribe
