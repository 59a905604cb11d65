// Roles of camera properties and their default codes per make.
#include "camera/AssociatedProperty.h"

#include "camera/Camera.h"

#include <algorithm>

namespace orbiscribe {

std::optional<AssociatedProperty> associatedPropertyFromRawValue(std::int64_t rawValue)
{
    if (rawValue < 0 || rawValue > 5)
        return std::nullopt;
    return static_cast<AssociatedProperty>(rawValue);
}

LocalizedString displayText(AssociatedProperty property)
{
    switch (property) {
    case AssociatedProperty::notAssociated:
        return LocalizedString::cameraPropertyNotAssociated;
    case AssociatedProperty::aperture:
        return LocalizedString::cameraPropertyAperture;
    case AssociatedProperty::exposureMode:
        return LocalizedString::cameraPropertyExposureMode;
    case AssociatedProperty::imageFormat:
        return LocalizedString::cameraPropertyImageFormat;
    case AssociatedProperty::isoSpeed:
        return LocalizedString::cameraPropertyIsoSpeed;
    case AssociatedProperty::shutterSpeed:
        return LocalizedString::cameraPropertyShutterSpeed;
    }
    return LocalizedString::cameraPropertyNotAssociated;
}

std::vector<int> defaultCodes(AssociatedProperty property, CameraMake make)
{
    // Standard codes: FNumber 0x5007, ExposureProgramMode 0x500E, ExposureIndex 0x500F,
    // ExposureTime 0x500D. The vendors' own codes are named beside each.
    switch (property) {
    case AssociatedProperty::notAssociated:
        return {};
    case AssociatedProperty::aperture:
        return {make == CameraMake::canon ? 0xD101 /* Canon Aperture */ : 0x5007};
    case AssociatedProperty::exposureMode:
        return {make == CameraMake::canon ? 0xD105 /* Canon AutoExposureMode */ : 0x500E};
    case AssociatedProperty::imageFormat:
        // Only Canon reports the image format as a property of its own (body, CF, SD, ext. HD).
        if (make == CameraMake::canon)
            return {0xD120, 0xD121, 0xD122, 0xD123};
        return {};
    case AssociatedProperty::isoSpeed:
        switch (make) {
        case CameraMake::canon:
            return {0xD103}; // Canon ISOSpeed
        case CameraMake::nikon:
            return {0xD0B5}; // Nikon ISOSensitivity
        case CameraMake::sony:
            return {0xD21E}; // Sony ISO
        case CameraMake::generic:
            return {0x500F};
        }
        return {};
    case AssociatedProperty::shutterSpeed:
        switch (make) {
        case CameraMake::canon:
            return {0xD102}; // Canon ShutterSpeed
        case CameraMake::sony:
            return {0xD20D}; // Sony ShutterSpeed
        case CameraMake::nikon:
        case CameraMake::generic:
            return {0x500D};
        }
        return {};
    }
    return {};
}

std::vector<int> defaultCodes(AssociatedProperty property, const Camera &camera)
{
    return defaultCodes(property, camera.make());
}

AssociatedProperty defaultProperty(const Camera &camera, int code)
{
    for (const AssociatedProperty property : allAssociatedProperties) {
        const std::vector<int> codes = defaultCodes(property, camera);
        if (std::ranges::find(codes, code) != codes.end())
            return property;
    }
    return AssociatedProperty::notAssociated;
}

} // namespace orbiscribe
