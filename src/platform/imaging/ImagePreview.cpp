// 8-bit pictures of image files for the screen: the whole exposure, or a small preview.
#include "platform/imaging/ImagePreview.h"

#include "platform/imaging/DecodeMemory.h"
#include "platform/imaging/ImageExceptions.h"
#include "platform/imaging/detail/DecoderMessages.h"
#include "platform/imaging/detail/Decoders.h"
#include "platform/imaging/detail/ImageFile.h"
#include "platform/imaging/detail/JpegReader.h"
#include "platform/imaging/detail/TiffErrors.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace orbiscribe {

namespace {

/// The largest JPEG scale-down (8, 4 or 2 for 1/8, 1/4, 1/2) that keeps the width at
/// `minimumWidth` or more; 1 for the whole picture.
int jpegScale(int width, int minimumWidth)
{
    if (minimumWidth <= 0)
        return 1;
    for (const int scale : {8, 4, 2})
        if (width / scale >= minimumWidth)
            return scale;
    return 1;
}

bool startsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic)
{
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

/// True when the PNG's chunks run on to IEND within the bytes.
bool pngReachesEnd(std::span<const std::uint8_t> bytes)
{
    std::uint64_t position = 8;
    while (position + 8 <= bytes.size()) {
        const auto chunk = bytes.subspan(static_cast<std::size_t>(position), 8);
        const std::uint32_t length = std::uint32_t(chunk[0]) << 24 | std::uint32_t(chunk[1]) << 16 |
                                     std::uint32_t(chunk[2]) << 8 | chunk[3];
        if (chunk[4] == 'I' && chunk[5] == 'E' && chunk[6] == 'N' && chunk[7] == 'D')
            return true;
        position += 12ULL + length;
    }
    return false;
}

/// Why a JPEG, PNG or TIFF the decoder refused failed: bytes cut short are named as the file
/// loaders name them, whether they came from a file or from the camera.
ImageError refusal(std::span<const std::uint8_t> bytes)
{
    if (const auto header = detail::readImageDataHeader(bytes);
        !header && header.error() == ImageError::truncated)
        return ImageError::truncated;
    if (startsWith(bytes, {0x89, 'P', 'N', 'G'}) && !pngReachesEnd(bytes))
        return ImageError::truncated;
    return ImageError::unreadable;
}

/// A size at least `minimumWidth` wide to scale a picture down to: by the largest whole factor
/// that divides both sides, so that the thumbnail keeps the picture's exact shape, else to
/// `minimumWidth` wide.
cv::Size reducedSize(cv::Size size, int minimumWidth)
{
    for (int factor = size.width / minimumWidth; factor >= 2; --factor)
        if (size.width % factor == 0 && size.height % factor == 0)
            return {size.width / factor, size.height / factor};
    const double scale = double(minimumWidth) / size.width;
    return {minimumWidth, std::max(1, int(std::lround(size.height * scale)))};
}

// The one place that calls the decoders for 8-bit pictures of files; their exceptions end here.
std::expected<cv::Mat, ImageError> decodeRaster(const std::filesystem::path &path,
                                                const detail::ImageFileHeader &header,
                                                int minimumWidth)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        auto bytes = detail::readWholeFile(path);
        if (!bytes)
            return std::unexpected(ImageError::unreadable);
        cv::Mat decoded;
        if (header.format == detail::ImageFileFormat::jpeg) {
            if (!detail::jpegHasEndOfImage(*bytes))
                return std::unexpected(ImageError::truncated);
            // The file's width before orientation is what the decoder scales.
            const bool swapped = header.orientation >= 5 && header.orientation <= 8;
            const int storedWidth = swapped ? header.height : header.width;
            auto jpeg = detail::decodeJpeg(*bytes, detail::JpegChannels::blueGreenRed,
                                           jpegScale(storedWidth, minimumWidth));
            if (!jpeg)
                return std::unexpected(jpeg.error());
            decoded = std::move(*jpeg);
        } else {
            const detail::TiffErrorWatch tiffErrors;
            const detail::OpenCVMessagesQuiet quiet;
            decoded = cv::imdecode(cv::Mat(1, static_cast<int>(bytes->size()), CV_8U, bytes->data()),
                                   cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
            if (decoded.empty())
                return std::unexpected(refusal(*bytes));
            if (tiffErrors.errorReported())
                return std::unexpected(ImageError::damaged);
        }
        bytes->clear();
        // A thumbnail of a PNG or TIFF needs no full-size R,G,B,A copy: it is scaled down
        // first, never below the width asked for.
        if (minimumWidth > 0 && decoded.cols >= 2 * minimumWidth) {
            cv::Mat smaller;
            cv::resize(decoded, smaller, reducedSize(decoded.size(), minimumWidth), 0, 0,
                       cv::INTER_AREA);
            decoded = std::move(smaller);
        }
        // OpenCV's TIFF decoder orients by itself; JPEG and PNG are ours to turn.
        if (header.format != detail::ImageFileFormat::tiff)
            decoded = detail::applyOrientation(std::move(decoded), header.orientation);
        cv::Mat rgba;
        cv::cvtColor(decoded, rgba, cv::COLOR_BGR2RGBA);
        return rgba;
    });
}

// The one place that calls OpenCV's decoders for pictures in memory (PNG and TIFF); their
// exceptions end here.
std::expected<cv::Mat, ImageError> decodeRasterData(std::span<const std::uint8_t> bytes)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        // imdecode only reads through the header it is given.
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8U,
                              const_cast<std::uint8_t *>(bytes.data()));
        const detail::TiffErrorWatch tiffErrors;
        const detail::OpenCVMessagesQuiet quiet;
        const cv::Mat decoded = cv::imdecode(encoded, cv::IMREAD_COLOR);
        if (decoded.empty())
            return std::unexpected(refusal(bytes));
        if (tiffErrors.errorReported())
            return std::unexpected(ImageError::damaged);
        cv::Mat rgba;
        cv::cvtColor(decoded, rgba, cv::COLOR_BGR2RGBA);
        return rgba;
    });
}

// A JPEG from the camera, turned by its EXIF orientation as a file's is.
std::expected<cv::Mat, ImageError> decodeJpegData(std::span<const std::uint8_t> bytes,
                                                  const detail::ImageFileHeader &header)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        auto decoded = detail::decodeJpeg(bytes, detail::JpegChannels::blueGreenRed);
        if (!decoded)
            return std::unexpected(decoded.error());
        cv::Mat oriented = detail::applyOrientation(std::move(*decoded), header.orientation);
        cv::Mat rgba;
        cv::cvtColor(oriented, rgba, cv::COLOR_BGR2RGBA);
        return rgba;
    });
}

// Developed raw pixels come in the float working format; the screen wants 8 bits.
std::expected<cv::Mat, ImageError> workingToRGBA8(const cv::Mat &working)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        cv::Mat rgb8;
        working.convertTo(rgb8, CV_8U, 255.0);
        cv::Mat rgba;
        cv::cvtColor(rgb8, rgba, cv::COLOR_RGB2RGBA);
        return rgba;
    });
}

/// Decoded B,G,R beside the R,G,B,A made of it, per pixel.
constexpr std::uint64_t displayDecodeBytesPerPixel = 3 + 4;

std::uint64_t pixelCount(const detail::ImageFileHeader &header)
{
    return std::uint64_t(header.width) * std::uint64_t(header.height);
}

/// The share of the decode memory budget a picture for the screen takes: while the decoder
/// runs, the B,G,R it fills beside its own buffers.
std::uint64_t displayDecodeBytes(const detail::ImageFileHeader &header)
{
    if (header.format == detail::ImageFileFormat::raw) // developed, then made 8-bit
        return detail::workingFormatDecodeBytes(header) + pixelCount(header) * 4;
    return detail::decodeBytes(header, displayDecodeBytesPerPixel, 3);
}

/// The share a preview takes: a JPEG decodes at a reduced scale; a PNG or TIFF decodes whole
/// to B,G,R (beside the TIFF decoder's buffers) and is scaled down before anything else is
/// made of it; a raw file's embedded
/// preview or half-size development takes its own share from the decoder's answer.
std::uint64_t previewDecodeBytes(const detail::ImageFileHeader &header, int minimumWidth)
{
    switch (header.format) {
    case detail::ImageFileFormat::jpeg: {
        const bool swapped = header.orientation >= 5 && header.orientation <= 8;
        const int storedWidth = swapped ? header.height : header.width;
        const std::uint64_t denominator = std::uint64_t(jpegScale(storedWidth, minimumWidth));
        return pixelCount(header) / (denominator * denominator) * displayDecodeBytesPerPixel;
    }
    case detail::ImageFileFormat::png:
    case detail::ImageFileFormat::tiff:
        return detail::decodeBytes(header, 3, 3);
    case detail::ImageFileFormat::raw: // counted by the decoder's answer
        return 0;
    }
    return pixelCount(header) * displayDecodeBytesPerPixel;
}

} // namespace

std::expected<cv::Mat, ImageError> decodeDisplayImage(const std::filesystem::path &path)
{
    auto header = detail::readImageFileHeader(path);
    if (!header)
        return std::unexpected(header.error());
    const DecodeMemoryLease lease(displayDecodeBytes(*header));
    if (header->format != detail::ImageFileFormat::raw)
        return decodeRaster(path, *header, /*minimumWidth=*/0);
    auto developed = detail::decodeRawFile(path);
    if (!developed)
        return std::unexpected(developed.error());
    return workingToRGBA8(*developed);
}

std::expected<cv::Mat, ImageError> decodePreviewImage(const std::filesystem::path &path,
                                                      int minimumWidth)
{
    auto header = detail::readImageFileHeader(path);
    if (!header)
        return std::unexpected(header.error());
    // A raw file's preview takes its share once the decoder has said how large it is.
    if (header->format == detail::ImageFileFormat::raw)
        return detail::decodeRawPreview(path, minimumWidth);
    const DecodeMemoryLease lease(previewDecodeBytes(*header, minimumWidth));
    return decodeRaster(path, *header, minimumWidth);
}

std::expected<cv::Mat, ImageError> decodeDisplayImage(std::span<const std::byte> data,
                                                      int minimumPreviewWidth)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(data.data()),
                                              data.size());
    if (bytes.empty())
        return std::unexpected(ImageError::emptyImage);
    if (bytes.size() > std::size_t(std::numeric_limits<int>::max()))
        return std::unexpected(ImageError::outOfMemory);
    // A picture beyond the pixel budget, or whose data is far too short for what it declares,
    // is refused before a decoder allocates for it.
    const auto header = detail::readImageDataHeader(bytes);
    if (!header && (header.error() == ImageError::tooLarge || header.error() == ImageError::damaged))
        return std::unexpected(header.error());
    // Only bytes whose header was read reach OpenCV, whose decoder is chosen by the bytes' look:
    // a PNG signature cut short would go to whichever of its many decoders claims the rest.
    const auto rasterData = [&]() -> std::expected<cv::Mat, ImageError> {
        if (!header)
            return std::unexpected(header.error());
        const DecodeMemoryLease lease(displayDecodeBytes(*header));
        return decodeRasterData(bytes);
    };
    if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) {
        if (!header)
            return std::unexpected(header.error());
        if (!detail::jpegHasEndOfImage(bytes))
            return std::unexpected(ImageError::truncated);
        const DecodeMemoryLease lease(displayDecodeBytes(*header));
        return decodeJpegData(bytes, *header);
    }
    if (startsWith(bytes, {0x89, 'P', 'N', 'G'})) {
        if (!header && header.error() == ImageError::unsupportedFormat && bytes.size() < 8)
            return std::unexpected(ImageError::truncated); // the signature itself is cut short
        return rasterData();
    }
    // Most raw formats are TIFF inside: LibRaw is asked first, and a plain TIFF is what it
    // turns down. A raw frame is developed in a process of its own, and its answer (the
    // embedded preview, or the whole frame) takes its share once the decoder has said how
    // large it is: the TIFF header of a raw frame tells no such thing.
    auto raw = detail::decodeRawData(bytes, minimumPreviewWidth);
    const bool tiff = startsWith(bytes, {'I', 'I', 42, 0}) || startsWith(bytes, {'M', 'M', 0, 42});
    if (!raw && raw.error() == ImageError::unsupportedFormat && tiff) {
        // A plain TIFF: refused for what its header says, as the same bytes in a file are.
        return rasterData();
    }
    return raw;
}

} // namespace orbiscribe
