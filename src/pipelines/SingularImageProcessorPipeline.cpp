// The run of the single-image pipeline.
#include "pipelines/SingularImageProcessorPipeline.h"

#include "foundation/Logger.h"
#include "pipelines/ImageManager.h"
#include "pipelines/detail/PipelineRun.h"
#include "platform/application/Application.h"
#include "platform/dispatch/OperationQueue.h"

namespace orbiscribe {

// This is the state that the pipeline and every copy of a run point to: the common pipeline core
// plus the one stage that each run passes its images through.
struct SingularImageProcessorPipeline::Shared : detail::PipelineCore
{
    std::shared_ptr<PipelineStage> stage;
};

namespace {

struct SingleRun : detail::PipelineRun<SingularImageProcessorPipeline::Shared>
{
    // This runs on the work queue and finishes the run exactly once, unless writeOutput yields
    // nothing. A stage error is logged and passed on. Any image count other than one, for example
    // zero or two, finishes with unableToProcessData.
    void write(const StageResult &result) const
    {
        // A run that active() no longer yields, such as a cancelled one, writes nothing and does
        // not finish.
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
        if (const auto written = writeOutput(*shared, result->front()))
            finish(*written);
    }

    void runStage(PipelineImages images) const
    {
        const auto shared = active();
        if (!shared)
            return;
        // The stage pointer is copied so that the completion callback holds the same stage it
        // names in didFinishStage.
        const std::shared_ptr<PipelineStage> stage = shared->stage;
        if (const auto delegate = shared->delegate.lock())
            delegate->didStartStage(*stage);
        // This copy, holding the token and the shared state, travels into both callbacks so they
        // can ask active() themselves.
        const SingleRun run = *this;
        stage->process(
            std::move(images),
            // Passed on as the stage reports it, on the stage's thread.
            [run](const std::optional<Image> &preview, const std::optional<std::string> &message,
                  double fraction) {
                run.tellDelegate([&](ImageProcessorPipelineDelegate &delegate) {
                    delegate.didReportProgress(preview, message, fraction);
                });
            },
            [run, stage](const StageResult &result) {
                // A stage completion that arrives after the run was cancelled is dropped before
                // the delegate hears didFinishStage.
                const auto current = run.active();
                if (!current)
                    return;
                if (const auto delegate = current->delegate.lock())
                    delegate->didFinishStage(*stage);
                // Writing moves to the work queue rather than running on whatever thread the stage
                // completed on.
                current->workQueue.addOperation([run, result] { run.write(result); });
            });
    }
};

} // namespace

SingularImageProcessorPipeline::SingularImageProcessorPipeline(
    Logger &logger, Application &app, std::shared_ptr<PipelineStage> stage,
    OperationQueue &mainQueue, OperationQueue &workQueue,
    std::shared_ptr<ImageManager> imageManager)
    : shared_(new Shared{{logger, app, mainQueue, workQueue, std::move(imageManager)},
                         std::move(stage)})
{}

SingularImageProcessorPipeline::~SingularImageProcessorPipeline()
{
    // Ending the runs here keeps callbacks that are still queued from acting for a pipeline that
    // is gone.
    shared_->endRuns();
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
    // A wrong file count is reported at once on the caller's thread, and no token is started.
    if (urls.size() != 1) {
        if (const auto delegate = shared_->delegate.lock())
            delegate->didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
        return;
    }
    const SingleRun run{{shared_->runs.start(), shared_}};
    // At least one image must load, and the count is not logged.
    run.load(std::move(urls), /*fewest=*/1, /*logsCount=*/false,
             [run](PipelineImages images) { run.runStage(std::move(images)); });
}

void SingularImageProcessorPipeline::cancel()
{
    // Tokens are cancelled first so late callbacks are ignored. The stage then stops its own work,
    // and idle sleep is allowed again.
    shared_->runs.cancelAll();
    shared_->stage->cancel();
    shared_->app.setIdleTimerDisabled(false);
}

} // namespace orbiscribe
