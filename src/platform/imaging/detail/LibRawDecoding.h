// Developing camera raw files with LibRaw. Only the raw decoder process (orbiscribe-raw-decoder)
// calls these: LibRaw's parsers can crash on malformed files, and a crash there must not reach
// the program. The program asks the process through RawDecoderProcess.h.
#pragma once

#include "platform/imaging/ImageError.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe::detail::libraw {

/// Pixels as LibRaw gave them (or an embedded JPEG's bytes, in one row), and the EXIF
/// orientation (1..8) that turns them upright.
struct Picture
{
    cv::Mat pixels;
    bool jpeg = false;
    int orientation = 1;
    /// LibRaw's buffer that `pixels` may point into.
    std::shared_ptr<void> storage;
};

/// The file's developed size, upright, without unpacking it.
[[nodiscard]] std::expected<cv::Size, ImageError> outputSize(const std::filesystem::path &path);

/// The file developed at 16 bits per channel (CV_16UC3, R,G,B), upright.
[[nodiscard]] std::expected<Picture, ImageError> develop(const std::filesystem::path &path);

/// A small picture of the file (8-bit R,G,B or grey, or JPEG bytes): its embedded preview when
/// that is at least `minimumWidth` wide, else a half-size development.
[[nodiscard]] std::expected<Picture, ImageError> preview(const std::filesystem::path &path,
                                                         int minimumWidth);

/// A raw file held in memory as a picture like preview's: its embedded preview when that is at
/// least `minimumPreviewWidth` wide, else the whole file developed at full size.
[[nodiscard]] std::expected<Picture, ImageError> previewOfData(std::span<const std::uint8_t> data,
                                                               int minimumPreviewWidth);

/// Hands on a piece of the reply; false when it could not be passed on.
using RawDecoderWrite = std::function<bool(const void *data, std::size_t size)>;

/// The decoder's work for one request, as its command line states it after the program's name
/// (size|develop|preview MINIMUM_WIDTH PATH, or data MINIMUM_WIDTH with the bytes from `input`):
/// the reply (see RawDecoderProcess.h) goes to `write`. Returns the decoder's exit status: 0 once
/// the whole reply is written, 1 when it could not be, 2 for a request it does not know.
int answerRequest(std::span<const std::string> arguments,
                  const std::function<std::vector<std::uint8_t>()> &input,
                  const RawDecoderWrite &write);

} // namespace orbiscribe::detail::libraw
