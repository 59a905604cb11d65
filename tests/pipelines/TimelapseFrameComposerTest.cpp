// The timelapse's frame drawing, in 8 bits on a kept canvas, against the float drawing it
// replaced; and the frame converter's recycled memory.
#include "pipelines/detail/TimelapseFrameComposer.h"

#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/video/VideoProbe.h"
#include "pipelines/TimelapseImagePipeline.h"
#include "platform/video/VideoWriter.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
}

namespace orbiscribe {
namespace {

using Mode = TimelapseResizeMode;
using detail::TimelapseFrameComposer;

// The drawing as the working format does it: samples to floats of 0..1, scaled in float,
// clamped and rounded to 8 bits at the end, bars black.
cv::Mat drawnInFloat(const ImageSamples &samples, int width, int height, Mode mode)
{
    // Everything outside the drawn picture stays black.
    cv::Mat canvas(height, width, CV_8UC3, cv::Scalar::all(0));
    // drawingRect places the source in the canvas for the chosen mode. Its origin and size are
    // then rounded to whole pixels.
    const Rect placed = TimelapseImagePipeline::drawingRect(
        mode, Size{double(width), double(height)},
        Size{double(samples.values.cols), double(samples.values.rows)});
    const cv::Rect drawn(int(std::lround(placed.origin.x)), int(std::lround(placed.origin.y)),
                         int(std::lround(placed.size.width)), int(std::lround(placed.size.height)));
    // The drawn rect may reach past the canvas when filling or centring a large source; only the
    // overlap is drawn, and an empty overlap leaves the canvas black.
    const cv::Rect visible = drawn & cv::Rect(0, 0, width, height);
    if (visible.empty())
        return canvas;
    cv::Mat values;
    // Dividing by unit brings every format to 0..1: 65535 becomes 1.0 for 16-bit, 255 for 8-bit.
    samples.values.convertTo(values, CV_32F, 1.0 / samples.unit);
    if (drawn.size() != values.size()) {
        // INTER_AREA is used when the width shrinks, linear interpolation when it grows.
        cv::resize(values, values, drawn.size(), 0, 0,
                   drawn.width < samples.values.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
    }
    // The visible rect is moved into the drawn rect's own coordinates to pick out the cropped part
    // of the scaled picture.
    cv::Mat part = values(visible - drawn.tl());
    if (part.channels() == 1)
        cv::cvtColor(part, part, cv::COLOR_GRAY2RGB);
    // Scaling by 255 into 8 bits saturates and rounds, so −0.5 clamps to 0 and 1.5 clamps to 255.
    part.convertTo(canvas(visible), CV_8U, 255.0);
    return canvas;
}

// Smooth colour ramps with a little noise, so that scaling and crop offsets show.
cv::Mat pattern(int width, int height, int channels, int depth, double unit, double low = 0,
                double high = 1)
{
    // Channel 0 ramps with x, channel 1 with y, channel 2 with x + y, plus ±0.03 noise. The seed
    // depends only on the size, so equal sizes give equal patterns.
    cv::Mat values(height, width, CV_32FC(channels));
    cv::RNG random(width * 7919 + height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const double ramp = c == 0   ? double(x) / width
                                    : c == 1 ? double(y) / height
                                             : double(x + y) / (width + height);
                values.ptr<float>(y)[x * channels + c] =
                    float(low + (high - low) * ramp + random.uniform(-0.03, 0.03));
            }
        }
    }
    cv::Mat samples;
    // Float samples keep their 0..1 scale. Integer depths are multiplied by unit, and noise below
    // 0 saturates to 0.
    values.convertTo(samples, depth, depth == CV_32F ? 1.0 : unit);
    return samples;
}

TEST(TimelapseFrameComposer, DrawsAsTheFloatDrawingDidInEveryModeAndSampleFormat)
{
    constexpr int width = 96;
    constexpr int height = 54;
    struct Case
    {
        const char *name;
        Mode mode;
        int sourceWidth;
        int sourceHeight;
        int channels;
        int depth;
        double unit;
        double low = 0;
        double high = 1;
    };
    const Case cases[] = {
        {"8-bit colour of the video's size", Mode::scaleAspectFill, 96, 54, 3, CV_8U, 255},
        {"8-bit colour shrunk to fit exactly", Mode::scaleAspectFit, 192, 108, 3, CV_8U, 255},
        {"8-bit square fitted between bars", Mode::scaleAspectFit, 60, 60, 3, CV_8U, 255},
        {"8-bit enlarged to fill, top and bottom cropped", Mode::scaleAspectFill, 60, 40, 3, CV_8U,
         255},
        {"16-bit shrunk to fill", Mode::scaleAspectFill, 120, 80, 3, CV_16U, 65535},
        {"16-bit of the video's size", Mode::center, 96, 54, 3, CV_16U, 65535},
        {"8-bit grey centred with bars all round", Mode::center, 40, 30, 1, CV_8U, 255},
        {"16-bit grey centred and cropped", Mode::center, 200, 100, 1, CV_16U, 65535},
        {"8-bit colour centred and cropped", Mode::center, 150, 70, 3, CV_8U, 255},
        {"float beyond 0..1 clamps", Mode::scaleAspectFit, 50, 30, 3, CV_32F, 1, -0.5, 1.5},
    };
    for (const auto &c : cases) {
        // Each case checks composer output against drawnInFloat for one mode, source size, channel
        // count and depth.
        SCOPED_TRACE(c.name);
        const ImageSamples samples{
            pattern(c.sourceWidth, c.sourceHeight, c.channels, c.depth, c.unit, c.low, c.high),
            c.unit};
        TimelapseFrameComposer composer(width, height, c.mode);
        const cv::Mat drawn = composer.compose(samples);
        ASSERT_EQ(drawn.type(), CV_8UC3);
        ASSERT_EQ(drawn.size(), cv::Size(width, height));
        const cv::Mat expected = drawnInFloat(samples, width, height, c.mode);
        cv::Mat difference;
        cv::absdiff(drawn, expected, difference);
        double largest = 0;
        // reshape(1) lets minMaxLoc see every channel of the difference at once.
        cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
        EXPECT_LE(largest, 1) << "at most one step of rounding apart";
    }
}

// A composer keeps its canvas: bars must be black again on every frame, whatever the frame
// before covered, and a frame of the video's own size must not show the one before either.
TEST(TimelapseFrameComposer, BarsAreBlackAfterAFrameThatCoveredThem)
{
    constexpr int width = 96;
    constexpr int height = 54;
    // 192×108 fits the 96×54 canvas exactly in fit mode, and centre mode crops it, so both
    // composers first paint the whole canvas white.
    TimelapseFrameComposer fit(width, height, Mode::scaleAspectFit);
    TimelapseFrameComposer centre(width, height, Mode::center);
    const auto white = [](int w, int h) {
        return ImageSamples{cv::Mat(h, w, CV_8UC3, cv::Scalar::all(255)), 255};
    };
    for (auto *composer : {&fit, &centre}) {
        // The composer keeps its canvas, so the full frame is copied before the next compose can
        // overwrite it.
        const cv::Mat full = composer->compose(white(width * 2, height * 2)).clone();
        EXPECT_EQ(full.at<cv::Vec3b>(height / 2, 2), cv::Vec3b(255, 255, 255));
        // 20×40 becomes 27×54 in fit mode and stays 20×40 in centre mode. Either way columns 2 and
        // 93 are bar and column 48 is picture.
        const cv::Mat narrow = composer->compose(white(20, 40));
        EXPECT_EQ(narrow.at<cv::Vec3b>(height / 2, 2), cv::Vec3b(0, 0, 0)) << "left bar";
        EXPECT_EQ(narrow.at<cv::Vec3b>(height / 2, width - 3), cv::Vec3b(0, 0, 0)) << "right bar";
        EXPECT_EQ(narrow.at<cv::Vec3b>(height / 2, width / 2), cv::Vec3b(255, 255, 255));
    }
    // A 2×2 frame centred after the 20×40 one leaves exactly 2·2·3 = 12 non-zero samples: its own
    // four pixels, nothing of the frame before.
    const cv::Mat nothingLeft = centre.compose(white(2, 2));
    EXPECT_EQ(cv::countNonZero(nothingLeft.reshape(1)), 2 * 2 * 3);
}

// Frames share the converter's memory only once they are gone: a frame kept while others are
// made still shows its own picture when it is encoded.
TEST(VideoFrameConverter, FramesKeptWhileOthersAreMadeKeepTheirPictures)
{
    test::TemporaryFolder folder;
    constexpr int width = 64;
    constexpr int height = 32;
    VideoFrameConverter converter(width, height);
    const auto grey = [&](int level) {
        // The picture must match the converter's 64×32 and be three-channel; the checks below show
        // other sizes and channel counts are refused.
        auto frame = converter.convert(cv::Mat(height, width, CV_8UC3, cv::Scalar::all(level)));
        EXPECT_TRUE(frame.has_value());
        return std::move(*frame);
    };
    const int levels[] = {255, 0, 128, 64};
    std::vector<VideoFrame> frames;
    frames.push_back(grey(levels[0]));
    frames.push_back(grey(levels[1]));
    {
        // Level 200 appears in no kept frame, so reusing memory too early would show up as a wrong
        // mean below.
        auto dropped = grey(200);
    } // its memory goes back to the converter
    frames.push_back(grey(levels[2]));
    frames.push_back(grey(levels[3]));

    // Twice the width is refused, and so is a four-channel picture.
    EXPECT_FALSE(converter.convert(cv::Mat(height, width * 2, CV_8UC3)).has_value())
        << "a picture of another size";
    EXPECT_FALSE(converter.convert(cv::Mat(height, width, CV_8UC4)).has_value());

    const auto path = folder.path() / "kept.mp4";
    auto writer = VideoWriter::create(path, VideoFileType::mpeg4, {width, height, 30});
    ASSERT_TRUE(writer.has_value()) << writer.error().message();
    for (std::size_t k = 0; k < frames.size(); ++k)
        ASSERT_TRUE((*writer)->append(frames[k], std::int64_t(k)).has_value());
    ASSERT_TRUE((*writer)->finish().has_value());

    const auto pictures = test::decodeVideoLuma(path);
    ASSERT_TRUE(pictures.has_value()) << pictures.error();
    ASSERT_EQ(pictures->size(), frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Limited range: 0 is 16, 255 is 235.
        const double expected = 16 + levels[k] * 219.0 / 255;
        EXPECT_NEAR(cv::mean((*pictures)[k])[0], expected, 3) << k;
    }
}

// A B,G,R picture converted as such gives the very frame its R,G,B twin gives, bit for bit,
// also when one converter takes both orders in turn.
TEST(VideoFrameConverter, BlueFirstPicturesGiveTheSameFrameAsRGB)
{
    const int width = 640, height = 360;
    cv::Mat rgb(height, width, CV_8UC3);
    cv::RNG random(46);
    random.fill(rgb, cv::RNG::UNIFORM, 0, 256);
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);

    VideoFrameConverter converter(width, height);
    auto fromRGB = converter.convert(rgb);
    // blueFirst tells the converter the channels arrive as B,G,R.
    auto fromBGR = converter.convert(bgr, /*blueFirst=*/true);
    // Converting RGB again after the BGR picture shows that switching channel order does not
    // change the next frame's output.
    auto againRGB = converter.convert(rgb);
    ASSERT_TRUE(fromRGB && fromBGR && againRGB);
    for (const auto *other : {&*fromBGR, &*againRGB}) {
        for (int plane = 0; plane < 3; ++plane) {
            // The luma plane is full size. The other two planes are half size in both directions,
            // 320×180 here.
            const int rows = plane == 0 ? height : height / 2;
            const int bytes = plane == 0 ? width : width / 2;
            for (int y = 0; y < rows; ++y) {
                const auto *a =
                    fromRGB->avFrame()->data[plane] + y * fromRGB->avFrame()->linesize[plane];
                const auto *b =
                    other->avFrame()->data[plane] + y * other->avFrame()->linesize[plane];
                // Only the picture bytes of each row are compared; linesize may include padding
                // beyond them.
                ASSERT_TRUE(std::equal(a, a + bytes, b)) << "plane " << plane << " row " << y;
            }
        }
    }
}

} // namespace
} // namespace orbiscribe
