// What a pipeline tells the screen that runs it.
#pragma once

#include "analysis/ImageAnalyzer.h"
#include "platform/imaging/Image.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace orbiscribe {

class PipelineStage;

/// The screen's side of a pipeline run. Each pipeline says on which thread it calls.
class ImageProcessorPipelineDelegate
{
public:
    virtual ~ImageProcessorPipelineDelegate() = default;

    /// The stage starts on the run's images.
    virtual void didStartStage(PipelineStage &stage) = 0;
    /// The stage has delivered its result, success or failure.
    virtual void didFinishStage(PipelineStage &stage) = 0;
    /// Progress of the whole run, `fraction` from 0 to 1.
    virtual void didReportProgress(const std::optional<Image> &preview,
                                   const std::optional<std::string> &message, double fraction) = 0;
    /// Every stage has finished and stacking (or encoding) begins.
    virtual void didStartStacking() = 0;
    /// The run has ended with the output file or a failure.
    virtual void
    didFinish(const std::expected<std::filesystem::path, ImageAnalyzerError> &result) = 0;
};

} // namespace orbiscribe
