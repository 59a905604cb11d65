// What a run of the batch and of the single-image pipeline have in common: the run's token, the
// delegate calls, the machine kept awake while the run works, and the run's end, its file
// handed out or, for a run cancelled meanwhile, discarded.
#pragma once

#include "foundation/Logger.h"
#include "pipelines/ImageManager.h"
#include "pipelines/ImageProcessorPipelineDelegate.h"
#include "pipelines/PipelineStage.h"
#include "pipelines/RunToken.h"
#include "platform/application/Application.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/ImageError.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe::detail {

/// Reads each file's header on the calling thread (a worker); a file that cannot be read as an
/// image is left out with a warning (and added to `leftOut`, when given), the others keep their
/// order.
PipelineImages loadImages(const std::vector<std::filesystem::path> &urls, Logger &logger,
                          std::vector<LeftOutExposure> *leftOut = nullptr);

/// What a pipeline shares with the callbacks of its runs. The borrowed references must
/// outlive the pipeline.
struct PipelineCore
{
    PipelineCore(Logger &log, Application &application, OperationQueue &main, OperationQueue &work,
                 std::shared_ptr<ImageManager> manager)
        : logger(log)
        , app(application)
        , mainQueue(main)
        , workQueue(work)
        , imageManager(std::move(manager))
    {}

    /// Ends every run and lets the machine sleep again.
    void endRuns()
    {
        runs.cancelAll();
        app.setIdleTimerDisabled(false);
    }

    Logger &logger;
    Application &app;
    OperationQueue &mainQueue;
    OperationQueue &workQueue;
    std::shared_ptr<ImageManager> imageManager;
    std::weak_ptr<ImageProcessorPipelineDelegate> delegate;
    RunTokens runs;
};

/// One run of a pipeline whose shared state `Core` is a PipelineCore. Copied into the run's
/// callbacks; each step does nothing once the run is cancelled or the pipeline is gone.
template <class Core> struct PipelineRun
{
    std::shared_ptr<RunToken> token;
    std::weak_ptr<Core> pipeline;

    /// The pipeline, while it lives and the run is not cancelled.
    std::shared_ptr<Core> active() const
    {
        if (token->isCancelled())
            return nullptr;
        return pipeline.lock();
    }

    /// Calls `call` with the delegate, here and now, while the run is active.
    template <class Call> void tellDelegate(const Call &call) const
    {
        const auto current = active();
        if (!current)
            return;
        if (const auto delegate = current->delegate.lock())
            call(*delegate);
    }

    /// Calls `call` with the delegate on the main queue, while the run is active there.
    template <class Call> void tellDelegateOnMain(Call call) const
    {
        const auto shared = active();
        if (!shared)
            return;
        shared->mainQueue.addOperation(
            [run = PipelineRun(*this), call = std::move(call)] { run.tellDelegate(call); });
    }

    /// Reads the files on the work queue, never on the main thread. Fewer than `fewest` images
    /// end the run with unableToProcessData; otherwise the machine is kept awake and `then`
    /// gets them on the main queue. `logsCount` logs how many were found. The files left out
    /// are added to `leftOut`, when given, before `then` runs.
    void load(std::vector<std::filesystem::path> urls, std::size_t fewest, bool logsCount,
              std::function<void(PipelineImages)> then,
              std::shared_ptr<std::vector<LeftOutExposure>> leftOut = nullptr) const
    {
        const auto core = pipeline.lock();
        if (!core)
            return;
        core->workQueue.addOperation([run = PipelineRun(*this), urls = std::move(urls), fewest,
                                      logsCount, then = std::move(then), leftOut] {
            const auto shared = run.active();
            if (!shared)
                return;
            PipelineImages images = loadImages(urls, shared->logger, leftOut.get());
            if (logsCount)
                shared->logger.debug("Found " + std::to_string(images.size()) +
                                     " images for processing");
            if (images.size() < fewest) {
                shared->logger.error("No images could be loaded, bailing");
                // The screen names the files that could not be read.
                if (leftOut)
                    run.tellDelegateOnMain(
                        [processed = ProcessedExposures{0, *leftOut}](
                            ImageProcessorPipelineDelegate &delegate) {
                            delegate.didProcessExposures(processed);
                        });
                run.tellDelegateOnMain([](ImageProcessorPipelineDelegate &delegate) {
                    delegate.didFinish(std::unexpected(ImageAnalyzerError::unableToProcessData));
                });
                return;
            }
            shared->mainQueue.addOperation([run, images = std::move(images), then]() mutable {
                const auto current = run.active();
                if (!current)
                    return;
                current->app.setIdleTimerDisabled(true);
                then(std::move(images));
            });
        });
    }

    /// Writes the run's output image on the calling thread (a worker) and answers its file; a
    /// file that cannot be written is logged, told to the delegate with its bytes, so that the
    /// result is not lost, and ends the run.
    std::optional<std::filesystem::path> writeOutput(Core &core, const PipelineImage &image) const
    {
        auto written = core.imageManager->write(image);
        if (!written) {
            const ImageWriteFailure &failure = written.error();
            core.logger.error(std::string("Received ") + imageErrorMessage(failure.error) +
                              " trying to write image to a file in " + failure.folder.string() +
                              (failure.cause ? ": " + failure.cause.message() : ""));
            tellDelegateOnMain([failure](ImageProcessorPipelineDelegate &delegate) {
                delegate.didFailToWrite(failure);
            });
            finish(std::unexpected(ImageAnalyzerError::unableToProcessData));
            return std::nullopt;
        }
        return std::move(*written);
    }

    /// Ends the run on the main queue: the machine may sleep again and the delegate gets the
    /// result. A run cancelled meanwhile hands out nothing, and its file is discarded.
    void finish(PipelineResult result) const
    {
        const auto shared = pipeline.lock();
        if (!shared)
            return;
        shared->mainQueue.addOperation([run = PipelineRun(*this), result = std::move(result)] {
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
};

} // namespace orbiscribe::detail
