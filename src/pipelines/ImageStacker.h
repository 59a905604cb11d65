// The stacker: aligned exposures of one scene averaged into one image.
#pragma once

#include "foundation/ValueOperation.h"
#include "pipelines/PipelineStage.h"
#include "pipelines/RunToken.h"

#include <functional>
#include <optional>
#include <string>

namespace orbiscribe {

class Logger;
class OperationQueue;
class Settings;
class StageTimes;

using StackResult = std::expected<PipelineImage, ImageAnalyzerError>;
/// Fraction (0 to 1), optional preview and message.
using StackProgress = std::function<void(double fraction, const std::optional<Image> &preview,
                                         const std::string &message)>;
using StackCompletion = std::function<void(const StackResult &)>;
/// A frame the stack leaves out: its position in the list and why it could not be had.
using StackLeftOut = std::function<void(std::size_t index, ImageError error)>;

class ImageStacker
{
public:
    virtual ~ImageStacker() = default;

    /// Returns at once; the completion comes on the main queue, or never once cancelled, after
    /// `leftOut` (when given) for each frame left out.
    virtual void stack(PipelineImages images, StackProgress progress, StackCompletion completion,
                       StackLeftOut leftOut = {}) = 0;
    /// Stops the stacker's runs; other services' work is never touched.
    virtual void cancel() = 0;
};

/// The coverage-weighted mean of the images, accumulated one frame at a time in list order
/// into the first image's frame.
class StackExposuresOperation final : public ValueOperation<PipelineImage, ImageAnalyzerError>
{
public:
    /// With `stageTimes` (borrowed), the frames' reading and rendering, the moves and the adding
    /// are timed.
    StackExposuresOperation(PipelineImages images, Logger &logger,
                            StageTimes *stageTimes = nullptr);

    /// Called on the operation's thread with (fraction, preview, message); set it before the
    /// operation is queued.
    std::function<void(double, const std::optional<Image> &, const std::string &)>
        progressInformer;
    /// Asked before a report is prepared, so that no preview is made for a report nobody
    /// shows; unset means always.
    std::function<bool()> wantsProgress;

    /// The frames left out (position in the list, why), once the operation has finished.
    const std::vector<std::pair<std::size_t, ImageError>> &leftOut() const { return leftOut_; }

protected:
    OptionalResult calculateResult() override;

private:
    bool reportsWanted() const;

    PipelineImages images_;
    Logger &logger_;
    StageTimes *stageTimes_;
    std::vector<std::pair<std::size_t, ImageError>> leftOut_;
};

/// Runs one StackExposuresOperation per stack on the work queue. The settings' stack-progress
/// flag decides, at each report, whether progress is passed on. Borrowed references (and
/// `stageTimes`, which times the runs when given) must outlive the runs.
class CoreImageStacker final : public ImageStacker
{
public:
    CoreImageStacker(Logger &logger, Settings &settings, OperationQueue &mainQueue,
                     OperationQueue &workQueue, StageTimes *stageTimes = nullptr);

    void stack(PipelineImages images, StackProgress progress, StackCompletion completion,
               StackLeftOut leftOut = {}) override;
    void cancel() override;

private:
    Logger &logger_;
    Settings &settings_;
    OperationQueue &mainQueue_;
    OperationQueue &workQueue_;
    StageTimes *stageTimes_;
    RunTokens runs_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<StackExposuresOperation>> operations_;
};

} // namespace orbiscribe
