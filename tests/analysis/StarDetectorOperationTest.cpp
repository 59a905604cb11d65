// The star stage on generated fields: sub-pixel centres, no star twice, failures.
#include "analysis/StarDetectorOperation.h"

#include "analysis/AlignmentStars.h"
#include "analysis/FrameMemoryBudget.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/starfield/StarField.h"
#include "fixtures/starfield/TiffFixture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <ranges>
#include <string>
#include <thread>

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

// A 16-bit file is searched from its own samples, never as a float frame: the stars are the
// ones its float pixels give, grey or colour.
TEST(StarDetectorOperation, SixteenBitFilesGiveTheStarsOfTheirFloatPixels)
{
    test::StarFieldOptions options;
    options.width = 640;
    options.height = 480;
    options.seed = 29;
    options.starCount = 120;
    const auto frame = test::StarField(options).renderFrame(0.002, {3.25, -1.5}, 1);
    test::TemporaryFolder folder;
    cv::Mat rgb16;
    frame.pixels.convertTo(rgb16, CV_16UC3, 65535.0);
    cv::Mat grey16;
    cv::cvtColor(rgb16, grey16, cv::COLOR_RGB2GRAY);
    ASSERT_TRUE(test::writeBytes(folder / "colour.tif", test::encodeRgbTiff(rgb16)));
    ASSERT_TRUE(cv::imwrite((folder / "grey.tif").string(), grey16));
    cv::Mat greyFloat;
    grey16.convertTo(greyFloat, CV_32F, 1 / 65535.0);
    const auto expected = alignmentStars(greyFloat, maximumAlignmentStars);
    ASSERT_GE(expected.size(), 20u);
    for (const char *name : {"grey.tif", "colour.tif"}) {
        SCOPED_TRACE(name);
        const auto image = Image::fromFile(folder / name);
        ASSERT_TRUE(image);
        const auto stars = keptStars(*image);
        ASSERT_EQ(stars.size(), expected.size());
        for (std::size_t i = 0; i < stars.size(); ++i) {
            // The colour file's grey is rounded to whole 16-bit steps once more.
            EXPECT_NEAR(stars[i].x, expected[i].x, 0.01);
            EXPECT_NEAR(stars[i].y, expected[i].y, 0.01);
        }
    }
}

// A sky brighter towards one corner, as light pollution makes it, with a handful of wide
// stars: the sky is followed to the frame's edges, where a sky held flat over the last half
// block once left a rim of false stars that outranked the real ones.
TEST(StarDetectorOperation, ASkyGradientLeavesNoStarsAlongTheEdges)
{
    cv::Mat grey(581, 752, CV_32FC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<float>(y, x) =
                float(0.02 + 0.004 * (grey.cols - x) / grey.cols + 0.004 * y / grey.rows);
    const cv::Point2d truth[] = {{200.3, 150.6}, {520.2, 330.7}, {380.5, 460.1}, {610.8, 120.4}};
    for (const cv::Point2d &star : truth)
        for (int y = 0; y < grey.rows; ++y)
            for (int x = 0; x < grey.cols; ++x) {
                const double r2 = (x - star.x) * (x - star.x) + (y - star.y) * (y - star.y);
                grey.at<float>(y, x) += float(0.004 * std::exp(-r2 / (2 * 3.0 * 3.0)));
            }
    cv::Mat noise(grey.size(), CV_32FC1);
    cv::setRNGSeed(5);
    cv::randn(noise, 0, 0.0005);
    grey += noise;
    const auto stars = alignmentStars(grey, maximumAlignmentStars);
    EXPECT_GE(stars.size(), 4u);
    for (const Star &star : stars) {
        const double nearest = std::ranges::min(truth | std::views::transform([&](cv::Point2d t) {
                                                    return std::hypot(t.x - star.x, t.y - star.y);
                                                }));
        EXPECT_LT(nearest, 1.0) << star.x << ", " << star.y;
    }
}

TEST(FrameMemoryBudget, FramesWaitForRoomAndALargeOneRunsAlone)
{
    FrameMemoryBudget budget(100);
    std::optional<FrameMemoryBudget::Lease> first(std::in_place, budget, 60);
    const FrameMemoryBudget::Lease second(budget, 40);
    EXPECT_EQ(budget.inUse(), 100u);
    // A third frame gets its share once the first is done.
    std::atomic<bool> ran = false;
    std::jthread waiting([&] {
        const FrameMemoryBudget::Lease third(budget, 30);
        ran = true;
    });
    first.reset();
    waiting.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(budget.inUse(), 40u);
}

TEST(FrameMemoryBudget, AFrameLargerThanTheBudgetRunsAlone)
{
    FrameMemoryBudget budget(100);
    {
        const FrameMemoryBudget::Lease huge(budget, 1000);
        EXPECT_EQ(budget.inUse(), 1000u);
    }
    EXPECT_EQ(budget.inUse(), 0u);
}

} // namespace
} // namespace orbiscribe
