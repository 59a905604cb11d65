// The run of the single-image pipeline.
#include "pipelines/SingularImageProcessorPipeline.h"

#include "foundation/Logger.h"
#include "pipelines/BatchImageProcessorPipeline.h"
#include "pipelines/ImageManager.h"
#include "platform/application/Application.h"
#include "platform/dispatch/OperationQueue.h"

namespace orbiscribe {

struct SingularImageProcessorPipeline::Shared
{
    Logger &logger;
    Application &app;
    std::shared_ptr<PipelineStage> stage;
    OperationQueue &mainQueue;
    OperationQueue &workQueue;
    std::shared_ptr<ImageManager> imageManager;
    std::weak_ptr<ImageProcessorPipelineDelegate> delegate;
    RunTokens runs;
};

namespace {

struct SingleRun
{
    std::shared_ptr<RunToken> token;
    std::weak_ptr<SingularImageProcessorPipeline::Shared> pipeline;

    std::shared_ptr<SingularImageProcessorPipeline::Shared> active() const
    {
        if (token->isCancelled())
            return nullptr;
        return pipeline.lock();
    }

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

    void write(const StageResult &result) const
    {
        const auto shared = active();
        if (!shared)
            return;
        if (!result) {
            shared->logger.error(std::string("Received ") + imageAnalyzerErrorName(result.error()) +
                                 " after trying to edit the images.");
            finish(std::unexpected(result.error()));
            return;
        }
        if (result->size() != 1) {
            finish(std::unexpected(ImageAnalyzerError::unableToProcessData));
            return;
        }
        const auto written = shared->imageManager->write(result->front());
        if (!written) {
            shared->logger.error(std::string("Received ") + imageErrorMessage(written.error()) +
                                 " trying to write image to a file");
            finish(std::unexpected(ImageAnalyzerError::unableToProcessData));
            return;
        }
        finish(*written);
    }

    void runStage(PipelineImages images) const
    {
        const auto shared = active();
        if (!shared)
            return;
        shared->app.setIdleTimerDisabled(true);
        const std::shared_ptr<PipelineStage> stage = shared->stage;
        if (const auto delegate = shared->delegate.lock())
            delegate->didStartStage(*stage);
        const SingleRun run = *this;
        stage->process(
            std::move(images),
            [run](const std::optional<Image> &preview, const std::optional<std::string> &message,
                  double fraction) {
                const auto current = run.active();
                if (!current)
                    return;
                if (const auto delegate = current->delegate.lock())
                    delegate->didReportProgress(preview, message, fraction);
            },
            [run, stage](const StageResult &result) {
                const auto current = run.active();
                if (!current)
                    return;
                if (const auto delegate = current->delegate.lock())
                    delegate->didFinishStage(*stage);
                current->workQueue.addOperation([run, result] { run.write(result); });
            });
    }
};

} // namespace

SingularImageProcessorPipeline::SingularImageProcessorPipeline(
    Logger &logger, Application &app, std::shared_ptr<PipelineStage> stage,
    OperationQueue &mainQueue, OperationQueue &workQueue, std::shared_ptr<ImageManager> imageManager)
    : shared_(new Shared{logger, app, std::move(stage), mainQueue, workQueue,
                         std::move(imageManager), {}, {}})
{}

SingularImageProcessorPipeline::~SingularImageProcessorPipeline()
{
    shared_->runs.cancelAll();
    shared_->app.setIdleTimerDisabled(false);
}

std::shared_ptr<ImageProcessorPipelineDelegate> SingularImageProcessorPipeline::delegate() const
{
    return shared_->delegate.lock();
}

void SingularImageProcessorPipeline::setDelegate(
    std::weak_ptr<ImageProcessorPipelineDelegate> delegate)
{
    shared_->delegate = std::move(delegate);
}

void SingularImageProcessorPipeline::process(std::vector<std::filesystem::path> urls)
{
    if (urls.size() != 1) {
        if (const auto delegate = shared_->delegate.lock())
            delegate->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
        return;
    }
    SingleRun run{shared_->runs.start(), shared_};
    shared_->workQueue.addOperation([run, urls = std::move(urls)] {
        const auto shared = run.active();
        if (!shared)
            return;
        PipelineImages images = loadImages(urls, shared->logger);
        if (images.empty()) {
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
        shared->mainQueue.addOperation([run, images = std::move(images)] { run.runStage(images); });
    });
}

void SingularImageProcessorPipeline::cancel()
{
    shared_->runs.cancelAll();
    shared_->stage->cancel();
    shared_->app.setIdleTimerDisabled(false);
}

} // namespace orbiscribe
