// PTPBrowser: finds USB cameras and makes one camera object of the vendor's class for each.
#pragma once

#include "platform/imagecapture/ICDeviceBrowser.h"
#include "ptp/PTPCamera.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orbiscribe {

class PTPDelegateProtocol;

/// Keeps the camera objects of the devices the platform browser reports. Callbacks arrive on
/// the platform browser's queue. Create it with std::make_shared and call attach() before start.
class PTPBrowser : public ICDeviceBrowserDelegate, public std::enable_shared_from_this<PTPBrowser>
{
public:
    /// `initWithDelegate:`. The delegate may be none and is not owned (it owns the browser).
    PTPBrowser(std::shared_ptr<ICDeviceBrowser> icBrowser, PTPCameraEnvironment environment,
               std::weak_ptr<PTPDelegateProtocol> delegate = {});

    /// Makes this browser the platform browser's delegate.
    void attach();
    void start();
    void stop();
    /// A copy of the current list.
    std::vector<std::shared_ptr<PTPCamera>> cameras() const;
    std::shared_ptr<PTPDelegateProtocol> delegate() const;
    /// Cameras made before the change keep the delegate they were given.
    void setDelegate(std::weak_ptr<PTPDelegateProtocol> delegate);
    const std::shared_ptr<ICDeviceBrowser> &icBrowser() const { return icBrowser_; }

    ICAuthorizationStatus controlAuthorizationStatus() const;
    /// Why authorization was denied (for example no permission on the USB device), else empty.
    std::string controlAuthorizationMessage() const;
    void requestControlAuthorization(const std::function<void(ICAuthorizationStatus)> &completion);

    /// The camera class for a USB vendor ID: Nikon, Canon, Sony, else the base.
    static std::shared_ptr<PTPCamera> makeCamera(std::shared_ptr<ICCameraDevice> device,
                                                 std::weak_ptr<PTPDelegateProtocol> delegate,
                                                 PTPCameraEnvironment environment);

    void didAddDevice(ICDeviceBrowser &browser, std::shared_ptr<ICCameraDevice> device,
                      bool moreComing) override;
    void didRemoveDevice(ICDeviceBrowser &browser, std::shared_ptr<ICCameraDevice> device,
                         bool moreGoing) override;

private:
    std::shared_ptr<ICDeviceBrowser> icBrowser_;
    PTPCameraEnvironment environment_;
    mutable std::mutex mutex_;
    std::weak_ptr<PTPDelegateProtocol> delegate_;
    std::vector<std::shared_ptr<PTPCamera>> cameras_;
};

} // namespace orbiscribe
