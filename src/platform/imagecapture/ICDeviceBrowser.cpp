// The device browser over a USB monitor.
#include "platform/imagecapture/ICDeviceBrowser.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/imagecapture/UsbDevice.h"

#include <algorithm>
#include <cstdio>

namespace orbiscribe {

// A device qualifies when any one interface carries the class, subclass and protocol triple 6/1/1
// together with bulk-in, bulk-out and interrupt-in endpoints; an interface with the triple but
// missing any of the three endpoints does not count.
bool isStillImageDevice(const UsbDeviceDescription &description)
{
    return std::ranges::any_of(
        description.interfaces, [](const UsbInterfaceDescription &interface) {
            return interface.interfaceClass == 6 && interface.interfaceSubClass == 1 &&
                   interface.interfaceProtocol == 1 && interface.hasBulkIn &&
                   interface.hasBulkOut && interface.hasInterruptIn;
        });
}

ICDeviceBrowser::ICDeviceBrowser(std::unique_ptr<UsbDeviceMonitor> monitor,
                                 DispatchQueue &callbackQueue,
                                 DeviceQueueFactory deviceQueueFactory,
                                 ICCameraDeviceOptions deviceOptions)
    : monitor_(std::move(monitor))
    , callbackQueue_(callbackQueue)
    , deviceQueueFactory_(std::move(deviceQueueFactory))
    , deviceOptions_(deviceOptions)
{}

ICDeviceBrowser::~ICDeviceBrowser()
{
    // The monitor is stopped whether or not browsing is on; tasks already queued hold only weak
    // pointers, so they find the browser gone and do nothing.
    monitor_->stop();
}

void ICDeviceBrowser::setDelegate(ICDeviceBrowserDelegate *delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void ICDeviceBrowser::start()
{
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock before the monitor starts, so a second or concurrent
        // start returns here instead of starting the monitor twice.
        if (browsing_)
            return;
        browsing_ = true;
    }
    // The monitor calls from its own thread; everything is carried over to the callback queue.
    std::weak_ptr<ICDeviceBrowser> weak = weak_from_this();
    // The monitor's callbacks hold only a weak pointer, so queued events never keep the browser
    // alive; weak_from_this is empty unless the browser is owned by a shared_ptr, in which case
    // every event is dropped.
    UsbDeviceMonitor::Listener listener;
    listener.deviceArrived = [weak, &queue = callbackQueue_](std::shared_ptr<UsbDevice> device) {
        queue.async([weak, device = std::move(device)]() mutable {
            if (auto self = weak.lock())
                self->deviceArrived(std::move(device));
        });
    };
    listener.deviceLeft = [weak, &queue = callbackQueue_](std::shared_ptr<UsbDevice> device) {
        queue.async([weak, device = std::move(device)] {
            if (auto self = weak.lock())
                self->deviceLeft(device);
        });
    };
    monitor_->start(std::move(listener));
}

void ICDeviceBrowser::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (!browsing_)
            return;
        // Devices already found stay in devices_; arrivals queued before this point see browsing_
        // false and are dropped.
        browsing_ = false;
    }
    monitor_->stop();
}

bool ICDeviceBrowser::isBrowsing() const
{
    std::lock_guard lock(mutex_);
    return browsing_;
}

std::vector<std::shared_ptr<ICCameraDevice>> ICDeviceBrowser::devices() const
{
    std::lock_guard lock(mutex_);
    return devices_;
}

void ICDeviceBrowser::deviceArrived(std::shared_ptr<UsbDevice> usbDevice)
{
    // Non-camera devices are filtered before taking the lock.
    if (!isStillImageDevice(usbDevice->description()))
        return;
    ICDeviceBrowserDelegate *delegate = nullptr;
    std::shared_ptr<ICCameraDevice> device;
    {
        std::lock_guard lock(mutex_);
        if (!browsing_)
            return;
        // Identity is the UsbDevice object's address, so a repeated arrival report for the same
        // object does not make a second camera.
        const bool known = std::ranges::any_of(devices_, [&](const auto &existing) {
            return &existing->usbDevice() == usbDevice.get();
        });
        if (known)
            return;
        const UsbDeviceDescription &description = usbDevice->description();
        char label[64];
        // snprintf truncates to 63 characters; vendor 0x1234 and product 0x0abc give "camera
        // 1234:0abc " followed by the location.
        std::snprintf(label, sizeof label, "camera %04x:%04x %s", description.vendorID,
                      description.productID, description.location.c_str());
        device =
            std::make_shared<ICCameraDevice>(usbDevice, deviceQueueFactory_(label), deviceOptions_);
        devices_.push_back(device);
        // The delegate is copied under the lock and called outside it, so the delegate may call
        // back into devices() without deadlocking.
        delegate = delegate_;
    }
    std::weak_ptr<ICDeviceBrowser> weakSelf = weak_from_this();
    std::weak_ptr<ICCameraDevice> weakDevice = device;
    // The handler holds weak pointers to the browser and the device, so the device does not keep
    // itself alive through its own handler; the report hops to the callback queue.
    device->setRemovalHandler([weakSelf, weakDevice, &queue = callbackQueue_] {
        queue.async([weakSelf, weakDevice] {
            auto self = weakSelf.lock();
            auto removed = weakDevice.lock();
            if (self && removed)
                self->deviceRemoved(removed);
        });
    });
    if (delegate)
        delegate->didAddDevice(*this, device, /*moreComing=*/false);
}

void ICDeviceBrowser::deviceLeft(const std::shared_ptr<UsbDevice> &usbDevice)
{
    std::shared_ptr<ICCameraDevice> device;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::ranges::find_if(devices_, [&](const auto &existing) {
            return &existing->usbDevice() == usbDevice.get();
        });
        if (found == devices_.end())
            return;
        // The device is copied out so handleRemoval runs without the browser's mutex held; the
        // list entry is erased only later, in deviceRemoved.
        device = *found;
    }
    // The device fails what is pending and tells its delegate; its removal hook then reports here.
    device->handleRemoval();
}

void ICDeviceBrowser::deviceRemoved(const std::shared_ptr<ICCameraDevice> &device)
{
    ICDeviceBrowserDelegate *delegate = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::ranges::find(devices_, device);
        // A second removal report for the same device finds nothing and returns, so the delegate
        // hears of each removal once.
        if (found == devices_.end())
            return;
        devices_.erase(found);
        delegate = delegate_;
    }
    if (delegate)
        delegate->didRemoveDevice(*this, device, /*moreGoing=*/false);
}

ICAuthorizationStatus ICDeviceBrowser::controlAuthorizationStatus() const
{
    std::lock_guard lock(mutex_);
    return authorization_;
}

std::string ICDeviceBrowser::controlAuthorizationMessage() const
{
    std::lock_guard lock(mutex_);
    return authorizationMessage_;
}

void ICDeviceBrowser::requestControlAuthorization(
    const std::function<void(ICAuthorizationStatus)> &completion)
{
    // The check runs synchronously on the calling thread; only an accessDenied failure changes the
    // status, and other open errors leave it authorized.
    ICAuthorizationStatus status = ICAuthorizationStatus::authorized;
    std::string message;
    for (const auto &usbDevice : monitor_->attachedDevices()) {
        if (!isStillImageDevice(usbDevice->description()))
            continue;
        // Opening claims the interface only for as long as the pipes live.
        auto opened = usbDevice->open();
        if (!opened && opened.error().cause == UsbOpenError::accessDenied) {
            status = ICAuthorizationStatus::denied;
            message = opened.error().message;
            // The first denied device decides the message, and no further devices are tried.
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Stored so the getters report the last check; the message stays empty when authorized.
        authorization_ = status;
        authorizationMessage_ = message;
    }
    if (completion)
        completion(status);
}

} // namespace orbiscribe
