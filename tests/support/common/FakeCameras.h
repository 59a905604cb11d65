// A camera with a name and an identifier, and a finder whose lists and answers a test sends.
#pragma once

#include "camera/CameraFinder.h"
#include "platform/reactive/CurrentValueSubject.h"

#include <optional>
#include <string>

namespace orbiscribe::test {

/// Answers its name and identifier; everything else is inert. Fakes that answer more derive
/// from it.
class StubCamera : public Camera
{
public:
    explicit StubCamera(std::string name, std::optional<std::string> identifier = std::nullopt)
        : name_(std::move(name))
        , identifier_(std::move(identifier))
    {}

    std::string name() const override { return name_; }
    int batteryLevel() const override { return 100; }
    bool mirrorLockup() const override { return false; }
    std::optional<CameraPropertyList> isoSpeed() const override { return std::nullopt; }
    std::optional<CameraPropertyList> shutterSpeed() const override { return std::nullopt; }
    std::optional<CameraPropertyList> aperture() const override { return std::nullopt; }
    bool isBulbExposureMode() const override { return false; }
    double bulbDuration() const override { return 0; }
    std::optional<CameraPropertyList> mode() const override { return std::nullopt; }
    std::optional<CameraPropertyList> imageFormat() const override { return std::nullopt; }
    bool canExpose() const override { return false; }
    bool isExposing() const override { return false; }
    std::optional<std::string> identifier() const override { return identifier_; }
    CameraMake make() const override { return CameraMake::generic; }
    CameraProperties properties() const override { return {}; }
    void startExposure(ExposureCompletion) override {}
    void startDataExposure(DataExposureCompletion) override {}
    void stopExposure() override {}
    void setPropertyValue(const CameraPropertyList &, const std::string &) override {}
    void setBulbDuration(double) override {}
    void setMirrorLockup(bool) override {}
    std::string propertyName(std::uint16_t) const override { return {}; }

private:
    std::string name_;
    std::optional<std::string> identifier_;
};

/// Publishes what the test sends; counts authorization requests and answers none by itself.
class FakeCameraFinder final : public CameraFinder
{
public:
    Publisher<CameraList> &devicePublisher() override { return cameras; }
    Publisher<ICAuthorizationStatus> &controlAuthorizationPublisher() override { return status; }
    void requestControlAuthorization() override { ++authorizationRequests; }

    CurrentValueSubject<CameraList> cameras{CameraList{}};
    CurrentValueSubject<ICAuthorizationStatus> status{ICAuthorizationStatus::notDetermined};
    int authorizationRequests = 0;
};

} // namespace orbiscribe::test
