// Small hand-written TIFF and DNG files for decoder tests and benchmarks.
#pragma once

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orbiscribe::test {

/// A minimal uncompressed DNG (one strip, 16-bit RGGB Bayer mosaic) of `linearRgb` (CV_32FC3,
/// R,G,B, linear sensor values 0..1). Its colour matrix makes the camera's primaries sRGB's
/// and its white balance neutral, so a raw developer gives back roughly the input, sRGB-encoded.
/// `orientation` is the TIFF/EXIF orientation tag (1..8).
std::vector<std::uint8_t> encodeDng(const cv::Mat &linearRgb, int orientation = 1);

/// A minimal uncompressed RGB TIFF, 8 or 16 bits per sample (from CV_8UC3 or CV_16UC3 in
/// R,G,B order), with the given orientation tag.
std::vector<std::uint8_t> encodeRgbTiff(const cv::Mat &rgb, int orientation = 1);

/// Writes bytes to a file; false when that fails.
bool writeBytes(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes);

} // namespace orbiscribe::test
