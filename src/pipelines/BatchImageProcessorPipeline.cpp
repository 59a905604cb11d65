// The run of the stacking pipeline, step by step, every callback checking its run's token.
#include "pipelines/BatchImageProcessorPipeline.h"

#include "foundation/Logger.h"
#include "pipelines/ImageManager.h"
#include "pipelines/ImageStacker.h"
#include "platform/application/Application.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/ImageError.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace orbiscribe {

PipelineImages loadImages(const std::vector<std::filesystem::path> &urls, Logger &logger)
{
    PipelineImages images;
    for (const auto &url : urls) {
        auto image = Image::fromFile(url);
        if (!image) {
            logger.warning("Left out " + url.filename().string() + ": " +
                           imageErrorMessage(image.error()));
            continue;
        }
        images.push_back(PipelineImage::fromEncoded(std::move(*image)));
    }
    return images;
}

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

struct BatchImageProcessorPipeline::Shared
{
    Logger &logger;
    Application &app;
    std::vector<std::shared_ptr<PipelineStage>> stages;
    std::shared_ptr<ImageStacker> stacker;
    OperationQueue &mainQueue;
    OperationQueue &workQueue;
    std::shared_ptr<ImageManager> imageManager;
    std::weak_ptr<ImageProcessorPipelineDelegate> delegate;
    RunTokens runs;
};

/// One run: its token and what its callbacks share. Lives in the callbacks.
struct BatchImageProcessorPipeline::Run
{
    std::shared_ptr<RunToken> token;
    std::weak_ptr<Shared> pipeline;
    std::chrono::steady_clock::time_point stackStart;

    /// The pipeline, while it lives and the run is not cancelled.
    std::shared_ptr<Shared> active() const
    {
        if (token->isCancelled())
            return nullptr;
        return pipeline.lock();
    }

    double total() const
    {
        const auto shared = pipeline.lock();
        return shared ? double(shared->stages.size()) + 1 : 1;
    }

    void reportProgress(const std::optional<Image> &preview,
                        const std::optional<std::string> &message, double fraction) const
    {
        const auto shared = active();
        if (!shared)
            return;
        shared->mainQueue.addOperation([run = *this, preview, message, fraction] {
            const auto current = run.active();
            if (!current)
                return;
            if (const auto delegate = current->delegate.lock())
                delegate->didReportProgress(preview, message, fraction);
        });
    }

    /// Posts the end of the run; a cancelled run's file is removed instead of handed out.
    void finish(PipelineResult result) const
    {
        const auto shared = pipeline.lock();
        if (!shared)
            return;
        shared->mainQueue.addOperation([run = *this, result = std::move(result)] {
            const auto current = run.pipeline.lock();
            if (run.token->isCancelled() || !current) {
                if (result && current)
                    current->imageManager->discard(*result);
                return;
            }
            current->app.setIdleTimerDisabled(false);
            if (const auto delegate = current->delegate.lock())
                delegate->didFinish(result);
        });
    }

    void runStages(PipelineImages images, std::size_t index) const;
    void stack(PipelineImages images) const;
    void write(const StackResult &stacked) const;
};

void BatchImageProcessorPipeline::Run::runStages(PipelineImages images, std::size_t index) const
{
    const auto shared = active();
    if (!shared)
        return;
    if (index >= shared->stages.size()) {
        shared->logger.debug("No stages left left. Going to process.");
        stack(std::move(images));
        return;
    }
    shared->logger.debug("Started pipeline stage number " + std::to_string(index + 1) + ".");
    const std::shared_ptr<PipelineStage> stage = shared->stages[index];
    const double total = double(shared->stages.size()) + 1;
    const Run run = *this;
    stage->process(
        std::move(images),
        [run, index, total](const std::optional<Image> &preview,
                            const std::optional<std::string> &message, double fraction) {
            run.reportProgress(preview, message, (double(index) + fraction) / total);
        },
        [run, index, total, stage](const StageResult &result) {
            const auto current = run.active();
            if (!current)
                return;
            if (const auto delegate = current->delegate.lock())
                delegate->didFinishStage(*stage);
            if (!result) {
                current->logger.error(std::string("Received ") +
                                      imageAnalyzerErrorName(result.error()) +
                                      " after processing image stage " +
                                      std::to_string(index + 1));
                run.finish(std::unexpected(result.error()));
                return;
            }
            current->logger.debug("Successfully processed, came back with " +
                                  std::to_string(result->size()) + " images");
            run.reportProgress(std::nullopt, std::nullopt, double(index + 1) / total);
            run.runStages(*result, index + 1);
        });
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
        finish(std::unexpected(stacked.error()));
        return;
    }
    const auto written = shared->imageManager->write(*stacked);
    if (!written) {
        shared->logger.error(std::string("Received ") + imageErrorMessage(written.error()) +
                             " trying to write image to a file");
        finish(std::unexpected(ImageAnalyzerError::unableToProcessData));
        return;
    }
    shared->logger.debug("Wrote image to file at " + written->string());
    finish(*written);
}

BatchImageProcessorPipeline::BatchImageProcessorPipeline(
    Logger &logger, Application &app, std::vector<std::shared_ptr<PipelineStage>> stages,
    std::shared_ptr<ImageStacker> stacker, OperationQueue &mainQueue, OperationQueue &workQueue,
    std::shared_ptr<ImageManager> imageManager)
    : shared_(new Shared{logger, app, std::move(stages), std::move(stacker), mainQueue, workQueue,
                         std::move(imageManager), {}, {}})
{}

BatchImageProcessorPipeline::~BatchImageProcessorPipeline()
{
    shared_->runs.cancelAll();
    shared_->app.setIdleTimerDisabled(false);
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
    Run run{shared_->runs.start(), shared_, {}};
    shared_->logger.debug("Started processing " + std::to_string(urls.size()) + " urls");
    // The files are read on a worker, never on the main thread.
    shared_->workQueue.addOperation([run, urls = std::move(urls)] {
        const auto shared = run.active();
        if (!shared)
            return;
        PipelineImages images = loadImages(urls, shared->logger);
        shared->logger.debug("Found " + std::to_string(images.size()) + " images for processing");
        if (images.size() < 2) {
            shared->logger.error("No images could be loaded, bailing");
            shared->mainQueue.addOperation([run] {
                const auto current = run.active();
                if (!current)
                    return;
                if (const auto delegate = current->delegate.lock())
                    delegate->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
            });
            return;
        }
        shared->mainQueue.addOperation([run, images = std::move(images)] {
            const auto current = run.active();
            if (!current)
                return;
            current->app.setIdleTimerDisabled(true);
            run.runStages(images, 0);
        });
    });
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
