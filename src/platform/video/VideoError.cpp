// Descriptions of video failures.
#include "platform/video/VideoError.h"

namespace orbiscribe {

const char *videoErrorCodeMessage(VideoErrorCode code)
{
    // A value outside the listed codes, such as one made by a cast, skips the switch and gets the
    // text at the end.
    switch (code) {
    case VideoErrorCode::cannotCreateFile:
        return "video file could not be created";
    case VideoErrorCode::encoderUnavailable:
        return "H.264 encoder unavailable";
    case VideoErrorCode::invalidFrame:
        return "frame does not fit the video";
    case VideoErrorCode::encodingFailed:
        return "encoding failed";
    case VideoErrorCode::writeFailed:
        return "video file could not be written";
    case VideoErrorCode::outOfMemory:
        return "not enough memory for the video";
    }
    return "unknown video error";
}

std::string VideoError::message() const
{
    // The code's text, then the detail after a colon when there is one: "encoding failed: Invalid
    // argument". The `cause` is not included.
    std::string text = videoErrorCodeMessage(code);
    if (!detail.empty())
        text += ": " + detail;
    return text;
}

} // namespace orbiscribe
