// A simulated camera with a fixed set of properties that answers every exposure with a picture.
#pragma once

#include "camera/Camera.h"
#include "platform/dispatch/AppleTimer.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <vector>

namespace orbiscribe {

class MockCameraFinder;

/// Shows ISO "800", shutter speed "1/4s", aperture "f/2.8" and mode "Manual" when new, and
/// answers each exposure four seconds after its start (or at once when stopped). Holds its
/// finder weakly, so that the two do not keep each other alive. Main thread.
class MockCamera final : public Camera, public std::enable_shared_from_this<MockCamera>
{
public:
    static constexpr double exposureSeconds = 4.0;
    static constexpr std::string_view suggestedFileName = "whatever.jpg";

    /// `imagePath`: the picture's file, or why there is none (each exposure fails with it).
    MockCamera(std::weak_ptr<MockCameraFinder> cameraFinder, std::string name,
               TimerFactory timerFactory,
               std::expected<std::filesystem::path, CameraError> imagePath);
    ~MockCamera() override;

    std::string name() const override { return name_; }
    int batteryLevel() const override { return batteryLevel_; }
    bool mirrorLockup() const override { return mirrorLockup_; }
    std::optional<CameraPropertyList> isoSpeed() const override { return listWithCode(1); }
    std::optional<CameraPropertyList> shutterSpeed() const override { return listWithCode(2); }
    std::optional<CameraPropertyList> aperture() const override { return listWithCode(3); }
    bool isBulbExposureMode() const override;
    double bulbDuration() const override { return bulbDuration_; }
    std::optional<CameraPropertyList> mode() const override { return listWithCode(4); }
    std::optional<CameraPropertyList> imageFormat() const override { return std::nullopt; }
    bool canExpose() const override { return canExpose_; }
    bool isExposing() const override { return exposureTimer_ != nullptr; }
    /// The name: it is what tells simulated cameras apart.
    std::optional<std::string> identifier() const override { return name_; }
    CameraMake make() const override { return CameraMake::canon; }
    /// The battery entry only; the role lists are not among them.
    CameraProperties properties() const override { return properties_; }
    void startExposure(ExposureCompletion completion) override;
    void startDataExposure(DataExposureCompletion completion) override;
    void stopExposure() override;
    void setPropertyValue(const CameraPropertyList &property, const std::string &label) override;
    void setBulbDuration(double seconds) override { bulbDuration_ = seconds; }
    void setMirrorLockup(bool enabled) override { mirrorLockup_ = enabled; }
    /// The standard names, whatever the make says.
    std::string propertyName(std::uint16_t code) const override;

private:
    std::optional<CameraPropertyList> listWithCode(std::uint16_t code) const;
    void finishExposure();

    CameraProperties properties_;
    std::weak_ptr<MockCameraFinder> cameraFinder_;
    std::string name_;
    int batteryLevel_ = 75;
    std::vector<CameraPropertyList> roleProperties_;
    double bulbDuration_ = 0;
    bool canExpose_ = true;
    bool mirrorLockup_ = false;
    std::shared_ptr<AppleTimer> exposureTimer_;
    std::vector<ExposureCompletion> exposureCallbacks_;
    TimerFactory timerFactory_;
    std::expected<std::filesystem::path, CameraError> imagePath_;
};

} // namespace orbiscribe
