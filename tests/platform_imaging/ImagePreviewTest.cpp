// Pictures of camera files held in memory: each format, orientation, and data that is not one.
#include "platform/imaging/ImagePreview.h"

#include "fixtures/starfield/TiffFixture.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

/// 64x48: a red left half and a blue right half, so colour order and turns show.
cv::Mat halves()
{
    // The three channels are taken as R,G,B, so 0.8 in channel 0 makes the left half red;
    // encoded() swaps the order to B,G,R before writing.
    cv::Mat rgb(48, 64, CV_32FC3, cv::Scalar(0.8, 0.1, 0.1));
    // This covers columns 32 to 63 over the full height, turning the right half blue.
    rgb(cv::Rect(32, 0, 32, 48)).setTo(cv::Scalar(0.1, 0.1, 0.8));
    return rgb;
}

std::vector<std::byte> asBytes(const std::vector<std::uint8_t> &bytes)
{
    // The uint8 bytes are copied into a new vector of std::byte; `bytes` must stay alive only for
    // this call.
    const auto *begin = reinterpret_cast<const std::byte *>(bytes.data());
    return {begin, begin + bytes.size()};
}

// Each channel is scaled from 0..1 to 8 bits, so 0.8 becomes 204 and 0.1 becomes about 26.
std::vector<std::byte> encoded(const std::string &extension, const cv::Mat &rgb)
{
    cv::Mat bgr8;
    // imencode reads its input as B,G,R, so without this swap red and blue would trade places in
    // the file.
    cv::cvtColor(rgb, bgr8, cv::COLOR_RGB2BGR);
    bgr8.convertTo(bgr8, CV_8U, 255.0);
    std::vector<std::uint8_t> bytes;
    // Quality 98 keeps the JPEG close enough to pass the 4-level colour check below.
    cv::imencode(extension, bgr8, bytes, {cv::IMWRITE_JPEG_QUALITY, 98});
    return asBytes(bytes);
}

/// The mean R, G, B of a region of an 8-bit R,G,B,A picture.
cv::Scalar meanColour(const cv::Mat &rgba, cv::Rect region)
{
    // cv::mean gives four channel means; index 3 is the alpha.
    return cv::mean(rgba(region));
}

TEST(DisplayImageData, EachFormatDecodesTo8BitRGBA)
{
    // `data` is a factory, so each case builds its bytes only when it runs.
    const struct
    {
        const char *name;
        std::function<std::vector<std::byte>()> data;
        // When true, the left red must land within 4 levels of 204; the developed DNG only has to
        // keep red and blue apart.
        bool colourExact;
    } cases[] = {
        {"jpeg", [] { return encoded(".jpg", halves()); }, true},
        {"png", [] { return encoded(".png", halves()); }, true},
        {"tiff",
         [] {
             cv::Mat rgb16;
             // This gives 16-bit samples, so 0.8 becomes about 52428.
             halves().convertTo(rgb16, CV_16U, 65535.0);
             return asBytes(test::encodeRgbTiff(rgb16));
         },
         true},
        // No embedded preview: the raw file is developed whole.
        {"dng without preview", [] { return asBytes(test::encodeDng(halves())); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = decodeDisplayImage(c.data());
        ASSERT_TRUE(picture.has_value()) << imageErrorMessage(picture.error());
        EXPECT_EQ(picture->type(), CV_8UC4);
        EXPECT_EQ(picture->cols, 64);
        EXPECT_EQ(picture->rows, 48);
        const cv::Scalar left = meanColour(*picture, cv::Rect(4, 4, 20, 40));
        const cv::Scalar right = meanColour(*picture, cv::Rect(40, 4, 20, 40));
        // A factor of 1.5 lets approximate colour pass: 204 against 26 clears it with room to
        // spare.
        EXPECT_GT(left[0], 1.5 * left[2]) << "red on the left";
        EXPECT_GT(right[2], 1.5 * right[0]) << "blue on the right";
        // A full alpha of 255 on every pixel gives a mean of exactly 255.
        EXPECT_EQ(left[3], 255);
        if (c.colourExact) {
            // 0.8 × 255 = 204, so values from 200 to 208 pass.
            EXPECT_NEAR(left[0], 0.8 * 255, 4);
        }
    }
}

TEST(DisplayImageData, OrientationOfTheFileIsApplied)
{
    // With the orientation tag set to 6, the 64×48 picture must come out with width and height
    // swapped.
    const auto turned = decodeDisplayImage(asBytes(test::encodeDng(halves(), /*orientation=*/6)));
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->cols, 48);
    EXPECT_EQ(turned->rows, 64);
}

TEST(DisplayImageData, DataThatIsNoPictureFailsWithItsReason)
{
    std::vector<std::byte> cutJpeg = encoded(".jpg", halves());
    cutJpeg.resize(cutJpeg.size() / 2);
    std::vector<std::byte> cutDng = asBytes(test::encodeDng(halves()));
    cutDng.resize(cutDng.size() / 2);
    // Each case pairs bytes that are no picture with the exact ImageError expected for them.
    const struct
    {
        const char *name;
        std::vector<std::byte> data;
        ImageError error;
    } cases[] = {
        {"empty", {}, ImageError::emptyImage},
        {"cut-short jpeg", cutJpeg, ImageError::truncated},
        {"text", std::vector<std::byte>(300, std::byte{'x'}), ImageError::unsupportedFormat},
        // Cut short, as a file of these bytes is.
        {"tiff header alone", {std::byte{'I'}, std::byte{'I'}, std::byte{42}, std::byte{0}},
         ImageError::truncated},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = decodeDisplayImage(c.data);
        ASSERT_FALSE(picture.has_value());
        EXPECT_EQ(picture.error(), c.error) << imageErrorMessage(picture.error());
    }
    // Only failure is required for a cut-short DNG, not any particular reason.
    EXPECT_FALSE(decodeDisplayImage(cutDng).has_value()) << "a cut-short raw file";
}

} // namespace
} // namespace orbiscribe
