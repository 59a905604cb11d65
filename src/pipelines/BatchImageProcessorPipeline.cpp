// The run of the stacking pipeline, step by step, every callback checking its run's token.
#include "pipelines/BatchImageProcessorPipeline.h"

#include "foundation/Logger.h"
#include "foundation/StageTimes.h"
#include "pipelines/ImageManager.h"
#include "pipelines/ImageStacker.h"
#include "pipelines/detail/PipelineRun.h"
#include "platform/application/Application.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/FrameMemory.h"
#include "platform/imaging/ImageError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace orbiscribe {

static std::string isoDate(std::chrono::system_clock::time_point date)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

static std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

struct BatchImageProcessorPipeline::Shared : detail::PipelineCore
{
    std::vector<std::shared_ptr<PipelineStage>> stages;
    std::shared_ptr<ImageStacker> stacker;
    StageTimes *stageTimes = nullptr;
};

/// What became of a run's files, told to the screen with the result.
struct ExposureAccount
{
    std::vector<std::filesystem::path> chosen;
    std::vector<LeftOutExposure> leftOut;
    std::size_t stacked = 0;

    /// Each file once, with the first reason found: a file a stage could not read is not
    /// also one it could not align.
    void leaveOut(const std::optional<std::filesystem::path> &file, LeftOutReason reason,
                  std::optional<ImageError> error = std::nullopt)
    {
        if (file && !isLeftOut(*file))
            leftOut.push_back({*file, reason, error});
    }
    void leaveOut(const std::optional<std::filesystem::path> &file, ImageError error)
    {
        leaveOut(file, leftOutReason(error), error);
    }
    bool isLeftOut(const std::filesystem::path &file) const
    {
        return std::ranges::any_of(leftOut, [&](const LeftOutExposure &exposure) {
            return exposure.file == file;
        });
    }

    /// The exposures left out in the order they were chosen.
    ProcessedExposures processed() const
    {
        ProcessedExposures exposures{stacked, leftOut};
        const auto place = [this](const LeftOutExposure &exposure) {
            return std::ranges::find(chosen, exposure.file) - chosen.begin();
        };
        std::ranges::stable_sort(exposures.leftOut, {}, place);
        return exposures;
    }
};

/// One run: its token and what its callbacks share. Lives in the callbacks.
struct BatchImageProcessorPipeline::Run : detail::PipelineRun<Shared>
{
    std::chrono::steady_clock::time_point stackStart;
    std::shared_ptr<ExposureAccount> account = std::make_shared<ExposureAccount>();
    // Frame buffers and the star search's working buffers freed by one frame serve the next,
    // through the star search and the stack, for as long as the run's callbacks live, and go
    // back with them.
    std::shared_ptr<const FrameSeriesMemory> frameMemory = std::make_shared<FrameSeriesMemory>();

    void reportProgress(const std::optional<Image> &preview,
                        const std::optional<std::string> &message, double fraction) const
    {
        tellDelegateOnMain([preview, message, fraction](ImageProcessorPipelineDelegate &delegate) {
            delegate.didReportProgress(preview, message, fraction);
        });
    }

    void runStages(PipelineImages images, std::size_t index) const;
    void stack(PipelineImages images) const;
    void write(const StackResult &stacked) const;
    /// Ends the run without a result, telling first what became of each file, so that the
    /// screen can name the frames of a run that made nothing.
    void fail(ImageAnalyzerError error) const
    {
        account->stacked = 0;
        tellDelegateOnMain(
            [processed = account->processed()](ImageProcessorPipelineDelegate &delegate) {
                delegate.didProcessExposures(processed);
            });
        finish(std::unexpected(error));
    }
};

void BatchImageProcessorPipeline::Run::runStages(PipelineImages images, std::size_t index) const
{
    const auto shared = active();
    if (!shared)
        return;
    if (index >= shared->stages.size()) {
        shared->logger.debug("No stages left. Going to process.");
        stack(std::move(images));
        return;
    }
    shared->logger.debug("Started pipeline stage number " + std::to_string(index + 1) + ".");
    const std::shared_ptr<PipelineStage> stage = shared->stages[index];
    const double total = double(shared->stages.size()) + 1;
    const Run run = *this;
    std::vector<std::optional<std::filesystem::path>> given;
    for (const PipelineImage &image : images)
        given.push_back(image.sourceFile());
    const auto leftOut = [run, given](std::size_t at, ImageError error) {
        if (at < given.size())
            run.account->leaveOut(given[at], error);
    };
    stage->process(
        std::move(images),
        [run, index, total](const std::optional<Image> &preview,
                            const std::optional<std::string> &message, double fraction) {
            run.reportProgress(preview, message, (double(index) + fraction) / total);
        },
        [run, index, total, stage, given = std::move(given)](const StageResult &result) {
            const auto current = run.active();
            if (!current)
                return;
            if (const auto delegate = current->delegate.lock())
                delegate->didFinishStage(*stage);
            if (!result) {
                current->logger.error(std::string("Received ") +
                                      imageAnalyzerErrorName(result.error()) +
                                      " after processing image stage " + std::to_string(index + 1));
                // Frames that could be read and that the alignment still could not match could
                // not be aligned with each other; with fewer than two of them, nothing could be
                // read to align.
                const auto readable = std::ranges::count_if(given, [&](const auto &file) {
                    return file && !run.account->isLeftOut(*file);
                });
                if (readable >= 2 && result.error() == ImageAnalyzerError::imageDoesntMatch)
                    for (const auto &file : given)
                        run.account->leaveOut(file, LeftOutReason::notAligned);
                run.fail(result.error());
                return;
            }
            current->logger.debug("Successfully processed, came back with " +
                                  std::to_string(result->size()) + " images");
            // The only stage that lets frames go is the alignment, which leaves out those it
            // cannot read (told above) and those it cannot place on the reference.
            for (const auto &file : given)
                if (std::ranges::none_of(*result, [&](const PipelineImage &image) {
                        return image.sourceFile() == file;
                    }))
                    run.account->leaveOut(file, LeftOutReason::notAligned);
            run.reportProgress(std::nullopt, std::nullopt, double(index + 1) / total);
            run.runStages(*result, index + 1);
        },
        leftOut);
    if (const auto delegate = shared->delegate.lock())
        delegate->didStartStage(*stage);
}

void BatchImageProcessorPipeline::Run::stack(PipelineImages images) const
{
    const auto shared = active();
    if (!shared)
        return;
    if (const auto delegate = shared->delegate.lock())
        delegate->didStartStacking();
    Run run = *this;
    run.stackStart = std::chrono::steady_clock::now();
    shared->logger.debug("Beginning to stack images. Currently date: " +
                         isoDate(std::chrono::system_clock::now()));
    const double stages = double(shared->stages.size());
    run.account->stacked = images.size();
    std::vector<std::optional<std::filesystem::path>> files;
    for (const PipelineImage &image : images)
        files.push_back(image.sourceFile());
    shared->stacker->stack(
        std::move(images),
        [run, stages](double fraction, const std::optional<Image> &preview,
                      const std::string &message) {
            run.reportProgress(preview, message, (stages + fraction) / (stages + 1));
        },
        [run](const StackResult &stacked) {
            const auto current = run.active();
            if (!current)
                return;
            current->workQueue.addOperation([run, stacked] { run.write(stacked); });
            const std::chrono::duration<double> took =
                std::chrono::steady_clock::now() - run.stackStart;
            current->logger.debug("Took " + seconds(took.count()) +
                                  " seconds to stack and render the image.");
        },
        [run, files = std::move(files)](std::size_t index, ImageError error) {
            run.account->stacked -= 1;
            if (index < files.size())
                run.account->leaveOut(files[index], error);
        });
}

void BatchImageProcessorPipeline::Run::write(const StackResult &stacked) const
{
    const auto shared = active();
    if (!shared)
        return;
    if (!stacked) {
        shared->logger.error(std::string("Received ") + imageAnalyzerErrorName(stacked.error()) +
                             " after trying to stack the images.");
        fail(stacked.error());
        return;
    }
    // What the stack holds, told also when its file cannot be written: the screen keeps such a
    // stack to be saved.
    tellDelegateOnMain(
        [processed = account->processed()](ImageProcessorPipelineDelegate &delegate) {
            delegate.didProcessExposures(processed);
        });
    const auto written = [&] {
        const StageTimes::Scope timed(shared->stageTimes, PipelineStep::write);
        return writeOutput(*shared, *stacked);
    }();
    if (!written)
        return;
    shared->logger.debug("Wrote image to file at " + written->string());
    finish(*written);
}

BatchImageProcessorPipeline::BatchImageProcessorPipeline(
    Logger &logger, Application &app, std::vector<std::shared_ptr<PipelineStage>> stages,
    std::shared_ptr<ImageStacker> stacker, OperationQueue &mainQueue, OperationQueue &workQueue,
    std::shared_ptr<ImageManager> imageManager, StageTimes *stageTimes)
    : shared_(new Shared{{logger, app, mainQueue, workQueue, std::move(imageManager)},
                         std::move(stages),
                         std::move(stacker),
                         stageTimes})
{}

BatchImageProcessorPipeline::~BatchImageProcessorPipeline()
{
    shared_->endRuns();
}

std::shared_ptr<ImageProcessorPipelineDelegate> BatchImageProcessorPipeline::delegate() const
{
    return shared_->delegate.lock();
}

void BatchImageProcessorPipeline::setDelegate(
    std::weak_ptr<ImageProcessorPipelineDelegate> delegate)
{
    shared_->delegate = std::move(delegate);
}

void BatchImageProcessorPipeline::process(std::vector<std::filesystem::path> urls)
{
    Run run{{shared_->runs.start(), shared_}, {}};
    run.account->chosen = urls;
    shared_->logger.debug("Started processing " + std::to_string(urls.size()) + " urls");
    // The load adds the files it cannot read before the stages start.
    run.load(
        std::move(urls), /*fewest=*/2, /*logsCount=*/true,
        [run](PipelineImages images) { run.runStages(std::move(images), 0); },
        std::shared_ptr<std::vector<LeftOutExposure>>(run.account, &run.account->leftOut));
}

void BatchImageProcessorPipeline::cancel()
{
    shared_->runs.cancelAll();
    for (const auto &stage : shared_->stages)
        stage->cancel();
    shared_->stacker->cancel();
    shared_->app.setIdleTimerDisabled(false);
}

} // namespace orbiscribe
