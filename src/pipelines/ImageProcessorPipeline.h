// The interface of every pipeline that turns chosen image files into one output file.
#pragma once

#include "pipelines/ImageProcessorPipelineDelegate.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace orbiscribe {

/// A pipeline run by a screen: the screen sets itself as the delegate and calls `process`.
/// `process`, `cancel` and the delegate setter are called on the main thread.
class ImageProcessorPipeline
{
public:
    virtual ~ImageProcessorPipeline() = default;

    /// The delegate, held without ownership: empty when none is set or it has gone away.
    virtual std::shared_ptr<ImageProcessorPipelineDelegate> delegate() const = 0;
    virtual void setDelegate(std::weak_ptr<ImageProcessorPipelineDelegate> delegate) = 0;

    /// Starts a run over the files, in order; returns at once. The run ends with the
    /// delegate's `didFinish`, or silently after `cancel`.
    virtual void process(std::vector<std::filesystem::path> urls) = 0;
    /// Stops the run.
    virtual void cancel() = 0;
};

} // namespace orbiscribe
