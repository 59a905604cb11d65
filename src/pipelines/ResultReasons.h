// What a run's result leaves out, and why a run made nothing, in the words the photographer
// reads: the result screens show them, and the benches end with them.
#pragma once

#include "analysis/ImageAnalyzer.h"
#include "pipelines/ImageProcessorPipelineDelegate.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

struct ImageWriteFailure;

/// The chosen exposures a result leaves out, one a line with why: "Left out 2 of 6 exposures:",
/// then "M42_0004.NEF: cannot be aligned with the others". Empty when none is left out.
std::string leftOutReport(const std::vector<LeftOutExposure> &leftOut, std::size_t chosen);

/// Why a run of `chosen` exposures made nothing, as one sentence: fewer than two were chosen,
/// too few of them could be read, or (for a stack) those read cannot be aligned with each
/// other; else, and for a run that told nothing of its frames (`exposures` empty), "Unable to
/// process the images".
std::string nothingMadeReason(const std::optional<ProcessedExposures> &exposures,
                              std::size_t chosen, ImageAnalyzerError error);

/// Why a result that was made could not be written, where, and that it is kept until saved:
/// "The result could not be written in “…/.temporary”: the disk is full. …".
std::string unwrittenReason(const ImageWriteFailure &failure);

/// How many frames a timelapse holds: "12 frames went into the timelapse."
std::string timelapseFrameCount(std::size_t frames);

/// Why a timelapse's video could not be written and where; nothing of it is kept, its
/// choices stay to make it again once what refused it is mended (room, a writable disk) or
/// elsewhere: "The timelapse could not be written in “…/Documents”: the disk is full. …".
std::string timelapseUnwrittenReason(const ImageWriteFailure &failure);

/// How many exposures a stack holds: "6 exposures went into the stack."
std::string stackFrameCount(std::size_t exposures);

} // namespace orbiscribe
