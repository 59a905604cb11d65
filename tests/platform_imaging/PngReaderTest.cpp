// Our own PNG reader: the values libpng gives for every layout and filter it takes, and libpng's
// say for every file it does not take.
#include "platform/imaging/detail/PngReader.h"

#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/starfield/TiffFixture.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/detail/Decoders.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using test::TemporaryFolder;

namespace fs = std::filesystem;

enum class Filter { none, sub, up, average, paeth, eachInTurn };

/// A frame crop as a camera's PNG holds it: a sky gradient with noise and a few stars whose
/// cores are saturated, in R,G,B(,A) order, 8 or 16 bits.
cv::Mat skyCrop(int width, int height, int depth, int channels, unsigned seed)
{
    // Full-scale sample value for the chosen depth; `convertTo` multiplies the 0..1 sky by it, so
    // 1.0 becomes 255 or 65535.
    const double top = depth == CV_16U ? 65535.0 : 255.0;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 0.03);
    std::uniform_int_distribution<int> column(0, width - 1);
    std::uniform_int_distribution<int> row(0, height - 1);
    // Built in double precision first so that the noise and the over-bright stars are clipped only
    // once, when converting to the integer depth.
    cv::Mat sky(height, width, CV_64FC(channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The gradient rises from 0.1 at the top-left corner towards 0.4 at the
                // bottom-right, and y counts double so that rows and columns differ; each channel
                // is then raised by another 0.05.
                const double gradient = 0.1 + 0.3 * (x + 2.0 * y) / (width + 2.0 * height);
                // Channel 3 is alpha and is held at 1.0, which makes every pixel fully opaque.
                // This lets `withoutAlpha` drop it without changing what the colour channels mean.
                sky.ptr<double>(y)[x * channels + c] =
                    c == 3 ? 1.0 : gradient + 0.05 * c + noise(random);
            }
        }
    }
    // Four filled discs of radius 2 at 1.5 on every channel, alpha included, which saturate to the
    // top value when converted; these are the stars with clipped cores.
    for (int star = 0; star < 4; ++star)
        cv::circle(sky, {column(random), row(random)}, 2, cv::Scalar::all(1.5), cv::FILLED);
    cv::Mat samples;
    // `convertTo` saturates, so noise below 0 clamps to 0 and star cores above 1 clamp to `top`.
    sky.convertTo(samples, CV_MAKETYPE(depth, channels), top);
    return samples;
}

std::uint8_t paethPredictor(int left, int up, int upLeft)
{
    // PNG's Paeth rule: the neighbour closest to left + up - upLeft wins, and ties go to left
    // first, then up. For example, left 10, up 20, upLeft 15 gives an estimate of 15, distances 5,
    // 5 and 0, so upLeft is chosen.
    const int estimate = left + up - upLeft;
    const int towardsLeft = std::abs(estimate - left);
    const int towardsUp = std::abs(estimate - up);
    const int towardsUpLeft = std::abs(estimate - upLeft);
    if (towardsLeft <= towardsUp && towardsLeft <= towardsUpLeft)
        return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(towardsUp <= towardsUpLeft ? up : upLeft);
}

/// The rows of `samples` as PNG stores them: big-endian samples, each row after its filter type.
std::vector<std::uint8_t> filteredRows(const cv::Mat &samples, Filter filter)
{
    // Bytes per whole pixel: for example, 6 for 16-bit RGB. PNG's left neighbour lies this many
    // bytes back, not one sample back.
    const std::size_t bytesPerPixel = samples.elemSize();
    const std::size_t rowBytes = samples.cols * bytesPerPixel;
    // The row above the first row counts as all zeros, as PNG defines it, so Up on row 0 predicts
    // 0.
    std::vector<std::uint8_t> previous(rowBytes, 0);
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < samples.rows; ++y) {
        std::vector<std::uint8_t> raw(rowBytes);
        const std::uint8_t *native = samples.ptr(y);
        for (std::size_t x = 0; x < rowBytes; ++x)
            raw[x] = samples.elemSize1() == 2 ? native[x ^ 1] : native[x];
        // `eachInTurn` cycles through types 0 to 4 by row, so a tall image uses all five filters,
        // each predicted from rows written under a different one.
        const int type = filter == Filter::eachInTurn ? y % 5 : static_cast<int>(filter);
        rows.push_back(static_cast<std::uint8_t>(type));
        for (std::size_t x = 0; x < rowBytes; ++x) {
            // Bytes left of the first pixel, and above-left of it, count as zero.
            const int left = x >= bytesPerPixel ? raw[x - bytesPerPixel] : 0;
            const int up = previous[x];
            const int upLeft = x >= bytesPerPixel ? previous[x - bytesPerPixel] : 0;
            const int predicted = type == 0   ? 0
                                  : type == 1 ? left
                                  : type == 2 ? up
                                  : type == 3 ? (left + up) / 2
                                              : paethPredictor(left, up, upLeft);
            // The subtraction wraps modulo 256, which is exactly what PNG stores; a reader adds
            // the prediction back with the same wrap.
            rows.push_back(static_cast<std::uint8_t>(raw[x] - predicted));
        }
        // Prediction uses the unfiltered bytes of the row above, not its filtered output.
        previous = raw;
    }
    return rows;
}

std::vector<std::uint8_t> zlibStream(std::span<const std::uint8_t> bytes)
{
    // Level 6 is an ordinary mid-level deflate, and libdeflate writes the zlib header and Adler-32
    // trailer around it.
    libdeflate_compressor *compressor = libdeflate_alloc_compressor(6);
    std::vector<std::uint8_t> stream(libdeflate_zlib_compress_bound(compressor, bytes.size()));
    // The buffer is first sized to the worst-case bound, then shrunk to the bytes actually
    // written.
    stream.resize(libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), stream.data(),
                                           stream.size()));
    libdeflate_free_compressor(compressor);
    return stream;
}

void appendBigEndian32(std::vector<std::uint8_t> &bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG chunk: a 4-byte big-endian data length, a 4-byte type, the data, then a CRC-32 over type
// and data but not over the length.
void appendChunk(std::vector<std::uint8_t> &file, const char *type,
                 std::span<const std::uint8_t> data)
{
    appendBigEndian32(file, static_cast<std::uint32_t>(data.size()));
    // Exactly four characters are read from `type`, so a longer string is cut and a shorter one
    // would be read past.
    std::vector<std::uint8_t> typeAndData(type, type + 4);
    typeAndData.insert(typeAndData.end(), data.begin(), data.end());
    file.insert(file.end(), typeAndData.begin(), typeAndData.end());
    appendBigEndian32(file, libdeflate_crc32(0, typeAndData.data(), typeAndData.size()));
}

std::vector<std::uint8_t> headerChunkData(int width, int height, int bitDepth, int colourType,
                                          int interlace = 0)
{
    std::vector<std::uint8_t> data;
    appendBigEndian32(data, static_cast<std::uint32_t>(width));
    appendBigEndian32(data, static_cast<std::uint32_t>(height));
    // The IHDR tail: bit depth and colour type, compression method 0 and filter method 0 (the only
    // ones PNG defines), then the interlace method. Altogether this is 13 bytes of data.
    data.insert(data.end(),
                {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colourType), 0, 0,
                 static_cast<std::uint8_t>(interlace)});
    return data;
}

/// How a written file departs from a plain one.
struct PngShape
{
    // Defaults give a plain file: every filter used in turn, and image data in chunks of up to
    // 8192 bytes.
    Filter filter = Filter::eachInTurn;
    std::size_t dataChunkBytes = 8192; // the image data is cut into chunks of this size
    // Runs on the filtered rows before compression, so it can break the row structure while
    // keeping a valid zlib stream.
    std::function<void(std::vector<std::uint8_t> &)> changeRows;
    // Runs on the finished zlib stream, so it can break the stream itself, such as its window or
    // its checksum.
    std::function<void(std::vector<std::uint8_t> &)> changeStream;
    // An empty header means one derived from the samples; a set one may declare a layout the rows
    // do not match.
    std::vector<std::uint8_t> header; // instead of the samples' own
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunksBeforeData;
    // These are written before every image data chunk but the first, so they appear only when the
    // stream needs two or more chunks.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunksBetweenData;
    // When false, the file ends without IEND.
    bool end = true;
};

/// Writes `samples` (grey, R,G,B or R,G,B,A) as a PNG, shaped as asked.
std::vector<std::uint8_t> pngFile(const cv::Mat &samples, const PngShape &shape = {})
{
    // Indexed by channel count: 1 is grey (type 0), 3 is RGB (type 2), 4 is RGBA (type 6).
    static constexpr int colourTypes[] = {0, 0, 0, 2, 6};
    // The fixed 8-byte PNG signature; every chunk offset below counts from its end.
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const auto header =
        !shape.header.empty()
            ? shape.header
            : headerChunkData(samples.cols, samples.rows, static_cast<int>(samples.elemSize1()) * 8,
                              colourTypes[samples.channels()]);
    appendChunk(file, "IHDR", header);
    for (const auto &[type, data] : shape.chunksBeforeData)
        appendChunk(file, type.c_str(), data);
    auto rows = filteredRows(samples, shape.filter);
    if (shape.changeRows)
        shape.changeRows(rows);
    auto stream = zlibStream(rows);
    if (shape.changeStream)
        shape.changeStream(stream);
    // The stream is cut into consecutive IDAT chunks. For example, a 300-byte stream with 97-byte
    // chunks gives chunks of 97, 97, 97 and 9 bytes.
    for (std::size_t at = 0; at < stream.size(); at += shape.dataChunkBytes) {
        if (at > 0) {
            for (const auto &[type, data] : shape.chunksBetweenData)
                appendChunk(file, type.c_str(), data);
        }
        const std::size_t length = std::min(shape.dataChunkBytes, stream.size() - at);
        appendChunk(file, "IDAT", std::span(stream).subspan(at, length));
    }
    if (shape.end)
        appendChunk(file, "IEND", {});
    return file;
}

// Takes the file by value so each call reads its own copy of the bytes.
std::optional<cv::Mat> readOurselves(std::vector<std::uint8_t> file)
{
    return detail::readPngSamples(file);
}

/// What libpng gives through OpenCV, put as our reader puts it: R,G,B, no alpha.
cv::Mat readWithLibpng(const std::vector<std::uint8_t> &file)
{
    // `IMREAD_UNCHANGED` keeps 16-bit depth and alpha; OpenCV hands back B,G,R(,A) order and an
    // empty Mat when libpng refuses the file.
    cv::Mat decoded = cv::imdecode(file, cv::IMREAD_UNCHANGED);
    if (decoded.empty())
        return {};
    // Grey needs no reordering, so one-channel images pass through unchanged.
    if (decoded.channels() == 3)
        cv::cvtColor(decoded, decoded, cv::COLOR_BGR2RGB);
    else if (decoded.channels() == 4)
        cv::cvtColor(decoded, decoded, cv::COLOR_BGRA2RGB);
    return decoded;
}

bool sameSamples(const cv::Mat &a, const cv::Mat &b)
{
    // The comparison is exact: same type, same size and a largest absolute difference of zero. Two
    // empty Mats match without calling `norm`.
    return a.type() == b.type() && a.size() == b.size() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

cv::Mat withoutAlpha(const cv::Mat &samples)
{
    if (samples.channels() != 4)
        return samples;
    cv::Mat colour;
    cv::cvtColor(samples, colour, cv::COLOR_RGBA2RGB);
    return colour;
}

TEST(PngReader, EveryLayoutAndFilterReadsAsLibpngReadsIt)
{
    struct Layout
    {
        const char *name;
        int depth;
        int channels;
    };
    // Every bit depth and colour type the reader takes: 8 and 16 bits, in grey, RGB and RGBA.
    const Layout layouts[] = {{"grey 8", CV_8U, 1}, {"grey 16", CV_16U, 1},
                              {"rgb 8", CV_8U, 3},  {"rgb 16", CV_16U, 3},
                              {"rgba 8", CV_8U, 4}, {"rgba 16", CV_16U, 4}};
    const std::pair<const char *, Filter> filters[] = {
        {"none", Filter::none},   {"sub", Filter::sub},
        {"up", Filter::up},       {"average", Filter::average},
        {"paeth", Filter::paeth}, {"each in turn", Filter::eachInTurn}};
    // Odd widths, a single column and a single row; image data cut into chunks of odd sizes.
    const cv::Size sizes[] = {{37, 23}, {1, 19}, {41, 1}, {130, 9}};
    // Seeds start at 2 and advance per case, so each case gets its own noise and star positions,
    // and the chunk size alternates with the seed's parity.
    unsigned seed = 1;
    for (const Layout &layout : layouts) {
        for (const auto &[filterName, filter] : filters) {
            for (const cv::Size size : sizes) {
                SCOPED_TRACE(std::string(layout.name) + ", " + filterName + ", " +
                             std::to_string(size.width) + " x " + std::to_string(size.height));
                const cv::Mat samples =
                    skyCrop(size.width, size.height, layout.depth, layout.channels, ++seed);
                PngShape shape;
                shape.filter = filter;
                // 97-byte chunks split rows and even samples across IDAT boundaries; 8192 usually
                // keeps these small images in one chunk.
                shape.dataChunkBytes = seed % 2 == 0 ? 97 : 8192;
                const auto file = pngFile(samples, shape);
                const cv::Mat expected = readWithLibpng(file);
                // Checks the writer first: if libpng does not return the original samples, the
                // file itself is wrong, and the reader cannot be judged by it.
                ASSERT_TRUE(sameSamples(expected, withoutAlpha(samples))) << "the writer is wrong";
                const auto ours = readOurselves(file);
                ASSERT_TRUE(ours);
                // Alpha is expected to be gone from our reader's result too, since `expected` has
                // already had it removed.
                EXPECT_TRUE(sameSamples(*ours, expected));
            }
        }
    }
}

// OpenCV's writer (and libpng's, under it) makes the files of our own pipelines and many
// others: small pictures declare a small zlib window, large ones the whole.
TEST(PngReader, FilesOfOpenCVsWriterReadAsLibpngReadsThem)
{
    // Sizes from a handful of pixels to a full 640 x 480, so the writer produces both small and
    // large zlib streams.
    for (const cv::Size size : {cv::Size(5, 3), cv::Size(301, 17), cv::Size(640, 480)}) {
        for (const int type : {CV_8UC1, CV_16UC1, CV_8UC3, CV_16UC3, CV_8UC4, CV_16UC4}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) +
                         ", type " + std::to_string(type));
            // Seeding with the type value gives each type its own picture.
            const cv::Mat samples = skyCrop(size.width, size.height, CV_MAT_DEPTH(type),
                                            CV_MAT_CN(type), static_cast<unsigned>(type));
            std::vector<std::uint8_t> file;
            // These files come from OpenCV's writer, not `pngFile`, so its own choices of filters,
            // chunking and zlib header are what is read.
            ASSERT_TRUE(cv::imencode(".png", samples, file));
            const auto ours = readOurselves(file);
            ASSERT_TRUE(ours);
            EXPECT_TRUE(sameSamples(*ours, readWithLibpng(file)));
        }
    }
}

// Ancillary chunks change nothing in the samples libpng gives (OpenCV asks for no gamma
// correction), so they do not keep a file from our reader.
TEST(PngReader, AncillaryChunksAreSkippedAsLibpngSkipsThem)
{
    // A 16-bit RGB image, the layout where a gamma chunk could most plausibly change samples.
    const cv::Mat samples = skyCrop(33, 21, CV_16U, 3, 7);
    PngShape shape;
    shape.chunksBeforeData = {
        {"gAMA", {0, 0, 0xB1, 0x8F}}, {"sRGB", {0}}, {"tEXt", {'S', 'o', 'f', 't', 0, 'x'}}};
    const auto file = pngFile(samples, shape);
    const auto ours = readOurselves(file);
    ASSERT_TRUE(ours);
    EXPECT_TRUE(sameSamples(*ours, readWithLibpng(file)));
}

// Whatever our reader does not take, libpng reads or refuses as it always has: the program
// still gets the same samples or the same failure (a cut-short file says it was cut short).
TEST(PngReader, FilesItDoesNotTakeAreLeftToLibpng)
{
    // Every case below starts from this 45 x 29 8-bit RGB picture, whose filtered rows are 1 + 45
    // x 3 = 136 bytes each.
    const cv::Mat samples = skyCrop(45, 29, CV_8U, 3, 3);
    const auto plain = pngFile(samples);
    // An 8-bit RGB header for any size, used to declare a picture far wider than its rows.
    const auto rgb = [](int width, int height) { return headerChunkData(width, height, 8, 2); };
    const auto withSmallWindow = [](std::vector<std::uint8_t> &stream) {
        // CMF 0x08 means deflate with CINFO 0, a window of 2^8 = 256 bytes.
        stream[0] = 0x08; // a 256-byte window, far smaller than the picture
        // FLG is chosen so that CMF x 256 + FLG is a multiple of 31: 2048 % 31 is 2, so FLG is 29
        // and 2077 = 31 x 67. The zlib header check still passes.
        stream[1] = static_cast<std::uint8_t>(31 - (stream[0] * 256) % 31);
    };
    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> file;
    };
    std::vector<Case> cases;
    // Each case starts from default shaping and changes only what `choose` sets.
    const auto add = [&](const char *name, const std::function<void(PngShape &)> &choose) {
        PngShape shape;
        choose(shape);
        cases.push_back({name, pngFile(samples, shape)});
    };
    using Bytes = std::vector<std::uint8_t>;
    // These headers replace only the declared layout; the rows are still those of 8-bit RGB.
    add("interlaced", [](auto &s) { s.header = headerChunkData(45, 29, 8, 2, /*interlace=*/1); });
    add("palette", [](auto &s) { s.header = headerChunkData(45, 29, 8, 3); });
    add("4-bit grey", [](auto &s) { s.header = headerChunkData(45, 29, 4, 0); });
    add("grey with alpha", [](auto &s) { s.header = headerChunkData(45, 29, 8, 4); });
    add("wider than libpng allows", [&](auto &s) { s.header = rgb(1'000'001, 1); });
    add("transparency chunk", [](auto &s) { s.chunksBeforeData = {{"tRNS", {0, 1, 0, 2, 0, 3}}}; });
    add("unknown critical chunk", [](auto &s) { s.chunksBeforeData = {{"QUUX", {1, 2, 3}}}; });
    add("chunk between image data", [](auto &s) {
        s.dataChunkBytes = 100;
        s.chunksBetweenData = {{"tEXt", {'a', 0, 'b'}}};
    });
    add("no end chunk", [](auto &s) { s.end = false; });
    add("far larger than its picture", [](auto &s) {
        // The comment is made of three 100,000-byte text chunks, and byte 7 ends the keyword
        // "xxxxxxx".
        Bytes comment(100'000, 'x');
        comment[7] = 0;
        s.chunksBeforeData.assign(3, {"tEXt", comment});
    });
    add("a row short",
        [](auto &s) { s.changeRows = [](Bytes &rows) { rows.resize(rows.size() - 136); }; });
    add("a byte too many", [](auto &s) { s.changeRows = [](Bytes &rows) { rows.push_back(0); }; });
    add("unknown filter type",
        [](auto &s) { s.changeRows = [](Bytes &rows) { rows[136 * 3] = 5; }; });
    add("wrong Adler-32",
        [](auto &s) { s.changeStream = [](Bytes &stream) { stream.back() ^= 1; }; });
    add("bytes after the stream",
        [](auto &s) { s.changeStream = [](Bytes &stream) { stream.push_back(0); }; });
    add("window smaller than used", [&](auto &s) { s.changeStream = withSmallWindow; });

    const auto changed = [&](const char *name,
                             const std::function<void(std::vector<std::uint8_t> &)> &change) {
        // These cases edit the finished bytes of the plain file rather than its shaping.
        auto file = plain;
        change(file);
        cases.push_back({name, std::move(file)});
    };
    // The first image data chunk starts at 8 + 25.
    changed("image data checksum wrong", [](auto &file) { file[8 + 25 + 8 + 20] ^= 0x40; });
    // 8 + 8 + 3 lands on IHDR's fourth data byte, the low byte of the width, so the header's CRC
    // no longer matches.
    changed("header checksum wrong", [](auto &file) { file[8 + 8 + 3] ^= 1; });
    changed("cut short", [](auto &file) { file.resize(file.size() / 2); });
    // IEND is 12 bytes (length, type and CRC with no data), so exactly the end chunk is removed.
    changed("cut before the end chunk", [](auto &file) { file.resize(file.size() - 12); });
    // Byte 34 is the second byte of the first IDAT's length, so the declared length grows to at
    // least 0x7F0000, more than the file holds.
    changed("chunk longer than the file", [](auto &file) { file[8 + 25 + 1] = 0x7F; });
    // Setting the top bit of the length puts it above PNG's limit of 2^31 - 1.
    changed("chunk length beyond what PNG allows", [](auto &file) { file[8 + 25] = 0x80; });
    changed("not a PNG", [](auto &file) { file[1] = 'Q'; });

    TemporaryFolder folder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Our reader must refuse every case, so that each falls to libpng.
        EXPECT_FALSE(readOurselves(c.file));
        const fs::path path = folder.path() / "frame.png";
        ASSERT_TRUE(test::writeBytes(path, c.file));
        const cv::Mat expected = readWithLibpng(c.file);
        // Starts as a failure, so a file that `Image::fromFile` refuses counts as not read.
        std::expected<ImageSamples, ImageError> read = std::unexpected(ImageError::unreadable);
        if (auto image = Image::fromFile(path))
            read = image->samples();
        // The program must fail exactly where libpng fails, and where libpng reads, give its
        // samples unchanged.
        if (expected.empty()) {
            EXPECT_FALSE(read);
        } else {
            ASSERT_TRUE(read);
            EXPECT_TRUE(sameSamples(read->values, expected));
        }
    }
    // A cut-short file keeps its own reason, given as its header is read.
    auto cut = plain;
    // Half the plain file, which cuts off image data and the end chunk.
    cut.resize(cut.size() / 2);
    ASSERT_TRUE(test::writeBytes(folder.path() / "cut.png", cut));
    auto image = Image::fromFile(folder.path() / "cut.png");
    ASSERT_FALSE(image);
    // The refusal comes from `fromFile` itself, not from `samples`, and it is `truncated` rather
    // than a general unreadable error.
    EXPECT_EQ(image.error(), ImageError::truncated);
}

// The program's reads of a file our reader takes: the samples in either order the caller
// allows, the working format and the grey picture, each as from libpng's samples before.
TEST(PngReader, ImagesReadThroughItGiveWhatLibpngsSamplesGave)
{
    TemporaryFolder folder;
    // An 8-bit colour, a 16-bit alpha and a 16-bit grey layout, each following a different path to
    // grey.
    for (const int type : {CV_8UC3, CV_16UC4, CV_16UC1}) {
        SCOPED_TRACE("type " + std::to_string(type));
        const cv::Mat samples =
            skyCrop(53, 31, CV_MAT_DEPTH(type), CV_MAT_CN(type), static_cast<unsigned>(type));
        const auto file = pngFile(samples);
        // Makes sure our reader takes this file, so what follows tests its path and not libpng's.
        ASSERT_TRUE(readOurselves(file));
        const fs::path path = folder.path() / ("frame" + std::to_string(type) + ".png");
        ASSERT_TRUE(test::writeBytes(path, file));

        // What the program made of libpng's B,G,R(,A) samples before.
        const cv::Mat expected = readWithLibpng(file);
        const cv::Mat libpngSamples = cv::imdecode(file, cv::IMREAD_UNCHANGED);
        const double unit = CV_MAT_DEPTH(type) == CV_8U ? 255 : 65535;
        cv::Mat colour = libpngSamples;
        if (libpngSamples.channels() == 4)
            cv::cvtColor(libpngSamples, colour, cv::COLOR_BGRA2BGR);
        // The working format as built from libpng's blue-first samples, with alpha dropped first.
        const cv::Mat working = detail::toWorkingFormat(colour, /*fromBGR=*/true);
        cv::Mat greySamples = libpngSamples;
        if (libpngSamples.channels() != 1)
            cv::cvtColor(libpngSamples, greySamples,
                         libpngSamples.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        cv::Mat grey;
        // Grey from libpng's samples, scaled to 0..1 floats by the full-scale unit.
        greySamples.convertTo(grey, CV_32F, 1 / unit);

        auto image = Image::fromFile(path);
        ASSERT_TRUE(image);
        // Even when blue-first order is allowed, the samples come back as R,G,B with `blueFirst`
        // false.
        for (const bool blueFirstAllowed : {false, true}) {
            auto read = image->samples(blueFirstAllowed);
            ASSERT_TRUE(read);
            EXPECT_FALSE(read->blueFirst);
            EXPECT_EQ(read->unit, unit);
            EXPECT_TRUE(sameSamples(read->values, expected));
        }
        // Fresh images are opened here, so each read starts from an image with nothing yet read.
        auto pixels = Image::fromFile(path)->pixels();
        ASSERT_TRUE(pixels);
        EXPECT_TRUE(sameSamples(*pixels, working));
        auto greyPixels = Image::fromFile(path)->greyPixels();
        ASSERT_TRUE(greyPixels);
        EXPECT_TRUE(sameSamples(*greyPixels, grey));
    }
}

} // namespace
} // namespace orbiscribe
