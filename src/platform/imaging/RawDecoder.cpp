// Developing camera raw files with LibRaw. Only the raw decoder process runs this: LibRaw's
// parsers are not safe against malformed files.
#include "platform/imaging/detail/LibRawDecoding.h"

#include "platform/imaging/ImageExceptions.h"

#include <libraw/libraw.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <memory>
#include <new>

namespace orbiscribe::detail::libraw {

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

/// The file opened with the parameters set; a file LibRaw cannot open fails with its error.
std::expected<std::unique_ptr<LibRaw>, ImageError> openRaw(const std::filesystem::path &path,
                                                           DataErrors &errors)
{
    auto raw = newRaw(errors);
    const int result = raw->open_file(path.c_str());
    if (result != LIBRAW_SUCCESS)
        return std::unexpected(imageError(result, /*opening=*/true));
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

/// The embedded preview, still as stored (not oriented): JPEG bytes, or 8-bit R,G,B or grey
/// pixels; empty when the file has none that is wide enough. The program decodes the JPEG
/// itself, so that this process needs no image codecs.
cv::Mat embeddedPreview(LibRaw &raw, int minimumWidth, bool &jpeg,
                        std::shared_ptr<void> &storage)
{
    if (raw.unpack_thumb() != LIBRAW_SUCCESS)
        return {};
    const auto &thumbnail = raw.imgdata.thumbnail;
    if (std::max(thumbnail.twidth, thumbnail.theight) < minimumWidth)
        return {};
    int result = LIBRAW_SUCCESS;
    std::shared_ptr<libraw_processed_image_t> preview(raw.dcraw_make_mem_thumb(&result),
                                                      LibRaw::dcraw_clear_mem);
    if (!preview || result != LIBRAW_SUCCESS)
        return {};
    storage = preview;
    jpeg = preview->type == LIBRAW_IMAGE_JPEG;
    if (jpeg)
        return cv::Mat(1, static_cast<int>(preview->data_size), CV_8U, preview->data);
    if (preview->type != LIBRAW_IMAGE_BITMAP || preview->bits != 8 ||
        (preview->colors != 3 && preview->colors != 1))
        return {};
    return cv::Mat(preview->height, preview->width, preview->colors == 3 ? CV_8UC3 : CV_8UC1,
                   preview->data);
}

/// Unpacks and develops the opened file with the parameters set, into 3-channel pixels of
/// `bits` bits per channel. Throws what allocation throws.
std::expected<ProcessedImage, ImageError> developOpened(LibRaw &raw, const DataErrors &errors, int bits)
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
std::expected<cv::Size, ImageError> outputSize(const std::filesystem::path &path)
{
    try {
        DataErrors errors;
        auto raw = openRaw(path, errors);
        if (!raw)
            return std::unexpected(raw.error());
        const int result = (*raw)->adjust_sizes_info_only();
        if (result != LIBRAW_SUCCESS)
            return std::unexpected(imageError(result, /*opening=*/true));
        const auto &sizes = (*raw)->imgdata.sizes;
        if (sizes.iwidth == 0 || sizes.iheight == 0)
            return std::unexpected(ImageError::unreadable);
        return cv::Size(sizes.iwidth, sizes.iheight);
    } catch (const std::bad_alloc &) {
        return std::unexpected(ImageError::outOfMemory);
    }
}

// The one place that calls LibRaw and OpenCV for raw files; their exceptions end here.
std::expected<Picture, ImageError> develop(const std::filesystem::path &path)
{
    return catchImageExceptions([&]() -> std::expected<Picture, ImageError> {
        DataErrors errors;
        auto raw = openRaw(path, errors);
        if (!raw)
            return std::unexpected(raw.error());
        auto developed = developOpened(**raw, errors, /*bits=*/16);
        if (!developed)
            return std::unexpected(developed.error());
        std::shared_ptr<libraw_processed_image_t> storage(developed->release(),
                                                          LibRaw::dcraw_clear_mem);
        return Picture{cv::Mat(storage->height, storage->width, CV_16UC3, storage->data), false,
                       1, storage};
    });
}

enum class Development { halfSize, fullSize };

/// The opened file's embedded preview when it is at least `minimumWidth` wide, else the file
/// developed to 8 bits. Throws what OpenCV and allocation throw.
static std::expected<Picture, ImageError> previewOrDevelopment(LibRaw &raw, const DataErrors &errors,
                                                               int minimumWidth,
                                                               Development development)
{
    Picture picture;
    picture.pixels = embeddedPreview(raw, minimumWidth, picture.jpeg, picture.storage);
    if (!picture.pixels.empty()) {
        picture.orientation = orientationOfFlip(raw.imgdata.sizes.flip);
        return picture;
    }

    // Half size skips demosaicing.
    raw.imgdata.params.half_size = development == Development::halfSize ? 1 : 0;
    raw.imgdata.params.output_bps = 8;
    auto developed = developOpened(raw, errors, /*bits=*/8);
    if (!developed)
        return std::unexpected(developed.error());
    std::shared_ptr<libraw_processed_image_t> storage(developed->release(),
                                                      LibRaw::dcraw_clear_mem);
    // LibRaw turned the development upright itself.
    return Picture{cv::Mat(storage->height, storage->width, CV_8UC3, storage->data), false, 1,
                   storage};
}

// The one place that calls LibRaw and OpenCV for raw previews; their exceptions end here.
std::expected<Picture, ImageError> preview(const std::filesystem::path &path, int minimumWidth)
{
    return catchImageExceptions([&]() -> std::expected<Picture, ImageError> {
        DataErrors errors;
        auto raw = openRaw(path, errors);
        if (!raw)
            return std::unexpected(raw.error());
        return previewOrDevelopment(**raw, errors, minimumWidth, Development::halfSize);
    });
}

std::expected<Picture, ImageError> previewOfData(std::span<const std::uint8_t> data,
                                                 int minimumPreviewWidth)
{
    return catchImageExceptions([&]() -> std::expected<Picture, ImageError> {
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

} // namespace orbiscribe::detail::libraw
