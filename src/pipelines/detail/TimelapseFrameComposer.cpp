// The timelapse's frames: placed in 8 bits on a canvas that is kept, converted without set-up.
#include "pipelines/detail/TimelapseFrameComposer.h"

#include "pipelines/TimelapseImagePipeline.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <new>

namespace orbiscribe::detail {

TimelapseFrameComposer::TimelapseFrameComposer(int width, int height, TimelapseResizeMode mode)
    : width_(width)
    , height_(height)
    , mode_(mode)
    , converter_(width, height)
{}

// Black bands around `visible`: the parts of the canvas the picture leaves uncovered.
static void clearOutside(cv::Mat &canvas, const cv::Rect &visible)
{
    const cv::Rect whole(0, 0, canvas.cols, canvas.rows);
    if (visible.empty()) {
        canvas.setTo(cv::Scalar::all(0));
        return;
    }
    const cv::Rect bands[] = {
        {0, 0, whole.width, visible.y},
        {0, visible.br().y, whole.width, whole.height - visible.br().y},
        {0, visible.y, visible.x, visible.height},
        {visible.br().x, visible.y, whole.width - visible.br().x, visible.height},
    };
    for (const auto &band : bands) {
        if (!band.empty())
            canvas(band).setTo(cv::Scalar::all(0));
    }
}

cv::Mat TimelapseFrameComposer::compose(const ImageSamples &samples)
{
    const cv::Mat &source = samples.values;
    const Rect placed =
        TimelapseImagePipeline::drawingRect(mode_, Size{double(width_), double(height_)},
                                            Size{double(source.cols), double(source.rows)});
    const cv::Rect drawn(static_cast<int>(std::lround(placed.origin.x)),
                         static_cast<int>(std::lround(placed.origin.y)),
                         static_cast<int>(std::lround(placed.size.width)),
                         static_cast<int>(std::lround(placed.size.height)));
    const cv::Rect whole(0, 0, width_, height_);
    const bool eightBitColour = source.type() == CV_8UC3;
    const bool unscaled = drawn.width == source.cols && drawn.height == source.rows;

    // A frame of the video's own size is its own picture: nothing to draw.
    if (eightBitColour && unscaled && drawn == whole)
        return source;

    canvas_.create(height_, width_, CV_8UC3);
    const cv::Rect visible = drawn & whole;
    clearOutside(canvas_, visible);
    if (visible.empty())
        return canvas_;
    cv::Mat target = canvas_(visible);

    if (unscaled) {
        drawVisiblePart(source(visible - drawn.tl()), samples.unit, target);
        return canvas_;
    }
    const int interpolation = drawn.width < source.cols ? cv::INTER_AREA : cv::INTER_LINEAR;
    if (eightBitColour && visible == drawn) {
        // Scaled straight into its place on the canvas.
        cv::resize(source, target, drawn.size(), 0, 0, interpolation);
        return canvas_;
    }
    cv::resize(source, scaled_, drawn.size(), 0, 0, interpolation);
    drawVisiblePart(scaled_(visible - drawn.tl()), samples.unit, target);
    return canvas_;
}

// Copies `part` into the canvas region `target` as 8-bit colour, channels in their order: values
// scale from the samples' unit to 255, saturating, so anything outside 0..1 clamps to black or
// white.
void TimelapseFrameComposer::drawVisiblePart(const cv::Mat &part, double unit, cv::Mat &target)
{
    const double scale = 255.0 / unit;
    if (part.channels() == 1) {
        const cv::Mat *grey = &part;
        if (part.depth() != CV_8U) {
            part.convertTo(eightBit_, CV_8U, scale);
            grey = &eightBit_;
        }
        cv::cvtColor(*grey, target, cv::COLOR_GRAY2RGB);
        return;
    }
    if (part.depth() == CV_8U)
        part.copyTo(target);
    else
        part.convertTo(target, CV_8U, scale);
}

std::expected<VideoFrame, FrameFailure>
TimelapseFrameComposer::frame(const std::filesystem::path &file)
{
    const auto failed = [](ImageError error) {
        return std::unexpected(FrameFailure{imageErrorMessage(error), leftOutReason(error), error});
    };
    try {
        auto image = Image::fromFile(file);
        if (!image)
            return failed(image.error());
        // Colour may come in the decoder's B,G,R order, which the converter reads as is.
        auto samples = image->samples(/*blueFirstAllowed=*/true);
        if (!samples)
            return failed(samples.error());
        const cv::Mat picture = compose(*samples);
        auto frame = converter_.convert(picture, samples->blueFirst);
        if (!frame)
            return std::unexpected(FrameFailure{frame.error().message()});
        return std::move(*frame);
    } catch (const cv::Exception &exception) {
        return std::unexpected(FrameFailure{std::string("drawing failed: ") + exception.what()});
    } catch (const std::bad_alloc &) {
        return std::unexpected(
            FrameFailure{"not enough memory to draw the frame", LeftOutReason::tooLarge});
    }
}

} // namespace orbiscribe::detail
