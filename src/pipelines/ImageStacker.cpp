// Stacking exposures: one frame at a time into a float accumulator.
#include "pipelines/ImageStacker.h"

#include "foundation/LocalizedString.h"
#include "foundation/Logger.h"
#include "foundation/Settings.h"
#include "foundation/StageTimes.h"
#include "pipelines/PreviewSize.h"
#include "pipelines/detail/PixelKernels.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/FrameMemory.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace orbiscribe {

namespace {

// Frames held at once, decoded and waiting to be added, beside the sums: enough for a few
// grey 24-megapixel frames, or one in colour, so that a stack of them stays under 1 GB.
constexpr double kHeldFrameBytes = 640.0 * 1024 * 1024;

/// Makes the stack frames of a list on worker threads, one frame per worker, at most `window`
/// frames ahead of the one being added, and hands them out in list order. Stops and joins its
/// workers when destroyed. A frame that no worker has started is made by the caller of take,
/// so a preparer without workers still works.
class FramePreparer
{
public:
    using Result = std::expected<StackFrame, ImageError>;

    FramePreparer(const PipelineImages &images, Size extent, int workers, StageTimes *stageTimes)
        : images_(images)
        , extent_(extent)
        , stageTimes_(stageTimes)
        , ready_(images.size())
    {
        try {
            for (int i = 0; i < workers; ++i)
                threads_.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            // Fewer workers: take makes what no worker does.
        }
    }

    ~FramePreparer()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        threads_.clear(); // joins
    }

    /// How many frames may be made ahead of the one being added.
    void setWindow(std::size_t window)
    {
        {
            std::lock_guard lock(mutex_);
            window_ = std::max<std::size_t>(1, window);
        }
        changed_.notify_all();
    }

    /// Frame `index`, waiting for it; call with 0, 1, 2, ... in order.
    Result take(std::size_t index)
    {
        std::unique_lock lock(mutex_);
        added_ = index;
        changed_.notify_all();
        if (next_ == index) {
            ++next_;
            lock.unlock();
            return images_[index].stackFrame(extent_, stageTimes_);
        }
        changed_.wait(lock, [&] { return ready_[index].has_value(); });
        Result frame = std::move(*ready_[index]);
        ready_[index].reset();
        return frame;
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] {
                return stopping_ || next_ >= images_.size() || next_ < added_ + window_;
            });
            if (stopping_ || next_ >= images_.size())
                return;
            const std::size_t index = next_++;
            lock.unlock();
            Result frame = images_[index].stackFrame(extent_, stageTimes_);
            lock.lock();
            ready_[index] = std::move(frame);
            changed_.notify_all();
        }
    }

    const PipelineImages &images_;
    const Size extent_;
    StageTimes *const stageTimes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Result>> ready_;
    std::size_t next_ = 0;  // the next frame to start
    std::size_t added_ = 0; // the frame being added
    std::size_t window_ = 1;
    bool stopping_ = false;
    std::vector<std::jthread> threads_;
};

} // namespace

StackExposuresOperation::StackExposuresOperation(PipelineImages images, Logger &logger,
                                                 StageTimes *stageTimes)
    : images_(std::move(images))
    , logger_(logger)
    , stageTimes_(stageTimes)
{}

bool StackExposuresOperation::reportsWanted() const
{
    return progressInformer && (!wantsProgress || wantsProgress());
}

// The sums for a first frame: its channels, zero, the stack's extent. A colour frame after
// grey ones turns the grey sums into colour sums.
static bool prepareSums(const StackFrame &frame, Size extent, cv::Mat &sum, cv::Mat &sumCoverage)
{
    try {
        if (sum.empty()) {
            sum = cv::Mat::zeros(int(extent.height), int(extent.width), frame.values.type());
            sumCoverage = cv::Mat::zeros(sum.size(), CV_32FC1);
        } else if (sum.channels() < frame.values.channels()) {
            cv::cvtColor(sum, sum, cv::COLOR_GRAY2RGB);
        }
        return true;
    } catch (const cv::Exception &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

StackExposuresOperation::OptionalResult StackExposuresOperation::calculateResult()
{
    const std::size_t count = images_.size();
    if (count == 0)
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    if (count == 1)
        return images_.front();
    const Size extent = images_.front().extent();
    const int threads = std::max(1, cv::getNumThreads());
    // However the stacking ends, the frames' buffers, kept from one frame for the next, go
    // back once the workers have stopped.
    struct KeptFrameMemory
    {
        ~KeptFrameMemory() { releaseKeptFrameMemory(); }
    } keptFrameMemory;
    FramePreparer frames(images_, extent, std::min<int>(threads, int(count)), stageTimes_);
    cv::Mat sum;
    cv::Mat sumCoverage;
    const float weight = 1.0f / float(count);
    std::size_t added = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (isCancelled())
            return std::nullopt;
        auto frame = frames.take(i);
        if (!frame) {
            // A frame that cannot be read now is left out: the coverage keeps the mean right.
            const std::string name = images_[i].name();
            const std::string place = std::to_string(i + 1) + " of " + std::to_string(count);
            logger_.warning("Left out image " +
                            (name.empty() ? place : "'" + name + "' (" + place + ")") + ": " +
                            imageErrorMessage(frame.error()));
            leftOut_.emplace_back(i, frame.error());
        } else {
            const StageTimes::Scope timed(stageTimes_, frame->move ? PipelineStep::warp
                                                                   : PipelineStep::accumulate);
            if (!prepareSums(*frame, extent, sum, sumCoverage)) {
                logger_.error("Unable to allocate the stack of " +
                              std::to_string(int(extent.width)) + "x" +
                              std::to_string(int(extent.height)) + " pixels");
                return std::unexpected(ImageAnalyzerError::unableToProcessData);
            }
            if (added == 0) {
                // Now that a frame's size is known: as many ahead as the memory allows.
                const double frameBytes = double(frame->values.total() * frame->values.elemSize());
                frames.setWindow(std::size_t(std::clamp(
                    kHeldFrameBytes / std::max(1.0, 1.5 * frameBytes), 1.0, double(threads))));
            }
            frame->addTo(sum, sumCoverage, weight);
            ++added;
        }
        if (i == 0 || i % 10 != 0 || i == count - 1 || !reportsWanted())
            continue;
        std::optional<Image> preview;
        if (frame) {
            if (auto made = frame->preview(kPreviewLongestSide))
                preview = std::move(*made);
        }
        progressInformer(double(i) / double(count), preview,
                         formatted(LocalizedString::processerPipelineImageStackerProgress,
                                   {static_cast<long long>(i), static_cast<long long>(count)}));
    }
    if (added == 0) {
        logger_.error("Received nil trying to stack images");
        return std::unexpected(ImageAnalyzerError::unableToProcessData);
    }
    {
        const StageTimes::Scope timed(stageTimes_, PipelineStep::accumulate);
        detail::normalizeByCoverage(sum, sumCoverage);
        sumCoverage.release();
    }
    const PipelineImage stacked = PipelineImage::fromLinear(Image::fromMat(std::move(sum)));
    logger_.debug("Finished stacking images together");
    if (reportsWanted()) {
        std::optional<Image> preview;
        if (auto made = stacked.preview(kPreviewLongestSide))
            preview = std::move(*made);
        progressInformer(1.0, preview,
                         formatted(LocalizedString::processerPipelineImageStackerProgressSaving,
                                   {static_cast<long long>(count)}));
    }
    return stacked;
}

CoreImageStacker::CoreImageStacker(Logger &logger, Settings &settings, OperationQueue &mainQueue,
                                   OperationQueue &workQueue, StageTimes *stageTimes)
    : logger_(logger)
    , settings_(settings)
    , mainQueue_(mainQueue)
    , workQueue_(workQueue)
    , stageTimes_(stageTimes)
{}

void CoreImageStacker::stack(PipelineImages images, StackProgress progress,
                             StackCompletion completion, StackLeftOut leftOut)
{
    auto token = runs_.start();
    auto operation = std::make_shared<StackExposuresOperation>(std::move(images), logger_, stageTimes_);
    Settings &settings = settings_;
    operation->wantsProgress = [&settings] { return bool(settings.showStackProgress); };
    operation->progressInformer = [token, progress](double fraction,
                                                    const std::optional<Image> &preview,
                                                    const std::string &message) {
        if (!token->isCancelled() && progress)
            progress(fraction, preview, message);
    };
    OperationQueue &mainQueue = mainQueue_;
    const std::weak_ptr<StackExposuresOperation> weakOperation = operation;
    operation->setOnFinish(
        [&mainQueue, token, completion, leftOut, weakOperation](const auto &result) {
            StackResult delivered =
                result ? *result
                       : StackResult(std::unexpected(ImageAnalyzerError::unableToProcessData));
            std::vector<std::pair<std::size_t, ImageError>> leftOutFrames;
            if (const auto finished = weakOperation.lock())
                leftOutFrames = finished->leftOut();
            mainQueue.addOperation([token, completion, delivered = std::move(delivered), leftOut,
                                    leftOutFrames = std::move(leftOutFrames)] {
                if (token->isCancelled())
                    return;
                if (leftOut)
                    for (const auto &[index, error] : leftOutFrames)
                        leftOut(index, error);
                if (completion)
                    completion(delivered);
            });
        });
    {
        std::lock_guard lock(mutex_);
        std::erase_if(operations_, [](const auto &weak) { return weak.expired(); });
        operations_.push_back(operation);
    }
    workQueue_.addOperation(std::move(operation));
}

void CoreImageStacker::cancel()
{
    runs_.cancelAll();
    std::vector<std::weak_ptr<StackExposuresOperation>> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(operations_);
    }
    for (const auto &weak : running)
        if (auto operation = weak.lock())
            operation->cancel();
}

} // namespace orbiscribe
