// What the result screens say of the frames a run left out, and of a run that made nothing.
#include "pipelines/ui/LeftOutText.h"

#include "pipelines/ResultReasons.h"

namespace orbiscribe {

QString leftOutText(const std::vector<LeftOutExposure> &leftOut, std::size_t chosen)
{
    return QString::fromStdString(leftOutReport(leftOut, chosen));
}

QString nothingMadeText(const std::optional<ProcessedExposures> &exposures, std::size_t chosen,
                        ImageAnalyzerError error)
{
    return QString::fromStdString(nothingMadeReason(exposures, chosen, error));
}

} // namespace orbiscribe
