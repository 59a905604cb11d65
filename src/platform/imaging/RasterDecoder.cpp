// Decoding JPEG (with libjpeg), PNG and TIFF (with OpenCV, or our own reader for common PNGs),
// and applying the file's orientation.
#include "platform/imaging/detail/Decoders.h"
#include "platform/imaging/detail/DecoderMessages.h"
#include "platform/imaging/detail/JpegReader.h"
#include "platform/imaging/detail/PngMessages.h"
#include "platform/imaging/detail/PngReader.h"
#include "platform/imaging/detail/TiffErrors.h"

#include "platform/imaging/ImageExceptions.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cassert>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

namespace orbiscribe::detail {

// JPEG and PNG orientation we apply ourselves, from the header we already read; OpenCV's TIFF
// decoder applies the TIFF orientation tag itself, whatever the flags say.
static constexpr int kReadFlags =
    cv::IMREAD_COLOR | cv::IMREAD_ANYDEPTH | cv::IMREAD_IGNORE_ORIENTATION;

static std::uint16_t bigEndian16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// A truncated JPEG still decodes (the decoder fills the missing rows with grey), so we look for
// the end-of-image marker after the first scan ourselves; any data after it is allowed.
bool jpegHasEndOfImage(std::span<const std::uint8_t> bytes)
{
    std::size_t position = 2;
    for (;;) {
        if (position + 4 > bytes.size() || bytes[position] != 0xFF)
            return false;
        const std::uint8_t code = bytes[position + 1];
        if (code == 0xFF) {
            ++position;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            position += 2;
            continue;
        }
        position += 2U + bigEndian16(bytes, position + 2);
        if (code == 0xDA)
            break;
    }
    // Entropy-coded data never holds 0xFF followed by 0xD9 (0xFF is stuffed with 0x00).
    for (; position + 1 < bytes.size(); ++position) {
        if (bytes[position] == 0xFF && bytes[position + 1] == 0xD9)
            return true;
    }
    return false;
}

// Walks the chunks of a PNG that failed to decode: running out of file before IEND means it
// was cut short.
static bool pngReachesEnd(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::uint64_t position = 8;
    for (;;) {
        std::uint8_t chunk[8];
        file.seekg(static_cast<std::streamoff>(position));
        if (!file.read(reinterpret_cast<char *>(chunk), sizeof chunk))
            return false;
        const std::uint32_t length = static_cast<std::uint32_t>(chunk[0]) << 24 |
                                     static_cast<std::uint32_t>(chunk[1]) << 16 |
                                     static_cast<std::uint32_t>(chunk[2]) << 8 | chunk[3];
        if (chunk[4] == 'I' && chunk[5] == 'E' && chunk[6] == 'N' && chunk[7] == 'D')
            return true;
        position += 12ULL + length;
    }
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    if (!file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return bytes;
}

template <typename Sample>
static void convertRows(const cv::Mat &decoded, cv::Mat &working, bool fromBGR, float scale)
{
    const int red = fromBGR ? 2 : 0;
    const int blue = 2 - red;
    // About 64 K pixels per stripe; each stripe writes only its own rows.
    cv::parallel_for_(
        cv::Range(0, decoded.rows),
        [&](const cv::Range &rows) {
            for (int row = rows.start; row < rows.end; ++row) {
                const auto *in = decoded.ptr<Sample>(row);
                auto *out = working.ptr<float>(row);
                for (int column = 0; column < decoded.cols; ++column, in += 3, out += 3) {
                    out[0] = static_cast<float>(in[red]) * scale;
                    out[1] = static_cast<float>(in[1]) * scale;
                    out[2] = static_cast<float>(in[blue]) * scale;
                }
            }
        },
        static_cast<double>(decoded.total()) / (1 << 16));
}

template <typename Sample>
static void convertGreyRows(const cv::Mat &decoded, cv::Mat &working, float scale)
{
    cv::parallel_for_(
        cv::Range(0, decoded.rows),
        [&](const cv::Range &rows) {
            for (int row = rows.start; row < rows.end; ++row) {
                const auto *in = decoded.ptr<Sample>(row);
                auto *out = working.ptr<float>(row);
                for (int column = 0; column < decoded.cols; ++column, out += 3)
                    out[0] = out[1] = out[2] = static_cast<float>(in[column]) * scale;
            }
        },
        static_cast<double>(decoded.total()) / (1 << 16));
}

cv::Mat toWorkingFormat(const cv::Mat &decoded, bool fromBGR)
{
    assert((decoded.channels() == 3 || decoded.channels() == 1) &&
           "decoders hand over 3 channels or one grey channel");
    if (decoded.channels() == 1) {
        cv::Mat working(decoded.rows, decoded.cols, CV_32FC3);
        cv::Mat samples = decoded;
        float scale = 1.0f;
        if (decoded.depth() == CV_8U)
            scale = 1.0f / 255.0f;
        else if (decoded.depth() == CV_16U)
            scale = 1.0f / 65535.0f;
        if (decoded.depth() == CV_8U)
            convertGreyRows<std::uint8_t>(decoded, working, scale);
        else if (decoded.depth() == CV_16U)
            convertGreyRows<std::uint16_t>(decoded, working, scale);
        else {
            if (decoded.depth() != CV_32F)
                decoded.convertTo(samples, CV_32F);
            convertGreyRows<float>(samples, working, 1.0f);
        }
        return working;
    }
    cv::Mat working(decoded.rows, decoded.cols, CV_32FC3);
    switch (decoded.depth()) {
    case CV_8U:
        convertRows<std::uint8_t>(decoded, working, fromBGR, 1.0f / 255.0f);
        return working;
    case CV_16U:
        convertRows<std::uint16_t>(decoded, working, fromBGR, 1.0f / 65535.0f);
        return working;
    case CV_32F:
        convertRows<float>(decoded, working, fromBGR, 1.0f);
        return working;
    default: {
        cv::Mat asFloat;
        decoded.convertTo(asFloat, CV_32F);
        convertRows<float>(asFloat, working, fromBGR, 1.0f);
        return working;
    }
    }
}

cv::Mat applyOrientation(cv::Mat pixels, int orientation)
{
    cv::Mat oriented;
    switch (orientation) {
    case 2:
        cv::flip(pixels, oriented, 1);
        return oriented;
    case 3:
        cv::rotate(pixels, oriented, cv::ROTATE_180);
        return oriented;
    case 4:
        cv::flip(pixels, oriented, 0);
        return oriented;
    case 5:
        cv::transpose(pixels, oriented);
        return oriented;
    case 6:
        cv::rotate(pixels, oriented, cv::ROTATE_90_CLOCKWISE);
        return oriented;
    case 7:
        cv::transpose(pixels, oriented);
        cv::rotate(oriented, oriented, cv::ROTATE_180);
        return oriented;
    case 8:
        cv::rotate(pixels, oriented, cv::ROTATE_90_COUNTERCLOCKWISE);
        return oriented;
    default:
        return pixels;
    }
}

// The file's samples as stored: 1, 3 or 4 channels, 8-bit, 16-bit or float.
struct StoredSamples
{
    cv::Mat values;
    /// Colour in B,G,R(,A) order, as OpenCV's decoders give it; our PNG reader gives R,G,B.
    bool blueFirst = true;
};

// Reading a grey file as colour made the decoder expand it through a slow path, several times
// the cost of the read itself; other layouts are read as colour, as before.
static std::expected<StoredSamples, ImageError> decodedSamples(const std::filesystem::path &path,
                                                               const ImageFileHeader &header)
{
    // Most PNGs are read by our own reader, which leaves the rest (and every damaged file) to
    // libpng below.
    if (header.format == ImageFileFormat::png) {
        const std::uint64_t pixels = std::uint64_t(header.width) * std::uint64_t(header.height);
        if (auto bytes = readFileBytes(path, largestPngReadWhole(pixels))) {
            if (auto samples = readPngSamples(std::span(bytes->data, bytes->total())))
                return StoredSamples{std::move(*samples), /*blueFirst=*/false};
        }
    }
    // A cut-short PNG is said as an ImageError below, not by libpng on the terminal.
    keepPngMessagesQuiet();
    std::optional<std::vector<std::uint8_t>> bytes;
    if (header.format == ImageFileFormat::jpeg) {
        bytes = readWholeFile(path);
        if (!bytes)
            return std::unexpected(ImageError::unreadable);
        if (!jpegHasEndOfImage(*bytes))
            return std::unexpected(ImageError::truncated);
        auto samples = decodeJpeg(*bytes, JpegChannels::asStored);
        if (!samples)
            return std::unexpected(samples.error());
        return StoredSamples{std::move(*samples)};
    }
    bool tiffError = false; // in the read whose pixels are kept
    const auto read = [&](int flags) {
        const TiffErrorWatch tiffErrors;
        const OpenCVMessagesQuiet quiet;
        cv::Mat decoded =
            bytes ? cv::imdecode(cv::Mat(1, static_cast<int>(bytes->size()), CV_8U, bytes->data()),
                                 flags)
                  : cv::imread(path.string(), flags);
        tiffError = tiffErrors.errorReported();
        return decoded;
    };
    cv::Mat decoded = read(cv::IMREAD_UNCHANGED);
    const int depth = decoded.depth();
    const int channels = decoded.channels();
    if (decoded.empty() || (channels != 1 && channels != 3 && channels != 4) ||
        (depth != CV_8U && depth != CV_16U && depth != CV_32F))
        decoded = read(kReadFlags);
    if (decoded.empty()) {
        if (header.format == ImageFileFormat::png && !pngReachesEnd(path))
            return std::unexpected(ImageError::truncated);
        return std::unexpected(ImageError::unreadable);
    }
    if (tiffError)
        return std::unexpected(ImageError::damaged);
    return StoredSamples{std::move(decoded)};
}

static cv::Mat oriented(cv::Mat pixels, const ImageFileHeader &header)
{
    if (header.format == ImageFileFormat::tiff)
        return pixels;
    return applyOrientation(std::move(pixels), header.orientation);
}

// The one place that calls OpenCV's decoders; their exceptions end here.
std::expected<cv::Mat, ImageError> decodeRasterFile(const std::filesystem::path &path,
                                                    const ImageFileHeader &header)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        auto decoded = decodedSamples(path, header);
        if (!decoded)
            return std::unexpected(decoded.error());
        cv::Mat &samples = decoded->values;
        if (samples.channels() == 4)
            cv::cvtColor(samples, samples, cv::COLOR_BGRA2BGR);
        cv::Mat working = toWorkingFormat(samples, decoded->blueFirst);
        samples.release();
        return oriented(std::move(working), header);
    });
}

std::expected<cv::Mat, ImageError> decodeRasterFileGrey(const std::filesystem::path &path,
                                                        const ImageFileHeader &header)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        auto decoded = decodedSamples(path, header);
        if (!decoded)
            return std::unexpected(decoded.error());
        cv::Mat &samples = decoded->values;
        if (samples.channels() == 4)
            cv::cvtColor(samples, samples, cv::COLOR_BGRA2GRAY);
        else if (samples.channels() == 3)
            cv::cvtColor(samples, samples,
                         decoded->blueFirst ? cv::COLOR_BGR2GRAY : cv::COLOR_RGB2GRAY);
        const double scale = samples.depth() == CV_8U    ? 1.0 / 255
                             : samples.depth() == CV_16U ? 1.0 / 65535
                                                         : 1.0;
        cv::Mat grey;
        samples.convertTo(grey, CV_32F, scale);
        samples.release();
        return oriented(std::move(grey), header);
    });
}

template <typename Sample> static void swapRedAndBlueRows(cv::Mat &pixels)
{
    for (int y = 0; y < pixels.rows; ++y) {
        Sample *row = pixels.ptr<Sample>(y);
        for (int x = 0; x < pixels.cols; ++x, row += 3)
            std::swap(row[0], row[2]);
    }
}

// B,G,R to R,G,B where the pixels lie: cvtColor in place copies the whole picture first, and
// into a new matrix it takes fresh memory; for a timelapse either cost more than the swap.
static void swapRedAndBlue(cv::Mat &pixels)
{
    switch (pixels.depth()) {
    case CV_8U:
        swapRedAndBlueRows<std::uint8_t>(pixels);
        break;
    case CV_16U:
        swapRedAndBlueRows<std::uint16_t>(pixels);
        break;
    case CV_32F:
        swapRedAndBlueRows<float>(pixels);
        break;
    default:
        cv::cvtColor(pixels, pixels, cv::COLOR_BGR2RGB);
        break;
    }
}

std::expected<ImageSamples, ImageError> decodeRasterSamples(const std::filesystem::path &path,
                                                            const ImageFileHeader &header,
                                                            bool blueFirstAllowed)
{
    return catchImageExceptions([&]() -> std::expected<ImageSamples, ImageError> {
        auto decoded = decodedSamples(path, header);
        if (!decoded)
            return std::unexpected(decoded.error());
        cv::Mat samples = std::move(decoded->values);
        const bool colour = samples.channels() == 3 || samples.channels() == 4;
        bool blueFirst = colour && decoded->blueFirst;
        if (samples.channels() == 4) {
            cv::cvtColor(samples, samples,
                         blueFirstAllowed ? cv::COLOR_BGRA2BGR : cv::COLOR_BGRA2RGB);
            blueFirst = blueFirstAllowed;
        } else if (blueFirst && !blueFirstAllowed) {
            swapRedAndBlue(samples);
            blueFirst = false;
        }
        double unit = 1;
        if (samples.depth() == CV_8U)
            unit = 255;
        else if (samples.depth() == CV_16U)
            unit = 65535;
        else if (samples.depth() != CV_32F)
            samples.convertTo(samples, CV_32F);
        return ImageSamples{oriented(std::move(samples), header), unit, blueFirst};
    });
}

} // namespace orbiscribe::detail
