// Reading the common kinds of PNG without libpng: the whole file at once, inflated in one call.
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace orbiscribe::detail {

/// The file's bytes in one read, as a 1-row CV_8U matrix, so that a large file takes frame
/// memory that a series of frames reuses; nothing when it cannot be read whole or holds more
/// than `maximumBytes`.
[[nodiscard]] std::optional<cv::Mat> readFileBytes(const std::filesystem::path &path,
                                                   std::uint64_t maximumBytes);

/// The most bytes a PNG of `pixels` pixels may have for readPngSamples to take it: with its
/// inflated data, no more than its decode's share of the budget.
std::uint64_t largestPngReadWhole(std::uint64_t pixels);

/// The samples of a non-interlaced PNG of 8 or 16 bits, grey, R,G,B or R,G,B,A, with no palette
/// and no transparency chunk: CV_8U or CV_16U (native byte order), 1 channel for grey and 3 in
/// R,G,B order for colour, the alpha channel left out (every caller drops it), exactly the
/// values libpng gives. Nothing for any other PNG, for any whose chunks, checksums or image
/// data are not exactly right, and for one that would need more memory than its decode's share
/// of the budget: libpng then decides what the file holds and how it fails. The image data
/// chunks of `file` are joined in place on the way. Throws what allocation throws.
[[nodiscard]] std::optional<cv::Mat> readPngSamples(std::span<std::uint8_t> file);

} // namespace orbiscribe::detail
