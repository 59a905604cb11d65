// What a run's result leaves out, and why a run made nothing.
#include "pipelines/ResultReasons.h"

#include "foundation/LocalizedString.h"
#include "foundation/SaveFailureCause.h"
#include "pipelines/ImageManager.h"

#include <algorithm>
#include <cerrno>

namespace orbiscribe {

static const char *leftOutWhy(const LeftOutExposure &exposure)
{
    switch (exposure.reason) {
    case LeftOutReason::notAligned:
        return "cannot be aligned with the others";
    case LeftOutReason::tooLarge:
        return "too large to load";
    case LeftOutReason::unreadable:
        // Cut off, empty or not a picture at all: each has its own remedy.
        return exposure.error ? imageErrorMessage(*exposure.error) : "unreadable";
    case LeftOutReason::notPermitted:
        return "no permission to read it";
    }
    std::unreachable();
}

std::string leftOutReport(const std::vector<LeftOutExposure> &leftOut, std::size_t chosen)
{
    if (leftOut.empty())
        return {};
    std::string report = "Left out " + std::to_string(leftOut.size()) + " of " +
                         std::to_string(chosen) + " exposures:";
    for (const LeftOutExposure &exposure : leftOut)
        report += "\n" + exposure.file.filename().string() + ": " + leftOutWhy(exposure);
    return report;
}

std::string nothingMadeReason(const std::optional<ProcessedExposures> &exposures,
                              std::size_t chosen, ImageAnalyzerError error)
{
    const std::string unable = localized(LocalizedString::imageAnalyzerError);
    // Without an account of the frames (a run that failed before reading any, a single
    // picture's edit), only the general words.
    if (!exposures)
        return unable;
    // Too few chosen is known before any file is read.
    if (chosen < 2)
        return formatted(LocalizedString::imageAnalyzerErrorTooFewChosen, {unable, chosen});
    const auto unreadable = std::size_t(
        std::ranges::count_if(exposures->leftOut, [](const LeftOutExposure &exposure) {
            return exposure.reason != LeftOutReason::notAligned;
        }));
    const std::size_t readable = chosen > unreadable ? chosen - unreadable : 0;
    if (readable < 2)
        return unable + ": at least two exposures that can be read are needed, and " +
               std::to_string(readable) + " of the " + std::to_string(chosen) + " chosen can be.";
    if (error == ImageAnalyzerError::imageDoesntMatch || exposures->leftOut.size() == chosen)
        return unable + ": no two of the exposures can be aligned with each other.";
    return unable;
}

std::string unwrittenReason(const ImageWriteFailure &failure)
{
    const std::string why =
        failure.cause ? saveFailureCause(failure.cause) : imageErrorMessage(failure.error);
    return formatted(LocalizedString::imageProcessorProgressInformerUnableToWrite,
                     {failure.folder.string(), why});
}

std::string timelapseFrameCount(std::size_t frames)
{
    return formatted(LocalizedString::timelapseProcessorFrameCount, {frames});
}

/// When a video the disk refused for `cause` can be made in the same folder again: what mends
/// that cause, not always room.
static const char *remedy(std::error_code cause)
{
    if (cause.category() == std::generic_category() || cause.category() == std::system_category()) {
        switch (cause.value()) {
        case ENOSPC:
        case EDQUOT:
            return "once there is room";
        case EROFS:
            return "once the disk can be written to again";
        case EACCES:
        case EPERM:
            return "once you may write there";
        case ENOENT:
            return "once the folder is there again";
        default:
            break;
        }
    }
    return "once the disk takes it";
}

std::string timelapseUnwrittenReason(const ImageWriteFailure &failure)
{
    return formatted(LocalizedString::timelapseProcessorUnableToWrite,
                     {failure.folder.string(), saveFailureCause(failure.cause),
                      remedy(failure.cause)});
}

std::string stackFrameCount(std::size_t exposures)
{
    if (exposures == 1)
        return localized(LocalizedString::imageProcessorFrameCountOne);
    return formatted(LocalizedString::imageProcessorFrameCount, {exposures});
}

} // namespace orbiscribe
