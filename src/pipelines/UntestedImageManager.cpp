// Writing a pipeline's result as PNG into the Documents folder's temporary area.
#include "pipelines/UntestedImageManager.h"

#include "library/TemporaryItemFolder.h"
#include "pipelines/detail/PixelKernels.h"
#include "platform/imaging/ImageExceptions.h"
#include "platform/storage/Paths.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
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

// The result's file kept after the disk refused it, with why, to be saved later.
static ImageWriteFailure refused(std::error_code cause, const std::vector<std::uint8_t> &bytes)
{
    const auto *data = reinterpret_cast<const std::byte *>(bytes.data());
    return {ImageError::writeFailed, cause, UntestedImageManager::temporaryArea(),
            std::make_shared<const std::vector<std::byte>>(data, data + bytes.size())};
}

std::expected<std::filesystem::path, ImageWriteFailure>
UntestedImageManager::write(const PipelineImage &image)
{
    auto bytes = pngBytes(image);
    if (!bytes)
        return std::unexpected(ImageWriteFailure{bytes.error(), {}, temporaryArea(), nullptr});
    // Made and written from descriptors opened beneath Documents: a ".temporary" that is, or
    // becomes, a link never takes the result outside.
    auto folder = TemporaryItemFolder::make(documentsDirectory());
    if (!folder)
        return std::unexpected(refused(folder.error(), *bytes));
    const std::string name = folder->name() + ".png";
    if (const std::error_code error = folder->write(name, std::as_bytes(std::span(*bytes)))) {
        (void)folder->remove();
        return std::unexpected(refused(error, *bytes));
    }
    return folder->path() / name;
}

void UntestedImageManager::discard(const std::filesystem::path &file)
{
    // Only a folder this writer made: <temporary area>/<name>/<name>.png.
    const std::filesystem::path folder = file.parent_path();
    if (folder.parent_path() != temporaryArea() || file.stem() != folder.filename())
        return;
    (void)removeTemporaryItem(documentsDirectory(), folder.filename().string());
}

} // namespace orbiscribe
