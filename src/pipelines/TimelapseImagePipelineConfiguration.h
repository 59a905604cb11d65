// The choices of one timelapse, kept apart from the video writer so that the router can carry
// them from the pipeline-selection screen to the timelapse screen without knowing the writer.
#pragma once

#include "platform/imaging/Geometry.h"

namespace orbiscribe {

/// How an image whose aspect ratio differs from the video's is placed, centred.
enum class TimelapseResizeMode {
    /// Scaled to fit whole inside the frame, with black bars where it does not reach.
    scaleAspectFit,
    /// Scaled to cover the whole frame; what overhangs is cropped.
    scaleAspectFill,
    /// Not scaled: cropped or surrounded by black bars.
    center,
};

/// The writer's `TimelapseImagePipeline::Configuration`: the choices made on the
/// pipeline-selection screen.
struct TimelapseImagePipelineConfiguration
{
    int frameRate = 30;
    Size resolution{1920, 1080};
    TimelapseResizeMode resizeMode = TimelapseResizeMode::scaleAspectFill;

    friend bool operator==(const TimelapseImagePipelineConfiguration &,
                           const TimelapseImagePipelineConfiguration &) = default;
};

} // namespace orbiscribe
