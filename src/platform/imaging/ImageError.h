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
    /// The file's data cannot be what its header declares (strips too short for the pixels),
    /// or its decoder found it corrupt: refused rather than shown with made-up pixels.
    damaged,
    /// The file is there but its permissions do not let this user read it.
    notPermitted,
    /// Its path leads through symbolic links that point back at each other: there is no file
    /// to be found at its end, though the names are there.
    linkLoop,
    /// The raw decoder process ended (crashed, was killed, ran out of its time) before it had
    /// answered for the file: the file may be sound, the decoder could not take it.
    decoderStopped,
};

/// A short lower-case description for logs.
const char *imageErrorMessage(ImageError error);

} // namespace orbiscribe
