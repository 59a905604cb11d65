// Focus analysis: spike choice and distance, messages, and generated Bahtinov patterns.
#include "analysis/BahtinovImageAnalyzer.h"

#include "FailingAllocator.h"
#include "analysis/HoughTransformer.h"
#include "fixtures/starfield/StarField.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>
#include <vector>

namespace orbiscribe {
namespace {

constexpr double degree = std::numbers::pi / 180;

CartesianLine lineAt(double degrees, Point through)
{
    return CartesianLine::withSlope(std::tan(degrees * degree), through.y, through.x);
}

TEST(BahtinovSpikes, Cases)
{
    const Point star{50, 40};
    struct Case
    {
        const char *name;
        std::vector<CartesianLine> lines; // smallest groups first
        bool matches;
        double distance;
    };
    const Case cases[] = {
        {"horizontal middle through the crossing",
         {lineAt(20, star), lineAt(-20, star), lineAt(0, star)},
         true,
         0},
        // The old perpendicular construction had no answer for a horizontal middle spike.
        {"horizontal middle 2.5 px below the crossing",
         {lineAt(20, star), lineAt(0, {0, star.y + 2.5}), lineAt(-20, star)},
         true,
         2.5},
        {"tilted pattern 1.5 px off",
         {lineAt(50, star), lineAt(10, star),
          lineAt(30, {star.x - 1.5 * std::sin(30 * degree), star.y + 1.5 * std::cos(30 * degree)})},
         true,
         1.5},
        {"partners at 15.1 and 24.9 degrees",
         {lineAt(15.1, star), lineAt(0, star), lineAt(-24.9, star)},
         true,
         0},
        {"70 degrees counts as 20",
         {lineAt(70, star), lineAt(0, star), lineAt(-20, star)},
         true,
         0},
        {"15 and 25 degrees are not partners",
         {lineAt(15, star), lineAt(0, star), lineAt(-25, star)},
         false,
         0},
        {"two lines", {lineAt(20, star), lineAt(-20, star)}, false, 0},
        {"no line with exactly two partners",
         {lineAt(0, star), lineAt(45, star), lineAt(90.5, star)},
         false,
         0},
        // The spikes are the three largest groups (last); a small noise group comes first.
        {"noise group before the spikes",
         {lineAt(63, {3, 3}), lineAt(20, star), lineAt(-20, star), lineAt(0, star)},
         true,
         0},
        // A fainter star's spike outdoes one of the focus star's: its far crossing with the
        // focus star's parallel spike is no pattern, the focus star's own three are.
        {"a second star's spike among the strongest",
         {lineAt(-20, star), lineAt(20, {400, 300}), lineAt(20, star),
          lineAt(0, {0, star.y + 1.5})},
         true,
         1.5},
        // On a crop, a streak 70 degrees from the middle spike (along the core or the crop's
        // edge) folds to 20 degrees; the focus star's own outer spike is taken instead.
        {"a line 70 degrees from the middle among the strongest",
         {lineAt(-20, star), lineAt(70, {star.x + 30, star.y}), lineAt(20, star),
          lineAt(0, {0, star.y + 0.5})},
         true,
         0.5},
        {"both outer spikes on one side of the middle",
         {lineAt(0, star), lineAt(18, star), lineAt(22, {star.x, star.y + 30})},
         false,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto spikes = bahtinovSpikes(c.lines);
        ASSERT_EQ(spikes.has_value(), c.matches);
        if (c.matches)
            EXPECT_NEAR(spikes->distance, c.distance, 1e-9);
        else
            EXPECT_EQ(spikes.error(), ImageAnalyzerError::imageDoesntMatch);
    }
}

// On a crop, a spike placed off its streak where the core meets the edge makes three lines
// that pass the angle test but whose outer spikes cross beside the saturated core, not on it:
// no pattern, rather than a wrong distance. The same lines crossing on the core read as before.
TEST(BahtinovSpikes, OuterSpikesMustCrossOnTheCore)
{
    const Point star{100, 80};
    cv::Mat sky(160, 200, CV_32FC3, cv::Scalar::all(60.0 / 255));
    cv::circle(sky, cv::Point(100, 80), 15, cv::Scalar::all(1.0), cv::FILLED);
    const Image crop = Image::fromMat(sky);
    const Rect whole{{0, 0}, crop.extent()};

    const std::vector<CartesianLine> onCore{lineAt(-20, star), lineAt(20, star),
                                            lineAt(0, {0, star.y + 0.5})};
    const auto read = bahtinovSpikes(onCore, crop, whole);
    ASSERT_TRUE(read.has_value());
    EXPECT_NEAR(read->distance, 0.5, 1e-9);

    const std::vector<CartesianLine> beside{lineAt(-20, star), lineAt(20, {star.x - 20, star.y}),
                                            lineAt(0, {0, star.y + 0.5})};
    ASSERT_TRUE(bahtinovSpikes(beside).has_value());
    const auto refused = bahtinovSpikes(beside, crop, whole);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ImageAnalyzerError::imageDoesntMatch);
}

TEST(BahtinovSpikes, MessagesRoundAndCompareWithTheAcceptableFocus)
{
    EXPECT_EQ(focusMessage(0, 1), "In focus. Off by 0.0 pixels (<1 pixel is acceptable)");
    EXPECT_EQ(focusMessage(0.95, 1), "In focus. Off by 0.9 pixels (<1 pixel is acceptable)");
    EXPECT_EQ(focusMessage(1.0, 1), "Out of focus by 1.0 pixels (<1 pixel is acceptable)");
    EXPECT_EQ(focusMessage(1.04, 1), "Out of focus by 1.0 pixels (<1 pixel is acceptable)");
    EXPECT_EQ(focusMessage(0.34, 1), "In focus. Off by 0.3 pixels (<1 pixel is acceptable)");
}

struct DefocusedCase;

class BahtinovImageAnalyzerTest : public testing::Test
{
protected:
    void run()
    {
        while (workTarget.runAll() + mainTarget.runAll() > 0) {
        }
    }

    // Reads `region` of `crop` as the focus helper does: a pattern, read in focus under a pixel
    // or out of focus within a tenth of the error (or 0.3 px).
    void expectReadsInBounds(const test::BahtinovCrop &crop, const Rect &region)
    {
        const auto lines = focusLines(transformer, crop.image, region);
        ASSERT_TRUE(lines.has_value());
        const auto spikes = bahtinovSpikes(*lines, crop.image, region);
        ASSERT_TRUE(spikes.has_value());
        if (crop.focusError < 1)
            EXPECT_LT(spikes->distance, 1.0);
        else
            EXPECT_NEAR(spikes->distance, crop.focusError, std::max(0.3, 0.1 * crop.focusError));
    }

    // Each case's crop, read in each of its regions.
    void expectEachReadsInBounds(std::span<const DefocusedCase> cases);

    ManualQueue mainTarget;
    ManualQueue workTarget;
    OperationQueue mainQueue{"kMainQueue", mainTarget};
    OperationQueue workQueue{"work", workTarget};
    HoughTransformer transformer;
};

TEST_F(BahtinovImageAnalyzerTest, MeasuresGeneratedPatternsInAndOutOfFocusBothWays)
{
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
    struct Case
    {
        const char *name;
        double offset;
        double angle;
        bool inFocus;
    };
    const Case cases[] = {
        {"in focus", 0, 0.3, true},
        {"out of focus one way", 4, 0.3, false},
        {"out of focus the other way", -4, 0.3, false},
        {"horizontal middle spike, out of focus", 3, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::BahtinovOptions options;
        options.width = 320;
        options.height = 240;
        options.angle = c.angle;
        options.middleSpikeOffset = c.offset;
        const auto pattern = test::renderBahtinovPattern(options);
        std::optional<FocusAnalysisResult> result;
        analyzer->analyze(pattern.image, Rect{{0, 0}, pattern.image.extent()},
                          [&](const FocusAnalysisResult &r) { result = r; });
        run();
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->has_value()) << int(result->error());
        EXPECT_EQ((*result)->message.rfind(c.inFocus ? "In focus" : "Out of focus", 0), 0u)
            << (*result)->message;
        EXPECT_EQ((*result)->overlay.extent(), pattern.image.extent());
        const auto spikes = bahtinovSpikes(
            *transformer.transform(pattern.image, Rect{{0, 0}, pattern.image.extent()}));
        ASSERT_TRUE(spikes.has_value());
        // The averaged Hough lines measure the offset only roughly; its side of the acceptable
        // focus is what the helper must get right.
        if (c.inFocus)
            EXPECT_LT(spikes->distance, 1.0);
        else
            EXPECT_GT(spikes->distance, 1.0);
    }
}

// Whole frames through a mask, with sky, noise, field stars and a second star's pattern, at
// focus errors from none to far out, where the spikes are several times wider and fainter:
// the reading of the whole frame, of a region around the star and of a tight one agree, and
// match the error the frame was drawn with.
TEST_F(BahtinovImageAnalyzerTest, FramesReadTheSameWholeAndAroundTheStarAtEveryFocusError)
{
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
    const double errors[] = {0, 0.4, -0.7, 2, -3.5, 7, -12};
    for (const double error : errors) {
        SCOPED_TRACE(error);
        test::BahtinovFrameOptions options;
        options.width = 1200;
        options.height = 900;
        options.star = {640, 420};
        options.secondStar = {250, 700};
        options.angle = error < 0 ? -0.2 : 0.9;
        options.focusError = error;
        options.seed = 3 + static_cast<std::uint64_t>(std::abs(error) * 10);
        const test::BahtinovFrame frame = test::renderBahtinovFrame(options);
        const Rect whole{{0, 0}, frame.image.extent()};
        // A tight region around a far defocused pattern holds too little of its wide spikes
        // beyond where they run together.
        std::vector<Rect> regions = {whole, frame.around(400)};
        if (frame.focusError < 5)
            regions.push_back(frame.around(200));
        std::vector<double> readings;
        for (const Rect &region : regions) {
            const auto lines = transformer.transform(frame.image, region);
            ASSERT_TRUE(lines) << transformErrorName(lines.error());
            const auto spikes = bahtinovSpikes(*lines);
            ASSERT_TRUE(spikes) << "region " << region.width() << " x " << region.height();
            EXPECT_NEAR(spikes->distance, frame.focusError, 0.1 + 0.02 * frame.focusError)
                << "region " << region.width() << " x " << region.height();
            readings.push_back(spikes->distance);
        }
        EXPECT_LT(std::ranges::max(readings) - std::ranges::min(readings),
                  0.12 + 0.02 * frame.focusError);

        // The helper's verdict on the whole frame, as the preview asks for it.
        std::optional<FocusAnalysisResult> result;
        analyzer->analyze(frame.image, whole, [&](const FocusAnalysisResult &r) { result = r; });
        run();
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->has_value()) << int(result->error());
        EXPECT_EQ((*result)->message, focusMessage(readings.front(), 1.0));
        EXPECT_EQ((*result)->message.rfind(frame.focusError < 1 ? "In focus" : "Out of focus", 0),
                  0u);
    }
}

// Crops as photographers analyse them: a few hundred pixels, an 8-bit JPEG or 16 bits, the
// core saturated over some 40 px and near an edge of the frame or of the region, and short
// spikes that fade into the noise about 100 px from the star. In focus they read under a pixel,
// out of focus within a tenth of the error (or 0.3 px), whole and round the star.
TEST_F(BahtinovImageAnalyzerTest, CropsWithASaturatedCoreAndShortSpikesReadWholeAndRoundTheStar)
{
    struct Case
    {
        const char *name;
        int width, height;
        Point star;
        double angle, spreadDegrees, error;
        int depth;
        std::uint64_t seed;
    };
    const Case cases[] = {
        {"in focus, 8-bit, star near the left edge", 375, 217, {60, 120}, 0.2, 20, 0, 8, 11},
        {"in focus, 16-bit, near vertical", 256, 256, {130, 110}, 1.45, 17, 0.3, 16, 12},
        {"just in focus, 8-bit", 320, 240, {200, 90}, 2.6, 23, -0.6, 8, 13},
        {"out of focus, 8-bit, star near the bottom", 375, 217, {190, 175}, 0.9, 19, 2.5, 8, 14},
        {"out of focus, 16-bit", 256, 256, {100, 150}, 2.0, 21, -1.5, 16, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::BahtinovCropOptions options;
        options.width = c.width;
        options.height = c.height;
        options.star = c.star;
        options.angle = c.angle;
        options.spread = c.spreadDegrees * degree;
        options.focusError = c.error;
        options.depth = c.depth;
        options.seed = c.seed;
        options.spikeSigma = std::hypot(1.3, 0.4 * c.error);
        const test::BahtinovCrop crop = test::renderBahtinovCrop(options);
        const Rect regions[] = {Rect{{0, 0}, crop.image.extent()}, crop.around(100)};
        for (const Rect &region : regions) {
            SCOPED_TRACE(region.width());
            auto analyzer =
                std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
            const auto result = analyzer->analyzeNow(crop.image, region);
            ASSERT_TRUE(result.has_value()) << int(result.error());
            const auto spikes = bahtinovSpikes(*transformer.transform(crop.image, region));
            ASSERT_TRUE(spikes.has_value());
            if (crop.focusError < 1)
                EXPECT_LT(spikes->distance, 1.0);
            else
                EXPECT_NEAR(spikes->distance, crop.focusError,
                            std::max(0.3, 0.1 * crop.focusError));
            EXPECT_EQ(result->message, focusMessage(spikes->distance, 1.0));
        }
    }
}

// Sharp patterns whose star lies in a region's corner, half of each spike cut off. Beside the
// star a brighter stretch of light may outweigh the middle spike's cut half, and the pattern
// first guessed there is refused; the middle spike is then looked for on the light closest to
// the star. An outer spike that runs into the region's edge a few pixels past the star's rim
// has little light: the guess puts it beside the middle spike, the fit carries it off onto
// other light, and it is put back through the star. Such a spike is weighed by its light per
// length, not against the whole of the others'. Where the region leaves a spike little or
// nothing past the star's rim, the light closer to the star is fitted; so it is for every sharp
// pattern, whose spikes are placed best from the star's rim outward when the region holds only
// one side of them, or a few pixels of each past where the star's light is lost. That search
// starts from the pattern found further out: closer in, lines beside it may sum to more. Each
// reads as the whole crop does.
TEST_F(BahtinovImageAnalyzerTest, SharpPatternsWithTheirStarInTheRegionsCornerRead)
{
    struct Case
    {
        const char *name;
        int width, height;
        Point star;
        double angle, spread, error, coreRadius, spikeAt20, spikeLength, spikeSigma, sky,
            skyGradient, noise;
        int depth, jpegQuality;
        std::uint64_t seed;
        std::vector<double> halfSides; ///< regions round the star; 0: the whole crop
        std::vector<Rect> boxes = {};  ///< further regions, the star near their edges
    };
    const Case cases[] = {
        {"in focus, middle spike's cut half outweighed", 256, 256, {223.5, 214.6}, 2.334, 0.3787,
         0.3, 18.9, 113.8, 40.6, 1.315, 69.7, -1.26, 2.64, 16, 85, 605502770, {0, 200}},
        {"2.5 px out, an outer spike cut short by the right edge", 640, 480, {607.2, 444.2},
         1.82087, 0.37225, -2.5, 24.62, 116.9, 43.6, 1.976, 60.6, 6.24, 2.37, 8, 94, 149329238,
         {0, 200, 150, 100}},
        {"in focus, 16-bit, an outer spike cut short by the bottom edge", 320, 240,
         {285.5, 191.7}, 1.94953, 0.38186, -0.6, 23.16, 103.7, 32.3, 1.726, 63.2, 2.42, 2.10, 16,
         81, 625505628, {0, 200, 150, 100}},
        {"2.5 px out, the star 35 px inside a region's top edge", 640, 480, {41.63, 218.72},
         2.42691, 0.3888, -2.5, 20.67, 126.7, 44.9, 1.596, 61.4, 1.98, 2.25, 8, 91, 616778519,
         {0}, {Rect{{0, 184}, {152, 220}}}},
        {"1.5 px out, the star 41 px from the right edge, one side of the pattern in the frame",
         480, 360, {439.44, 191.23}, 0.172, 0.33103, 1.5, 24.99, 140.97, 32.2, 1.266, 68.24,
         -3.74, 3.322, 8, 78, 116689179, {0, 200, 150}},
        {"1.5 px out, the star 35 px inside a region's left edge and 43 px below its top", 256,
         256, {81.91, 43.23}, 2.06827, 0.38519, -1.5, 21.45, 164.51, 31.51, 1.184, 65.6, -0.67,
         3.544, 8, 79, 327605365, {0}, {Rect{{46.91, 0}, {209.09, 153.23}}}},
        {"2.5 px out, the star 36 px from the top edge and 44 px from the right one, both halves "
         "of each spike cut off 55-60 px out",
         320, 240, {276.45, 35.87}, 0.73663, 0.29458, 2.5, 21.61, 140.76, 40.51, 1.636, 64.69,
         0.13, 2.929, 8, 82, 354040493, {0, 200, 150}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::BahtinovCropOptions options;
        options.width = c.width;
        options.height = c.height;
        options.star = c.star;
        options.angle = c.angle;
        options.spread = c.spread;
        options.focusError = c.error;
        options.coreRadius = c.coreRadius;
        options.spikeAt20 = c.spikeAt20;
        options.spikeLength = c.spikeLength;
        options.spikeSigma = c.spikeSigma;
        options.sky = c.sky;
        options.skyGradient = c.skyGradient;
        options.noise = c.noise;
        options.depth = c.depth;
        options.jpegQuality = c.jpegQuality;
        options.seed = c.seed;
        const test::BahtinovCrop crop = test::renderBahtinovCrop(options);
        std::vector<Rect> regions = c.boxes;
        for (const double half : c.halfSides)
            regions.push_back(half > 0 ? crop.around(half) : Rect{{0, 0}, crop.image.extent()});
        for (const Rect &region : regions) {
            SCOPED_TRACE(region.width());
            expectReadsInBounds(crop, region);
        }
    }
}

// Out of focus, the spikes are wide (8-30 px, Gaussian or the flat band a lens's aperture
// spreads them into), faint (about 13 noise levels near the star) and overlap beside a soft
// core, over a dark, uneven sky: the three are found and read within a
// tenth of the error, whole, round the star and with the star near the region's edge. A single
// wide streak through a star is no pattern.
TEST_F(BahtinovImageAnalyzerTest, DefocusedPatternsWithWideFaintSpikesRead)
{
    struct Case
    {
        const char *name;
        int width, height;
        Point star;
        double angle, spreadDegrees, error;
        int depth;
        std::uint64_t seed;
    };
    const Case cases[] = {
        {"5 px, 8-bit JPEG", 320, 240, {150, 110}, 0.8, 18, 5, 8, 21},
        {"8 px, 16-bit, star near the right edge", 480, 360, {420, 170}, 2.7, 21, -8, 16, 22},
        {"12 px, 8-bit JPEG", 375, 217, {170, 115}, 2.6, 20, 12, 8, 23},
        {"6 px, spread by the aperture, 8-bit JPEG", 320, 240, {140, 120}, 1.9, 19, 6, 8, 24},
        {"10 px, spread by the aperture, 16-bit", 375, 217, {200, 100}, 0.4, 22, -10, 16, 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::BahtinovCropOptions options;
        options.width = c.width;
        options.height = c.height;
        options.star = c.star;
        options.angle = c.angle;
        options.spread = c.spreadDegrees * degree;
        options.depth = c.depth;
        options.seed = c.seed;
        options = test::defocusedCropOptions(options, c.error);
        if (std::strstr(c.name, "aperture")) {
            // A flat band three times as wide as the offset, with steep sides.
            options.apertureBlur = 3 * std::abs(c.error);
            options.spikeSigma = 1.5;
        }
        const test::BahtinovCrop crop = test::renderBahtinovCrop(options);
        const Rect regions[] = {Rect{{0, 0}, crop.image.extent()}, crop.around(100),
                                Rect{{crop.star.x - 35, crop.star.y - 110}, {220, 220}}.intersection(
                                    Rect{{0, 0}, crop.image.extent()})};
        for (const Rect &region : regions) {
            SCOPED_TRACE(region.width());
            auto analyzer =
                std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
            const auto result = analyzer->analyzeNow(crop.image, region);
            ASSERT_TRUE(result.has_value()) << int(result.error());
            const auto lines = focusLines(transformer, crop.image, region);
            ASSERT_TRUE(lines.has_value());
            const auto spikes = bahtinovSpikes(*lines, crop.image, region);
            ASSERT_TRUE(spikes.has_value());
            EXPECT_NEAR(spikes->distance, crop.focusError, 0.1 * crop.focusError);
            EXPECT_EQ(result->message, focusMessage(spikes->distance, 1.0));
        }
    }

    // The same star with only its middle spike: no pattern, rather than one made up.
    test::BahtinovCropOptions single;
    single = test::defocusedCropOptions(single, 6);
    single.width = 320;
    single.height = 240;
    single.star = {160, 120};
    single.spread = 0; // the outer spikes fall on the middle one's place
    single.focusError = 0;
    const test::BahtinovCrop streak = test::renderBahtinovCrop(single);
    const Rect whole{{0, 0}, streak.image.extent()};
    const auto lines = focusLines(transformer, streak.image, whole);
    EXPECT_FALSE(lines && bahtinovSpikes(*lines, streak.image, whole).has_value());
}

// A defocused crop as the focus bench draws one.
struct DefocusedCrop
{
    int width, height;
    Point star;
    double angle, spread, error, noise, spikeAt20, sky, skyGradient, skyBlotches;
    double apertureBlur, spikeSigma, coreRadius;
    int jpegQuality;
    std::uint64_t seed;
    int depth = 8;
};

test::BahtinovCrop rendered(const DefocusedCrop &c)
{
    test::BahtinovCropOptions options;
    options.width = c.width;
    options.height = c.height;
    options.depth = c.depth;
    options.star = c.star;
    options.angle = c.angle;
    options.spread = c.spread;
    options = test::defocusedCropOptions(options, c.error);
    options.noise = c.noise;
    options.spikeAt20 = c.spikeAt20;
    options.sky = c.sky;
    options.skyGradient = c.skyGradient;
    options.skyBlotches = c.skyBlotches;
    options.apertureBlur = c.apertureBlur;
    options.spikeSigma = c.spikeSigma;
    options.coreRadius = c.coreRadius;
    options.jpegQuality = c.jpegQuality;
    options.seed = c.seed;
    return test::renderBahtinovCrop(options);
}

// A defocused crop and the regions of it read: squares round the star (0: the whole crop) and
// other boxes.
struct DefocusedCase
{
    DefocusedCrop crop;
    std::vector<double> halves;
    std::vector<Rect> boxes;
};

void BahtinovImageAnalyzerTest::expectEachReadsInBounds(std::span<const DefocusedCase> cases)
{
    for (const DefocusedCase &c : cases) {
        const test::BahtinovCrop crop = rendered(c.crop);
        std::vector<Rect> regions = c.boxes;
        for (const double half : c.halves)
            regions.push_back(half > 0 ? crop.around(half) : Rect{{0, 0}, crop.image.extent()});
        for (const Rect &region : regions) {
            SCOPED_TRACE(testing::Message()
                         << c.crop.width << "x" << c.crop.height << " error " << c.crop.error
                         << " region " << region.minX() << "," << region.minY() << " "
                         << region.width() << "x" << region.height());
            expectReadsInBounds(crop, region);
        }
    }
}

// Defocused patterns with very wide, faint spikes (12-14 noise levels near the star) whose star
// lies near a crop's corner, over a dark sky uneven in patches about 70 px across, a few levels
// high: the spikes are read within a tenth of the error, whole and round the star. Each
// stretch's sky across the pattern alone, which bends only gently, read the first up to 3.1 px
// too far; a brightness free in every stretch let the second's middle and outer spikes, which
// part only where the crop's edges cut them off, trade their light, and it read 9.7 for 12.
TEST_F(BahtinovImageAnalyzerTest, DefocusedPatternsInACornerOverAnUnevenSkyRead)
{
    // Spikes as wide and a core as large as 12 px of defocus makes them.
    const double sigma = std::hypot(1.5, 0.7 * 12);
    const DefocusedCase cases[] = {
        {{256, 256, {207.9, 184.9}, 2.6277, 0.3497, -12, 2.455, 30.33, 21.31, -4.06, 3.18, 0,
          sigma, 18, 80, 774258050, 8},
         {0, 200, 150, 100},
         {}},
        {{375, 217, {316.99, 42.21}, 0.50981, 0.33744, -12, 3.03, 41.12, 27.43, -5.79, 5.39, 0,
          sigma, 18, 80, 538298803, 16},
         {0, 200, 150, 100},
         {}},
    };
    expectEachReadsInBounds(cases);
}

// Defocused patterns whose star lies a few tens of pixels from the region's edge, so that
// one half of every spike is cut off near the star: spikes spread by the aperture into flat
// bands 40 px wide, which overlap into one fan of light round the star, narrower ones 30 px
// below the region's top edge, and Gaussian ones 8.5 px wide 35 px above its bottom edge. The
// search for the pattern met the fan's middle on an outer spike and tried nothing else, and
// along the edge it met the sky, whose light a little above the star's own outweighed the
// short spikes: no pattern in regions round the star.
TEST_F(BahtinovImageAnalyzerTest, DefocusedPatternsWithTheirStarNearTheRegionsEdgeRead)
{
    // Each also in a 220 px box (cut to the crop) with the star 35 px inside one of its edges.
    const DefocusedCase cases[] = {
        {{256, 256, {48.7031, 120.4891}, 0.12837, 0.35016, 12, 3.4708, 43.8462, 26.9611, -1.5012,
          5.6442, 41.5139, 1.5, 18, 91, 56578451},
         {0, 150, 100},
         {Rect{{13.7031, 10.4891}, {220, 220}}}},
        {{480, 360, {184.0819332, 30.26766389}, 1.490503215, 0.2892619774, -3, 3.302402903,
          41.38364989, 27.61763776, -1.104062901, 5.369428015, 8.31830954, 1.5, 13, 77, 97221239},
         {0, 150, 100},
         {Rect{{74.0819332, 0}, {220, 215.26766389}}}},
        {{320, 240, {262.9961105, 134.5410726}, 2.656918284, 0.3654672369, -12, 2.342590901,
          28.20346961, 30.8128797, -6.734087826, 4.551746596, 0, 8.532877592, 18, 83, 856548746},
         {0, 150, 100},
         {Rect{{152.9961105, 0}, {167.0038895, 169.5410726}}}},
    };
    expectEachReadsInBounds(cases);
}

// Defocused patterns spread by the aperture into bands 33-36 px wide, 12 px out of focus, whose
// star lies 35-41 px from two of the region's edges, with the pattern pointing into the corner:
// the edges cut one outer spike short a few tens of pixels past the star's rim. Its light was
// as dense as the other two spikes' but, held over a third of their length, fell short of what
// a spike as wide must carry along its whole length, and there was no pattern.
TEST_F(BahtinovImageAnalyzerTest, DefocusedPatternsWithASpikeTheRegionCutsShortRead)
{
    const DefocusedCase cases[] = {
        {{256, 256, {220.5546299, 222.6285405}, 2.637454192, 0.3198060897, 12, 2.858844151,
          35.52277012, 22.03988592, 7.696100517, 5.962167998, 35.63071095, 1.5, 18, 75,
          576130317, 16},
         {0, 200, 150},
         {}},
        {{640, 480, {41.14737575, 145.3612493}, 2.722214986, 0.3846149341, 12, 2.379832973,
          29.39398138, 20.30766637, -3.756829039, 2.279259792, 32.92562046, 1.5, 18, 82,
          116985667},
         {},
         {Rect{{0, 110.3612493}, {151.1473757, 220}}}},
    };
    expectEachReadsInBounds(cases);
}

// Defocused patterns over a dark sky whose bright patches are as broad as the pattern. Narrow
// spikes 3 px out of focus whose star sits on a bright patch: the patch outweighed the spikes in
// every line near the star, and the search gave no pattern, or one 5-7 px out. Spikes 5 and 8 px
// out of focus with a patch under one of them that neither the sky nor the spikes follow: the
// spike leant toward it, and the reading was 0.55 and 0.85-0.88 px off. Narrow spikes 3 px out of
// focus with their star 35 px inside a box's edge and a bright patch off to one side: the lines
// toward the patch outweighed the spikes, a wide pattern found there crossed 7 px off the star,
// the reading refused it, and there was no pattern.
TEST_F(BahtinovImageAnalyzerTest, DefocusedPatternsOverBrightPatchesOfSkyRead)
{
    const DefocusedCase cases[] = {
        {{480, 360, {349.8431069, 308.4464033}, 0.7849675497, 0.3215288493, -3, 2.170510686,
          28.78444152, 26.68004513, 7.004124067, 5.23252726, 0, 2.58069758, 13, 81, 406035433},
         {0, 200, 150},
         {}},
        {{375, 217, {211.0961825, 103.3771435}, 2.998848114, 0.3966480018, 5, 2.104201351,
          29.39285762, 27.85999962, -6.40429994, 4.844777665, 0, 3.807886553, 15, 80, 550920513},
         {0},
         {Rect{{176.0961825, 0}, {198.9038175, 213.3771435}}}},
        {{375, 217, {137.0056885, 89.40647684}, 3.122699896, 0.3148313327, 8, 2.187239887,
          30.76528818, 34.43990396, 6.453687023, 5.92920036, 25.40441678, 1.5, 18, 93, 201139039},
         {0, 200, 150},
         {}},
        {{375, 217, {171.6247137, 82.17250016}, 0.001308939153, 0.300708851, 3, 2.319816393,
          31.34607887, 27.89169189, 2.14719102, 4.719777552, 0, 2.58069758, 13, 88, 140513225},
         {},
         {Rect{{0, 0}, {206.6247137, 192.1725002}}}},
    };
    expectEachReadsInBounds(cases);
}

// Narrow spikes 3 px out of focus, faint, over a dark sky uneven in patches: fitted only from
// where the star's light is lost under the sky, 48 px out, the fit took two spikes for one
// 6.5 px wide and read 3.7-3.85, whole and in the larger squares round the star. Fitted from
// the star's rim outward, where they are brightest, they read 3.0.
TEST_F(BahtinovImageAnalyzerTest, NarrowDefocusedPatternsAreReadFromTheStarsRimOutward)
{
    const DefocusedCase cases[] = {
        {{375, 217, {93.72513759, 87.91764207}, 1.191428598, 0.2886973384, 3, 2.113908748,
          29.49711713, 23.67284248, -4.661994931, 5.414969323, 0, 2.58069758, 13, 93, 616921161},
         {0, 200, 150, 100},
         {}},
    };
    expectEachReadsInBounds(cases);
}

// A region larger than the analysis works on is scaled down before its lines are looked for:
// the crops above drawn three times larger, read at a third of their size, give the verdict
// and the distance they give read whole, in the large picture's pixels.
TEST_F(BahtinovImageAnalyzerTest, ALargeRegionIsReadScaledDownInItsOwnPixels)
{
    struct Case
    {
        const char *name;
        int width, height;
        Point star;
        double angle, error;
        std::uint64_t seed;
    };
    const Case cases[] = {
        {"in focus, star near the left edge", 375, 217, {60, 120}, 0.2, 0, 11},
        {"out of focus, star near the bottom", 375, 217, {190, 175}, 0.9, 2.5, 14},
        {"out of focus the other way", 256, 256, {100, 150}, 2.0, -1.5, 15},
    };
    constexpr int scale = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::BahtinovCropOptions options;
        options.width = c.width;
        options.height = c.height;
        options.star = c.star;
        options.angle = c.angle;
        options.focusError = c.error;
        options.seed = c.seed;
        options.spikeSigma = std::hypot(1.3, 0.4 * c.error);
        const test::BahtinovCrop crop = test::renderBahtinovCrop(options);
        cv::Mat large;
        cv::resize(crop.pixels, large, {}, scale, scale, cv::INTER_LINEAR);
        const Image image = Image::fromMat(large);
        const Rect whole{{0, 0}, image.extent()};
        const auto small =
            bahtinovSpikes(*focusLines(transformer, crop.image, Rect{{0, 0}, crop.image.extent()}));
        const auto lines =
            focusLines(transformer, image, whole, std::uint64_t(c.width) * std::uint64_t(c.height));
        ASSERT_TRUE(lines.has_value()) << transformErrorName(lines.error());
        const auto spikes = bahtinovSpikes(*lines);
        ASSERT_TRUE(small.has_value());
        ASSERT_TRUE(spikes.has_value());
        EXPECT_NEAR(spikes->distance, scale * small->distance, 0.3);
        EXPECT_NEAR(spikes->distance, scale * std::abs(c.error),
                    std::max(0.9, 0.1 * scale * std::abs(c.error)));
        EXPECT_EQ(focusMessage(spikes->distance, 1.0).substr(0, 6),
                  focusMessage(scale * small->distance, 1.0).substr(0, 6));
    }
}

// The simulated camera's picture: a field of stars, one seen through a mask with its middle
// spike drawn 3.5 pixels off. Whole or zoomed in, the helper reads the same.
TEST_F(BahtinovImageAnalyzerTest, TheSimulatedCamerasPictureReadsTheSameWholeAndZoomed)
{
    const auto picture = Image::fromFile(ORBISCRIBE_RESOURCES "/betelguese_bahtinov.jpg");
    ASSERT_TRUE(picture.has_value());
    const Rect regions[] = {Rect{{0, 0}, picture->extent()}, Rect{{300, 200}, {600, 400}},
                            Rect{{450, 300}, {300, 200}}, Rect{{0, 0}, {800, 600}}};
    for (const Rect &region : regions) {
        SCOPED_TRACE(region.width());
        const auto lines = transformer.transform(*picture, region);
        ASSERT_TRUE(lines) << transformErrorName(lines.error());
        const auto spikes = bahtinovSpikes(*lines);
        ASSERT_TRUE(spikes);
        EXPECT_NEAR(spikes->distance, 3.5, 0.15);
    }
}

// Hands the analyzer fixed lines instead of finding them.
class FixedLines final : public ImageTransformer
{
public:
    explicit FixedLines(std::vector<CartesianLine> lines)
        : lines_(std::move(lines))
    {}

    std::expected<std::vector<CartesianLine>, TransformError> transform(const Image &,
                                                                        const Rect &) override
    {
        return lines_;
    }

private:
    std::vector<CartesianLine> lines_;
};

// A nearly vertical middle spike measures fine but overflows where the overlay evaluates it at
// the region's edges: that spike is left out of the overlay, the others are drawn.
TEST_F(BahtinovImageAnalyzerTest, OverlaySkipsASpikeWithNonFiniteEnds)
{
    const Point star{50, 40};
    FixedLines lines({lineAt(70, star), lineAt(110, star),
                      CartesianLine::withSlope(1e306, star.y, star.x + 0.5)});
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, lines);
    const Image dark = Image::fromMat(cv::Mat(100, 320, CV_32FC3, cv::Scalar::all(0)));
    const auto result = analyzer->analyzeNow(dark, Rect{{0, 0}, dark.extent()});
    ASSERT_TRUE(result.has_value()) << int(result.error());
    EXPECT_EQ(result->message, "In focus. Off by 0.5 pixels (<1 pixel is acceptable)");
    const auto pixels = result->overlay.rgba8();
    ASSERT_TRUE(pixels.has_value());
    std::vector<cv::Mat> channels;
    cv::split(*pixels, channels);
    EXPECT_GT(cv::countNonZero(channels[1] > 128), 0); // the outer spikes
    EXPECT_EQ(cv::countNonZero(channels[0] > 128), 0); // no middle spike
}

// The overlay is the whole frame in 8 bits with the spikes drawn where the analysis found them
// in the region, moved to where the region lies and drawn across its width only; the frame's
// own pixels are left as they are, whether it came as floats or as the 8-bit picture on screen.
TEST_F(BahtinovImageAnalyzerTest, TheOverlayShowsTheSpikesWhereTheyWereFound)
{
    const Point star{100, 75}; // in the region's pixels
    const Rect region{{100, 80}, {200, 150}};
    FixedLines lines({lineAt(20, star), lineAt(-20, star), lineAt(0, star)});
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, lines);
    const cv::Mat floats(300, 400, CV_32FC3, cv::Scalar(0.2, 0.4, 0.6));
    const cv::Mat eightBit(300, 400, CV_8UC4, cv::Scalar(51, 102, 153, 255));
    const cv::Vec4b sky(51, 102, 153, 255);
    const struct
    {
        const char *name;
        Image frame;
    } cases[] = {{"float frame", Image::fromMat(floats)},
                 {"8-bit picture on screen", Image::fromRGBA8(eightBit)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = analyzer->analyzeNow(c.frame, region);
        ASSERT_TRUE(result.has_value()) << int(result.error());
        const auto overlay = result->overlay.rgba8();
        ASSERT_TRUE(overlay.has_value()) << "an 8-bit overlay";
        ASSERT_EQ(overlay->size(), cv::Size(400, 300));
        // The middle spike runs along the star's row of the frame, red, within the region.
        const int starRow = int(region.minY() + star.y);
        for (const int x : {101, 150, 200, 250, 298}) {
            const cv::Vec4b pixel = overlay->at<cv::Vec4b>(starRow, x);
            EXPECT_GT(pixel[0], 230) << x;
            EXPECT_LT(pixel[1], 30) << x;
            EXPECT_EQ(overlay->at<cv::Vec4b>(starRow - 3, x), sky) << x;
        }
        EXPECT_EQ(overlay->at<cv::Vec4b>(starRow, 50), sky) << "left of the region";
        EXPECT_EQ(overlay->at<cv::Vec4b>(starRow, 350), sky) << "right of the region";
        // The outer spikes, green, 20 degrees either side of it through the star.
        for (const double degrees : {20.0, -20.0})
            for (const double dx : {-80.0, -40.0, 40.0, 80.0}) {
                const double x = region.minX() + star.x + dx;
                const double y = region.minY() + star.y + dx * std::tan(degrees * degree);
                const auto pixel = overlay->at<cv::Vec4b>(int(std::lround(y)), int(std::lround(x)));
                EXPECT_GT(pixel[1], 150) << degrees << " at " << dx;
                EXPECT_LT(pixel[0], 51) << degrees << " at " << dx;
            }
        EXPECT_EQ(overlay->at<cv::Vec4b>(10, 10), sky) << "the frame itself";
        EXPECT_EQ(eightBit.at<cv::Vec4b>(starRow, 150), sky) << "the picture on screen is kept";
    }
}

// A frame too large for the memory left gets no overlay: a failure, not the end of the program.
TEST_F(BahtinovImageAnalyzerTest, AnOverlayThatDoesNotFitInMemoryIsAFailure)
{
    const Point star{50, 40};
    FixedLines lines({lineAt(20, star), lineAt(-20, star), lineAt(0, star)});
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, lines);
    // Grey already, so that only the overlay's 8-bit canvas is refused.
    const Image dark = Image::fromMat(cv::Mat(100, 320, CV_32FC1, cv::Scalar::all(0)));
    const test::FailingLargeAllocations noRoom(100 * 320 * 4);
    const auto result = analyzer->analyzeNow(dark, Rect{{0, 0}, dark.extent()});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ImageAnalyzerError::unableToProcessData);
}

// Stars without a mask, one of them saturated over a wide core, and a defocused star with its
// diffuse disc alone, on an even and on a patchy sky: no pattern, rather than one made up round
// the brightest star (out of the patches round them, regions read 1.07 and 9.7-10.6 px).
TEST_F(BahtinovImageAnalyzerTest, StarsWithoutAMaskGiveNoPattern)
{
    test::StarFieldOptions fieldOptions;
    fieldOptions.width = 480;
    fieldOptions.height = 360;
    fieldOptions.seed = 31;
    fieldOptions.fwhm = 4;
    fieldOptions.brightestPeak = 3; // clipped: a saturated core
    const test::StarFieldFrame field = test::StarField(fieldOptions).render();

    test::BahtinovCropOptions discOptions = test::defocusedCropOptions({}, 8);
    discOptions.width = 320;
    discOptions.height = 240;
    discOptions.star = {150, 120};
    discOptions.spikeAt20 = 0;
    discOptions.seed = 32;
    const test::BahtinovCrop disc = test::renderBahtinovCrop(discOptions);

    // Stars 5 and 12 px out of focus, their discs spread by the lens's aperture, on a patchy sky.
    const test::BahtinovCrop patchy =
        rendered({480, 360, {267.1295056, 165.6685085}, 2.742754947, 0.3093458856, -5, 2.086548509,
                  0, 33.75950018, 2.452507336, 5.649358624, 14.47364758, 1.5, 15, 87, 42842301});
    const test::BahtinovCrop wide =
        rendered({320, 240, {200.5984621, 118.4413052}, 1.989430816, 0.3462210744, 12, 2.954240086,
                  0, 33.52068687, -7.049482889, 5.251751523, 33.77117212, 1.5, 18, 85, 509945549});

    const std::pair<Image, Rect> regions[] = {
        {field.image, Rect{{0, 0}, field.image.extent()}},
        {disc.image, Rect{{0, 0}, disc.image.extent()}},
        {patchy.image, Rect{{0, 0}, patchy.image.extent()}},
        {patchy.image, patchy.around(100)},
        {wide.image, Rect{{0, 0}, wide.image.extent()}},
        {wide.image, wide.around(150)},
    };
    for (const auto &[image, region] : regions) {
        SCOPED_TRACE(testing::Message() << image.extent().width << " region " << region.width());
        const auto lines = focusLines(transformer, image, region);
        EXPECT_FALSE(lines && bahtinovSpikes(*lines, image, region).has_value());
    }
}

TEST_F(BahtinovImageAnalyzerTest, FailuresAndAReleasedAnalyzer)
{
    auto analyzer = std::make_shared<BahtinovImageAnalyzer>(workQueue, mainQueue, transformer);
    std::vector<FocusAnalysisResult> results;
    const auto record = [&](const FocusAnalysisResult &r) { results.push_back(r); };
    const Image blank = Image::fromMat(cv::Mat(120, 160, CV_32FC3, cv::Scalar::all(0.1)));
    analyzer->analyze(blank, Rect{{0, 0}, blank.extent()}, record);
    analyzer->analyze(Image(), Rect{{0, 0}, {10, 10}}, record);
    run();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].error(), ImageAnalyzerError::imageDoesntMatch);
    EXPECT_EQ(results[1].error(), ImageAnalyzerError::unableToProcessData);

    analyzer->analyze(blank, Rect{{0, 0}, blank.extent()}, record);
    analyzer.reset();
    run();
    EXPECT_EQ(results.size(), 2u);
}

} // namespace
} // namespace orbiscribe
