// The direct camera: a USB camera driven through the device layer's PTP pass-through alone, as far
// as a session and its device information. It takes no exposures and sets no properties.
#pragma once

#include "camera/Camera.h"
#include "camera/CameraFinder.h"
#include "platform/imagecapture/ICCameraDevice.h"
#include "platform/imagecapture/ICDeviceBrowser.h"
#include "platform/reactive/CurrentValueSubject.h"

#include <map>
#include <memory>
#include <mutex>

namespace orbiscribe {

class Logger;
class OperationQueue;

/// One camera device. Opens its session when made and closes it when released; logs what the
/// camera reports. Make it with create(). The main queue must outlive it.
class LocalCamera final : public Camera,
                          public ICCameraDeviceDelegate,
                          public std::enable_shared_from_this<LocalCamera>
{
public:
    /// Becomes the device's delegate and asks it to open a session.
    static std::shared_ptr<LocalCamera> create(std::shared_ptr<ICCameraDevice> device,
                                               OperationQueue &mainQueue,
                                               std::shared_ptr<Logger> logger);
    LocalCamera(std::shared_ptr<ICCameraDevice> device, OperationQueue &mainQueue,
                std::shared_ptr<Logger> logger);
    ~LocalCamera() override;

    LocalCamera(const LocalCamera &) = delete;
    LocalCamera &operator=(const LocalCamera &) = delete;

    const std::shared_ptr<ICCameraDevice> &device() const { return device_; }

    // Camera
    std::string name() const override;
    /// The device's current level: it is read once the session opens, after this object is made.
    int batteryLevel() const override { return device_->batteryLevel(); }
    bool mirrorLockup() const override { return mirrorLockup_; }
    std::optional<CameraPropertyList> isoSpeed() const override { return std::nullopt; }
    std::optional<CameraPropertyList> shutterSpeed() const override { return std::nullopt; }
    std::optional<CameraPropertyList> aperture() const override { return std::nullopt; }
    bool isBulbExposureMode() const override { return false; }
    double bulbDuration() const override { return bulbDuration_; }
    std::optional<CameraPropertyList> mode() const override { return std::nullopt; }
    std::optional<CameraPropertyList> imageFormat() const override { return std::nullopt; }
    bool canExpose() const override { return false; }
    bool isExposing() const override { return isExposing_; }
    std::optional<std::string> identifier() const override;
    CameraMake make() const override { return CameraMake::generic; }
    CameraProperties properties() const override { return {}; }
    /// This camera takes no exposures: the completion gets a failure on the main queue, so no
    /// caller waits for a frame that never comes.
    void startExposure(ExposureCompletion completion) override;
    void startDataExposure(DataExposureCompletion completion) override;
    void stopExposure() override { isExposing_ = false; }
    /// It holds no properties: the request is logged and dropped.
    void setPropertyValue(const CameraPropertyList &property, const std::string &label) override;
    void setBulbDuration(double seconds) override { bulbDuration_ = seconds; }
    void setMirrorLockup(bool enabled) override { mirrorLockup_ = enabled; }
    /// "0x%04x".
    std::string propertyName(std::uint16_t code) const override;

    // ICCameraDeviceDelegate
    void didOpenSessionWithError(ICCameraDevice &device,
                                 const std::optional<ICError> &error) override;
    void deviceDidBecomeReady(ICCameraDevice &device) override;
    void didCloseSessionWithError(ICCameraDevice &, const std::optional<ICError> &) override {}
    void didEncounterError(ICCameraDevice &, const ICError &) override {}
    void didRemoveDevice(ICCameraDevice &device) override;
    void didReceivePTPEvent(ICCameraDevice &device, std::span<const std::byte> event) override;
    void didAddItem(ICCameraDevice &device, std::shared_ptr<ICCameraItem> item) override;
    void didChangeCapability(ICCameraDevice &device) override;

private:
    /// Logs on the main queue.
    void queueLog(void (Logger::*level)(const std::string &), std::string message);
    void failExposure(std::function<void(CameraError)> complete);
    void handleDeviceInfo(const std::optional<std::vector<std::byte>> &data,
                          const std::optional<std::vector<std::byte>> &response,
                          const std::optional<ICError> &error);

    std::shared_ptr<ICCameraDevice> device_;
    OperationQueue &mainQueue_;
    std::shared_ptr<Logger> logger_;
    double bulbDuration_ = 1.0;
    bool mirrorLockup_ = false;
    bool isExposing_ = false;
};

/// Finds USB cameras through the device browser and makes a LocalCamera for each. The program
/// registers the PTP-backed finder; this one stands beside it for cameras the PTP layer cannot
/// drive. Make it with create(). The main queue must outlive it.
class LocalCameraFinder final : public CameraFinder,
                                public ICDeviceBrowserDelegate,
                                public std::enable_shared_from_this<LocalCameraFinder>
{
public:
    /// Becomes the browser's delegate; the browser starts once authorization is answered.
    static std::shared_ptr<LocalCameraFinder> create(std::shared_ptr<ICDeviceBrowser> browser,
                                                     OperationQueue &mainQueue,
                                                     std::shared_ptr<Logger> logger);
    LocalCameraFinder(std::shared_ptr<ICDeviceBrowser> browser, OperationQueue &mainQueue,
                      std::shared_ptr<Logger> logger);
    /// Leaves the browser's delegate and stops it.
    ~LocalCameraFinder() override;

    LocalCameraFinder(const LocalCameraFinder &) = delete;
    LocalCameraFinder &operator=(const LocalCameraFinder &) = delete;

    Publisher<CameraList> &devicePublisher() override { return deviceSubject_; }
    Publisher<ICAuthorizationStatus> &controlAuthorizationPublisher() override
    {
        return controlAuthorizationSubject_;
    }
    /// Publishes the answer, then starts the browser whatever it is.
    void requestControlAuthorization() override;

    // ICDeviceBrowserDelegate
    void didAddDevice(ICDeviceBrowser &browser, std::shared_ptr<ICCameraDevice> device,
                      bool moreComing) override;
    void didRemoveDevice(ICDeviceBrowser &browser, std::shared_ptr<ICCameraDevice> device,
                         bool moreGoing) override;

private:
    void queuePublish();
    void publish();

    std::shared_ptr<ICDeviceBrowser> browser_;
    OperationQueue &mainQueue_;
    std::shared_ptr<Logger> logger_;
    // Removals arrive on the browser's queue while publishing runs on the main queue.
    std::mutex camerasMutex_;
    std::map<const ICCameraDevice *, std::shared_ptr<LocalCamera>> cameras_;
    CurrentValueSubject<CameraList> deviceSubject_{CameraList{}};
    CurrentValueSubject<ICAuthorizationStatus> controlAuthorizationSubject_{
        ICAuthorizationStatus::notDetermined};
};

} // namespace orbiscribe
