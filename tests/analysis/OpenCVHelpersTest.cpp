// The computer-vision helpers: precise location, centre and size, blurs, Hough segments.
#include "analysis/OpenCVHelpers.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace orbiscribe {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

static cv::Mat uniformGrey(int side, int value)
{
    return cv::Mat(side, side, CV_8UC1, cv::Scalar(value));
}

TEST(NoStarMarker, NeedsBothCoordinatesAtMinusOne)
{
    // Only the position matters: the size, 4 here, does not stop a point at (-1, -1) from being
    // the marker.
    EXPECT_TRUE(isNoStarMarker(noStarMarker()));
    EXPECT_TRUE(isNoStarMarker(cv::KeyPoint(-1, -1, 4)));
    EXPECT_FALSE(isNoStarMarker(cv::KeyPoint(-1, 0, 0)));
    EXPECT_FALSE(isNoStarMarker(cv::KeyPoint(0, -1, 0)));
}

TEST(PreciseStarLocation, DropsCandidateWhoseWindowLeavesTheImage)
{
    // A rough size below 8 gives a half side of 32, so the window starts 12 columns left of 0.
    const cv::Mat grey = uniformGrey(200, 100);
    CaptureStderr();
    // The keypoint has x = 20 and rough size 5. With a half side of 32, the window would start at
    // 20 − 32 = −12.
    const auto refined = preciseStarLocation(grey, cv::KeyPoint(20, 100, 5), 10, 5);
    const std::string log = GetCapturedStderr();
    // The result is still a success, but it holds the no-star marker instead of an error.
    ASSERT_TRUE(refined);
    EXPECT_TRUE(isNoStarMarker(*refined));
    // Checks that the log begins with "Error:" followed by a blank line.
    EXPECT_EQ(log.rfind("Error:\n\n", 0), 0u) << log;
    EXPECT_TRUE(log.ends_with("\n\n"));
}

TEST(PreciseStarLocation, AcceptsPeaksFromThreeDeviationsAboveTheMean)
{
    // A flat window of 100: its blurred maximum is exactly 100.
    const cv::Mat grey = uniformGrey(128, 100);
    struct Case
    {
        const char *name;
        double mean;
        double stdev;
        bool accepted;
    };
    // (100 − 70) / 10 = 3 deviations is accepted, while 30 / (30 / 2.999) = 2.999 is rejected. A
    // zero deviation over zero excess gives 0 / 0, which is not accepted either.
    const Case cases[] = {
        {"exactly 3 deviations", 70, 10, true},
        {"2.999 deviations", 70, 30 / 2.999, false},
        {"flat frame: 0 / 0 is no star", 100, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto refined = preciseStarLocation(grey, cv::KeyPoint(64, 64, 2), c.mean, c.stdev);
        ASSERT_TRUE(refined);
        EXPECT_EQ(!isNoStarMarker(*refined), c.accepted);
    }
}

TEST(PreciseStarLocation, CentresOnTheBrightestPixelsOfTheWindow)
{
    cv::Mat grey = uniformGrey(128, 10);
    // A filled disc of radius 2 and brightness 250 sits at (70, 60), two pixels from the rough
    // guess of (68, 58).
    cv::circle(grey, cv::Point(70, 60), 2, cv::Scalar(250), cv::FILLED);
    const auto refined = preciseStarLocation(grey, cv::KeyPoint(68, 58, 4), 12, 5);
    ASSERT_TRUE(refined);
    ASSERT_FALSE(isNoStarMarker(*refined));
    EXPECT_FLOAT_EQ(refined->pt.x, 70);
    EXPECT_FLOAT_EQ(refined->pt.y, 60);
    EXPECT_GT(refined->size, 0);
    // −1 is cv::KeyPoint's default angle and class id, and both come through unchanged.
    EXPECT_FLOAT_EQ(refined->angle, -1);
    EXPECT_EQ(refined->class_id, -1);
}

TEST(RepeatedGaussian, BlursOnceAtLeastAndOncePerAmount)
{
    cv::Mat grey = uniformGrey(32, 0);
    grey.at<std::uint8_t>(16, 16) = 255;
    cv::Mat once;
    // The reference is one 5 × 5 Gaussian pass, with its sigma taken from the kernel size and
    // reflected borders.
    cv::GaussianBlur(grey, once, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
    cv::Mat thrice = once.clone();
    // Two more passes bring the reference to three blurs in all.
    for (int pass = 1; pass < 3; ++pass)
        cv::GaussianBlur(thrice.clone(), thrice, cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);

    // Amounts 0 and 1 must both give exactly one pass.
    for (const int amount : {0, 1}) {
        SCOPED_TRACE(amount);
        const auto blurred = repeatedGaussian(grey, 5, amount);
        ASSERT_TRUE(blurred);
        // An infinity norm of 0 means every pixel is identical.
        EXPECT_EQ(cv::norm(*blurred, once, cv::NORM_INF), 0);
    }
    const auto blurred = repeatedGaussian(grey, 5, 3);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(cv::norm(*blurred, thrice, cv::NORM_INF), 0);
}

TEST(RepeatedGaussian, EmptyMatrixIsAFailureNotAnException)
{
    CaptureStderr();
    const auto blurred = repeatedGaussian(cv::Mat(), 5, 1);
    // The captured error output is thrown away so that it does not clutter the test log.
    GetCapturedStderr();
    ASSERT_FALSE(blurred);
    EXPECT_EQ(blurred.error(), TransformError::unableToProcessImage);
}

TEST(CenterOf, TakesMeanColumnAndRowTruncated)
{
    cv::Mat grey = uniformGrey(8, 0);
    grey.at<std::uint8_t>(2, 5) = 200;
    grey.at<std::uint8_t>(3, 5) = 199; // at least level - 1 still counts
    // At level 200, pixels of 199 or more count: column 5 in rows 2 and 3. The mean row 2.5
    // truncates to 2. Level 202 needs 201 or more, matches nothing and returns the fallback (7,
    // 7), as an empty matrix also does.
    EXPECT_EQ(centerOf(grey, 200, {7, 7}), cv::Point(5, 2));
    EXPECT_EQ(centerOf(grey, 201, {7, 7}), cv::Point(5, 2));
    EXPECT_EQ(centerOf(grey, 202, {7, 7}), cv::Point(7, 7));
    EXPECT_EQ(centerOf(cv::Mat(), 0, {1, 2}), cv::Point(1, 2));
}

TEST(Size, IsSquareRootOfBrightPixelCount)
{
    cv::Mat grey = uniformGrey(10, 0);
    grey(cv::Rect(2, 2, 3, 3)).setTo(150);
    // Nine pixels in the 3 × 3 block reach 150, and √9 = 3. At 151 none reach the level, so the
    // fallback 7.5 is returned.
    EXPECT_DOUBLE_EQ(size(grey, 150, 7.5f), 3);
    EXPECT_DOUBLE_EQ(size(grey, 151, 7.5f), 7.5);
}

TEST(HoughSegments, VerticalSegmentHasInfiniteSlope)
{
    cv::Mat edges = uniformGrey(100, 0);
    // Both ends share x = 50, so the change in x is zero and the slope is infinite.
    cv::line(edges, {50, 10}, {50, 90}, cv::Scalar(255));
    const auto lines = probabilisticHoughLines(edges);
    ASSERT_TRUE(lines);
    ASSERT_FALSE(lines->empty());
    for (const CartesianLine &line : *lines)
        EXPECT_TRUE(std::isinf(line.slope)) << line.description();
}

TEST(HoughSegments, ClassicTransformFindsAHorizontalLine)
{
    cv::Mat edges = uniformGrey(100, 0);
    cv::line(edges, {5, 40}, {95, 40}, cv::Scalar(255));
    // The classic transform gives full lines, and a line near y = 40 with slope near 0 is expected
    // first.
    const auto lines = classicHoughLines(edges);
    ASSERT_TRUE(lines);
    ASSERT_FALSE(lines->empty());
    EXPECT_NEAR(lines->front().slope, 0, 0.01);
    EXPECT_NEAR(lines->front().yIntercept, 40, 1);
}

TEST(DetectStars, FindsPeaksBrightestFirstAndStopsWithoutAPositiveThreshold)
{
    cv::Mat grey = uniformGrey(64, 5);
    cv::circle(grey, {20, 20}, 4, cv::Scalar(200), cv::FILLED);
    cv::circle(grey, {45, 40}, 4, cv::Scalar(180), cv::FILLED);
    // The disc brightened to 200 must come before the one at 180. The third argument caps the
    // count, as the one-star call below shows.
    const auto stars = detectStars(grey, 50, 10);
    ASSERT_TRUE(stars);
    ASSERT_GE(stars->size(), 2u);
    // The first pixel of the blurred plateau, in raster order.
    EXPECT_LT(cv::norm(stars->at(0).pt - cv::Point2f(20, 20)), 3);
    EXPECT_LT(cv::norm(stars->at(1).pt - cv::Point2f(45, 40)), 3);
    EXPECT_GE(stars->at(0).size, 4);
    EXPECT_LE(stars->at(0).size, 25);

    const auto one = detectStars(grey, 50, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 1u);

    // A threshold of 0 would flood-fill zeros for ever.
    const auto none = detectStars(grey, 0, 10);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ThresholdCenter, CentreOfTheWidestDarkRegion)
{
    // The inverted threshold keeps what is at or below the cutoff: the dark disc here.
    cv::Mat grey = uniformGrey(40, 200);
    // A dark disc of value 10 on a background of 200. With a cutoff of 100, only the disc passes
    // the inverted threshold.
    cv::circle(grey, {25, 15}, 6, cv::Scalar(10), cv::FILLED);
    const auto centre = thresholdCenter(grey, 100, {0, 0});
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->x, 25, 1);
    EXPECT_NEAR(centre->y, 15, 1);
}

// The least-squares system has one equation per row but only min(rows, columns) targets: a
// landscape frame has more unknowns than equations, which the library refuses, and a portrait
// frame too few targets, which the library would read past the end of. Both are failures.
TEST(RemoveLightPollution, LibraryRefusalIsAFailure)
{
    // The two frames are a landscape one of 8 × 6 and a portrait one of 6 × 8.
    for (const cv::Size frame : {cv::Size(8, 6), cv::Size(6, 8)}) {
        SCOPED_TRACE(frame.width);
        cv::Mat colour(frame, CV_8UC4, cv::Scalar(20, 30, 40, 255));
        // One bright pixel in the middle of an otherwise even frame.
        colour.at<cv::Vec4b>(3, 3) = cv::Vec4b(250, 250, 250, 255);
        CaptureStderr();
        const auto result = removeLightPollution(colour);
        const std::string log = GetCapturedStderr();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), TransformError::unableToProcessImage);
        EXPECT_EQ(log.rfind("Error:\n\n", 0), 0u) << log;
    }
}

} // namespace
} // namespace orbiscribe
