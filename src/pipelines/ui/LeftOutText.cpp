// What the result screens say of the frames a run left out, and of a run that made nothing.
#include "pipelines/ui/LeftOutText.h"

#include "pipelines/ResultReasons.h"

namespace orbiscribe {

QString leftOutText(const std::vector<LeftOutExposure> &leftOut, std::size_t chosen)
{
    return QString::fromStdString(leftOutReport(leftOut, chosen));
}

QString stackContentsText(const ProcessedExposures &exposures, std::size_t chosen)
{
    // The count is the photographer's check that the stack holds the night, also when nothing
    // was left out; one exposure's edit is no stack.
    std::string text = chosen > 1 ? stackFrameCount(exposures.count) : std::string();
    const std::string leftOut = leftOutReport(exposures.leftOut, chosen);
    if (!text.empty() && !leftOut.empty())
        text += '\n';
    return QString::fromStdString(text + leftOut);
}

QString nothingMadeText(const std::optional<ProcessedExposures> &exposures, std::size_t chosen,
                        ImageAnalyzerError error)
{
    return QString::fromStdString(nothingMadeReason(exposures, chosen, error));
}

} // namespace orbiscribe
