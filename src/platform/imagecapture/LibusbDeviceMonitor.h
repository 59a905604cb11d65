// Watches the USB bus over libusb: hot-plug where the system supports it, else polling.
#pragma once

#include "platform/imagecapture/UsbDevice.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct libusb_device;

namespace orbiscribe {

class LibusbContext;

/// What can be read of a device without claiming it. The strings are read (by opening the device
/// briefly) only for still-image devices, and stay empty when that is not permitted.
UsbDeviceDescription describeLibusbDevice(libusb_device *device);

/// One attached device. Thread-safe.
class LibusbDevice final : public UsbDevice
{
public:
    /// Takes a reference on `device` for the object's life.
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device *device,
                 UsbDeviceDescription description);
    ~LibusbDevice() override;
    LibusbDevice(const LibusbDevice &) = delete;
    LibusbDevice &operator=(const LibusbDevice &) = delete;

    const UsbDeviceDescription &description() const override { return description_; }
    /// Claims the still-image interface; fails with noDevice once the device was unplugged, and
    /// with a message naming the cause when permission is missing or another program holds it.
    [[nodiscard]] std::expected<std::unique_ptr<UsbPipes>, UsbOpenFailure> open() override;

    void markRemoved() { removed_.store(true); }

private:
    std::shared_ptr<LibusbContext> context_;
    libusb_device *device_;
    UsbDeviceDescription description_;
    std::atomic<bool> removed_{false};
};

/// The program's device layer over USB: a context of its own and a monitor on it.
[[nodiscard]] std::expected<std::unique_ptr<UsbDeviceMonitor>, std::string>
makeLibusbDeviceMonitor();

/// The devices attached now, each as a new object (for tools that need no monitoring).
std::vector<std::shared_ptr<LibusbDevice>>
enumerateLibusbDevices(std::shared_ptr<LibusbContext> context);

/// Watches the bus on a thread of its own, which makes every listener call, one at a time.
class LibusbDeviceMonitor final : public UsbDeviceMonitor
{
public:
    explicit LibusbDeviceMonitor(std::shared_ptr<LibusbContext> context);
    ~LibusbDeviceMonitor() override;
    LibusbDeviceMonitor(const LibusbDeviceMonitor &) = delete;
    LibusbDeviceMonitor &operator=(const LibusbDeviceMonitor &) = delete;

    /// Reports the devices already attached, then those that come and go. A second start
    /// without a stop does nothing.
    void start(Listener listener) override;
    /// Joins the monitor's thread. Devices found so far stay known: the next start reports
    /// those still attached again as the same objects, and those gone as departures.
    void stop() override;
    std::vector<std::shared_ptr<UsbDevice>> attachedDevices() override;

    /// False when this system's libusb cannot report hot-plug, and the bus is polled instead.
    bool usesHotplug() const { return hotplugHandle_.has_value(); }

private:
    struct PendingEvent
    {
        libusb_device *device; // referenced while queued
        bool arrived;
    };

    friend struct LibusbHotplugTrampoline;

    void queueEvent(libusb_device *device, bool arrived);
    void run();
    void drainPending();
    void reconcile();
    void deviceArrived(libusb_device *device);
    void deviceLeft(std::uint16_t key);

    std::shared_ptr<LibusbContext> context_;
    Listener listener_;
    std::optional<int> hotplugHandle_;
    std::thread thread_;
    std::atomic<bool> running_{false};

    std::mutex pendingMutex_;
    std::vector<PendingEvent> pending_;

    // Keyed by bus number and device address: unique while plugged, new on every re-plug.
    // Changed on the monitor's thread only; attachedDevices() reads it under the mutex.
    std::mutex devicesMutex_;
    std::map<std::uint16_t, std::shared_ptr<LibusbDevice>> devices_;
    // Monitor's thread only: the arrivals the first enumeration after a start has reported.
    std::set<const LibusbDevice *> reportedSinceStart_;
};

} // namespace orbiscribe
