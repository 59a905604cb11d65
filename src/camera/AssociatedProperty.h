// The program's roles of a camera property, and the codes that play each role by default.
#pragma once

#include "camera/CameraMake.h"
#include "foundation/LocalizedString.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orbiscribe {

class Camera;

/// Stored by raw value (a JSON integer), so the values never change.
enum class AssociatedProperty {
    notAssociated = 0,
    aperture = 1,
    exposureMode = 2,
    imageFormat = 3,
    isoSpeed = 4,
    shutterSpeed = 5,
};

/// Every role, in case order.
inline constexpr std::array<AssociatedProperty, 6> allAssociatedProperties{
    AssociatedProperty::notAssociated, AssociatedProperty::aperture,
    AssociatedProperty::exposureMode,  AssociatedProperty::imageFormat,
    AssociatedProperty::isoSpeed,      AssociatedProperty::shutterSpeed,
};

/// The role of a stored raw value; none outside 0 to 5.
std::optional<AssociatedProperty> associatedPropertyFromRawValue(std::int64_t rawValue);
/// What the configuration screens show for the role.
LocalizedString displayText(AssociatedProperty property);

/// The codes that play the role for a make when the user has tied none, in order of preference.
std::vector<int> defaultCodes(AssociatedProperty property, CameraMake make);
std::vector<int> defaultCodes(AssociatedProperty property, const Camera &camera);
/// The first role, in case order, whose default codes for the camera contain the code; else
/// notAssociated.
AssociatedProperty defaultProperty(const Camera &camera, int code);

} // namespace orbiscribe
