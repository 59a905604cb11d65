// Nikon value labels: the texts a photographer reads on the camera for its property values.
#pragma once

#include "ptp/PTPCamera.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orbiscribe::nikon {

/// The labels of a standard property's values on Nikon bodies (offered as the camera lists
/// them), or null for a property without its own Nikon labels.
const PTPValueLabelMap *standardPropertyLabels(std::uint16_t code);
/// The labels of a Nikon property whose values are the map's keys, or null. ExposureDelayMode
/// has two maps (exposureDelayLabels).
const PTPValueLabelMap *vendorPropertyLabels(std::uint16_t code);
/// ExposureDelayMode's labels for a camera whose maximum is 1 (off, on) or 3 (3 s to off).
const PTPValueLabelMap &exposureDelayLabels(bool fourSteps);
/// CompressionSetting's Nikon labels (raw is NEF, raw plus JPEG from 8 on).
const PTPValueLabelMap &compressionSettingLabels();
/// The name of the lens with a LensID, or nothing for an ID this table does not know.
std::optional<std::string> lensName(std::int64_t lensID);

} // namespace orbiscribe::nikon
