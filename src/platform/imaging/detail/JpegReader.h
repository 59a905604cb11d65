// Decoding JPEGs with libjpeg, whose warnings of corrupt data OpenCV's decoder never passes on.
// Private to the imaging layer.
#pragma once

#include "platform/imaging/ImageError.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <expected>
#include <span>

namespace orbiscribe::detail {

/// How a JPEG's samples come out: B,G,R whatever the file holds, or a grey file's one channel
/// as it is (colour still as B,G,R).
enum class JpegChannels { blueGreenRed, asStored };

/// Decodes a JPEG, not turned by its orientation, at 1/`scale` of its size (1, 2, 4 or 8), in
/// 8 bits. A file whose decoder reports corrupt data (its data ending before its last block,
/// codes that do not decode, scans out of order) is refused as damaged: libjpeg carries on past
/// such data and fills what is missing with grey. Throws what allocation throws.
[[nodiscard]] std::expected<cv::Mat, ImageError>
decodeJpeg(std::span<const std::uint8_t> bytes, JpegChannels channels, int scale = 1);

} // namespace orbiscribe::detail
