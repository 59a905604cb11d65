// The stacking pipeline: load, run the stages, stack, write a PNG.
#pragma once

#include "pipelines/ImageProcessorPipeline.h"
#include "pipelines/PipelineStage.h"
#include "pipelines/RunToken.h"

#include <memory>
#include <vector>

namespace orbiscribe {

class Application;
class ImageManager;
class ImageStacker;
class Logger;
class OperationQueue;
class StageTimes;

/// Loads the files on the work queue, runs the stages in order, stacks what the last one gives
/// and writes it with the image manager on the work queue. Delegate calls arrive on the main
/// queue. Each run has its own token: cancel ends the run in progress and nothing else. The
/// borrowed references must outlive the pipeline; it may run many times, one after another.
/// With `stageTimes` (borrowed too), the writing of each result is timed.
class BatchImageProcessorPipeline final : public ImageProcessorPipeline
{
public:
    BatchImageProcessorPipeline(Logger &logger, Application &app,
                                std::vector<std::shared_ptr<PipelineStage>> stages,
                                std::shared_ptr<ImageStacker> stacker, OperationQueue &mainQueue,
                                OperationQueue &workQueue, std::shared_ptr<ImageManager> imageManager,
                                StageTimes *stageTimes = nullptr);
    /// Lets the machine sleep again.
    ~BatchImageProcessorPipeline() override;

    std::shared_ptr<ImageProcessorPipelineDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<ImageProcessorPipelineDelegate> delegate) override;
    void process(std::vector<std::filesystem::path> urls) override;
    void cancel() override;

    struct Shared;
    struct Run;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace orbiscribe
