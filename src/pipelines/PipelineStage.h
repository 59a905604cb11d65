// The interface of one step of a pipeline over a list of images, and its values.
#pragma once

#include "analysis/ImageAnalyzer.h"
#include "pipelines/PipelineImage.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageError.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

/// The case name, as log lines show it ("unableToProcessData", "imageDoesntMatch").
const char *imageAnalyzerErrorName(ImageAnalyzerError error);

using PipelineImages = std::vector<PipelineImage>;
using StageResult = std::expected<PipelineImages, ImageAnalyzerError>;
/// Optional preview, optional message and the fraction of the stage done (0 to 1).
using StageProgress = std::function<void(const std::optional<Image> &preview,
                                         const std::optional<std::string> &message,
                                         double fraction)>;
using StageCompletion = std::function<void(const StageResult &)>;
/// An image a stage leaves out for a reason of its file's (unreadable, too large): its place in
/// the list the stage was given, and why.
using StageLeftOut = std::function<void(std::size_t index, ImageError error)>;
/// The output file of a pipeline run, or why there is none.
using PipelineResult = std::expected<std::filesystem::path, ImageAnalyzerError>;

/// One step of a pipeline over a list of images.
class PipelineStage
{
public:
    virtual ~PipelineStage() = default;

    /// Returns at once. The completion comes exactly once per call, on the stage's main queue,
    /// unless the call is cancelled; it may hold fewer images than it was given. `leftOut`
    /// (when given) hears, before the completion, of each image left out because it could not
    /// be read, where the stage can tell.
    virtual void process(PipelineImages images, StageProgress progress,
                         StageCompletion completion, StageLeftOut leftOut = {}) = 0;
    /// Stops this stage's calls in progress; none of them completes afterwards. Other
    /// services' work is never touched.
    virtual void cancel() = 0;
};

} // namespace orbiscribe
