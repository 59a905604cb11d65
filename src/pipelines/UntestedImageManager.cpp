// Writing a pipeline's result as PNG into the Documents folder's temporary area.
#include "pipelines/UntestedImageManager.h"

#include "foundation/Uuid.h"
#include "pipelines/detail/PixelKernels.h"
#include "platform/storage/Paths.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <new>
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
                        out[2 - c] = std::uint8_t(std::lround(255.0f * encoded));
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
    try {
        std::vector<std::uint8_t> bytes;
        if (!cv::imencode(".png", encodeBGRA8(*rgb), bytes))
            return std::unexpected(ImageError::writeFailed);
        return bytes;
    } catch (const cv::Exception &) {
        return std::unexpected(ImageError::writeFailed);
    } catch (const std::bad_alloc &) {
        return std::unexpected(ImageError::outOfMemory);
    }
}

std::expected<std::filesystem::path, ImageError>
UntestedImageManager::write(const PipelineImage &image)
{
    auto bytes = pngBytes(image);
    if (!bytes)
        return std::unexpected(bytes.error());
    const std::string name = Uuid::random().string();
    const std::filesystem::path folder = temporaryArea() / name;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(ImageError::writeFailed);
    const std::filesystem::path file = folder / (name + ".png");
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char *>(bytes->data()), std::streamsize(bytes->size()));
    stream.close();
    if (!stream) {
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
