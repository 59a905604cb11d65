// Finds still-image USB devices and makes one camera device for each.
#pragma once

#include "platform/imagecapture/ICCameraDevice.h"
#include "platform/imagecapture/ICCameraItem.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orbiscribe {

class DispatchQueue;
class ICDeviceBrowser;
class UsbDevice;
class UsbDeviceMonitor;

/// Receives the browser's reports on its callback queue.
class ICDeviceBrowserDelegate
{
public:
    virtual ~ICDeviceBrowserDelegate() = default;

    virtual void didAddDevice(ICDeviceBrowser &browser, std::shared_ptr<ICCameraDevice> device,
                              bool moreComing) = 0;
    virtual void didRemoveDevice(ICDeviceBrowser &browser, std::shared_ptr<ICCameraDevice> device,
                                 bool moreGoing) = 0;
};

/// Offers every still-image device the monitor reports (other USB devices are passed over) as an
/// ICCameraDevice with a serial queue of its own. Create it with std::make_shared.
class ICDeviceBrowser : public std::enable_shared_from_this<ICDeviceBrowser>
{
public:
    /// Makes the serial queue of one device's loop.
    using DeviceQueueFactory =
        std::function<std::shared_ptr<DispatchQueue>(const std::string &label)>;

    ICDeviceBrowser(std::unique_ptr<UsbDeviceMonitor> monitor, DispatchQueue &callbackQueue,
                    DeviceQueueFactory deviceQueueFactory,
                    ICCameraDeviceOptions deviceOptions = {});
    ~ICDeviceBrowser();

    ICDeviceBrowser(const ICDeviceBrowser &) = delete;
    ICDeviceBrowser &operator=(const ICDeviceBrowser &) = delete;

    /// Not owned: the delegate usually owns the browser. Set it before start.
    void setDelegate(ICDeviceBrowserDelegate *delegate);
    void start();
    void stop();
    bool isBrowsing() const;
    /// The devices found so far.
    std::vector<std::shared_ptr<ICCameraDevice>> devices() const;

    /// There is no camera-control permission on Linux beyond access to the device nodes: the
    /// status is authorized unless a still-image device could not be opened for lack of
    /// permission, which makes it denied with a message saying so.
    ICAuthorizationStatus controlAuthorizationStatus() const;
    std::string controlAuthorizationMessage() const;
    bool offersControlAuthorizationRequest() const { return true; }
    /// Checks access to the attached still-image devices and answers on the calling thread.
    void requestControlAuthorization(const std::function<void(ICAuthorizationStatus)> &completion);

private:
    void deviceArrived(std::shared_ptr<UsbDevice> usbDevice);
    void deviceLeft(const std::shared_ptr<UsbDevice> &usbDevice);
    void deviceRemoved(const std::shared_ptr<ICCameraDevice> &device);

    std::unique_ptr<UsbDeviceMonitor> monitor_;
    DispatchQueue &callbackQueue_;
    DeviceQueueFactory deviceQueueFactory_;
    ICCameraDeviceOptions deviceOptions_;

    mutable std::mutex mutex_;
    ICDeviceBrowserDelegate *delegate_ = nullptr;
    bool browsing_ = false;
    std::vector<std::shared_ptr<ICCameraDevice>> devices_;
    ICAuthorizationStatus authorization_ = ICAuthorizationStatus::authorized;
    std::string authorizationMessage_;
};

} // namespace orbiscribe
