// The timelapse video writer: frames prepared in parallel, encoded in order on one queue.
#include "pipelines/TimelapseImagePipeline.h"

#include "foundation/Logger.h"
#include "foundation/Uuid.h"
#include "platform/application/Application.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/imaging/Image.h"
#include "platform/storage/Paths.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <future>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace orbiscribe {

using ResizeMode = TimelapseImagePipeline::ResizeMode;
using FrameRateDefaults = TimelapseImagePipeline::FrameRateDefaults;
using TimelapseResolution = TimelapseImagePipeline::TimelapseResolution;

// ---- The choices and their raw values ----

std::string_view TimelapseImagePipeline::rawValue(ResizeMode mode)
{
    switch (mode) {
    case ResizeMode::scaleAspectFit:
        return "scaleAspectFit";
    case ResizeMode::scaleAspectFill:
        return "scaleAspectFill";
    case ResizeMode::center:
        return "center";
    }
    return {};
}

std::string_view TimelapseImagePipeline::rawValue(FrameRateDefaults rate)
{
    switch (rate) {
    case FrameRateDefaults::fifteen:
        return "15 fps";
    case FrameRateDefaults::thirty:
        return "30 fps";
    case FrameRateDefaults::sixty:
        return "60 fps";
    case FrameRateDefaults::oneTwenty:
        return "120 fps";
    }
    return {};
}

std::string_view TimelapseImagePipeline::rawValue(TimelapseResolution resolution)
{
    switch (resolution) {
    case TimelapseResolution::uhd:
        return "4K";
    case TimelapseResolution::hd:
        return "HD";
    }
    return {};
}

template <typename Enumeration, std::size_t count>
static std::optional<Enumeration> caseWithRawValue(const std::array<Enumeration, count> &cases,
                                                   std::string_view rawValue)
{
    for (const auto candidate : cases) {
        if (TimelapseImagePipeline::rawValue(candidate) == rawValue)
            return candidate;
    }
    return std::nullopt;
}

std::optional<ResizeMode> TimelapseImagePipeline::resizeModeFromRawValue(std::string_view rawValue)
{
    return caseWithRawValue(allResizeModes, rawValue);
}

std::optional<FrameRateDefaults>
TimelapseImagePipeline::frameRateFromRawValue(std::string_view rawValue)
{
    return caseWithRawValue(allFrameRates, rawValue);
}

std::optional<TimelapseResolution>
TimelapseImagePipeline::resolutionFromRawValue(std::string_view rawValue)
{
    return caseWithRawValue(allResolutions, rawValue);
}

int TimelapseImagePipeline::framesPerSecond(FrameRateDefaults rate)
{
    switch (rate) {
    case FrameRateDefaults::fifteen:
        return 15;
    case FrameRateDefaults::thirty:
        return 30;
    case FrameRateDefaults::sixty:
        return 60;
    case FrameRateDefaults::oneTwenty:
        return 120;
    }
    return 30;
}

Size TimelapseImagePipeline::pixelSize(TimelapseResolution resolution)
{
    switch (resolution) {
    case TimelapseResolution::uhd:
        return {3840, 2160};
    case TimelapseResolution::hd:
        return {1920, 1080};
    }
    return {1920, 1080};
}

// ---- Placement and frame rate ----

Rect TimelapseImagePipeline::drawingRect(ResizeMode mode, Size frame, Size image)
{
    if (image.width <= 0 || image.height <= 0)
        return Rect{{frame.width / 2, frame.height / 2}, {0, 0}};
    const double horizontal = frame.width / image.width;
    const double vertical = frame.height / image.height;
    double scale = 1;
    switch (mode) {
    case ResizeMode::scaleAspectFit:
        scale = std::min(horizontal, vertical);
        break;
    case ResizeMode::scaleAspectFill:
        scale = std::max(horizontal, vertical);
        break;
    case ResizeMode::center:
        scale = 1;
        break;
    }
    const Size drawn{image.width * scale, image.height * scale};
    return Rect{{(frame.width - drawn.width) / 2, (frame.height - drawn.height) / 2}, drawn};
}

int TimelapseImagePipeline::encodedFrameRate(Size outputSize, int frameRate)
{
    // Level 5.2's limit on macroblocks (16 x 16 pixels) decoded per second.
    constexpr double maximumMacroblocksPerSecond = 2'073'600;
    const double macroblocks = std::ceil(outputSize.width / 16) * std::ceil(outputSize.height / 16);
    const auto fits = [&](int rate) { return macroblocks * rate <= maximumMacroblocksPerSecond; };
    if (fits(frameRate))
        return frameRate;
    for (auto rate = allFrameRates.rbegin(); rate != allFrameRates.rend(); ++rate) {
        const int candidate = framesPerSecond(*rate);
        if (candidate < frameRate && fits(candidate))
            return candidate;
    }
    return std::min(frameRate, framesPerSecond(FrameRateDefaults::fifteen));
}

// ---- Preparing one frame ----

namespace {

// Frames decoded ahead of the encoder, in parallel. Enough to keep the encoder fed while a
// frame decodes; few enough that a series of large raw files stays within memory.
int framesPreparedAhead()
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores / 3, 2, 4);
}

// Draws the image on a black canvas of the video's size, as the resize mode places it.
std::expected<cv::Mat, std::string> drawFrame(const cv::Mat &source, int width, int height,
                                              ResizeMode mode)
{
    try {
        // A new canvas for every frame: the bars never show an earlier frame.
        cv::Mat canvas(height, width, CV_8UC3, cv::Scalar::all(0));
        const Rect placed =
            TimelapseImagePipeline::drawingRect(mode, Size{double(width), double(height)},
                                                Size{double(source.cols), double(source.rows)});
        const int drawnWidth = static_cast<int>(std::lround(placed.size.width));
        const int drawnHeight = static_cast<int>(std::lround(placed.size.height));
        const int x = static_cast<int>(std::lround(placed.origin.x));
        const int y = static_cast<int>(std::lround(placed.origin.y));
        const cv::Rect visible =
            cv::Rect(x, y, drawnWidth, drawnHeight) & cv::Rect(0, 0, width, height);
        if (visible.empty())
            return canvas;

        cv::Mat drawn = source;
        if (drawnWidth != source.cols || drawnHeight != source.rows) {
            const bool shrinking = drawnWidth < source.cols;
            cv::resize(source, drawn, cv::Size(drawnWidth, drawnHeight), 0, 0,
                       shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
        }
        cv::Mat part = drawn(visible - cv::Point(x, y));
        if (part.channels() == 1)
            cv::cvtColor(part, part, cv::COLOR_GRAY2RGB);
        cv::Mat target = canvas(visible);
        // Saturating conversion: values outside 0..1 clamp to black and white.
        part.convertTo(target, CV_8U, 255.0);
        return canvas;
    } catch (const cv::Exception &exception) {
        return std::unexpected(std::string("drawing failed: ") + exception.what());
    } catch (const std::bad_alloc &) {
        return std::unexpected(std::string("not enough memory to draw the frame"));
    }
}

std::expected<VideoFrame, std::string> prepareFrame(const std::filesystem::path &file, int width,
                                                    int height, ResizeMode mode)
{
    auto image = Image::fromFile(file);
    if (!image)
        return std::unexpected(std::string(imageErrorMessage(image.error())));
    auto pixels = image->pixels();
    if (!pixels)
        return std::unexpected(std::string(imageErrorMessage(pixels.error())));
    auto canvas = drawFrame(*pixels, width, height, mode);
    if (!canvas)
        return std::unexpected(canvas.error());
    auto frame = VideoFrame::fromRGB(*canvas);
    if (!frame)
        return std::unexpected(frame.error().message());
    return std::move(*frame);
}

} // namespace

// ---- The delegate, shared between the pipeline and its runs ----

class TimelapseImagePipeline::DelegateSlot
{
public:
    explicit DelegateSlot(std::weak_ptr<ImageProcessorPipelineDelegate> delegate)
        : delegate_(std::move(delegate))
    {}

    std::shared_ptr<ImageProcessorPipelineDelegate> get() const
    {
        std::lock_guard lock(mutex_);
        return delegate_.lock();
    }
    void set(std::weak_ptr<ImageProcessorPipelineDelegate> delegate)
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<ImageProcessorPipelineDelegate> delegate_;
};

// ---- One run ----

struct TimelapseImagePipeline::Run
{
    std::vector<std::filesystem::path> urls;
    int width = 0;
    int height = 0;
    ResizeMode resizeMode = ResizeMode::scaleAspectFill;
    std::shared_ptr<DelegateSlot> delegate;
    Logger *logger = nullptr;
    Application *app = nullptr;         // kept awake while the run lives
    DispatchQueue *mainQueue = nullptr; // where the application is switched
    std::filesystem::path folder;       // made for this run alone
    std::unique_ptr<VideoWriter> writer;
    std::atomic<bool> cancelled{false};
    bool succeeded = false;

    // Whatever way the run ends, only a finished video stays behind, and the machine may
    // sleep again.
    ~Run()
    {
        if (app && mainQueue)
            mainQueue->async([target = app] { target->setIdleTimerDisabled(false); });
        if (succeeded)
            return;
        writer.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void writeFrames();
    bool writeEveryFrame();
    void reportFinish(const std::expected<std::filesystem::path, ImageAnalyzerError> &result)
    {
        if (auto target = delegate->get())
            target->didFinish(result);
    }
};

void TimelapseImagePipeline::Run::writeFrames()
{
    const bool wroteEveryFrame = writeEveryFrame();
    if (cancelled)
        return;
    if (!wroteEveryFrame) {
        writer.reset();
        reportFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
        return;
    }
    if (auto finished = writer->finish(); !finished) {
        logger->error("timelapse: could not finish the video: " + finished.error().message());
        reportFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
        return;
    }
    // A cancel that came while the video was being closed still leaves nothing behind.
    if (cancelled)
        return;
    succeeded = true;
    reportFinish(writer->path());
}

// Hands the frames to the encoder in order, each prepared ahead on a thread of its own.
// False when a frame failed or the run was cancelled.
bool TimelapseImagePipeline::Run::writeEveryFrame()
{
    const std::size_t count = urls.size();
    const std::size_t ahead = static_cast<std::size_t>(framesPreparedAhead());
    std::atomic<bool> stopPreparing{false};
    std::deque<std::future<std::expected<VideoFrame, std::string>>> prepared;
    std::size_t nextToPrepare = 0;
    bool wroteEveryFrame = true;

    for (std::size_t k = 0; k < count; ++k) {
        if (cancelled) {
            wroteEveryFrame = false;
            break;
        }
        while (nextToPrepare < count && prepared.size() < ahead) {
            prepared.push_back(
                std::async(std::launch::async,
                           [this, &stopPreparing,
                            index = nextToPrepare]() -> std::expected<VideoFrame, std::string> {
                               if (stopPreparing || cancelled)
                                   return std::unexpected(std::string("skipped"));
                               return prepareFrame(urls[index], width, height, resizeMode);
                           }));
            ++nextToPrepare;
        }
        auto frame = prepared.front().get();
        prepared.pop_front();
        if (cancelled) {
            wroteEveryFrame = false;
            break;
        }
        const std::string which = "timelapse frame " + std::to_string(k + 1) + " of " +
                                  std::to_string(count) + " (" + urls[k].filename().string() + ")";
        if (!frame) {
            logger->error(which + ": " + frame.error());
            wroteEveryFrame = false;
            break;
        }
        if (auto appended = writer->append(*frame, static_cast<std::int64_t>(k)); !appended) {
            logger->error(which + ": " + appended.error().message());
            wroteEveryFrame = false;
            break;
        }
        if (auto target = delegate->get())
            target->didReportProgress(std::nullopt, std::nullopt, double(k + 1) / double(count));
    }
    // Frames still being prepared are no longer wanted; their futures wait for them.
    stopPreparing = true;
    prepared.clear();
    return wroteEveryFrame;
}

// ---- The pipeline ----

TimelapseImagePipeline::TimelapseImagePipeline(
    std::weak_ptr<ImageProcessorPipelineDelegate> delegate, int frameRate, VideoFileType fileType,
    Size outputSize, ResizeMode resizeMode, Logger &logger, Application &app,
    DispatchQueue &mainQueue, std::shared_ptr<DispatchQueue> mediaInputQueue)
    : delegate_(std::make_shared<DelegateSlot>(std::move(delegate)))
    , frameRate_(frameRate)
    , fileType_(fileType)
    , outputSize_(outputSize)
    , resizeMode_(resizeMode)
    , logger_(logger)
    , app_(app)
    , mainQueue_(mainQueue)
    , mediaInputQueue_(std::move(mediaInputQueue))
{}

TimelapseImagePipeline::~TimelapseImagePipeline()
{
    // No one is left to take the video: stop writing it.
    cancel();
}

std::shared_ptr<ImageProcessorPipelineDelegate> TimelapseImagePipeline::delegate() const
{
    return delegate_->get();
}

void TimelapseImagePipeline::setDelegate(std::weak_ptr<ImageProcessorPipelineDelegate> delegate)
{
    delegate_->set(std::move(delegate));
}

void TimelapseImagePipeline::finishEarly(std::shared_ptr<ImageProcessorPipelineDelegate> delegate)
{
    if (delegate)
        delegate->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
}

void TimelapseImagePipeline::process(std::vector<std::filesystem::path> urls)
{
    auto delegate = delegate_->get();
    if (delegate)
        delegate->didStartStacking();
    if (urls.size() < 2) {
        logger_.error("timelapse: needs at least two frames, got " + std::to_string(urls.size()));
        finishEarly(std::move(delegate));
        return;
    }

    auto run = std::make_shared<Run>();
    auto folder = makeItemReplacementDirectory(documentsDirectory());
    if (!folder) {
        logger_.error("timelapse: no folder for the video: " + folder.error().message());
        finishEarly(std::move(delegate));
        return;
    }
    run->folder = *folder;

    VideoSettings settings;
    settings.width = static_cast<int>(std::lround(outputSize_.width));
    settings.height = static_cast<int>(std::lround(outputSize_.height));
    settings.frameRate = encodedFrameRate(outputSize_, frameRate_);
    if (settings.frameRate != frameRate_) {
        logger_.warning("timelapse: " + std::to_string(frameRate_) +
                        " frames per second at this size is beyond what common players decode; "
                        "writing " +
                        std::to_string(settings.frameRate));
    }
    const auto file = run->folder / (Uuid::random().string() + ".mp4");
    auto writer = VideoWriter::create(file, fileType_, settings);
    if (!writer) {
        logger_.error("timelapse: could not create the video writer: " + writer.error().message());
        finishEarly(std::move(delegate));
        return; // the run's end removes its folder
    }

    run->urls = std::move(urls);
    run->width = settings.width;
    run->height = settings.height;
    run->resizeMode = resizeMode_;
    run->delegate = delegate_;
    run->logger = &logger_;
    run->writer = std::move(*writer);
    // Encoding a night's frames takes minutes: the machine must not sleep meanwhile.
    app_.setIdleTimerDisabled(true);
    run->app = &app_;
    run->mainQueue = &mainQueue_;
    {
        std::lock_guard lock(runsMutex_);
        std::erase_if(runs_, [](const std::weak_ptr<Run> &earlier) { return earlier.expired(); });
        runs_.push_back(run);
    }
    mediaInputQueue_->async([run] { run->writeFrames(); });
}

void TimelapseImagePipeline::cancel()
{
    std::lock_guard lock(runsMutex_);
    for (const auto &weakRun : runs_) {
        if (auto run = weakRun.lock())
            run->cancelled = true;
    }
}

} // namespace orbiscribe
