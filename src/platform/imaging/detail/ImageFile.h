// Reading image files: the cheap header look and the full decode. Private to the imaging layer.
#pragma once

#include "platform/imaging/Image.h"
#include "platform/imaging/ImageError.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

namespace orbiscribe::detail {

enum class ImageFileFormat { jpeg, png, tiff, raw };

/// What the header says. Width and height are the oriented ones, as decoding gives them.
struct ImageFileHeader
{
    ImageFileFormat format = ImageFileFormat::jpeg;
    int width = 0;
    int height = 0;
    /// EXIF/TIFF orientation 1..8, applied when decoding (by us for JPEG and PNG, by OpenCV for
    /// TIFF); raw files report 1, since LibRaw applies their flip itself.
    int orientation = 1;
    /// What the decoder holds beside the picture while it reads it (a TIFF's largest strip or
    /// tile in its buffers), for counting the decode's memory.
    std::uint64_t decoderBufferBytes = 0;
};

/// The most pixels an image may have: more than any camera makes (200 megapixels). A larger
/// image is refused from its header, before anything is decoded.
inline constexpr std::uint64_t maxImagePixels = 200'000'000;

/// Identifies the file by its content (and, for TIFF-based raw files, its extension) and
/// reads its size without decoding the pixels. An image beyond maxImagePixels fails with
/// tooLarge.
[[nodiscard]] std::expected<ImageFileHeader, ImageError>
readImageFileHeader(const std::filesystem::path &path);

/// The same for a JPEG, PNG or TIFF held in memory (unsupportedFormat for anything else).
[[nodiscard]] std::expected<ImageFileHeader, ImageError>
readImageDataHeader(std::span<const std::uint8_t> bytes);

/// The file's samples as a decode into the working format holds them, per pixel: up to 16-bit
/// R,G,B (a raw file's development comes as that).
inline constexpr std::uint64_t workingFormatStoredBytesPerPixel = 6;
/// What a decode into the working format holds at its peak, per pixel, once the decoder is done:
/// the file's samples beside the float R,G,B made of them.
inline constexpr std::uint64_t workingFormatDecodeBytesPerPixel =
    workingFormatStoredBytesPerPixel + 12;

/// A decode's share of the decode memory budget: `keptBytesPerPixel` once the decoder is done,
/// or, while it runs, `decodedBytesPerPixel` of the picture it fills beside its own buffers
/// (header.decoderBufferBytes), whichever is more.
std::uint64_t decodeBytes(const ImageFileHeader &header, std::uint64_t keptBytesPerPixel,
                          std::uint64_t decodedBytesPerPixel);

/// The share of the decode memory budget that a decode of this file into the working format
/// (or to grey, or as stored) takes.
std::uint64_t workingFormatDecodeBytes(const ImageFileHeader &header);

/// Decodes the whole file into the layer's working format (CV_32FC3, R,G,B, 0..1), oriented.
[[nodiscard]] std::expected<cv::Mat, ImageError> decodeImageFile(const std::filesystem::path &path,
                                                                 const ImageFileHeader &header);

/// Decodes the whole file to one grey channel (CV_32FC1, Rec. 601 luma of the encoded values,
/// 0..1), oriented; a grey file is read without building its colour matrix.
[[nodiscard]] std::expected<cv::Mat, ImageError>
decodeImageFileGrey(const std::filesystem::path &path, const ImageFileHeader &header);

/// Decodes the whole file as stored (see ImageSamples), oriented.
[[nodiscard]] std::expected<ImageSamples, ImageError>
decodeImageFileSamples(const std::filesystem::path &path, const ImageFileHeader &header,
                       bool blueFirstAllowed = false);

} // namespace orbiscribe::detail
