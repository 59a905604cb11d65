// Finds still-image USB devices as they come and go, over libusb hot-plug or periodic enumeration.
#pragma once

#include "platform/imagecapture/LibusbPipes.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct libusb_device;

namespace orbiscribe {

class LibusbContext;

/// What the browser learnt of one still-image device when it arrived.
struct LibusbDeviceRecord
{
    /// Stable for one physical camera across re-plugging (see stillImageDeviceIdentifier).
    std::string identifier;
    /// The USB product string, or a name made from the IDs when it cannot be read.
    std::string name;
    std::uint16_t vendorID = 0;
    std::uint16_t productID = 0;
    std::string serialNumber;
    /// Set when the device could not even be opened to read its strings (no permission):
    /// opening it for a session will fail the same way, with this message.
    std::optional<LibusbOpenFailure> openProblem;
};

/// The identifier of a camera: vendor, product and serial number, or, for a camera without a
/// readable serial number, the port it is plugged into. Only safe characters survive, since the
/// identifier becomes a settings key.
std::string stillImageDeviceIdentifier(std::uint16_t vendorID, std::uint16_t productID,
                                       std::string_view serialNumber, std::string_view portPath);

/// A display name from the device's product string: control characters dropped, trimmed,
/// length capped; a name from the IDs when nothing is left.
std::string stillImageDeviceName(std::string_view productString, std::uint16_t vendorID,
                                 std::uint16_t productID);

/// One plugged-in still-image device. Thread-safe.
class LibusbDevice
{
public:
    /// Takes a reference on `device` for the object's life.
    LibusbDevice(std::shared_ptr<LibusbContext> context, libusb_device *device,
                 LibusbDeviceRecord record);
    ~LibusbDevice();
    LibusbDevice(const LibusbDevice &) = delete;
    LibusbDevice &operator=(const LibusbDevice &) = delete;

    const LibusbDeviceRecord &record() const { return record_; }

    /// Claims the device's still-image interface; fails with noDevice once it was unplugged.
    [[nodiscard]] std::expected<std::unique_ptr<LibusbPipes>, LibusbOpenFailure> open();

    bool isRemoved() const { return removed_.load(); }
    void markRemoved() { removed_.store(true); }

private:
    std::shared_ptr<LibusbContext> context_;
    libusb_device *device_;
    LibusbDeviceRecord record_;
    std::atomic<bool> removed_{false};
};

/// Watches the USB bus on a thread of its own and reports still-image devices only, one call per
/// device that comes or goes, one call at a time, on that thread.
class LibusbDeviceBrowser
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void deviceAdded(const std::shared_ptr<LibusbDevice> &device) = 0;
        /// The device has already been marked removed, so opening it fails.
        virtual void deviceRemoved(const std::shared_ptr<LibusbDevice> &device) = 0;
    };

    /// `listener` is borrowed and must outlive the browser (or the last stop()).
    LibusbDeviceBrowser(std::shared_ptr<LibusbContext> context, Listener &listener);
    ~LibusbDeviceBrowser();
    LibusbDeviceBrowser(const LibusbDeviceBrowser &) = delete;
    LibusbDeviceBrowser &operator=(const LibusbDeviceBrowser &) = delete;

    /// Reports the devices already plugged in, then those that come and go. Idempotent.
    void start();
    /// Stops watching; devices found so far stay known, and a later start() reconciles them.
    void stop();

    /// The devices found so far.
    std::vector<std::shared_ptr<LibusbDevice>> devices() const;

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
    Listener &listener_;
    std::optional<int> hotplugHandle_;
    std::thread thread_;
    std::atomic<bool> running_{false};

    std::mutex pendingMutex_;
    std::vector<PendingEvent> pending_;

    // Keyed by bus number and device address: unique while plugged, new on every re-plug.
    // Touched on the browser's thread, read by devices() under the mutex.
    mutable std::mutex devicesMutex_;
    std::map<std::uint16_t, std::shared_ptr<LibusbDevice>> devices_;
};

} // namespace orbiscribe
