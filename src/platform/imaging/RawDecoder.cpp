// Developing camera raw files with LibRaw. Only the raw decoder process runs this: LibRaw's
// parsers are not safe against malformed files.
#include "platform/imaging/detail/LibRawDecoding.h"

#include "platform/imaging/ImageExceptions.h"

#include <libraw/libraw.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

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

/// True for a CRW (a heap of records whose directory the file's last four bytes point to) cut
/// short: its directory lies beyond its end, or is itself cut. LibRaw finds no camera in such a
/// file and calls it unsupported. `read(offset, count)` gives nothing past the end.
template <typename Read> bool crwCutShort(Read read, std::uint64_t size)
{
    static constexpr std::array<std::uint8_t, 8> heapName = {'H', 'E', 'A', 'P',
                                                             'C', 'C', 'D', 'R'};
    const auto start = read(0, 14);
    if (!start || (*start)[0] != 'I' || (*start)[1] != 'I' ||
        !std::equal(heapName.begin(), heapName.end(), start->begin() + 6))
        return false;
    const auto little32 = [](const std::vector<std::uint8_t> &bytes, std::size_t at) {
        return std::uint64_t(bytes[at]) | std::uint64_t(bytes[at + 1]) << 8 |
               std::uint64_t(bytes[at + 2]) << 16 | std::uint64_t(bytes[at + 3]) << 24;
    };
    const std::uint64_t heapStart = little32(*start, 2);
    if (size < heapStart + 4)
        return true;
    const auto last = read(size - 4, 4);
    if (!last)
        return true;
    const std::uint64_t directory = heapStart + little32(*last, 0);
    const auto count = read(directory, 2);
    if (!count || directory + 2 > size - 4)
        return true;
    const std::uint64_t entries = std::uint64_t((*count)[0]) | std::uint64_t((*count)[1]) << 8;
    return directory + 2 + entries * 10 > size - 4;
}

bool crwFileCutShort(const std::filesystem::path &path)
{
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    std::ifstream file(path, std::ios::binary);
    if (error || !file)
        return false;
    return crwCutShort(
        [&](std::uint64_t offset, std::size_t count) -> std::optional<std::vector<std::uint8_t>> {
            if (offset > size || count > size - offset)
                return std::nullopt;
            std::vector<std::uint8_t> bytes(count);
            file.seekg(static_cast<std::streamoff>(offset));
            if (!file.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(count)))
                return std::nullopt;
            return bytes;
        },
        size);
}

bool crwDataCutShort(std::span<const std::uint8_t> data)
{
    return crwCutShort(
        [data](std::uint64_t offset,
               std::size_t count) -> std::optional<std::vector<std::uint8_t>> {
            if (offset > data.size() || count > data.size() - offset)
                return std::nullopt;
            return std::vector<std::uint8_t>(data.begin() + static_cast<long>(offset),
                                             data.begin() + static_cast<long>(offset + count));
        },
        data.size());
}

/// What LibRaw's refusal to open a file means: a camera raw file cut short is said as such.
ImageError openingError(int librawError, bool cutShort)
{
    const ImageError error = imageError(librawError, /*opening=*/true);
    return error == ImageError::unsupportedFormat && cutShort ? ImageError::truncated : error;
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
        return std::unexpected(openingError(result, crwFileCutShort(path)));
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
            return std::unexpected(openingError(result, crwDataCutShort(data)));
        return previewOrDevelopment(*raw, errors, minimumPreviewWidth, Development::fullSize);
    });
}

} // namespace orbiscribe::detail::libraw
