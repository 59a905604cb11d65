// Descriptions of image failures.
#include "platform/imaging/ImageError.h"

namespace orbiscribe {

// Maps each ImageError to a fixed string literal, so the returned pointer stays valid for the
// whole program and the caller never frees it.
const char *imageErrorMessage(ImageError error)
{
    switch (error) {
    case ImageError::fileNotFound:
        return "image file not found";
    case ImageError::unreadable:
        return "image file could not be read";
    case ImageError::truncated:
        return "image file is truncated";
    case ImageError::unsupportedFormat:
        return "not an image file of a supported format";
    case ImageError::emptyImage:
        return "image is empty";
    case ImageError::outOfMemory:
        return "not enough memory for the image";
    case ImageError::writeFailed:
        return "image file could not be written";
    case ImageError::tooLarge:
        return "image is larger than any camera makes (over 200 megapixels); it was not decoded";
    case ImageError::notPermitted:
        return "no permission to read the image file";
    case ImageError::linkLoop:
        return "image file's path runs in a loop of symbolic links";
    // This wording says the decoder stopped, not that the file is bad, since the file may be
    // sound.
    case ImageError::decoderStopped:
        return "the raw decoder stopped on this file without decoding it";
    case ImageError::damaged:
        return "image file is damaged: its data does not hold the picture it declares";
    }
    // Reached only for a value that matches no enumerator, such as an integer cast to ImageError;
    // the switch has no default, so compilers can warn when a new enumerator lacks a case.
    return "unknown image error";
}

} // namespace orbiscribe
