// The first stage of stacking: hot and dead pixels removed from every exposure.
#pragma once

#include "pipelines/PipelineStage.h"
#include "pipelines/RunToken.h"

namespace orbiscribe {

class Logger;
class OperationQueue;

/// Marks every image for noise removal on the work queue (the pixels change when they are
/// rendered); reports once with the first image as preview, then completes, both on the main
/// queue. The logger and queues are borrowed and must outlive the stage's runs.
class SensorErrorRemover final : public PipelineStage
{
public:
    SensorErrorRemover(Logger &logger, OperationQueue &mainQueue, OperationQueue &workQueue);

    void process(PipelineImages images, StageProgress progress,
                 StageCompletion completion, StageLeftOut leftOut = {}) override;
    void cancel() override;

private:
    Logger &logger_;
    OperationQueue &mainQueue_;
    OperationQueue &workQueue_;
    RunTokens runs_;
};

} // namespace orbiscribe
