// The image handle: lazy and once-only decoding, release, and rendering to 8 bits.
#include "platform/imaging/Image.h"

#include "platform/imaging/ImageExceptions.h"
#include "platform/imaging/ImageIO.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder, named with a random number so that runs at the same time do not
// share files. TearDown removes it.
class ImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("orbiscribe-image-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        // The error_code overload makes teardown quietly leave behind anything it cannot remove,
        // instead of throwing.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    /// Writes a uniform 16-bit PNG of `value` through the layer's own writer.
    fs::path writeUniform(const std::string &name, float value)
    {
        // Rewriting under the same name replaces the file, which the lazy-decoding tests rely on.
        const auto path = folder_ / name;
        const cv::Mat pixels(12, 20, CV_32FC3, cv::Scalar::all(value));
        // EXPECT, not ASSERT, is used because gtest's fatal assertions need a void function, and
        // this one returns the path.
        EXPECT_TRUE(writePNG(Image::fromMat(pixels), path).has_value());
        return path;
    }

    static float firstValue(const Image &image)
    {
        const auto pixels = image.pixels();
        // A failed decode gives -1, which no tested value near 0.25 to 0.75 can match.
        return pixels ? pixels->at<cv::Vec3f>(0, 0)[0] : -1.0f;
    }

    fs::path folder_;
};

// Opening reads only the header; the pixels come from the file as it is at first access, and
// from then on from memory until they are released.
TEST_F(ImageTest, DecodesLazilyOnceAndAgainAfterRelease)
{
    // Step by step: 0.25 is written and opened, then 0.5 is written before the first access and is
    // the value read. The 0.75 written next is ignored until releasePixels, and a copy then reads
    // 0.75. This shows the release reaches a copy, because the copy shares the cached pixels.
    const auto path = writeUniform("frame.png", 0.25f);
    const auto image = Image::fromFile(path);
    ASSERT_TRUE(image.has_value());
    // Size is width first: 20 columns and 12 rows.
    EXPECT_EQ(image->extent(), (Size{20, 12}));

    writeUniform("frame.png", 0.5f);
    EXPECT_NEAR(firstValue(*image), 0.5, 1e-4) << "decoded on first access, not when opened";

    writeUniform("frame.png", 0.75f);
    EXPECT_NEAR(firstValue(*image), 0.5, 1e-4) << "decoded once";
    const Image copy = *image;
    EXPECT_NEAR(firstValue(copy), 0.5, 1e-4) << "copies share the decoded pixels";

    image->releasePixels();
    // The release went through `image`, yet `copy` decodes again, so the cache is shared between
    // copies.
    EXPECT_NEAR(firstValue(copy), 0.75, 1e-4) << "decoded again after release";
}

TEST_F(ImageTest, ThreadsShareOneDecode)
{
    const auto image = Image::fromFile(writeUniform("shared.png", 0.5f));
    ASSERT_TRUE(image.has_value());
    // Eight threads ask for the pixels at once; equal data pointers show that they all got a
    // single decoded buffer.
    constexpr int kThreads = 8;
    std::vector<const void *> data(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // `i` is captured by value, and each thread writes only its own slot, so no two threads
        // touch the same element.
        threads.emplace_back([&, i] {
            const auto pixels = image->pixels();
            data[i] = pixels ? pixels->data : nullptr;
        });
    }
    for (auto &thread : threads)
        thread.join();
    // A null entry would mean a thread's decode failed, and the equality checks below would then
    // pass vacuously.
    ASSERT_NE(data[0], nullptr);
    for (const void *pointer : data)
        EXPECT_EQ(pointer, data[0]);
}

TEST_F(ImageTest, AFailedDecodeIsKept)
{
    const auto path = writeUniform("gone.png", 0.5f);
    const auto image = Image::fromFile(path);
    ASSERT_TRUE(image.has_value());
    // Removing the file after opening makes the first decode fail.
    fs::remove(path);
    EXPECT_FALSE(image->pixels().has_value());
    writeUniform("gone.png", 0.5f);
    // The failure is cached: restoring the file changes nothing until releasePixels clears the
    // result.
    EXPECT_FALSE(image->pixels().has_value()) << "no retry until released";
    image->releasePixels();
    EXPECT_TRUE(image->pixels().has_value());
}

// Once opened at 20×12, the image must not hand back 5×5 pixels; a size mismatch is reported as
// unreadable.
TEST_F(ImageTest, AFileChangedToAnotherSizeFailsInsteadOfBreakingTheExtent)
{
    const auto path = writeUniform("frame.png", 0.5f);
    const auto image = Image::fromFile(path);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(writePNG(Image::fromMat(cv::Mat(5, 5, CV_32FC3, cv::Scalar::all(0))), path));
    const auto pixels = image->pixels();
    ASSERT_FALSE(pixels.has_value());
    EXPECT_EQ(pixels.error(), ImageError::unreadable);
}

TEST_F(ImageTest, RendersClampedEightBitRGBAAndGrey)
{
    // Worked values at 8 bits: 0.5 gives 127.5, which renders as 128, and 0.2 gives 51.
    cv::Mat rgb(1, 3, CV_32FC3);
    rgb.at<cv::Vec3f>(0, 0) = {1.0f, 0.5f, 0.0f};
    // Clamping maps -0.5 to 0 and 1.5 to 255.
    rgb.at<cv::Vec3f>(0, 1) = {-0.5f, 1.5f, 0.2f}; // out of range: clamped
    rgb.at<cv::Vec3f>(0, 2) = {0.4f, 0.4f, 0.4f};
    const auto image = Image::fromMat(rgb);

    const auto rgba = image.renderRGBA8();
    ASSERT_TRUE(rgba.has_value());
    ASSERT_EQ(rgba->type(), CV_8UC4);
    EXPECT_EQ(rgba->at<cv::Vec4b>(0, 0), cv::Vec4b(255, 128, 0, 255)) << "R,G,B order";
    EXPECT_EQ(rgba->at<cv::Vec4b>(0, 1), cv::Vec4b(0, 255, 51, 255));

    const auto grey = image.renderGray8();
    ASSERT_TRUE(grey.has_value());
    ASSERT_EQ(grey->type(), CV_8UC1);
    // 0.4 × 255 = 102, and a neutral grey keeps that value under any weighting that sums to 1.
    EXPECT_EQ(grey->at<std::uint8_t>(0, 2), 102);
    // 0.299 × 255 + 0.587 × 127.5 ≈ 151.1; the tolerance of 1 absorbs rounding.
    EXPECT_NEAR(grey->at<std::uint8_t>(0, 0), 0.299 * 255 + 0.587 * 127.5, 1.0);

    // A one-channel float image is repeated into R, G and B, so 0.2 renders as 51,51,51 with full
    // alpha.
    const auto single = Image::fromMat(cv::Mat(2, 2, CV_32FC1, cv::Scalar(0.2)));
    ASSERT_TRUE(single.renderRGBA8().has_value());
    EXPECT_EQ(single.renderRGBA8()->at<cv::Vec4b>(1, 1), cv::Vec4b(51, 51, 51, 255));
}

// Samples come as stored: a grey file in one channel, colour in R,G,B order, with the value
// that stands for 1.0; the working-format decode agrees with them.
TEST_F(ImageTest, SamplesKeepTheFilesChannelsAndDepth)
{
    // A 16-bit grey file has 0 everywhere except 65535 at (1,2) and 1234 at (3,4).
    cv::Mat grey(4, 5, CV_16UC1, cv::Scalar(0));
    grey.at<std::uint16_t>(1, 2) = 65535;
    grey.at<std::uint16_t>(3, 4) = 1234;
    // cv::imwrite takes B,G,R, so the file's red is 30; samples must return it first.
    cv::Mat colour(4, 5, CV_8UC3, cv::Scalar(10, 20, 30)); // B, G, R
    ASSERT_TRUE(cv::imwrite((folder_ / "grey.tif").string(), grey));
    ASSERT_TRUE(cv::imwrite((folder_ / "colour.png").string(), colour));

    const auto greyImage = Image::fromFile(folder_ / "grey.tif");
    ASSERT_TRUE(greyImage.has_value());
    const auto greySamples = greyImage->samples();
    ASSERT_TRUE(greySamples.has_value());
    EXPECT_EQ(greySamples->values.type(), CV_16UC1);
    EXPECT_EQ(greySamples->unit, 65535);
    // An infinity-norm distance of 0 means the samples match the written matrix in every sample.
    EXPECT_EQ(cv::norm(greySamples->values, grey, cv::NORM_INF), 0);
    // The working format divides by the unit and repeats grey into every channel: 1234 / 65535 in
    // channel 1.
    EXPECT_FLOAT_EQ(greyImage->pixels()->at<cv::Vec3f>(3, 4)[1], 1234.0f / 65535.0f);

    const auto colourSamples = Image::fromFile(folder_ / "colour.png")->samples();
    ASSERT_TRUE(colourSamples.has_value());
    EXPECT_EQ(colourSamples->values.type(), CV_8UC3);
    EXPECT_EQ(colourSamples->unit, 255);
    EXPECT_EQ(colourSamples->values.at<cv::Vec3b>(2, 2), cv::Vec3b(30, 20, 10));
    // A 16-bit colour PNG checks that the unit follows the file's depth: 65535 rather than 255.
    const cv::Mat colour16(3, 7, CV_16UC3, cv::Scalar(1000, 2000, 60000)); // B, G, R
    ASSERT_TRUE(cv::imwrite((folder_ / "colour16.png").string(), colour16));
    const auto colour16Samples = Image::fromFile(folder_ / "colour16.png")->samples();
    ASSERT_TRUE(colour16Samples.has_value());
    EXPECT_EQ(colour16Samples->unit, 65535);
    EXPECT_EQ(colour16Samples->values.at<cv::Vec3w>(2, 6), cv::Vec3w(60000, 2000, 1000));

    // Pixels already kept, and matrices, come back as they are, with unit 1.
    const Image kept = *Image::fromFile(folder_ / "colour.png");
    ASSERT_TRUE(kept.pixels().has_value());
    EXPECT_EQ(kept.samples()->values.type(), CV_32FC3);
    EXPECT_EQ(kept.samples()->unit, 1);
    // A default Image has no samples at all.
    EXPECT_FALSE(Image().samples().has_value());
}

// A picture decoded for the screen is read as an image without a float colour copy of it: its
// grey and its samples come from the 8 bits, and the working format, made only when asked
// for, agrees with them.
TEST_F(ImageTest, AnEightBitPictureIsReadFromItsOwnBytes)
{
    // In this matrix the channels are R,G,B,A, so each pixel is 200,100,0 with full alpha.
    cv::Mat rgba(3, 4, CV_8UC4, cv::Scalar(200, 100, 0, 255));
    rgba.at<cv::Vec4b>(2, 3) = {10, 20, 30, 0}; // the alpha is not part of the picture
    const Image image = Image::fromRGBA8(rgba);
    EXPECT_EQ(image.extent(), (Size{4, 3}));
    ASSERT_TRUE(image.rgba8().has_value());
    // fromRGBA8 keeps the given matrix, so its data pointer comes back unchanged.
    EXPECT_EQ(image.rgba8()->data, rgba.data) << "shared, not copied";
    // An image built from a float matrix has no 8-bit picture to return.
    EXPECT_FALSE(Image::fromMat(cv::Mat(2, 2, CV_32FC3)).rgba8().has_value());

    const auto samples = image.samples();
    ASSERT_TRUE(samples.has_value());
    EXPECT_EQ(samples->values.type(), CV_8UC3);
    EXPECT_EQ(samples->unit, 255);
    // The pixel with alpha 0 still gives its R,G,B; the alpha is dropped.
    EXPECT_EQ(samples->values.at<cv::Vec3b>(2, 3), cv::Vec3b(10, 20, 30));

    const auto grey = image.greyPixels();
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(grey->type(), CV_32FC1);
    // (0.299 × 200 + 0.587 × 100) / 255 = 118.5 / 255 ≈ 0.465, within one 8-bit step.
    EXPECT_NEAR(grey->at<float>(0, 0), (0.299 * 200 + 0.587 * 100) / 255, 1.0 / 255);

    const auto pixels = image.pixels();
    ASSERT_TRUE(pixels.has_value());
    EXPECT_EQ(pixels->type(), CV_32FC3);
    // The float copy is the 8-bit value divided by 255: 30 / 255 in the blue channel.
    EXPECT_FLOAT_EQ(pixels->at<cv::Vec3f>(2, 3)[2], 30.0f / 255.0f);
    image.releasePixels();
    // releasePixels drops only the float copy; the 8-bit matrix stays shared.
    EXPECT_EQ(image.rgba8()->data, rgba.data) << "the picture outlives a release";
}

TEST_F(ImageTest, AnEmptyImageHasNoPixels)
{
    // Both a default Image and one made from an empty matrix must report emptyImage on every path.
    for (const Image &image : {Image(), Image::fromMat(cv::Mat())}) {
        EXPECT_TRUE(image.isEmpty());
        EXPECT_EQ(image.pixels().error(), ImageError::emptyImage);
        EXPECT_EQ(image.renderRGBA8().error(), ImageError::emptyImage);
        EXPECT_EQ(writePNG(image, folder_ / "empty.png").error(), ImageError::emptyImage);
    }
}

TEST_F(ImageTest, WritesPNGAtomically)
{
    cv::Mat rgb(3, 4, CV_32FC3, cv::Scalar(0.1, 0.2, 0.3));
    // (1,1) is out of range in two channels, so it checks clamping on write: 2.0 becomes 1 and
    // -1.0 becomes 0.
    rgb.at<cv::Vec3f>(1, 1) = {2.0f, -1.0f, 0.5f};
    const auto target = folder_ / "result.png";
    // The same target is written twice, so the second write must replace an existing file.
    for (int bitDepth : {16, 8}) {
        SCOPED_TRACE(bitDepth);
        ASSERT_TRUE(writePNG(Image::fromMat(rgb), target, bitDepth).has_value());
        const auto back = Image::fromFile(target)->pixels();
        ASSERT_TRUE(back.has_value());
        // The tolerance is one quantisation step at the chosen depth.
        const double step = bitDepth == 16 ? 1 / 65535.0 : 1 / 255.0;
        EXPECT_NEAR(back->at<cv::Vec3f>(0, 0)[2], 0.3, step);
        const auto clamped = back->at<cv::Vec3f>(1, 1);
        // Clamped values land exactly on the end codes, so they read back as exactly 1.0 and 0.0.
        EXPECT_EQ(clamped[0], 1.0f);
        EXPECT_EQ(clamped[1], 0.0f);
        EXPECT_NEAR(clamped[2], 0.5, step);
    }
    // Into a folder that does not exist: a failure, and nothing left behind.
    const auto result = writePNG(Image::fromMat(rgb), folder_ / "missing" / "result.png");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ImageError::writeFailed);
    // The folder should hold only result.png from the loop; any temporary file left behind would
    // raise the count.
    int files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(folder_))
        ++files;
    EXPECT_EQ(files, 1) << "only result.png; no temporary file";
}

// Too little memory is said as such wherever it shows: as OpenCV's own allocation error (a
// buffer of a decoder or of cv::Mat) or as the heap's; any other OpenCV error is the caller's.
TEST(ImageExceptions, TooLittleMemoryIsNeverTakenForAnUnreadableFile)
{
    struct Case
    {
        const char *name;
        std::function<void()> fail;
        ImageError expected;
    };
    // The first two causes must map to outOfMemory, while a decoder's general error maps to
    // unreadable.
    const Case cases[] = {
        {"OpenCV could not allocate",
         [] { CV_Error(cv::Error::StsNoMem, "Failed to allocate 3221225472 bytes"); },
         ImageError::outOfMemory},
        {"the heap could not allocate", [] { throw std::bad_alloc(); }, ImageError::outOfMemory},
        {"a decoder refused the data", [] { CV_Error(cv::Error::StsError, "bad huffman code"); },
         ImageError::unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda throws before it returns, so the result holds whatever error the exception
        // was mapped to.
        const auto result = catchImageExceptions([&]() -> std::expected<int, ImageError> {
            c.fail();
            return 0;
        });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(ImageIO, TellsImageFilesByExtension)
{
    struct Case
    {
        const char *name;
        bool image;
    };
    // Matching ignores case. A name needs both a stem and an extension after the dot: "jpg", "a."
    // and ".png" are refused.
    const Case cases[] = {{"a.jpg", true},  {"a.JPEG", true}, {"a.png", true}, {"a.tif", true},
                          {"a.TIFF", true}, {"a.nef", true},  {"a.CR2", true}, {"a.cr3", true},
                          {"a.arw", true},  {"a.dng", true},  {"a.raf", true}, {"a.txt", false},
                          {"a.mp4", false}, {"jpg", false},   {"a.", false},   {".png", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isImageFile(c.name), c.image);
    }
}

} // namespace
} // namespace orbiscribe
