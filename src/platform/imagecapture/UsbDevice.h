// The USB back end's view of attached devices: descriptions, opening, and hot-plug monitoring.
#pragma once

#include "platform/imagecapture/UsbPipes.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orbiscribe {

struct UsbInterfaceDescription
{
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    bool hasBulkIn = false;
    bool hasBulkOut = false;
    bool hasInterruptIn = false;
};

/// What can be read of a device without opening it (the strings may be empty when the back end
/// cannot read them without access).
struct UsbDeviceDescription
{
    std::uint16_t vendorID = 0;
    std::uint16_t productID = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    std::string location; ///< bus and port path, unique while the device stays plugged in
    std::vector<UsbInterfaceDescription> interfaces;
};

/// True for a still-image device: an interface of class 6, subclass 1, protocol 1 with bulk-in,
/// bulk-out and interrupt-in endpoints.
bool isStillImageDevice(const UsbDeviceDescription &description);

enum class UsbOpenError {
    accessDenied, ///< no permission to open the device node
    busy,         ///< another program or driver has claimed the interface
    noDevice,
    notStillImage,
    ioError,
};

struct UsbOpenFailure
{
    UsbOpenError cause = UsbOpenError::ioError;
    std::string message; ///< says what happened and what the user can do about it
};

/// One attached device. Opening claims its still-image interface; dropping the pipes releases it.
class UsbDevice
{
public:
    virtual ~UsbDevice() = default;

    virtual const UsbDeviceDescription &description() const = 0;
    [[nodiscard]] virtual std::expected<std::unique_ptr<UsbPipes>, UsbOpenFailure> open() = 0;
};

/// Watches the bus. After start, reports every device already attached, then each arrival and
/// departure, from any thread; a departure passes the same object its arrival passed.
class UsbDeviceMonitor
{
public:
    struct Listener
    {
        std::function<void(std::shared_ptr<UsbDevice>)> deviceArrived;
        std::function<void(std::shared_ptr<UsbDevice>)> deviceLeft;
    };

    virtual ~UsbDeviceMonitor() = default;

    virtual void start(Listener listener) = 0;
    /// Stops reporting; no listener call starts after stop returns.
    virtual void stop() = 0;
    /// The devices attached now, still-image or not.
    virtual std::vector<std::shared_ptr<UsbDevice>> attachedDevices() = 0;
};

} // namespace orbiscribe
