// The star stage on generated fields: sub-pixel centres, no star twice, failures.
#include "analysis/StarDetectorOperation.h"

#include "support/common/TemporaryFolder.h"
#include "support/starfield/StarField.h"
#include "support/starfield/TiffFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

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

std::vector<Star> keptStars(const Image &image)
{
    auto operation = std::make_shared<StarDetectorOperation>(image);
    operation->start();
    if (!operation->result() || !*operation->result())
        return {};
    return **operation->result();
}

// How many of the frames' kept stars are one sky star, in reference coordinates.
std::size_t sharedStars(const std::vector<Star> &first, const test::StarFieldFrame &firstFrame,
                        const std::vector<Star> &second, const test::StarFieldFrame &secondFrame)
{
    std::size_t shared = 0;
    for (const Star &a : first) {
        const Point onSky = firstFrame.frameToReference.apply({a.x, a.y});
        shared += std::ranges::any_of(second, [&](const Star &b) {
            const Point other = secondFrame.frameToReference.apply({b.x, b.y});
            return std::hypot(onSky.x - other.x, onSky.y - other.y) < 1;
        });
    }
    return shared;
}

// The star size once counted the pixels within one deviation of the star's top: a measure of
// the noise, so "largest first" kept different stars in every frame of one field, and raw
// frames (whose developing curve lifts the sky noise) shared too few of them to align. Stars
// now rank by their area above the sky, so each frame keeps the field's bright stars.
TEST(StarDetectorOperation, KeepsTheSameBrightStarsInEveryFrameOfAField)
{
    test::StarFieldOptions options;
    options.width = 2000;
    options.height = 1400;
    options.seed = 23;
    options.starCount = 1000;
    options.margin = 60;
    const test::StarField field(options);
    const auto first = field.renderFrame(0, {}, 1);
    const auto second = field.renderFrame(0.006, {31.5, -22.25}, 2);

    test::TemporaryFolder folder;
    struct Case
    {
        const char *name;
        bool raw; ///< the field as a camera's linear sensor values, developed from a DNG
    };
    for (const Case c : {Case{"developed frames", false}, Case{"raw frames", true}}) {
        SCOPED_TRACE(c.name);
        std::vector<Image> images;
        for (const auto *frame : {&first, &second}) {
            if (!c.raw) {
                images.push_back(frame->image);
                continue;
            }
            const auto path = folder / ("frame" + std::to_string(images.size()) + ".dng");
            ASSERT_TRUE(test::writeBytes(path, test::encodeDng(frame->pixels)));
            const auto image = Image::fromFile(path);
            ASSERT_TRUE(image);
            images.push_back(*image);
        }
        const auto firstStars = keptStars(images[0]);
        const auto secondStars = keptStars(images[1]);
        ASSERT_EQ(firstStars.size(), maximumAlignmentStars);
        ASSERT_EQ(secondStars.size(), maximumAlignmentStars);
        // A few bright stars leave the frame with the shift, or tie with the next ones.
        EXPECT_GE(sharedStars(firstStars, first, secondStars, second),
                  maximumAlignmentStars * 3 / 4);
        // Kept stars are bright ones: nearly all among the brightest 80 the frame holds.
        const auto isBright = [&](const Star &star) {
            const auto limit =
                first.stars.begin() + std::min<std::ptrdiff_t>(80, std::ssize(first.stars));
            return std::any_of(first.stars.begin(), limit, [&](const test::TrueStar &t) {
                return std::hypot(t.position.x - star.x, t.position.y - star.y) < 1;
            });
        };
        EXPECT_GE(std::ranges::count_if(firstStars, isBright), 36);
    }
}

} // namespace
} // namespace orbiscribe
