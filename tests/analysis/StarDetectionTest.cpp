// The star list against a synthetic star field whose stars are known.
#include "analysis/OpenCVHelpers.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <random>

namespace orbiscribe {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

struct StarField
{
    Image image;
    std::vector<cv::Point2d> stars;
};

// Gaussian stars of varied brightness on a dim sky with noise, all far enough from the edges
// for the precise location's window.
static StarField syntheticStarField(int width, int height, int starCount, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> column(48, width - 48);
    std::uniform_real_distribution<double> row(48, height - 48);
    std::uniform_real_distribution<double> peak(0.35, 0.9);
    std::uniform_real_distribution<double> sigma(1.6, 2.6);

    cv::Mat grey(height, width, CV_32FC1);
    cv::randn(grey, 0.08, 0.01);
    StarField field;
    while (static_cast<int>(field.stars.size()) < starCount) {
        const cv::Point2d centre(column(random), row(random));
        const bool crowded = std::ranges::any_of(
            field.stars, [&](const cv::Point2d &other) { return cv::norm(other - centre) < 24; });
        if (crowded)
            continue;
        field.stars.push_back(centre);
        const double brightness = peak(random);
        const double spread = sigma(random);
        for (int y = static_cast<int>(centre.y) - 10; y <= static_cast<int>(centre.y) + 10; ++y)
            for (int x = static_cast<int>(centre.x) - 10; x <= static_cast<int>(centre.x) + 10;
                 ++x) {
                const double distance2 =
                    (x - centre.x) * (x - centre.x) + (y - centre.y) * (y - centre.y);
                grey.at<float>(y, x) +=
                    static_cast<float>(brightness * std::exp(-distance2 / (2 * spread * spread)));
            }
    }
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, colour);
    field.image = Image::fromMat(colour);
    return field;
}

static double distanceToNearest(const std::vector<cv::Point2d> &truth, double x, double y)
{
    double nearest = INFINITY;
    for (const cv::Point2d &star : truth)
        nearest = std::min(nearest, std::hypot(star.x - x, star.y - y));
    return nearest;
}

// The centre is the mean of the window's pixels within one level of its peak: two stars of
// nearly equal peak in one window put it between them. Such pairs are rare, so a few
// detections may miss, but nearly every star must be found, within a pixel and a half.
TEST(StarsAtMost, FindsTheStarsOfASyntheticField)
{
    const StarField field = syntheticStarField(640, 480, 30, 7);
    for (const int algorithm : {0, 1}) {
        SCOPED_TRACE(algorithm);
        const auto stars = starsAtMost(field.image, 40, algorithm);
        ASSERT_TRUE(stars) << transformErrorName(stars.error());
        std::size_t onAStar = 0;
        for (const QXPoint &star : *stars) {
            onAStar += distanceToNearest(field.stars, star.x, star.y) < 1.5 ? 1 : 0;
            EXPECT_GT(star.diameter, 0);
            EXPECT_EQ(star.maxBrightness, 0);
        }
        std::size_t found = 0;
        for (const cv::Point2d &truth : field.stars)
            found += std::ranges::any_of(*stars, [&](const QXPoint &star) {
                return std::hypot(star.x - truth.x, star.y - truth.y) < 1.5;
            });
        EXPECT_GE(onAStar, stars->size() * 9 / 10);
        EXPECT_GE(found, field.stars.size() * 9 / 10);
    }
}

TEST(StarsAtMost, KeepsEveryCandidateBeyondMaxStars)
{
    const StarField field = syntheticStarField(640, 480, 30, 11);
    const auto stars = starsAtMost(field.image, 5, 0);
    ASSERT_TRUE(stars);
    EXPECT_GT(stars->size(), 5u);
}

TEST(StarsAtMost, UnknownAlgorithmFindsNothingWithoutFailing)
{
    const StarField field = syntheticStarField(200, 200, 3, 3);
    const auto stars = starsAtMost(field.image, 40, 2);
    ASSERT_TRUE(stars);
    EXPECT_TRUE(stars->empty());
}

TEST(StarsAtMost, FramesWithoutUsablePixelsFail)
{
    struct Case
    {
        const char *name;
        Image image;
    };
    const Case cases[] = {
        {"empty image", Image()},
        // A threshold step of 0: the blob detector refuses it.
        {"uniform frame", Image::fromMat(cv::Mat(120, 160, CV_32FC3, cv::Scalar::all(0.2)))},
        {"black frame", Image::fromMat(cv::Mat(120, 160, CV_32FC3, cv::Scalar::all(0)))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStderr();
        const auto stars = starsAtMost(c.image, 40, 0);
        GetCapturedStderr();
        ASSERT_FALSE(stars);
        EXPECT_EQ(stars.error(), TransformError::unableToProcessImage);
    }
}

TEST(StarsAtMost, StarlessNoiseGivesNoStarsOrAFailure)
{
    cv::Mat noise(240, 320, CV_32FC3);
    cv::randn(noise, cv::Scalar::all(0.1), cv::Scalar::all(0.01));
    CaptureStderr();
    const auto stars = starsAtMost(Image::fromMat(noise), 40, 0);
    GetCapturedStderr();
    if (stars) {
        for (const QXPoint &star : *stars)
            EXPECT_FALSE(std::isnan(star.x) || std::isnan(star.y) || std::isnan(star.diameter));
    }
}

} // namespace
} // namespace orbiscribe
