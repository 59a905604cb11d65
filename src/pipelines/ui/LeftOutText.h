// What the result screens say of the frames a run left out, and of a run that made nothing.
#pragma once

#include "analysis/ImageAnalyzer.h"
#include "pipelines/ImageProcessorPipelineDelegate.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace orbiscribe {

/// The chosen exposures a result leaves out, one a line with why: "Left out 2 of 6 exposures:",
/// then "M42_0004.NEF: cannot be aligned with the others". Empty when none is left out.
QString leftOutText(const std::vector<LeftOutExposure> &leftOut, std::size_t chosen);

/// Why a run of `chosen` exposures made nothing, as one sentence: too few of them could be
/// read, or (for a stack) those read cannot be aligned with each other; else, and for a run
/// that told nothing of its frames (`exposures` empty), "Unable to process the images".
QString nothingMadeText(const std::optional<ProcessedExposures> &exposures, std::size_t chosen,
                        ImageAnalyzerError error);

} // namespace orbiscribe
