// The file names a camera gives its objects are outside input: this reduces them to safe names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

inline constexpr std::size_t maxCameraFileNameLength = 128;

/// The base name of `name` (after the last '/' or '\\'), or nothing when that is empty, "." or
/// "..", or holds control characters or invalid UTF-8. Longer names are cut to
/// maxCameraFileNameLength bytes, keeping the extension, at a character boundary.
std::optional<std::string> sanitizedCameraFileName(std::string_view name);

/// A name for an object whose own name was refused: "IMG_" and the handle in hexadecimal.
std::string fallbackCameraFileName(std::uint32_t objectHandle);

} // namespace orbiscribe
