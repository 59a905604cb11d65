// What a pipeline tells the screen that runs it.
#pragma once

#include "analysis/ImageAnalyzer.h"
#include "platform/imaging/Image.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

/// Why a chosen exposure is not in a run's result.
enum class LeftOutReason {
    /// Its stars match none of the exposures that were stacked.
    notAligned,
    /// More pixels than any camera makes, or more than the memory left holds.
    tooLarge,
    /// Missing, truncated or of a kind no decoder reads.
    unreadable,
    /// Its permissions do not let this user read it.
    notPermitted,
};

/// The reason an image that cannot be had gives to the photographer.
LeftOutReason leftOutReason(ImageError error);

/// A chosen exposure that a run's result leaves out, and why.
struct LeftOutExposure
{
    std::filesystem::path file;
    LeftOutReason reason = LeftOutReason::unreadable;
    /// What its reader found, when that is known ("image file is truncated"): the screen names
    /// an unreadable file's own fault.
    std::optional<ImageError> error = std::nullopt;

    bool operator==(const LeftOutExposure &) const = default;
};

/// What a run's result is made of: how many of the chosen exposures, and those left out, in
/// the order chosen.
struct ProcessedExposures
{
    std::size_t count = 0;
    std::vector<LeftOutExposure> leftOut;
};

class PipelineStage;
struct ImageWriteFailure;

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
    /// Which of the chosen exposures the result holds and which it leaves out, with why: before
    /// didFinish, from the stacking and timelapse pipelines, also before a failure that comes
    /// of the frames (too few could be read or aligned). Nothing by default.
    virtual void didProcessExposures(const ProcessedExposures &) {}
    /// The result was made and its file could not be written (a full disk): why, where, and
    /// the file's bytes kept to be saved later; before didFinish with the failure. Nothing by
    /// default.
    virtual void didFailToWrite(const ImageWriteFailure &) {}
    /// Every stage has finished and stacking (or encoding) begins.
    virtual void didStartStacking() = 0;
    /// The run has ended with the output file or a failure.
    virtual void
    didFinish(const std::expected<std::filesystem::path, ImageAnalyzerError> &result) = 0;
};

} // namespace orbiscribe
