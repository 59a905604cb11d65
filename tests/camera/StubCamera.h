// A camera that only answers its identity, make and name, for tests of code that takes a Camera.
#pragma once

#include "camera/Camera.h"

#include <utility>

namespace orbiscribe::test {

// Fixed answers stand in for every reading except identifier, make and mirror lockup. The exposure
// and setter calls do nothing, so a completion passed to startExposure is never called.
class StubCamera final : public Camera
{
public:
    // Defaults to no identifier and the generic make.
    explicit StubCamera(std::optional<std::string> identifier = std::nullopt,
                        CameraMake make = CameraMake::generic)
        : identifier_(std::move(identifier))
        , make_(make)
    {}

    std::string name() const override { return "Stub"; }
    int batteryLevel() const override { return 50; }
    bool mirrorLockup() const override { return mirrorLockup_; }
    std::optional<CameraPropertyList> isoSpeed() const override { return std::nullopt; }
    std::optional<CameraPropertyList> shutterSpeed() const override { return std::nullopt; }
    std::optional<CameraPropertyList> aperture() const override { return std::nullopt; }
    bool isBulbExposureMode() const override { return false; }
    double bulbDuration() const override { return 1.0; }
    std::optional<CameraPropertyList> mode() const override { return std::nullopt; }
    std::optional<CameraPropertyList> imageFormat() const override { return std::nullopt; }
    bool canExpose() const override { return true; }
    bool isExposing() const override { return false; }
    std::optional<std::string> identifier() const override { return identifier_; }
    CameraMake make() const override { return make_; }
    CameraProperties properties() const override { return {}; }
    void startExposure(ExposureCompletion) override {}
    void startDataExposure(DataExposureCompletion) override {}
    void stopExposure() override {}
    void setPropertyValue(const CameraPropertyList &, const std::string &) override {}
    void setBulbDuration(double) override {}
    // Mirror lockup is the one setting kept: setMirrorLockup stores it, mirrorLockup reads it
    // back, and it starts false.
    void setMirrorLockup(bool enabled) override { mirrorLockup_ = enabled; }
    std::string propertyName(std::uint16_t) const override { return "stub"; }

private:
    std::optional<std::string> identifier_;
    CameraMake make_;
    bool mirrorLockup_ = false;
};

} // namespace orbiscribe::test
