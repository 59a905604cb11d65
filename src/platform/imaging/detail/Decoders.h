// The decoders behind ImageFile: OpenCV for JPEG, PNG and TIFF (our own reader for most PNGs);
// LibRaw for camera raw files.
#pragma once

#include "platform/imaging/Image.h"
#include "platform/imaging/ImageError.h"
#include "platform/imaging/detail/ImageFile.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace orbiscribe::detail {

/// Decodes a JPEG, PNG or TIFF file with OpenCV and applies `header.orientation`.
[[nodiscard]] std::expected<cv::Mat, ImageError> decodeRasterFile(const std::filesystem::path &path,
                                                                  const ImageFileHeader &header);

/// Decodes a JPEG, PNG or TIFF file as stored (see ImageSamples), oriented; colour in R,G,B, or
/// in OpenCV's B,G,R where `blueFirstAllowed` and OpenCV decoded it (our PNG reader gives R,G,B).
[[nodiscard]] std::expected<ImageSamples, ImageError>
decodeRasterSamples(const std::filesystem::path &path, const ImageFileHeader &header,
                    bool blueFirstAllowed = false);

/// Decodes a JPEG, PNG or TIFF file to one grey channel (CV_32FC1, Rec. 601 luma of the
/// encoded values, 0..1), oriented; a grey file is never expanded to colour on the way.
[[nodiscard]] std::expected<cv::Mat, ImageError>
decodeRasterFileGrey(const std::filesystem::path &path, const ImageFileHeader &header);

/// Opens a raw file with LibRaw and reads its oriented output size without unpacking.
[[nodiscard]] std::expected<ImageFileHeader, ImageError>
readRawFileHeader(const std::filesystem::path &path);

/// Develops a raw file with LibRaw (one LibRaw object per call, so calls may run in parallel).
[[nodiscard]] std::expected<cv::Mat, ImageError> decodeRawFile(const std::filesystem::path &path);

/// A small 8-bit R,G,B,A picture of a raw file, oriented: its embedded preview when that is at
/// least `minimumWidth` wide, else a half-size development.
[[nodiscard]] std::expected<cv::Mat, ImageError> decodeRawPreview(const std::filesystem::path &path,
                                                                  int minimumWidth);

/// A raw file held in memory as an 8-bit R,G,B,A picture, oriented: its embedded preview when
/// that is at least `minimumPreviewWidth` wide, else the whole file developed at full size.
[[nodiscard]] std::expected<cv::Mat, ImageError> decodeRawData(std::span<const std::uint8_t> data,
                                                               int minimumPreviewWidth);

/// The whole file; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path &path);

/// True when a JPEG's first scan is followed by its end-of-image marker (a cut-short JPEG still
/// decodes, with grey where the data is missing).
bool jpegHasEndOfImage(std::span<const std::uint8_t> bytes);

/// Develops a raw file as decodeRawFile does, keeping LibRaw's 16-bit samples.
[[nodiscard]] std::expected<ImageSamples, ImageError>
decodeRawSamples(const std::filesystem::path &path);

/// Converts a decoded 3-channel matrix (8-bit, 16-bit or float; B,G,R when `fromBGR`) or a grey
/// one (repeated in R, G and B) to the working format in one parallel pass. Throws what OpenCV
/// and allocation throw.
[[nodiscard]] cv::Mat toWorkingFormat(const cv::Mat &decoded, bool fromBGR);

/// Turns a decoded matrix by an EXIF/TIFF orientation (1..8); other values leave it as it is.
[[nodiscard]] cv::Mat applyOrientation(cv::Mat pixels, int orientation);

} // namespace orbiscribe::detail
