// The timelapse video writer: frames prepared in parallel, encoded in order on one queue.
#include "pipelines/TimelapseImagePipeline.h"

#include "foundation/Logger.h"
#include "foundation/Uuid.h"
#include "library/TemporaryItemFolder.h"
#include "pipelines/detail/TimelapseFrameComposer.h"
#include "pipelines/ImageManager.h"
#include "platform/application/Application.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/ProcessorCount.h"
#include "platform/imaging/FrameMemory.h"
#include "platform/imaging/Image.h"
#include "platform/storage/Paths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <optional>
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

// ---- Placement ----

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

// ---- Preparing frames ----

namespace {

// Threads that decode and draw frames while the encoder works: the encoder has threads of its
// own, and a large raw file needs a few hundred megabytes while it decodes.
int framePreparers()
{
    return std::clamp(availableProcessorCount() / 2, 2, 4);
}

// Frames finished or being made ahead of the one the encoder takes: enough that every
// preparer has work while the encoder waits for none.
int framesPreparedAhead(int preparers)
{
    return 2 * preparers;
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
    // Frame buffers and working buffers freed by one frame serve the next while the run writes;
    // first made, last gone: once the encoder and the decoders have let go, the run's memory is
    // given back.
    std::unique_ptr<FrameSeriesMemory> frameMemory;
    std::vector<std::filesystem::path> urls;
    int width = 0;
    int height = 0;
    ResizeMode resizeMode = ResizeMode::scaleAspectFill;
    std::shared_ptr<DelegateSlot> delegate;
    Logger *logger = nullptr;
    std::shared_ptr<Application> app;          // kept awake while the run lives
    DispatchQueue *mainQueue = nullptr;        // where the application is switched
    std::optional<TemporaryItemFolder> folder; // made for this run alone
    std::filesystem::path video;               // where the video is, to report
    std::filesystem::path destination;         // the folder the photographer knows it by
    std::unique_ptr<VideoWriter> writer;
    std::optional<VideoError> writeFailure;    // the disk's refusal that ended the run
    std::atomic<bool> cancelled{false};
    bool succeeded = false;

    // Whatever way the run ends, only a finished video stays behind, and the machine may
    // sleep again.
    ~Run()
    {
        // The release owns the switch: the main queue may deliver it after the pipeline and
        // whoever made it have gone.
        if (app && mainQueue)
            mainQueue->async(
                [target = std::move(app)] { target->setIdleTimerDisabled(false); });
        if (!succeeded)
            discard();
    }

    /// Removes what the run made on the disk: the video so far and its folder.
    void discard()
    {
        writer.reset();
        if (folder)
            (void)folder->remove();
        folder.reset();
    }

    void writeFrames();
    bool writeEveryFrame();
    /// Ends a failed run: the cut-off video goes before anyone hears of the failure, and a
    /// disk that refused it is named with its reason.
    void fail()
    {
        discard();
        if (writeFailure && writeFailure->cause) {
            if (auto target = delegate->get())
                target->didFailToWrite(
                    ImageWriteFailure{ImageError::writeFailed, writeFailure->cause, destination,
                                      nullptr});
        }
        reportFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
    }
    void reportFinish(const std::expected<std::filesystem::path, ImageAnalyzerError> &result)
    {
        if (auto target = delegate->get())
            target->didFinish(result);
    }
    /// Which frames the video holds and which it leaves out, with why, before its result.
    void reportFrames(std::size_t written, std::vector<LeftOutExposure> leftOut)
    {
        if (auto target = delegate->get())
            target->didProcessExposures({written, std::move(leftOut)});
    }
};

void TimelapseImagePipeline::Run::writeFrames()
{
    frameMemory = std::make_unique<FrameSeriesMemory>();
    const bool wroteEveryFrame = writeEveryFrame();
    if (cancelled)
        return;
    if (!wroteEveryFrame) {
        fail();
        return;
    }
    if (auto finished = writer->finish(); !finished) {
        logger->error("timelapse: could not finish the video: " + finished.error().message());
        writeFailure = finished.error();
        fail();
        return;
    }
    // A cancel that came while the video was being closed still leaves nothing behind.
    if (cancelled)
        return;
    succeeded = true;
    reportFinish(video);
}

// Hands the frames to the encoder in order. Preparer threads, each with its own composer,
// take the next frame number in turn and stay at most a few frames ahead of the encoder.
// False when a frame failed or the run was cancelled.
bool TimelapseImagePipeline::Run::writeEveryFrame()
{
    using Prepared = std::expected<VideoFrame, detail::FrameFailure>;
    const std::size_t count = urls.size();
    const int preparers = framePreparers();
    const std::size_t ahead = static_cast<std::size_t>(framesPreparedAhead(preparers));

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::size_t, Prepared> ready; // by frame number
    std::size_t nextToPrepare = 0;
    std::size_t nextToEncode = 0;
    std::vector<LeftOutExposure> leftOut;
    bool stopPreparing = false;

    const auto prepareFrames = [&] {
        detail::TimelapseFrameComposer composer(width, height, resizeMode);
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] {
                return stopPreparing || nextToPrepare >= count ||
                       nextToPrepare < nextToEncode + ahead;
            });
            if (stopPreparing || nextToPrepare >= count)
                return;
            const std::size_t index = nextToPrepare++;
            lock.unlock();
            Prepared frame = cancelled
                                 ? Prepared(std::unexpected(detail::FrameFailure{"cancelled"}))
                                 : composer.frame(urls[index]);
            lock.lock();
            ready.emplace(index, std::move(frame));
            changed.notify_all();
        }
    };
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(preparers));
    for (int k = 0; k < preparers; ++k)
        threads.emplace_back(prepareFrames);
    const auto stopThreads = [&] {
        {
            std::lock_guard lock(mutex);
            stopPreparing = true;
        }
        changed.notify_all();
        threads.clear(); // joins; a frame being made is finished and dropped
    };

    for (std::size_t k = 0; k < count; ++k) {
        std::optional<Prepared> frame;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready.contains(k); });
            auto node = ready.extract(k);
            frame.emplace(std::move(node.mapped()));
            nextToEncode = k + 1;
        }
        changed.notify_all();
        if (cancelled) {
            stopThreads();
            return false;
        }
        const std::string which = "timelapse frame " + std::to_string(k + 1) + " of " +
                                  std::to_string(count) + " (" + urls[k].filename().string() + ")";
        // A picture that cannot be read is left out of the video, never shown as a black
        // frame, and the log says which; the frames after it close up.
        if (!*frame) {
            logger->warning(which + " left out: " + frame->error().message);
            leftOut.push_back({urls[k], frame->error().reason, frame->error().error});
            if (auto target = delegate->get())
                target->didReportProgress(std::nullopt, std::nullopt,
                                          double(k + 1) / double(count));
            continue;
        }
        const auto written = static_cast<std::int64_t>(k - leftOut.size());
        if (auto appended = writer->append(**frame, written); !appended) {
            logger->error(which + ": " + appended.error().message());
            writeFailure = appended.error();
            stopThreads();
            return false;
        }
        if (auto target = delegate->get())
            target->didReportProgress(std::nullopt, std::nullopt, double(k + 1) / double(count));
    }
    stopThreads();
    reportFrames(count - leftOut.size(), leftOut);
    if (count - leftOut.size() < 2) {
        logger->error("timelapse: needs at least two frames that can be read, got " +
                      std::to_string(count - leftOut.size()));
        return false;
    }
    return true;
}

// ---- The pipeline ----

TimelapseImagePipeline::TimelapseImagePipeline(
    std::weak_ptr<ImageProcessorPipelineDelegate> delegate, int frameRate, VideoFileType fileType,
    Size outputSize, ResizeMode resizeMode, Logger &logger, std::shared_ptr<Application> app,
    DispatchQueue &mainQueue, std::shared_ptr<DispatchQueue> mediaInputQueue)
    : delegate_(std::make_shared<DelegateSlot>(std::move(delegate)))
    , frameRate_(frameRate)
    , fileType_(fileType)
    , outputSize_(outputSize)
    , resizeMode_(resizeMode)
    , logger_(logger)
    , app_(std::move(app))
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

void TimelapseImagePipeline::finishEarly(std::shared_ptr<ImageProcessorPipelineDelegate> delegate,
                                         std::error_code cause, const std::filesystem::path &folder)
{
    if (!delegate)
        return;
    // A folder the disk refused is named with its reason, as a refusal part way is.
    if (cause)
        delegate->didFailToWrite(ImageWriteFailure{ImageError::writeFailed, cause, folder, nullptr});
    delegate->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
}

void TimelapseImagePipeline::setFolder(std::filesystem::path folder)
{
    folder_ = std::move(folder);
}

void TimelapseImagePipeline::process(std::vector<std::filesystem::path> urls)
{
    auto delegate = delegate_->get();
    if (delegate)
        delegate->didStartStacking();
    if (urls.size() < 2) {
        logger_.error("timelapse: needs at least two frames, got " + std::to_string(urls.size()));
        // The screen says why from the account: too few chosen, none of them read.
        if (delegate)
            delegate->didProcessExposures({0, {}});
        finishEarly(std::move(delegate), {}, {});
        return;
    }

    auto run = std::make_shared<Run>();
    run->destination = folder_.empty() ? documentsDirectory() : folder_;
    auto folder = TemporaryItemFolder::make(run->destination);
    if (!folder) {
        logger_.error("timelapse: no folder for the video: " + folder.error().message());
        finishEarly(std::move(delegate), folder.error(), run->destination);
        return;
    }
    run->folder.emplace(std::move(*folder));

    VideoSettings settings;
    settings.width = static_cast<int>(std::lround(outputSize_.width));
    settings.height = static_cast<int>(std::lround(outputSize_.height));
    settings.frameRate = frameRate_;
    const std::string name = Uuid::random().string() + ".mp4";
    run->video = run->folder->path() / name;
    // The muxer opens the file by a path, and again to move the index to the front: it gets
    // the file made in the folder's descriptor, reached by the file's own descriptor, which no
    // link swapped in on the way can redirect.
    auto file = run->folder->createFile(name);
    if (!file) {
        logger_.error("timelapse: could not create the video writer: " + file.error().message());
        run->discard();
        finishEarly(std::move(delegate), file.error(), run->destination);
        return;
    }
    auto writer = VideoWriter::create(*file, fileType_, settings);
    if (!writer) {
        logger_.error("timelapse: could not create the video writer: " + writer.error().message());
        run->discard();
        finishEarly(std::move(delegate), writer.error().cause, run->destination);
        return;
    }

    run->urls = std::move(urls);
    run->width = settings.width;
    run->height = settings.height;
    run->resizeMode = resizeMode_;
    run->delegate = delegate_;
    run->logger = &logger_;
    run->writer = std::move(*writer);
    // Encoding a night's frames takes minutes: the machine must not sleep meanwhile.
    app_->setIdleTimerDisabled(true);
    run->app = app_;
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
