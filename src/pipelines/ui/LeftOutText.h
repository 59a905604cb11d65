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

/// What went into a stack of `chosen` exposures: how many, then those left out with why (see
/// stackFrameCount and leftOutReport). Empty for a single exposure's edit with nothing left out.
QString stackContentsText(const ProcessedExposures &exposures, std::size_t chosen);

/// Why a run of `chosen` exposures made nothing, as one sentence (see nothingMadeReason).
QString nothingMadeText(const std::optional<ProcessedExposures> &exposures, std::size_t chosen,
                        ImageAnalyzerError error);

} // namespace orbiscribe
