// Canon value labels: the texts shown for the raw codes of Canon properties.
#pragma once

#include "ptp/PTPCamera.h"

#include <cstdint>
#include <string>

namespace orbiscribe::canonLabels {

// Each map is built once, on first use, and never changes.
/// Aperture, 0xD101 (list).
const PTPValueLabelMap &aperture();
/// Shutter speed, 0xD102 (list); 0x0C is Bulb.
const PTPValueLabelMap &shutterSpeed();
/// ISO speed, 0xD103 (list).
const PTPValueLabelMap &isoSpeed();
/// Exposure compensation, 0xD104 (list), as an unsigned byte.
const PTPValueLabelMap &exposureCompensation();
/// Exposure mode, 0xD105 (interval).
const PTPValueLabelMap &exposureMode();
/// Drive mode, 0xD106 (list).
const PTPValueLabelMap &driveMode();
/// Metering mode, 0xD107 (list).
const PTPValueLabelMap &meteringMode();
/// Focus mode, 0xD108 (list).
const PTPValueLabelMap &focusMode();
/// White balance, 0xD109 and 0xD1B4 (list).
const PTPValueLabelMap &whiteBalance();
/// Colour space, 0xD10F (list).
const PTPValueLabelMap &colorSpace();
/// Picture style, 0xD110 (list).
const PTPValueLabelMap &pictureStyle();
/// One image of an image format, 0xD120-0xD123, by its 32-bit packing.
const PTPValueLabelMap &imageFormat();
/// Viewfinder output, 0xD1B0 (list).
const PTPValueLabelMap &viewfinderOutput();
/// Viewfinder mode, 0xD1B1 (list).
const PTPValueLabelMap &viewfinderMode();

/// The map of a custom-function property (0x8xxx) or of 0xD13A, which shares the mirror
/// lock-up one; null for a code without one.
const PTPValueLabelMap *customFunction(std::uint16_t code);

/// An image-format value's label: for two images the upper half's label and " + ", then the
/// lower half's; a half without a label adds nothing.
std::string imageFormat(std::uint64_t value);

} // namespace orbiscribe::canonLabels
