// Failures of reading, decoding and writing images.
#pragma once

namespace orbiscribe {

enum class ImageError {
    fileNotFound,
    unreadable,
    truncated,
    unsupportedFormat,
    emptyImage,
    outOfMemory,
    writeFailed,
    /// More pixels than any camera makes: refused before decoding.
    tooLarge,
};

/// A short lower-case description for logs.
const char *imageErrorMessage(ImageError error);

} // namespace orbiscribe
