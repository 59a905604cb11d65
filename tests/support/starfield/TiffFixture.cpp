// A little-endian TIFF writer with just the tags our fixtures need.
#include "support/starfield/TiffFixture.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <fstream>
#include <string>

namespace orbiscribe::test {

namespace {

// Builds small uncompressed little-endian TIFF files in memory. The entry helpers turn each tag's
// values into little-endian bytes, along with a TIFF type and a value count. assemble then sorts
// the entries by tag, places every value longer than four bytes after the directory, and puts the
// pixel strip last, writing its offset into the directory. encodeDng packs float RGB into a 16-bit
// mosaic strip, and encodeRgbTiff packs interleaved 8- or 16-bit samples; both pass their entries
// and strip to assemble. writeBytes saves the result to disk.
enum TiffType : std::uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSignedRational = 10
};

// One directory entry. count is the number of values of `type`, not the byte count; `value` holds
// all of their bytes, whether they end up inline or in the extra area.
struct Entry
{
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::vector<std::uint8_t> value; // little-endian bytes
};

// Low byte first, as the "II" header promises.
void put16(std::vector<std::uint8_t> &out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

Entry shorts(std::uint16_t tag, std::initializer_list<std::uint16_t> values)
{
    Entry entry{tag, kShort, static_cast<std::uint32_t>(values.size()), {}};
    for (auto value : values)
        put16(entry.value, value);
    return entry;
}

Entry longs(std::uint16_t tag, std::initializer_list<std::uint32_t> values)
{
    Entry entry{tag, kLong, static_cast<std::uint32_t>(values.size()), {}};
    for (auto value : values)
        put32(entry.value, value);
    return entry;
}

Entry bytes(std::uint16_t tag, std::initializer_list<std::uint8_t> values)
{
    return Entry{tag, kByte, static_cast<std::uint32_t>(values.size()), values};
}

// The count includes the terminating NUL, so "ab" gives count 3 and three bytes, which still fit
// inline.
Entry ascii(std::uint16_t tag, const std::string &text)
{
    Entry entry{tag, kAscii, static_cast<std::uint32_t>(text.size() + 1), {}};
    entry.value.assign(text.begin(), text.end());
    entry.value.push_back(0);
    return entry;
}

// Each value becomes a numerator over a fixed denominator of 10000, so only four decimals survive.
// For example, -1.5372 gives a numerator of -15372, stored as its 32-bit two's-complement pattern,
// followed by 10000.
Entry rationals(std::uint16_t tag, std::uint16_t type, std::initializer_list<double> values)
{
    Entry entry{tag, type, static_cast<std::uint32_t>(values.size()), {}};
    constexpr double kDenominator = 10000;
    for (double value : values) {
        put32(entry.value, static_cast<std::uint32_t>(
                               static_cast<std::int32_t>(std::lround(value * kDenominator))));
        put32(entry.value, static_cast<std::uint32_t>(kDenominator));
    }
    return entry;
}

/// Header, IFD0 and the values that do not fit in an entry, then the pixel strip, the way
/// cameras lay out their files (so a file cut short keeps its header). `entries` must not hold
/// the strip offset (273), which is added here.
std::vector<std::uint8_t> assemble(std::vector<Entry> entries,
                                   const std::vector<std::uint8_t> &strip)
{
    // The directory starts right after the 8-byte header.
    constexpr std::uint32_t kDirectoryOffset = 8;
    // A placeholder holding one long. The real strip offset is only known once the extra values
    // are laid out, so it is written in the directory loop below.
    entries.push_back(longs(273, {0}));
    // TIFF readers expect directory entries in ascending tag order, whatever order the callers
    // listed them in.
    std::ranges::sort(entries, {}, &Entry::tag);
    // The size is a 2-byte entry count, 12 bytes per entry and a 4-byte next-directory offset; 10
    // entries give 126 bytes.
    const auto directorySize = static_cast<std::uint32_t>(2 + entries.size() * 12 + 4);

    std::vector<std::uint8_t> extra;
    std::vector<std::uint32_t> valueOffsets;
    // An offset is recorded for every entry, inline ones too, so that valueOffsets[i] stays
    // aligned with entries[i] after the sort. The offsets of inline entries are simply never used.
    for (const Entry &entry : entries) {
        valueOffsets.push_back(
            static_cast<std::uint32_t>(kDirectoryOffset + directorySize + extra.size()));
        if (entry.value.size() <= 4)
            continue;
        extra.insert(extra.end(), entry.value.begin(), entry.value.end());
        // Padding to an even length keeps each following value, and the strip, on a word boundary.
        if (extra.size() & 1)
            extra.push_back(0);
    }
    const auto stripOffset =
        static_cast<std::uint32_t>(kDirectoryOffset + directorySize + extra.size());

    // "II" marks little-endian byte order and 42 is the TIFF magic number.
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0};
    put32(out, kDirectoryOffset);
    put16(out, static_cast<std::uint16_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        put16(out, entry.tag);
        put16(out, entry.type);
        put32(out, entry.count);
        if (entry.tag == 273) {
            put32(out, stripOffset);
        } else if (entry.value.size() <= 4) {
            // Values of four bytes or fewer sit left-justified in the 4-byte field, padded with
            // zeros.
            auto value = entry.value;
            value.resize(4, 0);
            out.insert(out.end(), value.begin(), value.end());
        } else {
            put32(out, valueOffsets[i]);
        }
    }
    put32(out, 0); // no further directory
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

} // namespace

std::vector<std::uint8_t> encodeDng(const cv::Mat &linearRgb, int orientation)
{
    assert(linearRgb.type() == CV_32FC3 && "DNG fixtures are made from float RGB");
    const int width = linearRgb.cols;
    const int height = linearRgb.rows;
    // RGGB: red at even rows and columns, blue at odd ones, green elsewhere.
    std::vector<std::uint8_t> strip;
    strip.reserve(static_cast<std::size_t>(width) * height * 2);
    for (int row = 0; row < height; ++row) {
        const auto *pixel = linearRgb.ptr<cv::Vec3f>(row);
        for (int column = 0; column < width; ++column) {
            // Gives 0 (red) when the row and column are both even, 2 (blue) when both are odd, and
            // 1 (green) otherwise. For example, row 1, column 1 gives 2.
            const int channel = (row & 1) + (column & 1);
            const float value = std::clamp(pixel[column][channel], 0.0f, 1.0f);
            // Out-of-range values are clamped, then scaled to 16 bits; 0.5 becomes lround(32767.5)
            // = 32768.
            put16(strip, static_cast<std::uint16_t>(std::lround(value * 65535.0f)));
        }
    }
    // The strip has to be built first, because one entry records strip.size().
    std::vector<Entry> entries = {
        longs(254, {0}), longs(256, {static_cast<std::uint32_t>(width)}),
        longs(257, {static_cast<std::uint32_t>(height)}), shorts(258, {16}), shorts(259, {1}),
        shorts(262, {32803}), // colour filter array
        ascii(271, "Orbiscribe"), ascii(272, "Synthetic"),
        shorts(274, {static_cast<std::uint16_t>(orientation)}), shorts(277, {1}),
        longs(278, {static_cast<std::uint32_t>(height)}),
        longs(279, {static_cast<std::uint32_t>(strip.size())}), shorts(284, {1}),
        shorts(33421, {2, 2}), bytes(33422, {0, 1, 1, 2}), bytes(50706, {1, 4, 0, 0}),
        bytes(50707, {1, 1, 0, 0}), ascii(50708, "Orbiscribe Synthetic"), longs(50717, {65535}),
        // XYZ (D65) to camera: the inverse of sRGB's primaries, so the camera is linear sRGB.
        rationals(50721, kSignedRational,
                  {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570}),
        rationals(50728, kRational, {1, 1, 1}), shorts(50778, {21}), // D65
    };
    return assemble(std::move(entries), strip);
}

std::vector<std::uint8_t> encodeRgbTiff(const cv::Mat &rgb, int orientation)
{
    assert((rgb.type() == CV_8UC3 || rgb.type() == CV_16UC3) && "TIFF fixtures are 8 or 16 bit");
    // Only 8- or 16-bit depth gets this far, so anything that is not 16-bit is written as bytes.
    const bool sixteen = rgb.depth() == CV_16U;
    std::vector<std::uint8_t> strip;
    // Reading row by row through ptr packs the samples tightly even when the Mat has row padding.
    // 16-bit samples go out low byte first.
    for (int row = 0; row < rgb.rows; ++row) {
        for (int i = 0; i < rgb.cols * 3; ++i) {
            if (sixteen)
                put16(strip, rgb.ptr<std::uint16_t>(row)[i]);
            else
                strip.push_back(rgb.ptr<std::uint8_t>(row)[i]);
        }
    }
    const auto bits = static_cast<std::uint16_t>(sixteen ? 16 : 8);
    std::vector<Entry> entries = {
        longs(256, {static_cast<std::uint32_t>(rgb.cols)}),
        longs(257, {static_cast<std::uint32_t>(rgb.rows)}),
        shorts(258, {bits, bits, bits}),
        shorts(259, {1}),
        shorts(262, {2}), // RGB
        shorts(274, {static_cast<std::uint16_t>(orientation)}),
        shorts(277, {3}),
        longs(278, {static_cast<std::uint32_t>(rgb.rows)}),
        longs(279, {static_cast<std::uint32_t>(strip.size())}),
        shorts(284, {1}),
    };
    return assemble(std::move(entries), strip);
}

bool writeBytes(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes)
{
    // trunc replaces any existing file rather than writing over just its start.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // False if the file could not be opened or the write failed.
    return static_cast<bool>(file);
}

} // namespace orbiscribe::test
