// Our own reader for the PNG layouts cameras and our own writers make: libdeflate inflates the
// image data in one call and the rows are unfiltered here, into the matrix the caller keeps.
#include "platform/imaging/detail/PngReader.h"

#include "platform/imaging/detail/ImageFile.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

namespace orbiscribe::detail {

std::optional<cv::Mat> readFileBytes(const std::filesystem::path &path, std::uint64_t maximumBytes)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > INT_MAX || size > maximumBytes)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    cv::Mat bytes(1, static_cast<int>(size), CV_8U);
    if (!file.read(reinterpret_cast<char *>(bytes.data), static_cast<std::streamsize>(size)))
        return std::nullopt;
    return bytes;
}

std::uint64_t largestPngReadWhole(std::uint64_t pixels)
{
    // The file and its inflated data are what a decode holds at its peak; a file much larger
    // than its picture is libpng's to read, row by row.
    return pixels * workingFormatDecodeBytesPerPixel + 65536;
}

namespace {

// What the header promises, and how the rows are laid out.
struct PngLayout
{
    int width = 0;
    int height = 0;
    int channels = 0;       // in the file: 1, 3 or 4
    int bytesPerSample = 0; // 1 or 2
    int outputChannels = 0; // 1 or 3: the alpha channel is left out

    std::size_t bytesPerPixel() const { return std::size_t(channels) * bytesPerSample; }
    std::size_t rowBytes() const { return std::size_t(width) * bytesPerPixel(); }
    // Each row starts with its filter type.
    std::size_t inflatedBytes() const { return std::size_t(height) * (1 + rowBytes()); }
};

// Where the image data lies once its chunks are joined.
struct PngImageData
{
    std::size_t start = 0;
    std::size_t length = 0;
};

struct DecompressorDeleter
{
    void operator()(libdeflate_decompressor *decompressor) const
    {
        libdeflate_free_decompressor(decompressor);
    }
};

} // namespace

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// libpng's default limits: a wider or taller picture, or a larger ancillary chunk, is its to
// refuse or to skip.
constexpr std::uint32_t kLargestSide = 1'000'000;
constexpr std::uint32_t kLargestAncillaryChunk = 8'000'000;
constexpr std::uint32_t kLargestChunk = 0x7FFF'FFFF;

static std::uint32_t bigEndian32(const std::uint8_t *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

static bool isChunkType(const std::uint8_t *type, const char (&name)[5])
{
    return std::memcmp(type, name, 4) == 0;
}

static bool isLetter(std::uint8_t byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// A lower-case first letter marks a chunk a decoder may skip.
static bool isAncillary(const std::uint8_t *type)
{
    return (type[0] & 0x20) != 0;
}

static std::optional<PngLayout> layoutOf(const std::uint8_t *header)
{
    const std::uint32_t width = bigEndian32(header);
    const std::uint32_t height = bigEndian32(header + 4);
    const std::uint8_t bitDepth = header[8];
    const std::uint8_t colourType = header[9];
    const std::uint8_t compression = header[10];
    const std::uint8_t filter = header[11];
    const std::uint8_t interlace = header[12];
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide ||
        std::uint64_t(width) * height > maxImagePixels)
        return std::nullopt;
    if ((bitDepth != 8 && bitDepth != 16) || compression != 0 || filter != 0 || interlace != 0)
        return std::nullopt;
    PngLayout layout;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.bytesPerSample = bitDepth / 8;
    switch (colourType) {
    case 0:
        layout.channels = 1;
        layout.outputChannels = 1;
        break;
    case 2:
        layout.channels = 3;
        layout.outputChannels = 3;
        break;
    case 6:
        layout.channels = 4;
        layout.outputChannels = 3;
        break;
    default: // palette, grey with alpha
        return std::nullopt;
    }
    return layout;
}

// Checks every chunk up to IEND (lengths, names, checksums, order) and joins the image data
// chunks in place; nothing when anything is out of the ordinary.
static std::optional<PngImageData> joinImageData(std::span<std::uint8_t> file)
{
    PngImageData data;
    enum class Stage { beforeData, inData, afterData } stage = Stage::beforeData;
    std::size_t position = kSignature.size();
    std::vector<PngImageData> pieces;
    for (;;) {
        if (file.size() - position < 12)
            return std::nullopt;
        const std::uint8_t *chunk = file.data() + position;
        const std::uint32_t length = bigEndian32(chunk);
        const std::uint8_t *type = chunk + 4;
        if (length > kLargestChunk || length > file.size() - position - 12)
            return std::nullopt;
        if (!std::all_of(type, type + 4, isLetter))
            return std::nullopt;
        const std::uint32_t storedCrc = bigEndian32(chunk + 8 + length);
        if (libdeflate_crc32(0, type, std::size_t(length) + 4) != storedCrc)
            return std::nullopt;
        const bool first = position == kSignature.size();
        if (first != isChunkType(type, "IHDR"))
            return std::nullopt;
        position += 12 + std::size_t(length);
        if (isChunkType(type, "IDAT")) {
            if (stage == Stage::afterData)
                return std::nullopt;
            stage = Stage::inData;
            pieces.push_back({std::size_t(type + 4 - file.data()), length});
            continue;
        }
        if (stage == Stage::inData)
            stage = Stage::afterData;
        if (isChunkType(type, "IEND"))
            break;
        if (first)
            continue;
        // A palette, transparency or any chunk we do not know that changes the picture.
        if (!isAncillary(type) || isChunkType(type, "tRNS") || length > kLargestAncillaryChunk)
            return std::nullopt;
    }
    if (pieces.empty())
        return std::nullopt;
    data.start = pieces.front().start;
    for (const PngImageData &piece : pieces) {
        std::memmove(file.data() + data.start + data.length, file.data() + piece.start,
                     piece.length);
        data.length += piece.length;
    }
    return data;
}

// A stream whose header declares a window smaller than 32 KiB may refer back no farther;
// zlib holds it to that, libdeflate does not. Where the whole data fits the window, no
// reference can reach beyond it.
static bool fitsDeclaredWindow(std::span<const std::uint8_t> stream, std::size_t inflatedBytes)
{
    if (stream.size() < 2)
        return false;
    const int windowBits = (stream[0] >> 4) + 8;
    return windowBits == 15 || inflatedBytes <= (std::size_t(1) << windowBits);
}

// ---- Undoing the row filters ----
//
// Sub, Average and Paeth predict each pixel from the one on its left, so a row is a chain of
// pixels: the left pixel's bytes stay in registers, one independent chain per byte.

using RowBytes = std::uint8_t __attribute__((vector_size(16)));

static void unfilterUp(const std::uint8_t *filtered, const std::uint8_t *above, std::uint8_t *row,
                       std::size_t rowBytes)
{
    std::size_t x = 0;
    for (; x + sizeof(RowBytes) <= rowBytes; x += sizeof(RowBytes)) {
        RowBytes value;
        RowBytes up;
        std::memcpy(&value, filtered + x, sizeof value);
        std::memcpy(&up, above + x, sizeof up);
        value += up;
        std::memcpy(row + x, &value, sizeof value);
    }
    for (; x < rowBytes; ++x)
        row[x] = static_cast<std::uint8_t>(filtered[x] + above[x]);
}

template <int bytesPerPixel>
static void unfilterSub(const std::uint8_t *filtered, std::uint8_t *row, std::size_t rowBytes)
{
    std::array<std::uint8_t, bytesPerPixel> left{};
    for (std::size_t x = 0; x < rowBytes; x += bytesPerPixel) {
        // Unrolled, the left pixel's bytes are registers, not memory.
#pragma GCC unroll 8
        for (int c = 0; c < bytesPerPixel; ++c) {
            left[c] = static_cast<std::uint8_t>(left[c] + filtered[x + c]);
            row[x + c] = left[c];
        }
    }
}

template <int bytesPerPixel>
static void unfilterAverage(const std::uint8_t *filtered, const std::uint8_t *above,
                            std::uint8_t *row, std::size_t rowBytes)
{
    std::array<std::uint8_t, bytesPerPixel> left{};
    for (std::size_t x = 0; x < rowBytes; x += bytesPerPixel) {
#pragma GCC unroll 8
        for (int c = 0; c < bytesPerPixel; ++c) {
            left[c] = static_cast<std::uint8_t>(filtered[x + c] + ((left[c] + above[x + c]) >> 1));
            row[x + c] = left[c];
        }
    }
}

// The neighbour closest to left + up - upLeft, preferring left, then up.
static int paethPredictor(int left, int up, int upLeft)
{
    const int towardsLeft = std::abs(up - upLeft);
    const int towardsUp = std::abs(left - upLeft);
    const int towardsUpLeft = std::abs(left + up - upLeft - upLeft);
    const int nearerOfUpAndUpLeft = towardsUp <= towardsUpLeft ? up : upLeft;
    return towardsLeft <= towardsUp && towardsLeft <= towardsUpLeft ? left : nearerOfUpAndUpLeft;
}

template <int bytesPerPixel>
static void unfilterPaeth(const std::uint8_t *filtered, const std::uint8_t *above,
                          std::uint8_t *row, std::size_t rowBytes)
{
    std::array<int, bytesPerPixel> left{};
    std::array<int, bytesPerPixel> upLeft{};
    for (std::size_t x = 0; x < rowBytes; x += bytesPerPixel) {
#pragma GCC unroll 8
        for (int c = 0; c < bytesPerPixel; ++c) {
            const int up = above[x + c];
            left[c] = (filtered[x + c] + paethPredictor(left[c], up, upLeft[c])) & 0xFF;
            upLeft[c] = up;
            row[x + c] = static_cast<std::uint8_t>(left[c]);
        }
    }
}

// One row's filter undone into `row`, from its filtered bytes and the row above (zeros above
// the first); false for a filter type PNG does not have.
template <int bytesPerPixel>
static bool unfilterRow(std::uint8_t filterType, const std::uint8_t *filtered,
                        const std::uint8_t *above, std::uint8_t *row, std::size_t rowBytes)
{
    switch (filterType) {
    case 0:
        std::memcpy(row, filtered, rowBytes);
        return true;
    case 1:
        unfilterSub<bytesPerPixel>(filtered, row, rowBytes);
        return true;
    case 2:
        unfilterUp(filtered, above, row, rowBytes);
        return true;
    case 3:
        unfilterAverage<bytesPerPixel>(filtered, above, row, rowBytes);
        return true;
    case 4:
        unfilterPaeth<bytesPerPixel>(filtered, above, row, rowBytes);
        return true;
    default:
        return false;
    }
}

// ---- Storing a row as the caller keeps it ----

using SampleLanes = std::uint16_t __attribute__((vector_size(16)));

// 16-bit samples are stored most significant byte first.
static void storeSwappedSamples(const std::uint8_t *row, std::uint8_t *output, std::size_t bytes)
{
    std::size_t x = 0;
    for (; x + sizeof(SampleLanes) <= bytes; x += sizeof(SampleLanes)) {
        SampleLanes samples;
        std::memcpy(&samples, row + x, sizeof samples);
        samples = samples << 8 | samples >> 8;
        std::memcpy(output + x, &samples, sizeof samples);
    }
    for (; x < bytes; x += 2) {
        const auto sample = static_cast<std::uint16_t>(row[x] << 8 | row[x + 1]);
        std::memcpy(output + x, &sample, 2);
    }
}

static void storeRow(const PngLayout &layout, const std::uint8_t *row, std::uint8_t *output)
{
    if (layout.channels == layout.outputChannels) {
        if (layout.bytesPerSample == 1)
            std::memcpy(output, row, layout.rowBytes());
        else
            storeSwappedSamples(row, output, layout.rowBytes());
        return;
    }
    // R,G,B,A to R,G,B.
    if (layout.bytesPerSample == 1) {
        for (int x = 0; x < layout.width; ++x, row += 4, output += 3)
            std::memcpy(output, row, 3);
        return;
    }
    for (int x = 0; x < layout.width; ++x, row += 8, output += 6)
        storeSwappedSamples(row, output, 6);
}

template <int bytesPerPixel>
static bool unfilterRows(const PngLayout &layout, const std::uint8_t *inflated, cv::Mat &samples)
{
    const std::size_t rowBytes = layout.rowBytes();
    // The row above and the row being undone; the first row has zeros above it.
    std::vector<std::uint8_t> above(rowBytes, 0);
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < layout.height; ++y, inflated += 1 + rowBytes) {
        if (!unfilterRow<bytesPerPixel>(inflated[0], inflated + 1, above.data(), row.data(),
                                        rowBytes))
            return false;
        // The matrix row lies at or before this row's filtered bytes, never over the next.
        storeRow(layout, row.data(), samples.ptr(y));
        above.swap(row);
    }
    return true;
}

static bool unfilterAllRows(const PngLayout &layout, const std::uint8_t *inflated, cv::Mat &samples)
{
    switch (layout.bytesPerPixel()) {
    case 1:
        return unfilterRows<1>(layout, inflated, samples);
    case 2:
        return unfilterRows<2>(layout, inflated, samples);
    case 3:
        return unfilterRows<3>(layout, inflated, samples);
    case 4:
        return unfilterRows<4>(layout, inflated, samples);
    case 6:
        return unfilterRows<6>(layout, inflated, samples);
    case 8:
        return unfilterRows<8>(layout, inflated, samples);
    default:
        return false;
    }
}

std::optional<cv::Mat> readPngSamples(std::span<std::uint8_t> file)
{
    if (file.size() < kSignature.size() + 25 ||
        !std::equal(kSignature.begin(), kSignature.end(), file.begin()))
        return std::nullopt;
    const std::uint8_t *header = file.data() + kSignature.size();
    if (bigEndian32(header) != 13 || !isChunkType(header + 4, "IHDR"))
        return std::nullopt;
    const auto layout = layoutOf(header + 8);
    if (!layout)
        return std::nullopt;
    const std::uint64_t pixels = std::uint64_t(layout->width) * std::uint64_t(layout->height);
    if (file.size() + layout->inflatedBytes() > largestPngReadWhole(pixels))
        return std::nullopt;
    const auto data = joinImageData(file);
    if (!data)
        return std::nullopt;
    const std::span<const std::uint8_t> stream(file.data() + data->start, data->length);
    if (!fitsDeclaredWindow(stream, layout->inflatedBytes()))
        return std::nullopt;

    // The data is inflated into the samples' own matrix, made a few rows longer to hold the
    // filter types; each row is unfiltered and stored at or before where it was inflated.
    const int depth = layout->bytesPerSample == 1 ? CV_8U : CV_16U;
    const int type = CV_MAKETYPE(depth, layout->outputChannels);
    const std::size_t outputRowBytes =
        std::size_t(layout->width) * layout->outputChannels * layout->bytesPerSample;
    const std::size_t inflatedRows =
        (layout->inflatedBytes() + outputRowBytes - 1) / outputRowBytes;
    cv::Mat storage(static_cast<int>(std::max<std::size_t>(inflatedRows, layout->height)),
                    layout->width, type);
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        throw std::bad_alloc();
    // Also checks the stream's Adler-32, and that it fills the rows exactly.
    std::size_t consumed = 0;
    if (libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), stream.size(),
                                      storage.data, layout->inflatedBytes(), &consumed,
                                      nullptr) != LIBDEFLATE_SUCCESS ||
        consumed != stream.size())
        return std::nullopt;
    cv::Mat samples = storage.rowRange(0, layout->height);
    if (!unfilterAllRows(*layout, storage.data, samples))
        return std::nullopt;
    // Without its alpha channel a 16-bit picture leaves a quarter of its matrix unused, beyond
    // what the decode's share of the budget allows beside the working format.
    if (layout->channels != layout->outputChannels && layout->bytesPerSample == 2)
        return samples.clone();
    return samples;
}

} // namespace orbiscribe::detail
