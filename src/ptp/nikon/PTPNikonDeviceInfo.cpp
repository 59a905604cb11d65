// PTPNikonDeviceInfo: the Nikon listing of a device info.
#include "ptp/nikon/PTPNikonDeviceInfo.h"

#include "ptp/nikon/PTPNikonEvent.h"
#include "ptp/nikon/PTPNikonProperty.h"
#include "ptp/nikon/PTPNikonRequest.h"

#include <cstdio>

namespace orbiscribe {

// Builds the listing in order: a summary line, then model, manufacturer and extension lines, then
// one block each of operation, event and property codes, each named through the Nikon tables.
std::string PTPNikonDeviceInfo::debug() const
{
    const std::string modelText = model.value_or("(null)");
    char versions[64];
    // Versions are stored times 100, so a standardVersion of 100 prints as "V1.00"; snprintf
    // truncates anything longer than the 64-byte buffer.
    std::snprintf(versions, sizeof versions, ", PTP V%.2f + ", standardVersion / 100.0);
    std::string text =
        modelText + " " + version.value_or("(null)") + versions + vendorExtensionDesc;
    // The buffer is reused here because its first text was already copied into text.
    std::snprintf(versions, sizeof versions, " V%.2f\n", vendorExtensionVersion / 100.0);
    text += versions;
    text += "Model: " + modelText + "\n";
    text += "Manufacturer: " + manufacturer.value_or("(null)") + "\n";
    char extension[32];
    std::snprintf(extension, sizeof extension, "Extension: 0x%x\n", vendorExtension);
    text += extension;
    text += codeLines(operationsSupported, &PTPNikonRequest::operationCodeName);
    text += codeLines(eventsSupported, &PTPNikonEvent::eventCodeName);
    text += propertyLines(&PTPNikonProperty::propertyCodeName);
    return text;
}

} // namespace orbiscribe
