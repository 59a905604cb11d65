// JPEGs whose data is far too short for the pictures they declare, or whose decoder finds
// their data corrupt, are refused as damaged wherever they are read, as files and as camera
// data alike; JPEGs as cameras and editors write them (black frames at the best ratio
// libjpeg reaches among them) read as before.
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/starfield/JpegFixture.h"
#include "fixtures/starfield/StarField.h"
#include "fixtures/starfield/TiffFixture.h"
#include "ReadEveryWay.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <span>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using test::answersFor;
using test::expectEverywhere;
using test::TemporaryFolder;

namespace fs = std::filesystem;

/// A night-sky frame (dark sky with a gradient, stars, noise, hot pixels), 8-bit B,G,R.
cv::Mat skyFrame(int width, int height)
{
    test::StarFieldOptions options;
    options.width = width;
    options.height = height;
    options.seed = 66;
    cv::Mat rgb;
    test::StarField(options).render().pixels.convertTo(rgb, CV_8U, 255.0);
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

cv::Mat grey(const cv::Mat &bgr)
{
    cv::Mat converted;
    cv::cvtColor(bgr, converted, cv::COLOR_BGR2GRAY);
    return converted;
}

TEST(DamagedJpeg, IsRefusedAsDamagedAsFileAndAsCameraData)
{
    TemporaryFolder folder;
    const cv::Mat tiny(16, 16, CV_8UC3, cv::Scalar(20, 20, 20));
    const cv::Mat sky = skyFrame(600, 400);
    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> bytes;
        ImageError expected;
    };
    const std::vector<Case> cases = {
        {"14000 x 14000 declared in a few hundred bytes",
         test::jpegClaiming(test::encodeJpeg(tiny, 90), 14000, 14000), ImageError::damaged},
        {"the same, progressive",
         test::jpegClaiming(test::encodeJpeg(tiny, 90, true), 14000, 14000), ImageError::damaged},
        {"a real sky's data declaring 14000 x 14000",
         test::jpegClaiming(test::encodeJpeg(sky, 95), 14000, 14000), ImageError::damaged},
        {"a grey sky's data declaring 14000 x 14000, optimised tables",
         test::jpegClaiming(test::encodeJpeg(grey(sky), 95, false, true), 14000, 14000),
         ImageError::damaged},
        {"cut to 60% and closed again",
         test::jpegCutAndClosed(test::encodeJpeg(sky, 90), 0.6), ImageError::damaged},
        {"progressive, cut to 60% and closed again",
         test::jpegCutAndClosed(test::encodeJpeg(sky, 90, true), 0.6), ImageError::damaged},
        {"cut to 60%",
         [&] {
             auto bytes = test::encodeJpeg(sky, 90);
             bytes.resize(bytes.size() * 6 / 10);
             return bytes;
         }(),
         ImageError::truncated},
        {"empty", {}, ImageError::emptyImage},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "damaged.jpg";
        ASSERT_TRUE(test::writeBytes(path, c.bytes));
        expectEverywhere(answersFor(path), c.expected);
    }
    EXPECT_LT(cases.front().bytes.size(), 1000u) << "as small as the file that showed the fault";
}

// Black frames compress at about the best ratio JPEG's Huffman coding has: they must not be
// taken for data too short for their pictures. Decoded, they are what OpenCV's decoder made of
// them before.
TEST(DamagedJpeg, JpegsAsEncodersWriteThemReadAsStored)
{
    TemporaryFolder folder;
    const cv::Mat black(1500, 2000, CV_8UC3, cv::Scalar::all(0));
    const cv::Mat sky = skyFrame(300, 200);
    struct Case
    {
        const char *name;
        cv::Mat pixels;
        int quality;
        bool progressive, optimized;
    };
    const Case cases[] = {
        {"black, quality 100", black, 100, false, false},
        {"black, quality 1", black, 1, false, false},
        {"black, optimised tables", black, 100, false, true},
        {"black, progressive", black, 100, true, false},
        {"black grey, optimised tables", grey(black), 100, false, true},
        {"black grey, progressive, quality 1", grey(black), 1, true, false},
        {"sky, quality 90", sky, 90, false, false},
        {"sky, progressive", sky, 90, true, false},
        {"grey sky, quality 75", grey(sky), 75, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = test::encodeJpeg(c.pixels, c.quality, c.progressive, c.optimized);
        const fs::path path = folder / "written.jpg";
        ASSERT_TRUE(test::writeBytes(path, bytes));
        expectEverywhere(answersFor(path), std::nullopt);

        const auto samples = Image::fromFile(path)->samples(/*blueFirstAllowed=*/true);
        ASSERT_TRUE(samples);
        const cv::Mat before = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(cv::norm(samples->values, before, cv::NORM_INF), 0.0) << "as OpenCV decodes it";

        const auto bytesAsSpan = std::as_bytes(std::span(bytes));
        const auto fromCamera = decodeDisplayImage(bytesAsSpan);
        const auto fromFile = decodeDisplayImage(path);
        ASSERT_TRUE(fromCamera && fromFile);
        EXPECT_EQ(cv::norm(*fromCamera, *fromFile, cv::NORM_INF), 0.0);
    }
}

} // namespace
} // namespace orbiscribe
