// Telling image files apart by content and reading their headers without decoding the pixels.
#include "platform/imaging/detail/ImageFile.h"

#include "platform/imaging/DecodeMemory.h"
#include "platform/imaging/ImageExceptions.h"
#include "platform/imaging/detail/Decoders.h"

#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace orbiscribe::detail {

namespace {

/// Random reads from a file; a read past the end gives nothing.
class FileReader
{
public:
    FileReader(const std::filesystem::path &path, std::uint64_t fileSize)
        : stream_(path, std::ios::binary)
        , fileSize_(fileSize)
    {}

    bool isOpen() const { return stream_.is_open(); }
    std::uint64_t size() const { return fileSize_; }

    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t count)
    {
        // A length field of a foreign file may claim gigabytes: refuse before allocating.
        if (offset > fileSize_ || count > fileSize_ - offset)
            return std::nullopt;
        std::vector<std::uint8_t> bytes(count);
        stream_.clear();
        stream_.seekg(static_cast<std::streamoff>(offset));
        stream_.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(count));
        if (!stream_ || static_cast<std::size_t>(stream_.gcount()) != count)
            return std::nullopt;
        return bytes;
    }

private:
    std::ifstream stream_;
    std::uint64_t fileSize_;
};

/// Random reads from bytes in memory, like FileReader.
class MemoryReader
{
public:
    explicit MemoryReader(std::span<const std::uint8_t> bytes)
        : bytes_(bytes)
    {}

    std::optional<std::vector<std::uint8_t>> read(std::uint64_t offset, std::size_t count) const
    {
        if (offset > bytes_.size() || count > bytes_.size() - offset)
            return std::nullopt;
        return std::vector<std::uint8_t>(bytes_.begin() + static_cast<long>(offset),
                                         bytes_.begin() + static_cast<long>(offset + count));
    }

    std::uint64_t size() const { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
};

std::uint16_t bigEndian16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24 |
           static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

/// The first directory of a TIFF structure (a TIFF file or an EXIF block): the few tags we use.
struct TiffDirectory
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int orientation = 1;
    std::uint64_t dataEnd = 0; // end of the last strip or tile, 0 when unknown
    // How the pixels are laid out, with TIFF's defaults.
    std::uint32_t bitsPerSample = 1;
    std::uint32_t samplesPerPixel = 1;
    std::uint32_t compression = 1;
    std::uint32_t photometric = 0;
    std::uint32_t rowsPerStrip = UINT32_MAX;
    std::uint32_t tileWidth = 0; // 0 in a file of strips
    std::uint32_t tileLength = 0;
    bool separatePlanes = false;
    std::vector<std::uint32_t> offsets;    // of the strips or tiles
    std::vector<std::uint32_t> byteCounts; // empty when either table is missing or unreadable
};

/// Reads a TIFF structure through `read(offset, count)`, offsets relative to its start.
template <typename Read> std::expected<TiffDirectory, ImageError> readTiffDirectory(Read read)
{
    const auto header = read(0, 8);
    if (!header)
        return std::unexpected(ImageError::truncated);
    const bool little = (*header)[0] == 'I' && (*header)[1] == 'I';
    const bool big = (*header)[0] == 'M' && (*header)[1] == 'M';
    if (!little && !big)
        return std::unexpected(ImageError::unsupportedFormat);
    auto get16 = [little](std::span<const std::uint8_t> bytes, std::size_t at) {
        return little ? static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8)
                      : bigEndian16(bytes, at);
    };
    auto get32 = [little](std::span<const std::uint8_t> bytes, std::size_t at) {
        return little ? static_cast<std::uint32_t>(bytes[at]) |
                            static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                            static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                            static_cast<std::uint32_t>(bytes[at + 3]) << 24
                      : bigEndian32(bytes, at);
    };
    if (get16(*header, 2) != 42)
        return std::unexpected(ImageError::unsupportedFormat);

    const std::uint32_t directoryOffset = get32(*header, 4);
    const auto countBytes = read(directoryOffset, 2);
    if (!countBytes)
        return std::unexpected(ImageError::truncated);
    const std::uint16_t entryCount = get16(*countBytes, 0);
    const auto entries = read(directoryOffset + 2ULL, entryCount * 12ULL);
    if (!entries)
        return std::unexpected(ImageError::truncated);

    // A strip or tile table: SHORT or LONG values, inline when they fit in four bytes.
    auto readValues = [&](std::size_t entry) -> std::optional<std::vector<std::uint32_t>> {
        const std::uint16_t type = get16(*entries, entry + 2);
        const std::uint32_t count = get32(*entries, entry + 4);
        const std::size_t size = type == 3 ? 2 : type == 4 ? 4 : 0;
        if (size == 0 || count == 0 || count > (1U << 24))
            return std::nullopt;
        std::vector<std::uint8_t> inlineBytes(entries->begin() + static_cast<long>(entry) + 8,
                                              entries->begin() + static_cast<long>(entry) + 12);
        auto bytes = size * count <= 4 ? std::optional(inlineBytes)
                                       : read(get32(*entries, entry + 8), size * count);
        if (!bytes)
            return std::nullopt;
        std::vector<std::uint32_t> values(count);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = size == 2 ? get16(*bytes, i * 2) : get32(*bytes, i * 4);
        return values;
    };

    TiffDirectory directory;
    std::optional<std::vector<std::uint32_t>> offsets;
    std::optional<std::vector<std::uint32_t>> byteCounts;
    // One bit a tag number: a directory of 65,535 entries is read in one pass.
    std::bitset<65536> seen;
    for (std::size_t entry = 0; entry < entryCount * 12ULL; entry += 12) {
        const std::uint16_t tag = get16(*entries, entry);
        // A tag given twice counts once, as the TIFF decoder reads it: its first value. A later
        // one must not make a picture look smaller than the decoder will allocate for.
        if (seen.test(tag))
            continue;
        seen.set(tag);
        const std::uint16_t type = get16(*entries, entry + 2);
        const std::uint32_t scalar =
            type == 3 ? get16(*entries, entry + 8) : get32(*entries, entry + 8);
        switch (tag) {
        case 256:
            directory.width = scalar;
            break;
        case 257:
            directory.height = scalar;
            break;
        case 258: // bits per sample, one value a sample: the widest counts
            if (const auto bits = readValues(entry))
                directory.bitsPerSample = std::ranges::max(*bits);
            break;
        case 259:
            directory.compression = scalar;
            break;
        case 262:
            directory.photometric = scalar;
            break;
        case 274:
            directory.orientation = scalar >= 1 && scalar <= 8 ? static_cast<int>(scalar) : 1;
            break;
        case 277:
            directory.samplesPerPixel = scalar;
            break;
        case 278:
            directory.rowsPerStrip = scalar;
            break;
        case 284:
            directory.separatePlanes = scalar == 2;
            break;
        case 322:
            directory.tileWidth = scalar;
            break;
        case 323:
            directory.tileLength = scalar;
            break;
        case 273: // strip offsets
        case 324: // tile offsets
            offsets = readValues(entry);
            break;
        case 279: // strip byte counts
        case 325: // tile byte counts
            byteCounts = readValues(entry);
            break;
        default:
            break;
        }
    }
    if (offsets && byteCounts && offsets->size() == byteCounts->size()) {
        for (std::size_t i = 0; i < offsets->size(); ++i)
            directory.dataEnd = std::max<std::uint64_t>(
                directory.dataEnd, std::uint64_t{(*offsets)[i]} + (*byteCounts)[i]);
        directory.offsets = std::move(*offsets);
        directory.byteCounts = std::move(*byteCounts);
    }
    return directory;
}

int orientationFromExif(std::span<const std::uint8_t> exif)
{
    auto directory =
        readTiffDirectory([exif](std::uint64_t offset,
                                 std::size_t count) -> std::optional<std::vector<std::uint8_t>> {
            if (offset > exif.size() || count > exif.size() - offset)
                return std::nullopt;
            return std::vector<std::uint8_t>(exif.begin() + static_cast<long>(offset),
                                             exif.begin() + static_cast<long>(offset + count));
        });
    return directory ? directory->orientation : 1;
}

bool swapsAxes(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

ImageFileHeader orientedHeader(ImageFileFormat format, std::uint32_t width, std::uint32_t height,
                               int orientation)
{
    ImageFileHeader header{format, static_cast<int>(width), static_cast<int>(height), orientation};
    if (swapsAxes(orientation))
        std::swap(header.width, header.height);
    return header;
}

bool isStartOfFrame(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

/// The fewest bits a JPEG with Huffman coding (baseline, extended or progressive) can hold its
/// picture in: every 8x8 block of every component takes one Huffman code at least (its DC
/// difference; a progressive file's first DC scan has nothing else). Nothing for arithmetic
/// coding, lossless and hierarchical files, which have no such bound and are left to the
/// decoder. `frame` is the frame header after its length: precision, height, width, components.
std::optional<std::uint64_t> leastCodedBits(std::uint8_t marker, std::span<const std::uint8_t> frame)
{
    if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2)
        return std::nullopt;
    const std::uint64_t height = bigEndian16(frame, 1);
    const std::uint64_t width = bigEndian16(frame, 3);
    const std::size_t components = frame[5];
    if (components == 0 || frame.size() < 6 + 3 * components)
        return std::nullopt;
    std::uint64_t mostAcross = 1;
    std::uint64_t mostDown = 1;
    for (std::size_t c = 0; c < components; ++c) {
        mostAcross = std::max<std::uint64_t>(mostAcross, frame[6 + 3 * c + 1] >> 4);
        mostDown = std::max<std::uint64_t>(mostDown, frame[6 + 3 * c + 1] & 0x0F);
    }
    std::uint64_t blocks = 0;
    for (std::size_t c = 0; c < components; ++c) {
        const std::uint64_t across = std::max(1, frame[6 + 3 * c + 1] >> 4);
        const std::uint64_t down = std::max(1, frame[6 + 3 * c + 1] & 0x0F);
        const std::uint64_t columns = (width * across + mostAcross - 1) / mostAcross;
        const std::uint64_t rows = (height * down + mostDown - 1) / mostDown;
        blocks += (columns + 7) / 8 * ((rows + 7) / 8);
    }
    return blocks;
}

/// Whether a JPEG of `fileSize` bytes is far too short for the picture its frame declares: below
/// half of leastCodedBits. The best Huffman coding of an all-black frame (libjpeg, quality 1 to
/// 100, optimised tables or progressive) still takes two bits a block, four times as much.
/// Such a file (a few hundred bytes declaring 14,000 x 14,000) would have the decoder allocate
/// the whole picture and fill it with grey.
bool jpegFarTooShort(std::uint8_t marker, std::span<const std::uint8_t> frame,
                     std::uint64_t fileSize)
{
    const auto bits = leastCodedBits(marker, frame);
    return bits && fileSize * 8 * 2 < *bits;
}

template <typename Reader> std::expected<ImageFileHeader, ImageError> readJpegHeader(Reader &file)
{
    int orientation = 1;
    std::uint64_t position = 2;
    for (;;) {
        auto marker = file.read(position, 2);
        if (!marker)
            return std::unexpected(ImageError::truncated);
        if ((*marker)[0] != 0xFF)
            return std::unexpected(ImageError::unreadable);
        if ((*marker)[1] == 0xFF) { // fill byte
            ++position;
            continue;
        }
        const std::uint8_t code = (*marker)[1];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) { // markers without a length
            position += 2;
            continue;
        }
        if (code == 0xDA || code == 0xD9) // scan or end before any frame header
            return std::unexpected(ImageError::unreadable);
        auto lengthBytes = file.read(position + 2, 2);
        if (!lengthBytes)
            return std::unexpected(ImageError::truncated);
        const std::uint16_t length = bigEndian16(*lengthBytes, 0);
        if (length < 2)
            return std::unexpected(ImageError::unreadable);
        if (isStartOfFrame(code)) {
            auto frame = file.read(position + 4, std::max<std::size_t>(length - 2U, 6));
            if (!frame)
                return std::unexpected(ImageError::truncated);
            const std::uint16_t height = bigEndian16(*frame, 1);
            const std::uint16_t width = bigEndian16(*frame, 3);
            if (width == 0 || height == 0)
                return std::unexpected(ImageError::unreadable);
            // Beyond the pixel budget is said as such, whatever the data holds.
            if (std::uint64_t{width} * height <= maxImagePixels &&
                jpegFarTooShort(code, *frame, file.size()))
                return std::unexpected(ImageError::damaged);
            return orientedHeader(ImageFileFormat::jpeg, width, height, orientation);
        }
        if (code == 0xE1 && length > 8) {
            auto payload = file.read(position + 4, length - 2U);
            if (!payload)
                return std::unexpected(ImageError::truncated);
            static constexpr std::array<std::uint8_t, 6> exifName = {'E', 'x', 'i', 'f', 0, 0};
            if (std::equal(exifName.begin(), exifName.end(), payload->begin()))
                orientation = orientationFromExif(std::span(*payload).subspan(exifName.size()));
        }
        position += 2U + length;
    }
}

/// True when the chunks of a PNG reach its IEND chunk within `fileSize` bytes. Most files end
/// with it, which one read at the end shows; others (a writer that adds bytes after it) are
/// walked chunk by chunk, reading only the chunks' heads.
template <typename Reader> bool pngReachesEnd(Reader &file, std::uint64_t fileSize)
{
    static constexpr std::array<std::uint8_t, 12> iend = {0,   0,   0,   0,    'I',  'E',
                                                          'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (fileSize >= 8 + iend.size()) {
        const auto tail = file.read(fileSize - iend.size(), iend.size());
        if (tail && std::equal(iend.begin(), iend.end(), tail->begin()))
            return true;
    }
    std::uint64_t position = 8;
    for (;;) {
        const auto chunk = file.read(position, 8);
        if (!chunk)
            return false;
        const std::uint64_t length = bigEndian32(*chunk, 0);
        if (std::equal(iend.begin() + 4, iend.begin() + 8, chunk->begin() + 4))
            return position + 12 + length <= fileSize;
        position += 12 + length;
    }
}

/// Reads a PNG's header; one cut short (its chunks run out before IEND, as a full card or a
/// pulled cable leaves it) is refused here, so that no one works on a picture it cannot have.
template <typename Reader>
std::expected<ImageFileHeader, ImageError> readPngHeader(Reader &file, std::uint64_t fileSize)
{
    auto header = file.read(8, 8 + 13);
    if (!header)
        return std::unexpected(ImageError::truncated);
    static constexpr std::array<std::uint8_t, 4> ihdr = {'I', 'H', 'D', 'R'};
    if (bigEndian32(*header, 0) != 13 || !std::equal(ihdr.begin(), ihdr.end(), header->begin() + 4))
        return std::unexpected(ImageError::unreadable);
    const std::uint32_t width = bigEndian32(*header, 8);
    const std::uint32_t height = bigEndian32(*header, 12);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
        return std::unexpected(ImageError::unreadable);

    // An eXIf chunk, when present, comes before the image data.
    int orientation = 1;
    std::uint64_t position = 8 + 8 + 13 + 4;
    for (;;) {
        auto chunk = file.read(position, 8);
        if (!chunk)
            break;
        const std::uint32_t length = bigEndian32(*chunk, 0);
        const std::string type(chunk->begin() + 4, chunk->end());
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "eXIf") {
            if (auto exif = file.read(position + 8, length))
                orientation = orientationFromExif(*exif);
            break;
        }
        position += 12ULL + length;
    }
    if (!pngReachesEnd(file, fileSize))
        return std::unexpected(ImageError::truncated);
    return orientedHeader(ImageFileFormat::png, width, height, orientation);
}

/// The most bytes `count` bytes of a strip compressed with TIFF's `compression` can decode to,
/// at the best ratio the method allows; nothing for methods without such a bound (JPEG's
/// arithmetic coding, for one), whose own decoders judge their data.
std::optional<std::uint64_t> mostDecodedBytes(std::uint32_t compression, std::uint64_t count)
{
    switch (compression) {
    case 1: // none
        return count;
    case 32773: // PackBits: two bytes repeat one byte 128 times at most
        return count * 64;
    case 5: // LZW: a code of 9 bits or more stands for a string of at most 4096 bytes
        return count * 4096;
    case 8:
    case 32946: // Deflate: two bits for a match of 258 bytes at best
        return count * 1032;
    default:
        return std::nullopt;
    }
}

/// Strips or tiles, as the directory lays them out.
struct TiffChunks
{
    bool tiled = false;
    std::uint64_t count = 0; // in all planes
    std::uint64_t perPlane = 0;
    std::uint64_t width = 0; // pixels across a strip or tile
    std::uint64_t rows = 0;  // rows in a strip or tile (the last strip may hold fewer)
};

TiffChunks chunksOf(const TiffDirectory &directory)
{
    TiffChunks chunks;
    chunks.tiled = directory.tileWidth > 0 && directory.tileLength > 0;
    const std::uint64_t width = directory.width;
    const std::uint64_t height = directory.height;
    chunks.width = chunks.tiled ? directory.tileWidth : width;
    chunks.rows = chunks.tiled ? directory.tileLength
                               : std::clamp<std::uint64_t>(directory.rowsPerStrip, 1, height);
    if (!chunks.tiled && directory.rowsPerStrip == 0) // not a valid count: read as one strip
        chunks.rows = height;
    chunks.perPlane =
        (height + chunks.rows - 1) / chunks.rows * ((width + chunks.width - 1) / chunks.width);
    chunks.count = chunks.perPlane * (directory.separatePlanes ? directory.samplesPerPixel : 1);
    return chunks;
}

/// Whether the layout is one whose sizes can be reckoned without overflow: within the pixel
/// budget, and what OpenCV's TIFF decoder reads at all (up to 4 samples of up to 64 bits, tiles
/// up to 2^24 a side).
bool plausibleLayout(const TiffDirectory &directory)
{
    constexpr std::uint32_t largestTileSide = 1U << 24;
    return std::uint64_t{directory.width} * directory.height <= maxImagePixels &&
           directory.bitsPerSample >= 1 && directory.bitsPerSample <= 64 &&
           directory.samplesPerPixel >= 1 && directory.samplesPerPixel <= 4 &&
           directory.tileWidth <= largestTileSide && directory.tileLength <= largestTileSide;
}

/// False when a strip or tile cannot hold the pixels the directory declares for it, even
/// compressed at its method's best ratio, or strips are missing: a few bytes of a damaged or
/// hostile file would otherwise make the decoder allocate for the whole picture and hand back
/// made-up pixels.
bool chunksHoldPixels(const TiffDirectory &directory, std::uint64_t fileSize)
{
    if (directory.byteCounts.empty() || !plausibleLayout(directory))
        return true; // the decoder judges what we cannot reckon
    const TiffChunks chunks = chunksOf(directory);
    if (directory.offsets.size() < chunks.count)
        return false;
    const std::uint64_t samplesPerChunk = directory.separatePlanes ? 1 : directory.samplesPerPixel;
    const std::uint64_t rowBytes =
        (chunks.width * directory.bitsPerSample * samplesPerChunk + 7) / 8;
    for (std::uint64_t k = 0; k < chunks.count; ++k) {
        const std::uint64_t firstRow = (k % chunks.perPlane) * chunks.rows;
        const std::uint64_t rows =
            chunks.tiled ? chunks.rows
                         : std::min<std::uint64_t>(chunks.rows, directory.height - firstRow);
        std::uint64_t needed = rowBytes * rows;
        if (directory.photometric == 6) // YCbCr: subsampled chroma holds less, 3/8 at the least
            needed /= 4;
        std::uint64_t count = directory.byteCounts[k];
        // libtiff reads a single uncompressed strip to the end of the file whatever its count
        // says, as some writers put a wrong one there.
        if (directory.compression == 1 && chunks.count == 1 && directory.offsets[0] <= fileSize)
            count = std::max(count, fileSize - directory.offsets[0]);
        const auto most = mostDecodedBytes(directory.compression, count);
        if (most && *most < needed)
            return false;
    }
    return true;
}

/// What OpenCV's TIFF decoder holds beside the picture while it reads one: the largest strip or
/// tile as stored and as R,G,B,A.
std::uint64_t tiffDecoderBufferBytes(const TiffDirectory &directory)
{
    if (!plausibleLayout(directory))
        return 0;
    const TiffChunks chunks = chunksOf(directory);
    const std::uint64_t storedBytesPerPixel =
        (std::uint64_t{directory.bitsPerSample} * directory.samplesPerPixel + 7) / 8;
    return chunks.width * chunks.rows * (storedBytesPerPixel + 4);
}

template <typename Reader>
std::expected<ImageFileHeader, ImageError> readTiffHeader(Reader &file, std::uint64_t fileSize)
{
    auto directory = readTiffDirectory(
        [&file](std::uint64_t offset, std::size_t count) { return file.read(offset, count); });
    if (!directory)
        return std::unexpected(directory.error());
    if (directory->width == 0 || directory->height == 0 || directory->width > INT32_MAX ||
        directory->height > INT32_MAX)
        return std::unexpected(ImageError::unreadable);
    // OpenCV's TIFF decoder reads 1 to 4 samples a pixel and refuses any other count.
    if (directory->samplesPerPixel < 1 || directory->samplesPerPixel > 4)
        return std::unexpected(ImageError::unsupportedFormat);
    if (directory->dataEnd > fileSize)
        return std::unexpected(ImageError::truncated);
    if (!chunksHoldPixels(*directory, fileSize))
        return std::unexpected(ImageError::damaged);
    auto header = orientedHeader(ImageFileFormat::tiff, directory->width, directory->height,
                                 directory->orientation);
    header.decoderBufferBytes = tiffDecoderBufferBytes(*directory);
    return header;
}

std::string lowerCaseExtension(const std::filesystem::path &path)
{
    std::string extension = path.extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

/// Refuses what no camera makes before a decoder allocates for it: a few bytes of a foreign
/// file can claim gigapixels.
std::expected<ImageFileHeader, ImageError>
withinPixelBudget(std::expected<ImageFileHeader, ImageError> header)
{
    if (header && std::uint64_t(header->width) * std::uint64_t(header->height) > maxImagePixels)
        return std::unexpected(ImageError::tooLarge);
    return header;
}

std::expected<ImageFileHeader, ImageError> readHeaderOfFile(const std::filesystem::path &path);

} // namespace

std::expected<ImageFileHeader, ImageError> readImageFileHeader(const std::filesystem::path &path)
{
    return withinPixelBudget(readHeaderOfFile(path));
}

std::expected<ImageFileHeader, ImageError>
readImageDataHeader(std::span<const std::uint8_t> bytes)
{
    MemoryReader data(bytes);
    auto startsWith = [&bytes](std::initializer_list<std::uint8_t> prefix) {
        return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
    };
    if (startsWith({0xFF, 0xD8, 0xFF}))
        return withinPixelBudget(readJpegHeader(data));
    if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return withinPixelBudget(readPngHeader(data, bytes.size()));
    if (startsWith({'I', 'I', 42, 0}) || startsWith({'M', 'M', 0, 42}))
        return withinPixelBudget(readTiffHeader(data, bytes.size()));
    return std::unexpected(ImageError::unsupportedFormat);
}

namespace {

std::expected<ImageFileHeader, ImageError> readHeaderOfFile(const std::filesystem::path &path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Only a name that is not there is "not found": a loop of links, a folder on the way this
    // user may not enter, a failing disk are named for what they are.
    if (error == std::errc::too_many_symbolic_link_levels)
        return std::unexpected(ImageError::linkLoop);
    if (error == std::errc::permission_denied)
        return std::unexpected(ImageError::notPermitted);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        return std::unexpected(ImageError::unreadable);
    if (!std::filesystem::exists(status))
        return std::unexpected(ImageError::fileNotFound);
    if (!std::filesystem::is_regular_file(status))
        return std::unexpected(ImageError::unreadable);
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error)
        return std::unexpected(ImageError::unreadable);
    if (fileSize == 0)
        return std::unexpected(ImageError::emptyImage);

    FileReader file(path, fileSize);
    if (!file.isOpen())
        // A permission problem is the photographer's to mend, so it is named as one.
        return std::unexpected(::access(path.c_str(), R_OK) != 0 && errno == EACCES
                                   ? ImageError::notPermitted
                                   : ImageError::unreadable);
    const auto magic =
        file.read(0, static_cast<std::size_t>(std::min<std::uintmax_t>(fileSize, 8)));
    if (!magic)
        return std::unexpected(ImageError::unreadable);
    auto startsWith = [&magic](std::initializer_list<std::uint8_t> prefix) {
        return magic->size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), magic->begin());
    };

    const std::string extension = lowerCaseExtension(path);
    const bool rasterExtension = extension == ".jpg" || extension == ".jpeg" ||
                                 extension == ".jpe" || extension == ".png" ||
                                 extension == ".tif" || extension == ".tiff";
    if (startsWith({0xFF, 0xD8, 0xFF}))
        return readJpegHeader(file);
    if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return readPngHeader(file, fileSize);
    // Most raw formats are TIFF structures too; only the name tells a plain TIFF apart.
    if ((startsWith({'I', 'I', 42, 0}) || startsWith({'M', 'M', 0, 42})) &&
        (extension == ".tif" || extension == ".tiff"))
        return readTiffHeader(file, fileSize);
    if (rasterExtension)
        return std::unexpected(ImageError::unsupportedFormat);
    return readRawFileHeader(path);
}

} // namespace

std::uint64_t decodeBytes(const ImageFileHeader &header, std::uint64_t keptBytesPerPixel,
                          std::uint64_t decodedBytesPerPixel)
{
    const std::uint64_t pixels = std::uint64_t(header.width) * std::uint64_t(header.height);
    return std::max(pixels * keptBytesPerPixel,
                    pixels * decodedBytesPerPixel + header.decoderBufferBytes);
}

std::uint64_t workingFormatDecodeBytes(const ImageFileHeader &header)
{
    return decodeBytes(header, workingFormatDecodeBytesPerPixel, workingFormatStoredBytesPerPixel);
}

std::expected<cv::Mat, ImageError> decodeImageFile(const std::filesystem::path &path,
                                                   const ImageFileHeader &header)
{
    const DecodeMemoryLease lease(workingFormatDecodeBytes(header));
    switch (header.format) {
    case ImageFileFormat::jpeg:
    case ImageFileFormat::png:
    case ImageFileFormat::tiff:
        return decodeRasterFile(path, header);
    case ImageFileFormat::raw:
        return decodeRawFile(path);
    }
    return std::unexpected(ImageError::unsupportedFormat);
}

std::expected<cv::Mat, ImageError> decodeImageFileGrey(const std::filesystem::path &path,
                                                       const ImageFileHeader &header)
{
    const DecodeMemoryLease lease(workingFormatDecodeBytes(header));
    switch (header.format) {
    case ImageFileFormat::jpeg:
    case ImageFileFormat::png:
    case ImageFileFormat::tiff:
        return decodeRasterFileGrey(path, header);
    case ImageFileFormat::raw: {
        auto colour = decodeRawFile(path);
        if (!colour)
            return colour;
        return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
            cv::Mat grey;
            cv::cvtColor(*colour, grey, cv::COLOR_RGB2GRAY);
            return grey;
        });
    }
    }
    return std::unexpected(ImageError::unsupportedFormat);
}

std::expected<ImageSamples, ImageError>
decodeImageFileSamples(const std::filesystem::path &path, const ImageFileHeader &header,
                       bool blueFirstAllowed)
{
    const DecodeMemoryLease lease(workingFormatDecodeBytes(header));
    switch (header.format) {
    case ImageFileFormat::jpeg:
    case ImageFileFormat::png:
    case ImageFileFormat::tiff:
        return decodeRasterSamples(path, header, blueFirstAllowed);
    case ImageFileFormat::raw:
        return decodeRawSamples(path);
    }
    return std::unexpected(ImageError::unsupportedFormat);
}

} // namespace orbiscribe::detail
