// Reading image files: the cheap header look and the full decode. Private to the imaging layer.
#pragma once

#include "platform/imaging/Image.h"
#include "platform/imaging/ImageError.h"

#include <opencv2/core/mat.hpp>

#include <expected>
#include <filesystem>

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
};

/// Identifies the file by its content (and, for TIFF-based raw files, its extension) and
/// reads its size without decoding the pixels.
[[nodiscard]] std::expected<ImageFileHeader, ImageError>
readImageFileHeader(const std::filesystem::path &path);

/// Decodes the whole file into the layer's working format (CV_32FC3, R,G,B, 0..1), oriented.
[[nodiscard]] std::expected<cv::Mat, ImageError> decodeImageFile(const std::filesystem::path &path,
                                                                 const ImageFileHeader &header);

/// Decodes the whole file to one grey channel (CV_32FC1, Rec. 601 luma of the encoded values,
/// 0..1), oriented; a grey file is read without building its colour matrix.
[[nodiscard]] std::expected<cv::Mat, ImageError>
decodeImageFileGrey(const std::filesystem::path &path, const ImageFileHeader &header);

/// Decodes the whole file as stored (see ImageSamples), oriented.
[[nodiscard]] std::expected<ImageSamples, ImageError>
decodeImageFileSamples(const std::filesystem::path &path, const ImageFileHeader &header);

} // namespace orbiscribe::detail
