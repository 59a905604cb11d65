// TIFFs whose strips cannot hold the pictures they declare, or do not decode, are refused as
// damaged wherever they are read, as files and as camera data alike; TIFFs as camera and
// editing software write them read as before.
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/starfield/StarField.h"
#include "fixtures/starfield/TiffFixture.h"
#include "ReadEveryWay.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImagePreview.h"
#include "platform/imaging/detail/ImageFile.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using test::answersFor;
using test::expectEverywhere;
using test::readBytes;
using test::TemporaryFolder;

namespace fs = std::filesystem;

/// A night-sky frame (dark sky with a gradient, stars, noise, hot pixels), R,G,B in `depth`.
cv::Mat skyFrame(int width, int height, int depth)
{
    test::StarFieldOptions options;
    options.width = width;
    options.height = height;
    options.seed = 58;
    cv::Mat converted;
    test::StarField(options).render().pixels.convertTo(converted, depth,
                                                       depth == CV_16U ? 65535.0 : 255.0);
    return converted;
}

/// The bytes of rows [first, first + count) of an 8-bit R,G,B frame, as a strip stores them.
std::vector<std::uint8_t> rowBytes(const cv::Mat &rgb, int first, int count)
{
    std::vector<std::uint8_t> bytes;
    for (int row = first; row < first + count && row < rgb.rows; ++row)
        bytes.insert(bytes.end(), rgb.ptr<std::uint8_t>(row),
                     rgb.ptr<std::uint8_t>(row) + rgb.cols * 3);
    return bytes;
}

/// An 8-bit frame in Deflate strips of `rowsPerStrip` rows, each as a writer compresses it.
std::vector<std::vector<std::uint8_t>> deflatedStrips(const cv::Mat &rgb, int rowsPerStrip)
{
    std::vector<std::vector<std::uint8_t>> strips;
    for (int row = 0; row < rgb.rows; row += rowsPerStrip)
        strips.push_back(test::deflated(rowBytes(rgb, row, rowsPerStrip)));
    return strips;
}

TEST(DamagedTiff, IsRefusedAsDamagedAsFileAndAsCameraData)
{
    TemporaryFolder folder;
    const cv::Mat sky = skyFrame(96, 48, CV_8U);
    const std::vector<std::uint8_t> zeros(100, 0);
    const auto tenBytesOfDeflate = [&] {
        auto bytes = test::deflated(zeros);
        bytes.resize(10);
        return bytes;
    }();

    auto zeroedAfterHeader = [](std::vector<std::uint8_t> strip) {
        std::fill(strip.begin() + 2, strip.end(), 0); // the zlib header kept, the data lost
        return strip;
    };
    auto allZeroed = deflatedStrips(sky, 12);
    for (auto &strip : allZeroed)
        strip = zeroedAfterHeader(strip);
    auto oneZeroed = deflatedStrips(sky, 12);
    oneZeroed[2] = zeroedAfterHeader(oneZeroed[2]);
    auto oneEmpty = deflatedStrips(sky, 12);
    oneEmpty[1].clear();
    auto twoOfFour = deflatedStrips(sky, 12);
    twoOfFour.resize(2);
    std::vector<std::vector<std::uint8_t>> uncompressedCut;
    for (int row = 0; row < sky.rows; row += 12)
        uncompressedCut.push_back(rowBytes(sky, row, 12));
    uncompressedCut[1].resize(uncompressedCut[1].size() / 2);

    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"14000 x 14000 R,G,B in 10 bytes of Deflate",
         test::encodeTiffStrips(14000, 14000, 14000, COMPRESSION_ADOBE_DEFLATE,
                                {tenBytesOfDeflate})},
        {"the same with the old Deflate code",
         test::encodeTiffStrips(14000, 14000, 14000, COMPRESSION_DEFLATE, {tenBytesOfDeflate})},
        {"14000 x 14000 in 10 bytes of LZW",
         test::encodeTiffStrips(14000, 14000, 14000, COMPRESSION_LZW,
                                {{0x80, 0x00, 0x20, 0x10, 0, 0, 0, 0, 0, 0}})},
        {"2000 x 1500 in 4 KB of PackBits",
         test::encodeTiffStrips(2000, 1500, 1500, COMPRESSION_PACKBITS,
                                {std::vector<std::uint8_t>(4096, 0x81)})},
        {"every Deflate strip's data zeroed",
         test::encodeTiffStrips(sky.cols, sky.rows, 12, COMPRESSION_ADOBE_DEFLATE, allZeroed)},
        {"one Deflate strip of four zeroed",
         test::encodeTiffStrips(sky.cols, sky.rows, 12, COMPRESSION_ADOBE_DEFLATE, oneZeroed)},
        {"a Deflate strip with no bytes",
         test::encodeTiffStrips(sky.cols, sky.rows, 12, COMPRESSION_ADOBE_DEFLATE, oneEmpty)},
        {"two strips of the four its rows need",
         test::encodeTiffStrips(sky.cols, sky.rows, 12, COMPRESSION_ADOBE_DEFLATE, twoOfFour)},
        {"an uncompressed strip shorter than its rows",
         test::encodeTiffStrips(sky.cols, sky.rows, 12, COMPRESSION_NONE, uncompressedCut)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "damaged.tif";
        ASSERT_TRUE(test::writeBytes(path, c.bytes));
        expectEverywhere(answersFor(path), ImageError::damaged);
    }
    EXPECT_LT(cases.front().bytes.size(), 400u) << "as small as the file that showed the fault";
}

TEST(DamagedTiff, TiffsAsSoftwareWritesThemReadAsStored)
{
    TemporaryFolder folder;
    const cv::Mat sky8 = skyFrame(100, 75, CV_8U);
    const cv::Mat sky16 = skyFrame(100, 75, CV_16U);
    const auto grey = [](const cv::Mat &rgb) {
        cv::Mat converted;
        cv::cvtColor(rgb, converted, cv::COLOR_RGB2GRAY);
        return converted;
    };
    // Black frames compress at about the best ratio each method has: they must not be taken
    // for strips too short for their rows.
    const cv::Mat black8(1500, 2000, CV_8UC3, cv::Scalar::all(0));
    const cv::Mat black16(1500, 2000, CV_16UC3, cv::Scalar::all(0));

    struct Case
    {
        const char *name;
        cv::Mat pixels;
        std::uint16_t compression;
        int rowsPerStrip;
        int tileSide;
    };
    const Case cases[] = {
        {"8-bit, uncompressed, one strip", sky8, COMPRESSION_NONE, 75, 0},
        {"8-bit, LZW, strips of 8 rows", sky8, COMPRESSION_LZW, 8, 0},
        {"8-bit, Deflate, strips of 8 rows", sky8, COMPRESSION_ADOBE_DEFLATE, 8, 0},
        {"8-bit, PackBits, a strip a row", sky8, COMPRESSION_PACKBITS, 1, 0},
        {"8-bit, Deflate, 32-pixel tiles", sky8, COMPRESSION_ADOBE_DEFLATE, 0, 32},
        {"16-bit, uncompressed, strips of 16 rows", sky16, COMPRESSION_NONE, 16, 0},
        {"16-bit, LZW, one strip", sky16, COMPRESSION_LZW, 75, 0},
        {"16-bit, Deflate, 48-pixel tiles", sky16, COMPRESSION_ADOBE_DEFLATE, 0, 48},
        {"16-bit grey, PackBits, strips of 10 rows", grey(sky16), COMPRESSION_PACKBITS, 10, 0},
        {"8-bit grey, Deflate, 16-pixel tiles", grey(sky8), COMPRESSION_ADOBE_DEFLATE, 0, 16},
        {"black 8-bit, Deflate, one strip", black8, COMPRESSION_ADOBE_DEFLATE, 1500, 0},
        {"black 16-bit, Deflate, one strip", black16, COMPRESSION_ADOBE_DEFLATE, 1500, 0},
        {"black 16-bit, LZW, one strip", black16, COMPRESSION_LZW, 1500, 0},
        {"black 8-bit, PackBits, one strip", black8, COMPRESSION_PACKBITS, 1500, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "written.tif";
        ASSERT_TRUE(
            test::writeTiffWithLibtiff(path, c.pixels, c.compression, c.rowsPerStrip, c.tileSide));
        expectEverywhere(answersFor(path), std::nullopt);

        const auto samples = Image::fromFile(path)->samples();
        ASSERT_TRUE(samples);
        EXPECT_EQ(cv::norm(samples->values, c.pixels, cv::NORM_INF), 0.0) << "as stored";

        // The same bytes from the camera and from the file look the same on screen.
        const auto bytes = readBytes(path);
        const auto fromCamera = decodeDisplayImage(std::as_bytes(std::span(bytes)));
        const auto fromFile = decodeDisplayImage(path);
        ASSERT_TRUE(fromCamera && fromFile);
        EXPECT_EQ(cv::norm(*fromCamera, *fromFile, cv::NORM_INF), 0.0);
    }
}

// The TIFF decoder reads a tag given twice by its first value. Read by the later one, a file that
// said 30000 x 30000 first passed for 8 x 8, and the decoder then asked for 2.7 GB.
TEST(DamagedTiff, ASizeGivenTwiceIsReadByItsFirstValueAsTheDecoderReadsIt)
{
    TemporaryFolder folder;
    const cv::Mat sky = skyFrame(8, 8, CV_8U);
    const fs::path path = folder / "sized-twice.tif";

    ASSERT_TRUE(
        test::writeBytes(path, test::encodeRgbTiffSizedTwice(sky, {30000, 30000}, sky.size())));
    expectEverywhere(answersFor(path), ImageError::tooLarge);

    ASSERT_TRUE(
        test::writeBytes(path, test::encodeRgbTiffSizedTwice(sky, sky.size(), {30000, 30000})));
    expectEverywhere(answersFor(path), std::nullopt);
    const auto samples = Image::fromFile(path)->samples();
    ASSERT_TRUE(samples);
    EXPECT_EQ(cv::norm(samples->values, sky, cv::NORM_INF), 0.0) << "the picture the strip holds";
}

// A directory of the most entries a TIFF holds, its size given again among some 65,000 other
// tags: each tag still counts by its first value, from a file and from camera data alike (the
// header read stays fast: bench/imaging's decode bench times it).
TEST(DamagedTiff, ADirectoryOfTheMostTagsIsReadByItsFirstValues)
{
    TemporaryFolder folder;
    const cv::Mat sky = skyFrame(8, 8, CV_8U);
    const fs::path path = folder / "most-tags.tif";
    const auto bytes = test::encodeRgbTiffWithMostTags(sky, {30000, 30000});
    ASSERT_GT(bytes.size(), 65535u * 12) << "a full directory";
    ASSERT_TRUE(test::writeBytes(path, bytes));

    const auto file = detail::readImageFileHeader(path);
    ASSERT_TRUE(file) << imageErrorMessage(file.error());
    EXPECT_EQ(file->format, detail::ImageFileFormat::tiff);
    EXPECT_EQ(file->width, sky.cols);
    EXPECT_EQ(file->height, sky.rows);
    const auto data = detail::readImageDataHeader(bytes);
    ASSERT_TRUE(data) << imageErrorMessage(data.error());
    EXPECT_EQ(data->width, sky.cols);
    EXPECT_EQ(data->height, sky.rows);
    const auto image = Image::fromFile(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), (Size{double(sky.cols), double(sky.rows)}));
}

} // namespace
} // namespace orbiscribe
