// 8-bit pictures of image files for the screen: the whole exposure, or a small preview.
#pragma once

#include "platform/imaging/ImageError.h"

#include <opencv2/core/mat.hpp>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>

namespace orbiscribe {

/// The whole file as 8-bit R,G,B,A (CV_8UC4, alpha 255), oriented like Image::fromFile. JPEG,
/// PNG and TIFF decode straight to 8 bits; camera raw files are developed like Image does.
[[nodiscard]] std::expected<cv::Mat, ImageError>
decodeDisplayImage(const std::filesystem::path &path);

/// A small picture of the file, 8-bit R,G,B,A and oriented, at least `minimumWidth` pixels wide
/// where the file is, and usually not much wider: JPEG decodes at a reduced scale, camera raw
/// files give their embedded preview (or, when it is missing or too small, a half-size
/// development), PNG and TIFF decode whole. Callers scale the answer to the size they need.
[[nodiscard]] std::expected<cv::Mat, ImageError>
decodePreviewImage(const std::filesystem::path &path, int minimumWidth);

/// A camera's file held in memory, as 8-bit R,G,B,A (alpha 255), oriented: JPEG, PNG and TIFF
/// decode whole; a camera raw file gives its embedded preview when that is at least
/// `minimumPreviewWidth` wide, and is developed at full size only when it has none. Empty data
/// fails with emptyImage, a cut-short JPEG with truncated. The caller's bytes are only read.
[[nodiscard]] std::expected<cv::Mat, ImageError>
decodeDisplayImage(std::span<const std::byte> data, int minimumPreviewWidth = 1024);

} // namespace orbiscribe
