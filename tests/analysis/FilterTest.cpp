// The subtraction and threshold filters and their row kernels.
#include "analysis/ZNTSubtractionFilter.h"
#include "analysis/ZNTThresholdFilter.h"
#include "analysis/detail/FilterKernels.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <array>
#include <cstring>
#include <limits>

namespace orbiscribe {
namespace {

// Restores the library's default thread count when a test ends.
class FilterKernels : public ::testing::Test
{
protected:
    // Tests in this file change OpenCV's thread count, and a negative value puts back its default,
    // so a test that stops early on a failed assertion still leaves later tests running on all
    // threads.
    void TearDown() override { cv::setNumThreads(-1); }
};

// Uniform values in [-0.5, 1.5) fall on both sides of 0, 1 and the 0.5 threshold, so differences
// and threshold results take every kind of value, and the fixed seed gives the same image on every
// run.
static cv::Mat randomImage(int rows, int cols, int type, unsigned seed)
{
    cv::Mat image(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(image, cv::RNG::UNIFORM, -0.5, 1.5);
    return image;
}

// Compares row by row because a window of a larger matrix is not continuous, and copies only the
// cols * elemSize bytes of visible pixels in each row; a bitwise match also rejects any rounding
// difference.
static bool isBitwiseEqual(const cv::Mat &a, const cv::Mat &b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    for (int row = 0; row < a.rows; ++row)
        if (std::memcmp(a.ptr(row), b.ptr(row), a.cols * a.elemSize()) != 0)
            return false;
    return true;
}

TEST_F(FilterKernels, SubtractRowGivesMinuendMinusSubtrahend)
{
    const std::array<float, 4> minuend{0.5f, 0.25f, 0.0f, 1.0f};
    const std::array<float, 4> subtrahend{0.25f, 0.5f, 0.0f, -1.0f};
    std::array<float, 4> difference{};
    detail::subtractRow(minuend.data(), subtrahend.data(), difference.data(), difference.size());
    // All values are exact in binary, so exact equality holds; for example, 1.0 - (-1.0) gives
    // 2.0.
    EXPECT_EQ(difference, (std::array<float, 4>{0.25f, -0.25f, 0.0f, 2.0f}));
}

TEST_F(FilterKernels, ThresholdRowSplitsAtThreshold)
{
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    const std::array<float, 5> input{0.49f, 0.5f, 0.51f, -1.0f, notANumber};
    std::array<float, 5> output{};
    detail::thresholdRow(input.data(), 0.5, output.data(), output.size());
    // The expected output shows that a value equal to the threshold maps to 1, while values below
    // it and NaN map to 0.
    EXPECT_EQ(output, (std::array<float, 5>{0, 1, 1, 0, 0}));
}

TEST_F(FilterKernels, SameOutputOnOneThreadAndOnAll)
{
    // Tall enough for many stripes; a window of a larger matrix checks the row strides.
    const cv::Mat parent = randomImage(700, 1100, CV_32FC3, 1);
    // The window covers columns 50 to 1049 of 1100, so with 12-byte CV_32FC3 pixels each row
    // starts 600 bytes in, and rows lie 13200 bytes apart while holding 12000 bytes of pixels.
    const cv::Mat minuend = parent(cv::Rect(50, 0, 1000, 700));
    const cv::Mat subtrahend = randomImage(700, 1000, CV_32FC3, 2);

    // One thread first gives the serial result; the parallel run that follows must match it bit
    // for bit.
    cv::setNumThreads(1);
    const cv::Mat differenceSerial = detail::subtractImages(minuend, subtrahend);
    const cv::Mat thresholdSerial = detail::thresholdImage(minuend, 0.5);
    cv::setNumThreads(-1);
    const cv::Mat differenceParallel = detail::subtractImages(minuend, subtrahend);
    const cv::Mat thresholdParallel = detail::thresholdImage(minuend, 0.5);

    EXPECT_TRUE(isBitwiseEqual(differenceSerial, differenceParallel));
    EXPECT_TRUE(isBitwiseEqual(thresholdSerial, thresholdParallel));
    cv::Mat expected;
    // OpenCV's own subtraction serves as the reference for the kernel's values.
    cv::subtract(minuend, subtrahend, expected);
    EXPECT_TRUE(isBitwiseEqual(differenceSerial, expected));
}

TEST(ZNTSubtractionFilter, OutputIsPerComponentDifference)
{
    const cv::Mat minuend(2, 2, CV_32FC3, cv::Scalar(0.75, 0.5, 0.25));
    const cv::Mat subtrahend(2, 2, CV_32FC3, cv::Scalar(0.25, 0.5, 0.5));
    ZNTSubtractionFilter filter;
    filter.minuendImage = Image::fromMat(minuend);
    filter.subtrahendImage = Image::fromMat(subtrahend);
    const std::optional<Image> output = filter.outputImage();
    ASSERT_TRUE(output);
    const cv::Mat pixels = output->pixels().value();
    // Each component is exact in binary: 0.75 - 0.25 = 0.5, 0.5 - 0.5 = 0, 0.25 - 0.5 = -0.25.
    EXPECT_EQ(pixels.at<cv::Vec3f>(1, 1), cv::Vec3f(0.5f, 0.0f, -0.25f));
}

TEST(ZNTSubtractionFilter, GreyMeetsColourAsGreyInEveryComponent)
{
    ZNTSubtractionFilter filter;
    filter.minuendImage = Image::fromMat(cv::Mat(3, 4, CV_32FC3, cv::Scalar(0.5, 0.6, 0.7)));
    filter.subtrahendImage = Image::fromMat(cv::Mat(3, 4, CV_32FC1, cv::Scalar(0.5)));
    const std::optional<Image> output = filter.outputImage();
    ASSERT_TRUE(output);
    // The pixel at (2, 3) is the last one of the 3 x 4 image.
    const cv::Vec3f difference = output->pixels().value().at<cv::Vec3f>(2, 3);
    // The grey 0.5 is taken from every component, and since 0.6 and 0.7 are not exact in binary,
    // the check uses float tolerance: 0.0, 0.1, 0.2.
    EXPECT_FLOAT_EQ(difference[0], 0.0f);
    EXPECT_FLOAT_EQ(difference[1], 0.1f);
    EXPECT_FLOAT_EQ(difference[2], 0.2f);
}

TEST(ZNTSubtractionFilter, NoOutputWithoutTwoImagesOfOneExtent)
{
    const Image small = Image::fromMat(cv::Mat(4, 4, CV_32FC3, cv::Scalar::all(0.5)));
    const Image wide = Image::fromMat(cv::Mat(4, 5, CV_32FC3, cv::Scalar::all(0.5)));
    struct Case
    {
        const char *name;
        std::optional<Image> minuend;
        std::optional<Image> subtrahend;
    };
    // Each case must give no output: extents that differ, a missing side, or two
    // default-constructed images.
    const Case cases[] = {
        {"different extents", small, wide},
        {"no minuend", std::nullopt, small},
        {"no subtrahend", small, std::nullopt},
        {"empty images", Image(), Image()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZNTSubtractionFilter filter;
        filter.minuendImage = c.minuend;
        filter.subtrahendImage = c.subtrahend;
        EXPECT_FALSE(filter.outputImage());
    }
}

TEST(ZNTThresholdFilter, MarksComponentsAtOrAboveThreshold)
{
    ZNTThresholdFilter filter;
    // With no input image set, there is no output.
    EXPECT_FALSE(filter.outputImage());
    filter.threshold = 0.5;
    filter.inputImage = Image::fromMat(cv::Mat(2, 3, CV_32FC3, cv::Scalar(0.2, 0.5, 0.9)));
    const std::optional<Image> output = filter.outputImage();
    ASSERT_TRUE(output);
    // The 0.2 component is below the threshold and gives 0; 0.5 is at it and 0.9 above it, both
    // giving 1.
    EXPECT_EQ(output->pixels().value().at<cv::Vec3f>(1, 2), cv::Vec3f(0, 1, 1));
}

} // namespace
} // namespace orbiscribe
