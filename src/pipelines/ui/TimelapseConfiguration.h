// The timelapse choices as the router carries them between the selection and processor screens.
#pragma once

#include "pipelines/TimelapseImagePipeline.h"

#include <memory>

namespace orbiscribe {

/// The router only hands this on (it knows the type by name alone).
struct TimelapseConfiguration
{
    TimelapseImagePipeline::Configuration configuration;
};

inline std::shared_ptr<const TimelapseConfiguration>
routerConfiguration(const TimelapseImagePipeline::Configuration &configuration)
{
    return std::make_shared<const TimelapseConfiguration>(TimelapseConfiguration{configuration});
}

} // namespace orbiscribe
