// Grouping of line segments by direction, and the line search over an image region.
#include "analysis/HoughTransformer.h"

#include "fixtures/starfield/StarField.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <numbers>

namespace orbiscribe {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Every line gets intercept 0, so the slopes are the only thing that differs between the lines
// built here.
std::vector<CartesianLine> linesOfSlopes(std::initializer_list<double> slopes)
{
    std::vector<CartesianLine> lines;
    for (const double slope : slopes)
        lines.push_back({slope, 0});
    return lines;
}

TEST(HoughTransformer, GroupsSegmentsCloseToAnyMember)
{
    // 0.08 is within 3 degrees of 0.04 but not of 0, and still joins their group.
    const std::vector<CartesianLine> segments = {{0, 10}, {0.04, 20}, {0.08, 30}};
    // atan(0.04) ≈ 2.29° and atan(0.08) ≈ 4.58°, so the last segment is 2.29° from the middle one
    // but 4.58° from the first. The three form one group, and one line comes out. Its 0.04 and 20
    // are both the mean and the middle member of the group's slopes and intercepts.
    const auto lines = HoughTransformer::dominantLines(segments);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].slope, 0.04, 1e-12);
    EXPECT_DOUBLE_EQ(lines[0].yIntercept, 20);
}

TEST(HoughTransformer, GroupsComeOutSmallestFirstInCreationOrderOnTies)
{
    // Groups of 5 (slope 0), 2 (slope 1), 3 (slope -1) and another 2 (slope 10), interleaved.
    const auto segments = linesOfSlopes({0, 1, -1, 0, 0, 1, -1, 0, -1, 10, 0, 10});
    // Counting by slope: 0 appears 5 times, 1 twice, -1 three times and 10 twice. The groups are
    // first met in the order 0, 1, -1, 10. Sorting by size gives the two groups of 2 first, with
    // slope 1 ahead of 10 because it was created earlier, then -1, then 0.
    const auto lines = HoughTransformer::dominantLines(segments);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_DOUBLE_EQ(lines[0].slope, 1);
    EXPECT_DOUBLE_EQ(lines[1].slope, 10);
    EXPECT_DOUBLE_EQ(lines[2].slope, -1);
    EXPECT_DOUBLE_EQ(lines[3].slope, 0);
}

TEST(HoughTransformer, DirectionsThatNeedSeparateGroups)
{
    // About 0.05236 radians; its tangent is the slope of a line exactly 3° from horizontal.
    const double threeDegrees = 3 * std::numbers::pi / 180;
    struct Case
    {
        const char *name;
        std::vector<CartesianLine> segments;
        std::size_t lineCount;
    };
    // In the first case, 0 and 0.001 are about 0.06° apart and form a group, while 5 stays alone.
    // In the second, atan(0.5) ≈ 26.6° and atan(0.7) ≈ 35.0° are far apart. The infinities sit at
    // +90° and -90°. atan(1000) ≈ 89.94°, which is within 3° of +90°.
    const Case cases[] = {
        {"a segment alone in its direction is dropped", linesOfSlopes({0, 0.001, 5}), 1},
        {"3 degrees or more apart never group",
         linesOfSlopes({0, std::tan(threeDegrees + 1e-12), 0.5, 0.5 + 0.2}), 0},
        {"plus and minus infinity are 180 degrees apart", linesOfSlopes({infinity, -infinity}), 0},
        {"infinity groups with a steep slope", linesOfSlopes({infinity, 1000}), 1},
        {"NaN slopes never group, not even together", linesOfSlopes({notANumber, notANumber}), 0},
        {"no segments", {}, 0},
    };
    for (const Case &c : cases) {
        // Labels any failing expectation with the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HoughTransformer::dominantLines(c.segments).size(), c.lineCount);
    }
}


// A defocused spike: wide, faint and fading along its length on a noisy sky. Its edges in the
// light converge, and each alone lies far from the middle; the line found is the middle, once.
TEST(HoughTransformer, PlacesALineOnTheMiddleOfAWideFadingStreak)
{
    // The streak runs at 0.3 radians (about 17.2°), and its brightness across the streak has a
    // Gaussian width of 6 pixels.
    constexpr double angle = 0.3, sigma = 6;
    const Point through{200, 150};
    cv::Mat pixels(300, 400, CV_32FC1);
    // A fixed seed gives the same noise on every run.
    cv::RNG random(17);
    // Gaussian sky noise with mean 0.05 and standard deviation 0.004 fills every pixel.
    random.fill(pixels, cv::RNG::NORMAL, 0.05, 0.004);
    for (int row = 0; row < pixels.rows; ++row) {
        for (int column = 0; column < pixels.cols; ++column) {
            const double dx = column - through.x, dy = row - through.y;
            // Rotating the offset from the centre by the streak angle gives across, the signed
            // distance from the streak's centre line, and along, the position along it.
            const double across = -std::sin(angle) * dx + std::cos(angle) * dy;
            const double along = std::cos(angle) * dx + std::sin(angle) * dy;
            // The peak of 0.08 at the centre falls by a factor of e every 100 pixels along the
            // streak and as a Gaussian across it.
            pixels.at<float>(row, column) += static_cast<float>(
                0.08 * std::exp(-std::abs(along) / 100) *
                std::exp(-across * across / (2 * sigma * sigma)));
        }
    }
    cv::Mat colour;
    // The grey frame is spread over three equal channels to make the colour image the transformer
    // is given.
    cv::cvtColor(pixels, colour, cv::COLOR_GRAY2RGB);
    HoughTransformer transformer;
    // The region is the whole frame: origin (0, 0), 400 wide and 300 tall.
    const auto lines = transformer.transform(Image::fromMat(colour), Rect{{0, 0}, {400, 300}});
    ASSERT_TRUE(lines) << transformErrorName(lines.error());
    // The last line is taken as the strongest, relying on the smallest-group-first order checked
    // above.
    const CartesianLine &strongest = lines->back();
    EXPECT_NEAR(std::atan(strongest.slope), angle, 0.003);
    // This is the distance from the point (200, 150) to y = m·x + b, computed as |m·x − y + b| /
    // √(m² + 1). It must stay under a fifth of a pixel.
    const double offset = std::abs(strongest.slope * through.x - through.y + strongest.yIntercept) /
                          std::hypot(strongest.slope, 1.0);
    EXPECT_LT(offset, 0.2);
    // Both edges of the streak share its direction. Exactly one line within 0.1 radians of it
    // shows they were merged into one line rather than reported once per edge.
    const auto alongTheStreak = std::ranges::count_if(*lines, [&](const CartesianLine &line) {
        return std::abs(std::atan(line.slope) - angle) < 0.1;
    });
    EXPECT_EQ(alongTheStreak, 1);
}

// A white frame with dark lines, as a mask pattern photographed against a bright sky would not
// be: the detector inverts the image, so dark lines on white become bright edges.
static Image frameWithLines(const std::vector<std::pair<cv::Point, cv::Point>> &lines)
{
    // The frame is 300 wide, 200 tall, all white, in float colour. Each line is drawn black and 3
    // pixels thick.
    cv::Mat pixels(200, 300, CV_32FC3, cv::Scalar::all(1.0));
    for (const auto &[from, to] : lines)
        cv::line(pixels, from, to, cv::Scalar::all(0.0), 3);
    return Image::fromMat(pixels);
}

TEST(HoughTransformer, FindsTheLinesOfAnImage)
{
    // Each thick line gives two edges of one direction: a group of at least two segments.
    const Image image = frameWithLines({{{20, 50}, {280, 50}}, {{20, 30}, {200, 160}}});
    HoughTransformer transformer;
    const auto lines = transformer.transform(image, Rect{{0, 0}, image.extent()});
    ASSERT_TRUE(lines) << transformErrorName(lines.error());
    ASSERT_EQ(lines->size(), 2u);
    bool foundHorizontal = false;
    bool foundDiagonal = false;
    for (const CartesianLine &line : *lines) {
        // The flags accumulate over every line, so the order of the lines does not matter.
        foundHorizontal |= std::fabs(line.slope) < 0.02 && std::fabs(line.yIntercept - 50) < 3;
        foundDiagonal |= std::fabs(line.slope - 130.0 / 180.0) < 0.05;
    }
    EXPECT_TRUE(foundHorizontal);
    EXPECT_TRUE(foundDiagonal);
}

TEST(HoughTransformer, LinesAreInTheRegionsCoordinates)
{
    const Image image = frameWithLines({{{20, 150}, {280, 150}}});
    HoughTransformer transformer;
    // The region starts at (10, 100). The line at image row 150 lies at row 50 of the region, and
    // the region is 280 wide and 90 tall.
    const auto lines = transformer.transform(image, Rect{{10, 100}, {280, 90}});
    ASSERT_TRUE(lines) << transformErrorName(lines.error());
    ASSERT_EQ(lines->size(), 1u);
    // An intercept near 50 rather than 150 shows that the region's origin was subtracted.
    EXPECT_NEAR(lines->front().yIntercept, 50, 3);
}

// The focus analysis needs the three spikes of a Bahtinov pattern among the lines.
TEST(HoughTransformer, FindsTheThreeSpikesOfABahtinovPattern)
{
    test::BahtinovOptions options;
    options.width = 320;
    options.height = 240;
    // The pattern is rendered at 320 × 240 by the star-field fixture, which also returns where its
    // spikes truly lie.
    const test::BahtinovPattern pattern = test::renderBahtinovPattern(options);
    HoughTransformer transformer;
    const auto lines = transformer.transform(pattern.image, Rect{{0, 0}, pattern.image.extent()});
    ASSERT_TRUE(lines) << transformErrorName(lines.error());
    const test::SpikeLine spikes[] = {pattern.outer[0], pattern.middle, pattern.outer[1]};
    for (const test::SpikeLine &spike : spikes) {
        SCOPED_TRACE(spike.angle);
        const bool found = std::ranges::any_of(*lines, [&](const CartesianLine &line) {
            // The line is evaluated at the spike's x and must pass within 3 pixels of the spike's
            // point, with its angle within 0.03 radians of the spike's.
            const double lineYAtSpike = line.slope * spike.through.x + line.yIntercept;
            return std::fabs(std::atan(line.slope) - spike.angle) < 0.03 &&
                   std::fabs(lineYAtSpike - spike.through.y) < 3;
        });
        EXPECT_TRUE(found);
    }
}

TEST(HoughTransformer, Failures)
{
    // A 64 × 64 frame at a constant 0.3 has no edges at all.
    const Image uniform = Image::fromMat(cv::Mat(64, 64, CV_32FC3, cv::Scalar::all(0.3)));
    struct Case
    {
        const char *name;
        Image image;
        Rect region;
        TransformError error;
    };
    // Bad input, whether an empty image, a region outside the image or an empty region, gives
    // unableToProcessImage. A valid image with no lines gives insufficientData instead.
    const Case cases[] = {
        {"empty image", Image(), Rect{{0, 0}, {10, 10}}, TransformError::unableToProcessImage},
        {"region beside the image", uniform, Rect{{100, 100}, {10, 10}},
         TransformError::unableToProcessImage},
        {"empty region", uniform, Rect{{5, 5}, {0, 0}}, TransformError::unableToProcessImage},
        {"uniform image has no lines", uniform, Rect{{0, 0}, {64, 64}},
         TransformError::insufficientData},
    };
    HoughTransformer transformer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = transformer.transform(c.image, c.region);
        ASSERT_FALSE(lines);
        EXPECT_EQ(lines.error(), c.error);
    }
}

} // namespace
} // namespace orbiscribe
