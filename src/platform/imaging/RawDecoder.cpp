// Developing camera raw files with LibRaw.
#include "platform/imaging/detail/Decoders.h"

#include <libraw/libraw.h>
#include <opencv2/core.hpp>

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
std::unique_ptr<LibRaw> openRaw(const std::filesystem::path &path, DataErrors &errors, int &result)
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
    result = raw->open_file(path.c_str());
    return raw;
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

// The one place that calls LibRaw and OpenCV for raw files; their exceptions end here.
std::expected<cv::Mat, ImageError> decodeRawFile(const std::filesystem::path &path)
{
    try {
        DataErrors errors;
        int result = LIBRAW_SUCCESS;
        auto raw = openRaw(path, errors, result);
        if (result != LIBRAW_SUCCESS)
            return std::unexpected(imageError(result, /*opening=*/true));
        result = raw->unpack();
        if (result == LIBRAW_SUCCESS && errors.endOfFile)
            return std::unexpected(ImageError::truncated);
        if (result == LIBRAW_SUCCESS)
            result = raw->dcraw_process();
        if (result != LIBRAW_SUCCESS)
            return std::unexpected(imageError(result, /*opening=*/false));
        if (errors.endOfFile)
            return std::unexpected(ImageError::truncated);

        std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> developed(
            raw->dcraw_make_mem_image(&result), LibRaw::dcraw_clear_mem);
        if (!developed || result != LIBRAW_SUCCESS)
            return std::unexpected(imageError(result, /*opening=*/false));
        if (developed->type != LIBRAW_IMAGE_BITMAP || developed->colors != 3 ||
            developed->bits != 16)
            return std::unexpected(ImageError::unsupportedFormat);
        raw->recycle(); // the developed copy is all we need from here on

        // LibRaw's output is already R,G,B.
        const cv::Mat rgb16(developed->height, developed->width, CV_16UC3, developed->data);
        return toWorkingFormat(rgb16, /*fromBGR=*/false);
    } catch (const cv::Exception &) {
        return std::unexpected(ImageError::unreadable);
    } catch (const std::bad_alloc &) {
        return std::unexpected(ImageError::outOfMemory);
    }
}

} // namespace orbiscribe::detail
