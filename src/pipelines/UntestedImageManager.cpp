// Writing a pipeline's result as PNG into the Documents folder's temporary area.
#include "pipelines/UntestedImageManager.h"

#include "foundation/Uuid.h"
#include "pipelines/detail/PixelKernels.h"
#include "platform/imaging/ImageExceptions.h"
#include "platform/storage/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <span>
#include <vector>

namespace orbiscribe {

std::filesystem::path UntestedImageManager::temporaryArea()
{
    return documentsDirectory() / ".temporary";
}

// 8-bit B,G,R,A (alpha opaque) of linear R,G,B: clamped, the sRGB curve, round(255 v).
static cv::Mat encodeBGRA8(const cv::Mat &rgb)
{
    cv::Mat result(rgb.rows, rgb.cols, CV_8UC4);
    cv::parallel_for_(
        cv::Range(0, rgb.rows),
        [&](const cv::Range &rows) {
            for (int row = rows.start; row < rows.end; ++row) {
                const float *in = rgb.ptr<float>(row);
                std::uint8_t *out = result.ptr<std::uint8_t>(row);
                for (int x = 0; x < rgb.cols; ++x, in += 3, out += 4) {
                    for (int c = 0; c < 3; ++c) {
                        const float encoded =
                            detail::encodedFromLinear(std::clamp(in[c], 0.0f, 1.0f));
                        // Half up, as lround takes these values that are never negative,
                        // without a library call each.
                        out[2 - c] = std::uint8_t(int(double(255.0f * encoded) + 0.5));
                    }
                    out[3] = 255;
                }
            }
        },
        double(rgb.total()) / (1 << 16));
    return result;
}

// Writes the bytes and flushes them to the disk: the result is reported written only once a
// crash or a power cut can no longer take it.
static bool writeDurably(const std::filesystem::path &file, std::span<const std::uint8_t> bytes)
{
    const int descriptor =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        ok = written > 0;
        if (ok)
            bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    ok = ok && ::fsync(descriptor) == 0;
    ok = ::close(descriptor) == 0 && ok;
    return ok;
}

// The PNG bytes of the image, or the error; the one place that wraps OpenCV's encoder.
static std::expected<std::vector<std::uint8_t>, ImageError> pngBytes(const PipelineImage &image)
{
    auto rgb = image.render();
    if (!rgb)
        return std::unexpected(ImageError::unreadable);
    return catchImageExceptions(
        [&]() -> std::expected<std::vector<std::uint8_t>, ImageError> {
            std::vector<std::uint8_t> bytes;
            if (!cv::imencode(".png", encodeBGRA8(*rgb), bytes))
                return std::unexpected(ImageError::writeFailed);
            return bytes;
        },
        ImageError::writeFailed);
}

std::expected<std::filesystem::path, ImageError>
UntestedImageManager::write(const PipelineImage &image)
{
    auto bytes = pngBytes(image);
    if (!bytes)
        return std::unexpected(bytes.error());
    // A ".temporary" that is a link is refused: the result would be written outside Documents.
    const auto area = temporaryFolder(documentsDirectory());
    if (!area)
        return std::unexpected(ImageError::writeFailed);
    const std::string name = Uuid::random().string();
    const std::filesystem::path folder = *area / name;
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error)
        return std::unexpected(ImageError::writeFailed);
    const std::filesystem::path file = folder / (name + ".png");
    if (!writeDurably(file, *bytes)) {
        std::filesystem::remove_all(folder, error);
        return std::unexpected(ImageError::writeFailed);
    }
    return file;
}

void UntestedImageManager::discard(const std::filesystem::path &file)
{
    // Only a folder this writer made: <temporary area>/<name>/<name>.png.
    const std::filesystem::path folder = file.parent_path();
    if (folder.parent_path() != temporaryArea() || file.stem() != folder.filename())
        return;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

} // namespace orbiscribe
