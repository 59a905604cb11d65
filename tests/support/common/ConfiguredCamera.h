// A camera with a property map, for the configuration screens' tests and the gallery.
#pragma once

#include "camera/Camera.h"
#include "camera/PropertyDisplayNames.h"
#include "support/common/ShootingScreenFakes.h"

namespace orbiscribe::test {

/// A Canon body with its own codes for the roles, and a read-only battery level.
class ConfiguredCamera final : public Camera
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

    std::string name() const override { return "EOS"; }
    int batteryLevel() const override { return 75; }
    bool mirrorLockup() const override { return false; }
    std::optional<CameraPropertyList> isoSpeed() const override { return std::nullopt; }
    std::optional<CameraPropertyList> shutterSpeed() const override { return std::nullopt; }
    std::optional<CameraPropertyList> aperture() const override { return std::nullopt; }
    bool isBulbExposureMode() const override { return false; }
    double bulbDuration() const override { return 0; }
    std::optional<CameraPropertyList> mode() const override { return std::nullopt; }
    std::optional<CameraPropertyList> imageFormat() const override { return std::nullopt; }
    bool canExpose() const override { return true; }
    bool isExposing() const override { return false; }
    std::optional<std::string> identifier() const override { return id; }
    CameraMake make() const override { return CameraMake::canon; }
    CameraProperties properties() const override { return map; }
    void startExposure(ExposureCompletion) override {}
    void startDataExposure(DataExposureCompletion) override {}
    void stopExposure() override {}
    void setPropertyValue(const CameraPropertyList &, const std::string &) override {}
    void setBulbDuration(double) override {}
    void setMirrorLockup(bool) override {}
    std::string propertyName(std::uint16_t code) const override { return canonPropertyName(code); }
};

} // namespace orbiscribe::test
