// JPEG decoding through libjpeg, with its warnings of corrupt data heard.
#include "platform/imaging/detail/JpegReader.h"

#include <opencv2/core.hpp>

// jpeglib.h needs FILE and size_t declared first, and jerror.h what jpeglib.h configures.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <csetjmp>

namespace orbiscribe::detail {

namespace {

struct ErrorManager
{
    jpeg_error_mgr manager{};
    std::jmp_buf escape{};
    bool corrupt = false;
};

/// A fatal error ends the decode where it was started; libjpeg says nothing on the terminal.
[[noreturn]] void escape(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->escape, 1);
}

/// Warnings that mean pixels were made up. Others (an unknown JFIF revision, a bad ICC marker,
/// bytes skipped between markers) leave the picture whole.
void noteWarning(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    auto *errors = reinterpret_cast<ErrorManager *>(info->err);
    switch (errors->manager.msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        errors->corrupt = true;
        break;
    default:
        break;
    }
}

/// Adobe's CMYK (stored inverted, as Photoshop writes it) to B,G,R, as OpenCV turns it.
void cmykToBlueGreenRed(const cv::Mat &cmyk, cv::Mat &bgr)
{
    bgr.create(cmyk.rows, cmyk.cols, CV_8UC3);
    for (int y = 0; y < cmyk.rows; ++y) {
        const std::uint8_t *in = cmyk.ptr<std::uint8_t>(y);
        std::uint8_t *out = bgr.ptr<std::uint8_t>(y);
        for (int x = 0; x < cmyk.cols; ++x, in += 4, out += 3) {
            const int k = in[3];
            out[0] = static_cast<std::uint8_t>(k - ((255 - in[2]) * k >> 8));
            out[1] = static_cast<std::uint8_t>(k - ((255 - in[1]) * k >> 8));
            out[2] = static_cast<std::uint8_t>(k - ((255 - in[0]) * k >> 8));
        }
    }
}

/// The decode itself, between libjpeg's escape and its return: no object with a destructor is
/// made here, so that a jump out skips none. `pixels` is filled; false after a fatal error.
bool runDecode(jpeg_decompress_struct &info, ErrorManager &errors,
               std::span<const std::uint8_t> bytes, JpegChannels channels, int scale,
               cv::Mat &pixels)
{
    if (setjmp(errors.escape) != 0)
        return false;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(scale);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    if (cmyk)
        info.out_color_space = JCS_CMYK;
    else if (grey && channels == JpegChannels::asStored)
        info.out_color_space = JCS_GRAYSCALE;
    else
        info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    const int type = CV_MAKETYPE(CV_8U, static_cast<int>(info.output_components));
    pixels.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width), type);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.ptr<std::uint8_t>(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

std::expected<cv::Mat, ImageError> decodeJpeg(std::span<const std::uint8_t> bytes,
                                              JpegChannels channels, int scale)
{
    jpeg_decompress_struct info{};
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = escape;
    errors.manager.emit_message = noteWarning;
    jpeg_create_decompress(&info);
    struct Destroy
    {
        jpeg_decompress_struct &info;
        ~Destroy() { jpeg_destroy_decompress(&info); }
    } destroy{info};

    cv::Mat pixels;
    if (!runDecode(info, errors, bytes, channels, scale, pixels))
        return std::unexpected(errors.corrupt ? ImageError::damaged : ImageError::unreadable);
    if (errors.corrupt)
        return std::unexpected(ImageError::damaged);
    if (pixels.channels() == 4) {
        cv::Mat bgr;
        cmykToBlueGreenRed(pixels, bgr);
        return bgr;
    }
    return pixels;
}

} // namespace orbiscribe::detail
