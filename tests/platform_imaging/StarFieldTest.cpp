// The synthetic star field: determinism, and truth that matches the pixels.
#include "fixtures/starfield/StarField.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>

namespace orbiscribe::test {
namespace {

// Keeps each test small and repeatable: a 160 by 120 frame with 30 stars from seed 42. Each test
// takes a copy and changes only the options it needs.
StarFieldOptions smallField()
{
    StarFieldOptions options;
    options.width = 160;
    options.height = 120;
    options.seed = 42;
    options.starCount = 30;
    options.margin = 20;
    return options;
}

// True only when size, type and every element match. NORM_INF is the largest absolute difference,
// so zero means no element differs. Size and type are compared first because cv::norm of two
// arrays needs them to match.
bool identical(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(StarField, SameSeedGivesSamePixelsAtAnyThreadCount)
{
    const StarField field(smallField());
    const auto first = field.renderFrame(0.1, {3, -2}, 7);
    // Renders the second frame on one OpenCV thread and then restores the old count, so later
    // tests keep the setting they started with.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const auto second = StarField(smallField()).renderFrame(0.1, {3, -2}, 7);
    cv::setNumThreads(threads);
    EXPECT_TRUE(identical(first.pixels, second.pixels));
    ASSERT_EQ(first.stars.size(), second.stars.size());

    auto otherSky = smallField();
    // A different sky seed with the same rotation, shift and noise seed must give different
    // pixels.
    otherSky.seed = 43;
    EXPECT_FALSE(identical(first.pixels, StarField(otherSky).renderFrame(0.1, {3, -2}, 7).pixels));
    EXPECT_FALSE(identical(first.pixels, field.renderFrame(0.1, {3, -2}, 8).pixels))
        << "the noise seed changes the noise";
}

TEST(StarField, BrightnessFollowsAPowerLaw)
{
    auto options = smallField();
    options.starCount = 400;
    // The test requires all 400 requested stars to be present, so no minimum separation is asked
    // for.
    options.minimumSeparation = 0;
    const StarField field(options);
    ASSERT_EQ(field.skyStars().size(), 400U);
    int faintHalf = 0;
    for (const auto &star : field.skyStars()) {
        EXPECT_GE(star.peak, options.faintestPeak);
        EXPECT_LE(star.peak, options.brightestPeak);
        // The bool adds 1 for each star below twice the faintest peak. The check expects about 200
        // of the 400, accepting anything from 151 to 249.
        faintHalf += star.peak < 2 * options.faintestPeak;
    }
    // With exponent 1, about half of all stars lie within a factor two of the faintest.
    EXPECT_GT(faintHalf, 150);
    EXPECT_LT(faintHalf, 250);
    // The list is checked only at its ends: its first star is at least as bright as its last.
    EXPECT_GE(field.skyStars().front().peak, field.skyStars().back().peak) << "brightest first";
}

TEST(StarField, TruthMatchesThePixelsAndTheTransform)
{
    auto options = smallField();
    // Hot pixels are written as (1,1,1) on the sensor, so they are turned off here. A bright pixel
    // near a star can then come only from the star.
    options.hotPixelCount = 0;
    const StarField field(options);
    const auto reference = field.render();
    const double rotation = 0.2;
    const Point shift{5.5, -3.25};
    const auto moved = field.renderFrame(rotation, shift, 3);

    // Each true star in the frame is a local brightness peak above the sky.
    for (const auto &star : moved.stars) {
        // Rounds the true position to the nearest pixel. Stars fainter than 0.2 and stars on the
        // outer one-pixel border are skipped.
        const int column = static_cast<int>(std::lround(star.position.x));
        const int row = static_cast<int>(std::lround(star.position.y));
        if (star.peak < 0.2 || column < 1 || row < 1 || column >= options.width - 1 ||
            row >= options.height - 1)
            continue;
        const float centre = moved.pixels.at<cv::Vec3f>(row, column)[1];
        // For example, a star of peak 0.4 needs its centre pixel above skyLevel + 0.2.
        EXPECT_GT(centre, options.skyLevel + star.peak * 0.5);
    }

    // The frame's transform to the reference carries each frame star onto its reference star.
    const auto frameToReference = moved.frameToReference;
    int matched = 0;
    for (const auto &star : moved.stars) {
        const Point back = frameToReference.apply(star.position);
        for (const auto &original : field.skyStars()) {
            // The 1e-9 tolerance allows only rounding error. Since matched must equal the number
            // of frame stars, each frame star must land on exactly one sky star.
            if (std::hypot(original.position.x - back.x, original.position.y - back.y) < 1e-9) {
                ++matched;
                EXPECT_EQ(original.peak, star.peak);
            }
        }
    }
    EXPECT_EQ(matched, static_cast<int>(moved.stars.size()));
    // More than 10 matches keeps the check from passing on a frame that shows almost no stars.
    EXPECT_GT(matched, 10);
    EXPECT_NEAR(std::atan2(moved.referenceToFrame.b, moved.referenceToFrame.a), rotation, 1e-12);
    EXPECT_TRUE(reference.referenceToFrame.isIdentity());
}

TEST(StarField, HotPixelsStayOnTheSensor)
{
    const StarField field(smallField());
    const auto first = field.render();
    const auto moved = field.renderFrame(0.5, {10, 10}, 1);
    // smallField leaves hotPixelCount at its default, which the test expects to give 8.
    ASSERT_EQ(first.hotPixels.size(), 8U);
    for (const Point &hot : moved.hotPixels) {
        const auto value =
            moved.pixels.at<cv::Vec3f>(static_cast<int>(hot.y), static_cast<int>(hot.x));
        EXPECT_EQ(value, cv::Vec3f(1, 1, 1));
    }
    // Rotation 0.5 and shift (10, 10) move the sky but not the hot pixels: they keep the same
    // sensor positions in both frames.
    EXPECT_EQ(first.hotPixels, moved.hotPixels);
}

TEST(BahtinovPattern, MiddleSpikeMovesByTheOffset)
{
    BahtinovOptions options;
    options.angle = 0.0; // the middle spike runs along a row
    options.middleSpikeOffset = 6;
    const auto pattern = renderBahtinovPattern(options);
    EXPECT_DOUBLE_EQ(pattern.middle.through.y, pattern.star.y + 6);
    EXPECT_DOUBLE_EQ(pattern.outer[0].angle, -options.spread);

    // Far from the star along the middle spike, the brightest row is the offset one.
    const int column = static_cast<int>(pattern.star.x) + 80;
    cv::Mat slice;
    cv::extractChannel(pattern.pixels.col(column), slice, 1);
    cv::Point brightest;
    const int top = static_cast<int>(pattern.star.y) - 15;
    cv::minMaxLoc(slice.rowRange(top, top + 30), nullptr, nullptr, nullptr, &brightest);
    // top + brightest.y turns the window row back into an image row, which must lie within one row
    // of star + 6.
    EXPECT_NEAR(top + brightest.y, pattern.star.y + 6, 1.0);

    EXPECT_TRUE(identical(pattern.pixels, renderBahtinovPattern(options).pixels));
}

} // namespace
} // namespace orbiscribe::test
