// A camera finder and cameras that need no hardware: for running and testing without a camera.
#pragma once

#include "camera/CameraError.h"
#include "camera/CameraFinder.h"
#include "platform/dispatch/AppleTimer.h"
#include "platform/reactive/CurrentValueSubject.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

class DispatchQueue;
class MockCamera;

/// Grants camera control after a delay, then offers simulated cameras after the same delay
/// again. Main thread: the delayed steps run as blocks on the main queue. Make it with
/// std::make_shared.
class MockCameraFinder final : public CameraFinder,
                               public std::enable_shared_from_this<MockCameraFinder>
{
public:
    /// The picture every exposure answers with.
    static constexpr std::string_view imageResourceName = "betelguese_bahtinov.jpg";

    struct Configuration
    {
        /// The wait before granting authorization and again before offering cameras; none
        /// means no wait at all.
        std::optional<std::chrono::nanoseconds> timeDelay;
        int totalCameras = 1;
        ICAuthorizationStatus authorizationStatus = ICAuthorizationStatus::notDetermined;
        /// The answer to every authorization request.
        ICAuthorizationStatus grantedAuthorizationStatus = ICAuthorizationStatus::authorized;
        CameraList initialCameras;
        ICAuthorizationStatus initialPublishedStatus = ICAuthorizationStatus::notDetermined;
    };

    /// `mainQueue` runs the delayed steps; `timerFactory` makes the exposure timers; `imagePath`
    /// is the picture (the resource imageResourceName), or why there is none. The queue must
    /// outlive the finder.
    MockCameraFinder(Configuration configuration, DispatchQueue &mainQueue,
                     TimerFactory timerFactory,
                     std::expected<std::filesystem::path, CameraError> imagePath);

    Publisher<CameraList> &devicePublisher() override { return deviceSubject_; }
    Publisher<ICAuthorizationStatus> &controlAuthorizationPublisher() override
    {
        return controlAuthorizationSubject_;
    }
    void requestControlAuthorization() override;

    const std::vector<std::shared_ptr<MockCamera>> &cameras() const { return cameras_; }
    ICAuthorizationStatus authorizationStatus() const { return authorizationStatus_; }
    /// Sends the whole camera list again, so subscribers see a changed camera.
    void republishCameras();

private:
    friend class MockCamera;

    void afterDelay(void (MockCameraFinder::*step)());
    void grantAuthorization();
    void loadCameras();
    void publishCameras();

    std::optional<std::chrono::nanoseconds> timeDelay_;
    int totalCameras_;
    ICAuthorizationStatus authorizationStatus_;
    ICAuthorizationStatus grantedAuthorizationStatus_;
    std::vector<std::shared_ptr<MockCamera>> cameras_;
    CurrentValueSubject<CameraList> deviceSubject_;
    CurrentValueSubject<ICAuthorizationStatus> controlAuthorizationSubject_;
    DispatchQueue &mainQueue_;
    TimerFactory timerFactory_;
    std::expected<std::filesystem::path, CameraError> imagePath_;
};

} // namespace orbiscribe
