// Writing images to files, and telling image files apart by name.
#pragma once

#include "platform/imaging/Image.h"
#include "platform/imaging/ImageError.h"

#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

namespace orbiscribe {

/// Writes `image` as an RGB PNG of 8 or 16 bits per channel, values clamped to 0..1. The file
/// is written beside `path` under a temporary name and then renamed, so a failure never leaves
/// a half-written file at `path`.
[[nodiscard]] std::expected<void, ImageError>
writePNG(const Image &image, const std::filesystem::path &path, int bitDepth = 16);

/// True when the extension (any case) names a format this layer decodes.
bool isImageFile(const std::filesystem::path &path);
/// The lower-case extensions, without the dot, of every format this layer decodes.
std::span<const std::string_view> imageFileExtensions();

} // namespace orbiscribe
