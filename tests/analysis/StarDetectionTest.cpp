// The star list against a synthetic star field whose stars are known.
#include "analysis/OpenCVHelpers.h"
#include "fixtures/starfield/StarField.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orbiscribe {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Stars bright enough for the detector's threshold, over a sky with a gradient, shot and read
// noise. The precise location centres on every pixel of its 64-pixel window that comes near
// the peak, so a brighter neighbour or a hot pixel in the window pulls the centre away: the
// stars stand apart and the sensor has no hot pixels here.
static test::StarFieldOptions detectableField(std::uint64_t seed)
{
    test::StarFieldOptions options;
    options.width = 640;
    options.height = 480;
    options.seed = seed;
    options.starCount = 24;
    options.fwhm = 4;
    options.faintestPeak = 0.3;
    options.minimumSeparation = 50;
    options.hotPixelCount = 0;
    return options;
}

// The precise location needs a window of 64 pixels around each star.
static bool isAwayFromEdges(const test::TrueStar &star, const cv::Mat &pixels)
{
    constexpr double margin = 40;
    return star.position.x >= margin && star.position.y >= margin &&
           star.position.x < pixels.cols - margin && star.position.y < pixels.rows - margin;
}

static double distanceToNearest(const std::vector<test::TrueStar> &truth, const QXPoint &point)
{
    double nearest = INFINITY;
    for (const test::TrueStar &star : truth)
        nearest =
            std::min(nearest, std::hypot(star.position.x - point.x, star.position.y - point.y));
    return nearest;
}

// The centre is the mean of the window's pixels within one level of its peak: two stars of
// nearly equal peak in one window put it between them. Such pairs are rare, so a few
// detections may miss, but nearly every star must be found, within a pixel and a half.
TEST(StarsAtMost, FindsTheStarsOfASyntheticField)
{
    for (const std::uint64_t seed : {7u, 8u}) {
        const test::StarFieldFrame frame = test::StarField(detectableField(seed)).render();
        for (const int algorithm : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", algorithm " << algorithm);
            const auto stars = starsAtMost(frame.image, 40, algorithm);
            ASSERT_TRUE(stars) << transformErrorName(stars.error());
            std::size_t onAStar = 0;
            for (const QXPoint &star : *stars) {
                onAStar += distanceToNearest(frame.stars, star) < 1.5 ? 1 : 0;
                EXPECT_GT(star.diameter, 0);
                EXPECT_EQ(star.maxBrightness, 0);
            }
            std::size_t findable = 0;
            std::size_t found = 0;
            for (const test::TrueStar &truth : frame.stars) {
                if (!isAwayFromEdges(truth, frame.pixels))
                    continue;
                ++findable;
                found += std::ranges::any_of(*stars, [&](const QXPoint &star) {
                    return std::hypot(star.x - truth.position.x, star.y - truth.position.y) < 1.5;
                });
            }
            EXPECT_GE(onAStar, stars->size() * 9 / 10);
            EXPECT_GE(found, findable * 9 / 10);
        }
    }
}

TEST(StarsAtMost, SameStarsOnOneThreadAndOnAll)
{
    const test::StarFieldFrame frame = test::StarField(detectableField(5)).render();
    cv::setNumThreads(1);
    const auto serial = starsAtMost(frame.image, 40, 0);
    cv::setNumThreads(-1);
    const auto parallel = starsAtMost(frame.image, 40, 0);
    ASSERT_TRUE(serial);
    ASSERT_TRUE(parallel);
    EXPECT_EQ(*serial, *parallel);
}

TEST(StarsAtMost, KeepsEveryCandidateBeyondMaxStars)
{
    const test::StarFieldFrame frame = test::StarField(detectableField(11)).render();
    const auto stars = starsAtMost(frame.image, 5, 0);
    ASSERT_TRUE(stars);
    EXPECT_GT(stars->size(), 5u);
}

TEST(StarsAtMost, UnknownAlgorithmFindsNothingWithoutFailing)
{
    const test::StarFieldFrame frame = test::StarField(detectableField(3)).render();
    const auto stars = starsAtMost(frame.image, 40, 2);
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
