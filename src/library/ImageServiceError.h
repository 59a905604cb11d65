// The failures of image loading and thumbnails.
#pragma once

namespace orbiscribe {

enum class ImageServiceError {
    /// Nothing exists at the path (thumbnails only).
    urlDoesNotExist,
    /// The file does not decode as an image.
    unableToLoadImage,
};

} // namespace orbiscribe
