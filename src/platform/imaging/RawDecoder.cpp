// Developing camera raw files with LibRaw.
#include "platform/imaging/detail/Decoders.h"

#include "platform/imaging/ImageExceptions.h"

#include <libraw/libraw.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <new>

namespace orbiscribe::detail {

namespace {

/// Notes LibRaw's data errors (it carries on after them, with garbage where data was missing).
struct DataErrors
{
    bool endOfFile = false;
    bool corrupt = false;
};

void noteDataError(void *context, const char *, const int offset)
{
    auto *errors = static_cast<DataErrors *>(context);
    if (offset < 0)
        errors->endOfFile = true;
    else
        errors->corrupt = true;
}

/// `opening`: LibRaw meets the end of a foreign file while it still looks for a raw header.
ImageError imageError(int librawError, bool opening)
{
    switch (librawError) {
    case LIBRAW_FILE_UNSUPPORTED:
        return ImageError::unsupportedFormat;
    case LIBRAW_IO_ERROR:
        return opening ? ImageError::unsupportedFormat : ImageError::truncated;
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_TOO_BIG:
    case LIBRAW_MEMPOOL_OVERFLOW:
        return ImageError::outOfMemory;
    default:
        return ImageError::unreadable;
    }
}

/// One LibRaw object per call: the object holds all decoding state, so separate objects may
/// work in parallel (libraw_r).
std::unique_ptr<LibRaw> newRaw(DataErrors &errors)
{
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->set_dataerror_handler(noteDataError, &errors);
    auto &params = raw->imgdata.params;
    params.output_bps = 16;
    params.output_color = 1; // sRGB primaries
    params.use_camera_wb = 1;
    // The same scale for every frame of a series: no per-frame automatic brightening.
    params.no_auto_bright = 1;
    params.gamm[0] = 1.0 / 2.4; // the sRGB curve
    params.gamm[1] = 12.92;
    return raw;
}

std::unique_ptr<LibRaw> openRaw(const std::filesystem::path &path, DataErrors &errors, int &result)
{
    auto raw = newRaw(errors);
    result = raw->open_file(path.c_str());
    return raw;
}

using ProcessedImage =
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)>;

/// LibRaw's flip (0, 3, 5, 6) as the EXIF orientation that turns the stored picture upright.
int orientationOfFlip(int flip)
{
    switch (flip) {
    case 3:
        return 3;
    case 5:
        return 8;
    case 6:
        return 6;
    default:
        return 1;
    }
}

/// The embedded preview as 8-bit R,G,B,A, still as stored (not oriented); empty when the file
/// has none that decodes.
cv::Mat embeddedPreview(LibRaw &raw, int minimumWidth)
{
    if (raw.unpack_thumb() != LIBRAW_SUCCESS)
        return {};
    const auto &thumbnail = raw.imgdata.thumbnail;
    if (std::max(thumbnail.twidth, thumbnail.theight) < minimumWidth)
        return {};
    int result = LIBRAW_SUCCESS;
    ProcessedImage preview(raw.dcraw_make_mem_thumb(&result), LibRaw::dcraw_clear_mem);
    if (!preview || result != LIBRAW_SUCCESS)
        return {};
    cv::Mat rgba;
    if (preview->type == LIBRAW_IMAGE_JPEG) {
        const cv::Mat bytes(1, static_cast<int>(preview->data_size), CV_8U, preview->data);
        const cv::Mat bgr = cv::imdecode(bytes, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
        if (bgr.empty())
            return {};
        cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
        return rgba;
    }
    if (preview->type != LIBRAW_IMAGE_BITMAP || preview->bits != 8 ||
        (preview->colors != 3 && preview->colors != 1))
        return {};
    const cv::Mat stored(preview->height, preview->width, preview->colors == 3 ? CV_8UC3 : CV_8UC1,
                         preview->data);
    cv::cvtColor(stored, rgba, preview->colors == 3 ? cv::COLOR_RGB2RGBA : cv::COLOR_GRAY2RGBA);
    return rgba;
}

/// Unpacks and develops the opened file with the parameters set, into 3-channel pixels of
/// `bits` bits per channel. Throws what allocation throws.
std::expected<ProcessedImage, ImageError> develop(LibRaw &raw, const DataErrors &errors, int bits)
{
    int result = raw.unpack();
    if (result == LIBRAW_SUCCESS && errors.endOfFile)
        return std::unexpected(ImageError::truncated);
    if (result == LIBRAW_SUCCESS)
        result = raw.dcraw_process();
    if (result != LIBRAW_SUCCESS)
        return std::unexpected(imageError(result, /*opening=*/false));
    if (errors.endOfFile)
        return std::unexpected(ImageError::truncated);
    ProcessedImage developed(raw.dcraw_make_mem_image(&result), LibRaw::dcraw_clear_mem);
    if (!developed || result != LIBRAW_SUCCESS)
        return std::unexpected(imageError(result, /*opening=*/false));
    if (developed->type != LIBRAW_IMAGE_BITMAP || developed->colors != 3 || developed->bits != bits)
        return std::unexpected(ImageError::unsupportedFormat);
    return developed;
}

} // namespace

// The one place that calls LibRaw; its allocation failures end here.
std::expected<ImageFileHeader, ImageError> readRawFileHeader(const std::filesystem::path &path)
{
    try {
        DataErrors errors;
        int result = LIBRAW_SUCCESS;
        auto raw = openRaw(path, errors, result);
        if (result != LIBRAW_SUCCESS)
            return std::unexpected(imageError(result, /*opening=*/true));
        result = raw->adjust_sizes_info_only();
        if (result != LIBRAW_SUCCESS)
            return std::unexpected(imageError(result, /*opening=*/true));
        const auto &sizes = raw->imgdata.sizes;
        if (sizes.iwidth == 0 || sizes.iheight == 0)
            return std::unexpected(ImageError::unreadable);
        return ImageFileHeader{ImageFileFormat::raw, sizes.iwidth, sizes.iheight, 1};
    } catch (const std::bad_alloc &) {
        return std::unexpected(ImageError::outOfMemory);
    }
}

// The file developed at 16 bits, R,G,B; the LibRaw object is done with once it returns.
static std::expected<ProcessedImage, ImageError> developFile(const std::filesystem::path &path)
{
    DataErrors errors;
    int result = LIBRAW_SUCCESS;
    auto raw = openRaw(path, errors, result);
    if (result != LIBRAW_SUCCESS)
        return std::unexpected(imageError(result, /*opening=*/true));
    return develop(*raw, errors, /*bits=*/16);
}

static cv::Mat rgb16Of(const ProcessedImage &developed)
{
    return cv::Mat(developed->height, developed->width, CV_16UC3, developed->data);
}

// The one place that calls LibRaw and OpenCV for raw files; their exceptions end here.
std::expected<cv::Mat, ImageError> decodeRawFile(const std::filesystem::path &path)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        auto developed = developFile(path);
        if (!developed)
            return std::unexpected(developed.error());
        return toWorkingFormat(rgb16Of(*developed), /*fromBGR=*/false);
    });
}

std::expected<ImageSamples, ImageError> decodeRawSamples(const std::filesystem::path &path)
{
    return catchImageExceptions([&]() -> std::expected<ImageSamples, ImageError> {
        auto developed = developFile(path);
        if (!developed)
            return std::unexpected(developed.error());
        return ImageSamples{rgb16Of(*developed).clone(), 65535};
    });
}

enum class Development { halfSize, fullSize };

/// The opened file's embedded preview when it is at least `minimumWidth` wide, else the file
/// developed to 8 bits; oriented either way. Throws what OpenCV and allocation throw.
static std::expected<cv::Mat, ImageError> previewOrDevelopment(LibRaw &raw, const DataErrors &errors,
                                                               int minimumWidth,
                                                               Development development)
{
    if (cv::Mat preview = embeddedPreview(raw, minimumWidth); !preview.empty())
        return applyOrientation(std::move(preview), orientationOfFlip(raw.imgdata.sizes.flip));

    // Half size skips demosaicing.
    raw.imgdata.params.half_size = development == Development::halfSize ? 1 : 0;
    raw.imgdata.params.output_bps = 8;
    auto developed = develop(raw, errors, /*bits=*/8);
    if (!developed)
        return std::unexpected(developed.error());
    const cv::Mat rgb((*developed)->height, (*developed)->width, CV_8UC3, (*developed)->data);
    cv::Mat rgba;
    cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
    return rgba;
}

// The one place that calls LibRaw and OpenCV for raw previews; their exceptions end here.
std::expected<cv::Mat, ImageError> decodeRawPreview(const std::filesystem::path &path,
                                                    int minimumWidth)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        DataErrors errors;
        int result = LIBRAW_SUCCESS;
        auto raw = openRaw(path, errors, result);
        if (result != LIBRAW_SUCCESS)
            return std::unexpected(imageError(result, /*opening=*/true));
        return previewOrDevelopment(*raw, errors, minimumWidth, Development::halfSize);
    });
}

std::expected<cv::Mat, ImageError> decodeRawData(std::span<const std::uint8_t> data,
                                                 int minimumPreviewWidth)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        DataErrors errors;
        auto raw = newRaw(errors);
        // LibRaw only reads the bytes (its signature predates const), until it is done.
        const int result =
            raw->open_buffer(const_cast<std::uint8_t *>(data.data()), data.size());
        if (result != LIBRAW_SUCCESS)
            return std::unexpected(imageError(result, /*opening=*/true));
        return previewOrDevelopment(*raw, errors, minimumPreviewWidth, Development::fullSize);
    });
}

} // namespace orbiscribe::detail
