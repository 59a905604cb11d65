// Reading image files: format detection, headers and decoding.
#include "platform/imaging/detail/ImageFile.h"

namespace orbiscribe::detail {

std::expected<ImageFileHeader, ImageError> readImageFileHeader(const std::filesystem::path &)
{
    return std::unexpected(ImageError::unsupportedFormat);
}

std::expected<cv::Mat, ImageError> decodeImageFile(const std::filesystem::path &,
                                                   const ImageFileHeader &)
{
    return std::unexpected(ImageError::unsupportedFormat);
}

} // namespace orbiscribe::detail
