// What the result screens say of the frames a run left out, and of a run that made nothing.
#pragma once

#include "analysis/ImageAnalyzer.h"
#include "pipelines/ImageProcessorPipelineDelegate.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace orbiscribe {

/// The chosen exposures a result leaves out, one a line with why (see leftOutReport).
QString leftOutText(const std::vector<LeftOutExposure> &leftOut, std::size_t chosen);

/// Why a run of `chosen` exposures made nothing, as one sentence (see nothingMadeReason).
QString nothingMadeText(const std::optional<ProcessedExposures> &exposures, std::size_t chosen,
                        ImageAnalyzerError error);

} // namespace orbiscribe
