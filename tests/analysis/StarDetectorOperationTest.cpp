// The star stage on generated fields: sub-pixel centres, no star twice, failures.
#include "analysis/StarDetectorOperation.h"

#include "support/starfield/StarField.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbiscribe {
namespace {

double distanceToNearestTrueStar(const Star &star, const test::StarFieldFrame &frame)
{
    double best = INFINITY;
    for (const auto &truth : frame.stars)
        best = std::min(best, std::hypot(truth.position.x - star.x, truth.position.y - star.y));
    return best;
}

// The detector's whole-pixel centres were often pixels off, which limited alignment to about
// half a pixel; refined centres lie within a twentieth of a pixel of the truth.
TEST(StarDetectorOperation, RefinesCentresToAFractionOfAPixelAndCountsEachStarOnce)
{
    test::StarFieldOptions options;
    options.width = 800;
    options.height = 600;
    options.seed = 17;
    options.starCount = 500;
    const test::StarField field(options);
    const auto frame = field.renderFrame(0, {0.37, -0.61}, 4);

    auto operation = std::make_shared<StarDetectorOperation>(frame.image);
    operation->start();
    ASSERT_TRUE(operation->result().has_value());
    ASSERT_TRUE(operation->result()->has_value());
    const std::vector<Star> &stars = **operation->result();
    ASSERT_GE(stars.size(), 20u);
    EXPECT_LE(stars.size(), maximumAlignmentStars);
    for (std::size_t i = 0; i < stars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(distanceToNearestTrueStar(stars[i], frame), 0.05);
        if (i > 0) {
            EXPECT_GE(stars[i - 1].size, stars[i].size);
        }
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_GE(std::hypot(stars[i].x - stars[j].x, stars[i].y - stars[j].y), 1.5);
    }

    // Without refinement the detector's own centres stay.
    auto unrefined = std::make_shared<StarDetectorOperation>(frame.image, false);
    unrefined->start();
    ASSERT_TRUE(unrefined->result() && *unrefined->result());
    for (const Star &star : **unrefined->result())
        EXPECT_EQ(star.x, std::floor(star.x));
}

TEST(StarDetectorOperation, StarlessAndCancelledFrames)
{
    auto blank = std::make_shared<StarDetectorOperation>(
        Image::fromMat(cv::Mat(200, 300, CV_32FC3, cv::Scalar::all(0.05))));
    blank->start();
    ASSERT_TRUE(blank->result().has_value());
    ASSERT_FALSE(blank->result()->has_value());

    auto cancelled = std::make_shared<StarDetectorOperation>(
        Image::fromMat(cv::Mat(200, 300, CV_32FC3, cv::Scalar::all(0.05))));
    cancelled->cancel();
    cancelled->start();
    EXPECT_FALSE(cancelled->result().has_value());

    // The triangle stage fails as its star stage did, and has nothing without one.
    auto triangles = std::make_shared<ConstellationOperation>(blank);
    triangles->start();
    ASSERT_TRUE(triangles->result().has_value());
    EXPECT_EQ(triangles->result()->error(), blank->result()->error());
    auto orphan = std::make_shared<ConstellationOperation>(nullptr);
    orphan->start();
    EXPECT_FALSE(orphan->result().has_value());
}

} // namespace
} // namespace orbiscribe
