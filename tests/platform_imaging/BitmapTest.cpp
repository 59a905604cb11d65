// Drawing lines, circles, rectangles and images onto a bitmap.
#include "platform/imaging/Bitmap.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace orbiscribe {
namespace {

namespace fs = std::filesystem;

cv::Vec3f pixelAt(const Bitmap &bitmap, int x, int y)
{
    return bitmap.image().pixels()->at<cv::Vec3f>(y, x);
}

TEST(Bitmap, StrokesLinesAndCirclesInTopLeftPixelCoordinates)
{
    Bitmap bitmap(40, 30);
    const Color red{1, 0, 0, 1};
    bitmap.strokeLine({5, 2}, {35, 2}, red, 1);
    EXPECT_GT(pixelAt(bitmap, 20, 2)[0], 0.9f) << "row 2 counts from the top";
    EXPECT_EQ(pixelAt(bitmap, 20, 27)[0], 0.0f);
    EXPECT_EQ(pixelAt(bitmap, 20, 2)[1], 0.0f);

    const Color green{0, 1, 0, 1};
    bitmap.strokeCircle({20, 15}, 8, green, 1);
    int onRing = 0;
    for (int step = 0; step < 16; ++step) {
        const double angle = step * std::numbers::pi / 8;
        const int x = static_cast<int>(std::lround(20 + 8 * std::cos(angle)));
        const int y = static_cast<int>(std::lround(15 + 8 * std::sin(angle)));
        // Anti-aliasing spreads the ring over neighbouring pixels.
        const cv::Mat around = bitmap.image().pixels()->operator()(cv::Rect(x - 1, y - 1, 3, 3));
        double brightest = 0;
        cv::minMaxLoc(around.reshape(1), nullptr, &brightest);
        onRing += brightest > 0.5;
    }
    EXPECT_EQ(onRing, 16);
    EXPECT_EQ(pixelAt(bitmap, 20, 15)[1], 0.0f) << "stroked, not filled";
}

TEST(Bitmap, BlendsWithAlphaAndClipsToTheCanvas)
{
    Bitmap bitmap(10, 10);
    bitmap.fillRect({{0, 0}, {10, 10}}, {1, 1, 1, 1});
    bitmap.fillRect({{2, 2}, {4, 4}}, {0, 0, 1, 0.5});
    const auto blended = pixelAt(bitmap, 3, 3);
    EXPECT_NEAR(blended[0], 0.5, 1e-6);
    EXPECT_NEAR(blended[2], 1.0, 1e-6);
    EXPECT_EQ(pixelAt(bitmap, 7, 7), cv::Vec3f(1, 1, 1));

    // Shapes partly or wholly off the canvas draw what is visible and nothing else.
    bitmap.strokeLine({-50, -50}, {-10, -20}, {1, 0, 0, 1}, 3);
    bitmap.strokeCircle({100, 100}, 5, {1, 0, 0, 1}, 2);
    bitmap.fillRect({{8, 8}, {100, 100}}, {0, 0, 0, 1});
    EXPECT_EQ(pixelAt(bitmap, 9, 9), cv::Vec3f(0, 0, 0));
    EXPECT_EQ(pixelAt(bitmap, 0, 0), cv::Vec3f(1, 1, 1));
}

// The focus overlay strokes each spike across its region from y = slope * x + intercept: a
// vertical spike has an infinite slope, so its ends are infinite or NaN, and a steep one lies
// far beyond the canvas. Such shapes draw their visible part or nothing, never garbage.
TEST(Bitmap, FarReachingAndNonFiniteShapesDrawOnlyWhatIsVisible)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    const Color red{1, 0, 0, 1};
    struct Case
    {
        const char *name;
        std::function<void(Bitmap &)> draw;
        bool drawsAtCentre;
    };
    const Case cases[] = {
        {"steep line through the centre",
         [&](Bitmap &b) {
             b.strokeLine({50 - 1e-9, -1e12}, {50 + 1e-9, 1e12}, red, 1);
         },
         true},
        {"long line through the centre",
         [&](Bitmap &b) {
             b.strokeLine({-3e9, 20}, {3e9, 20}, red, 1);
         },
         true},
        {"infinite end",
         [&](Bitmap &b) {
             b.strokeLine({50, 20}, {50, infinity}, red, 1);
         },
         false},
        {"NaN end",
         [&](Bitmap &b) {
             b.strokeLine({0, notANumber}, {100, infinity}, red, 1);
         },
         false},
        {"NaN centre",
         [&](Bitmap &b) {
             b.strokeCircle({notANumber, 20}, 5, red, 1);
         },
         false},
        {"huge circle",
         [&](Bitmap &b) {
             b.strokeCircle({50, 20}, 1e12, red, 1);
         },
         false},
        {"huge rectangle",
         [&](Bitmap &b) {
             b.fillRect({{-1e12, -1e12}, {2e12, 2e12}}, red);
         },
         true},
        {"NaN rectangle",
         [&](Bitmap &b) {
             b.fillRect({{notANumber, 0}, {10, 10}}, red);
         },
         false},
        {"text far away",
         [&](Bitmap &b) {
             b.drawText("17", {1e12, -1e12}, 12, red);
         },
         false},
        {"NaN text",
         [&](Bitmap &b) {
             b.drawText("17", {notANumber, 20}, 12, red);
         },
         false},
        {"text of no height",
         [&](Bitmap &b) {
             b.drawText("17", {40, 10}, 0, red);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap(100, 40);
        c.draw(bitmap);
        EXPECT_EQ(pixelAt(bitmap, 50, 20)[0] > 0.9f, c.drawsAtCentre);
        if (!c.drawsAtCentre) {
            EXPECT_EQ(cv::countNonZero(bitmap.image().pixels()->reshape(1)), 0);
        }
    }
}

// Text hangs from its top-left corner, capitals about the asked height, in the colour asked.
TEST(Bitmap, DrawsTextBelowAndRightOfItsTopLeftCorner)
{
    Bitmap bitmap(100, 60);
    bitmap.drawText("88", {30, 20}, 20, {0, 0, 1, 1});
    const cv::Mat pixels = *bitmap.image().pixels();
    std::vector<cv::Mat> channels;
    cv::split(pixels, channels);
    cv::Mat lit;
    cv::threshold(channels[2], lit, 0.5, 1, cv::THRESH_BINARY);
    const cv::Rect drawn = cv::boundingRect(lit > 0);
    EXPECT_GE(drawn.x, 28);
    EXPECT_LE(drawn.x, 34);
    EXPECT_GE(drawn.y, 18);
    EXPECT_LE(drawn.y, 22);
    EXPECT_NEAR(drawn.height, 20, 3);
    EXPECT_EQ(cv::countNonZero(channels[0]), 0);
}

TEST(Bitmap, DrawsAnImageScaledIntoARectangle)
{
    cv::Mat source(2, 2, CV_32FC3, cv::Scalar(0.25, 0.5, 0.75));
    Bitmap bitmap(20, 20);
    ASSERT_TRUE(bitmap.drawImage(Image::fromMat(source), {{10, 10}, {20, 20}}).has_value());
    EXPECT_NEAR(pixelAt(bitmap, 15, 15)[1], 0.5, 1e-6);
    EXPECT_EQ(pixelAt(bitmap, 5, 5), cv::Vec3f(0, 0, 0));

    const auto snapshot = bitmap.image();
    bitmap.fillRect({{0, 0}, {20, 20}}, {1, 1, 1, 1});
    EXPECT_EQ(snapshot.pixels()->at<cv::Vec3f>(5, 5), cv::Vec3f(0, 0, 0))
        << "an image taken earlier does not change";

    EXPECT_TRUE(bitmap.drawImage(Image(), {{0, 0}, {5, 5}}).has_value()) << "nothing to draw";
}

// A canvas begun from a picture is the picture's own copy, in colour: drawing on it changes
// neither the picture nor an earlier snapshot, and a grey picture comes out grey in colour.
TEST(Bitmap, StartsAsACopyOfAPicture)
{
    cv::Mat colour(4, 6, CV_32FC3, cv::Scalar(0.25, 0.5, 0.75));
    const Image picture = Image::fromMat(colour);
    auto bitmap = Bitmap::of(picture);
    ASSERT_TRUE(bitmap.has_value());
    EXPECT_EQ(bitmap->width(), 6);
    EXPECT_EQ(bitmap->height(), 4);
    const auto snapshot = bitmap->image();
    bitmap->fillRect({{0, 0}, {6, 4}}, {1, 0, 0, 1});
    EXPECT_EQ(picture.pixels()->at<cv::Vec3f>(1, 1), cv::Vec3f(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(snapshot.pixels()->at<cv::Vec3f>(1, 1), cv::Vec3f(0.25f, 0.5f, 0.75f));
    const Image done = std::move(*bitmap).image();
    EXPECT_EQ(done.pixels()->at<cv::Vec3f>(1, 1), cv::Vec3f(1, 0, 0));

    const auto grey = Bitmap::of(Image::fromMat(cv::Mat(3, 3, CV_32FC1, cv::Scalar(0.4))));
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(grey->image().pixels()->at<cv::Vec3f>(2, 2), cv::Vec3f(0.4f, 0.4f, 0.4f));

    EXPECT_FALSE(Bitmap::of(Image()).has_value());
}

// The 8-bit canvas an overlay is drawn on: the picture's values as stored, scaled to 8 bits
// (16-bit, float and grey alike), a copy of a picture that is 8-bit already, and lines
// blended over it as on the float canvas.
TEST(Bitmap, AnEightBitCanvasStartsAsThePictureInEightBits)
{
    const fs::path folder = fs::temp_directory_path() / "orbiscribe-bitmap-eight-bit";
    fs::create_directories(folder);
    const cv::Mat bgr16(5, 7, CV_16UC3, cv::Scalar(0, 32896, 65535)); // B, G, R
    ASSERT_TRUE(cv::imwrite((folder / "frame.png").string(), bgr16));
    cv::Mat rgba(5, 7, CV_8UC4, cv::Scalar(255, 128, 0, 255));
    const auto file = Image::fromFile(folder / "frame.png");
    ASSERT_TRUE(file.has_value());
    const struct
    {
        const char *name;
        Image picture;
        cv::Vec4b expected;
    } cases[] = {
        {"16-bit file", *file, {255, 128, 0, 255}},
        {"float colour", Image::fromMat(cv::Mat(5, 7, CV_32FC3, cv::Scalar(1.2, 0.5, -0.1))),
         {255, 128, 0, 255}},
        {"float grey", Image::fromMat(cv::Mat(5, 7, CV_32FC1, cv::Scalar(0.2))),
         {51, 51, 51, 255}},
        {"8-bit picture", Image::fromRGBA8(rgba), {255, 128, 0, 255}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = Bitmap::eightBitOf(c.picture);
        ASSERT_TRUE(bitmap.has_value());
        EXPECT_EQ(bitmap->width(), 7);
        EXPECT_EQ(bitmap->height(), 5);
        bitmap->strokeLine({0, 2}, {7, 2}, {0, 1, 0, 1}, 1);
        const Image done = std::move(*bitmap).image();
        ASSERT_TRUE(done.rgba8().has_value());
        EXPECT_EQ(done.rgba8()->at<cv::Vec4b>(0, 3), c.expected);
        const cv::Vec4b line = done.rgba8()->at<cv::Vec4b>(2, 3);
        EXPECT_GT(line[1], 230) << "the line, row 2";
        EXPECT_LT(line[0], 30);
    }
    EXPECT_EQ(rgba.at<cv::Vec4b>(2, 3), cv::Vec4b(255, 128, 0, 255)) << "the picture is untouched";
    EXPECT_FALSE(Bitmap::eightBitOf(Image()).has_value());
    fs::remove_all(folder);
}

} // namespace
} // namespace orbiscribe
