// The single-image pipeline: one file, the manual adjustments, a PNG.
#pragma once

#include "pipelines/ImageProcessorPipeline.h"
#include "pipelines/PipelineStage.h"
#include "pipelines/RunToken.h"

#include <memory>

namespace orbiscribe {

class Application;
class ImageManager;
class Logger;
class OperationQueue;

/// Loads exactly one file on the work queue, runs the one stage and writes its one image with
/// the image manager on the work queue. Stage progress is passed on as the stage reports it;
/// everything else reaches the delegate on the main queue, but a wrong number of files is
/// reported at once. The borrowed references must outlive the pipeline.
class SingularImageProcessorPipeline final : public ImageProcessorPipeline
{
public:
    SingularImageProcessorPipeline(Logger &logger, Application &app,
                                   std::shared_ptr<PipelineStage> stage, OperationQueue &mainQueue,
                                   OperationQueue &workQueue,
                                   std::shared_ptr<ImageManager> imageManager);
    ~SingularImageProcessorPipeline() override;

    std::shared_ptr<ImageProcessorPipelineDelegate> delegate() const override;
    void setDelegate(std::weak_ptr<ImageProcessorPipelineDelegate> delegate) override;
    void process(std::vector<std::filesystem::path> urls) override;
    void cancel() override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace orbiscribe
