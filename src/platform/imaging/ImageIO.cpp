// PNG writing (atomic) and the list of image file extensions.
#include "platform/imaging/ImageIO.h"

#include "platform/imaging/ImageExceptions.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbiscribe {

// Camera raw extensions are those LibRaw reads; the list covers the common makers.
static constexpr std::array<std::string_view, 33> kImageExtensions = {
    "jpg", "jpeg", "jpe", "png", "tif", "tiff", "dng", "nef", "nrw", "cr2", "cr3",
    "crw", "arw",  "srf", "sr2", "raf", "orf",  "rw2", "rwl", "pef", "ptx", "srw",
    "x3f", "3fr",  "fff", "iiq", "mos", "mef",  "mrw", "erf", "kdc", "dcr", "raw"};

// The span views the static array, so it stays valid for the whole program.
std::span<const std::string_view> imageFileExtensions()
{
    return kImageExtensions;
}

bool isImageFile(const std::filesystem::path &path)
{
    // extension() keeps the leading dot, so a size under 2 means there is no extension or only the
    // dot.
    std::string extension = path.extension().string();
    if (extension.size() < 2)
        return false;
    // Drops the dot: "IMG.NEF" gives ".NEF", then "NEF", then "nef" after lowering.
    extension.erase(0, 1);
    // The unsigned char parameter keeps std::tolower away from negative char values, which it does
    // not accept.
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::ranges::find(kImageExtensions, extension) != kImageExtensions.end();
}

// Encodes to PNG in memory; the one place that wraps OpenCV for writing.
static std::expected<std::vector<std::uint8_t>, ImageError> encodePNG(const cv::Mat &pixels,
                                                                      int bitDepth)
{
    return catchImageExceptions(
        [&]() -> std::expected<std::vector<std::uint8_t>, ImageError> {
            cv::Mat bgr;
            // A one-channel image becomes three equal channels; any other image is taken as R,G,B
            // and reordered into the B,G,R order imencode expects.
            if (pixels.channels() == 1)
                cv::cvtColor(pixels, bgr, cv::COLOR_GRAY2BGR);
            else
                cv::cvtColor(pixels, bgr, cv::COLOR_RGB2BGR);
            // Scales the 0..1 floats to the full integer range, so 1.0 becomes 255 at 8 bits or
            // 65535 at 16.
            cv::Mat scaled;
            // convertTo saturates: values outside 0..1 are clamped.
            if (bitDepth == 8)
                bgr.convertTo(scaled, CV_8U, 255.0);
            else
                bgr.convertTo(scaled, CV_16U, 65535.0);
            std::vector<std::uint8_t> encoded;
            // A false result and any thrown exception both become writeFailed.
            if (!cv::imencode(".png", scaled, encoded))
                return std::unexpected(ImageError::writeFailed);
            return encoded;
        },
        ImageError::writeFailed);
}

static std::filesystem::path temporarySibling(const std::filesystem::path &path)
{
    std::random_device entropy;
    const auto suffix = std::to_string(entropy()) + ".tmp";
    // Builds a hidden name in the same directory, such as "out/.a.png.12345.tmp" for "out/a.png",
    // so the rename stays on one filesystem.
    return path.parent_path() / ("." + path.filename().string() + "." + suffix);
}

std::expected<void, ImageError> writePNG(const Image &image, const std::filesystem::path &path,
                                         int bitDepth)
{
    auto pixels = image.pixels();
    if (!pixels)
        return std::unexpected(pixels.error());
    // Any bit depth other than 8 writes 16 bits.
    auto encoded = encodePNG(*pixels, bitDepth == 8 ? 8 : 16);
    if (!encoded)
        return std::unexpected(encoded.error());

    const auto temporary = temporarySibling(path);
    {
        // The inner scope closes the file before the rename.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(encoded->data()),
                   static_cast<std::streamsize>(encoded->size()));
        // Flushing first makes buffered write failures show in the stream state checked next.
        file.flush();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return std::unexpected(ImageError::writeFailed);
        }
    }
    std::error_code error;
    // The rename replaces any file already at `path`.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return std::unexpected(ImageError::writeFailed);
    }
    return {};
}

} // namespace orbiscribe
