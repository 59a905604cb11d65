// A camera with a property map, for the configuration screens' tests and the gallery.
#pragma once

#include "camera/PropertyDisplayNames.h"
#include "support/common/FakeCameras.h"
#include "support/common/ShootingScreenFakes.h"

namespace orbiscribe::test {

/// A Canon body with its own codes for the roles, and a read-only battery level.
class ConfiguredCamera final : public StubCamera
{
public:
    CameraProperties map = {
        {0xD103, propertyList(0xD103, {"100", "200", "400", "800", "1600", "3200", "6400"}, 3)},
        {0x5001, propertyList(0x5001, {"25", "50", "75"}, 2, /*readOnly=*/true)},
        {0xD102, propertyList(0xD102, {"1/250", "1/30", "1\"", "30\"", "Bulb"}, 4)},
        {0xD120, propertyList(0xD120, {"RAW", "RAW + JPEG", "JPEG"})},
        {0xD101, propertyList(0xD101, {"f/2.8", "f/4", "f/5.6", "f/8"})},
        {0xD105, propertyList(0xD105, {"M", "Bulb"})},
    };
    std::optional<std::string> id = "canon-1";

    ConfiguredCamera()
        : StubCamera("EOS")
    {}

    std::optional<std::string> identifier() const override { return id; }
    CameraMake make() const override { return CameraMake::canon; }
    CameraProperties properties() const override { return map; }
    std::string propertyName(std::uint16_t code) const override { return canonPropertyName(code); }
};

} // namespace orbiscribe::test
