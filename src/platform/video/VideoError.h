// Failures of encoding and writing a video file.
#pragma once

#include <string>
#include <system_error>

namespace orbiscribe {

enum class VideoErrorCode {
    /// The file or its container could not be created or started.
    cannotCreateFile,
    /// No H.264 encoder, or it refused the settings.
    encoderUnavailable,
    /// The frame does not fit the video (size or pixel format).
    invalidFrame,
    /// The encoder failed on a frame or while draining.
    encodingFailed,
    /// Writing to the file failed (a full disk, a vanished folder).
    writeFailed,
    outOfMemory,
};

/// What failed, with the library's own explanation where there is one.
struct VideoError
{
    VideoErrorCode code = VideoErrorCode::encodingFailed;
    std::string detail;
    /// The system's reason when the library's failure was one (a full disk, no permission):
    /// what the photographer can change before trying again. Empty otherwise.
    std::error_code cause{};

    /// "encoding failed: Invalid argument" style text for logs.
    std::string message() const;
};

/// A short lower-case description of the code.
const char *videoErrorCodeMessage(VideoErrorCode code);

} // namespace orbiscribe
