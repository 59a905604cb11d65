// The simulated camera as an attached USB device, and a monitor that plugs devices in and out.
#pragma once

#include "platform/imagecapture/UsbDevice.h"
#include "support/simcamera/SimulatedCamera.h"
#include "support/simcamera/SimulatedUsbPipes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orbiscribe::test {

/// A USB description of a still-image device (class 6/1/1 with all three endpoints).
UsbDeviceDescription stillImageDescription(std::uint16_t vendorID, std::uint16_t productID,
                                           std::string product, std::string serialNumber);

/// A device that opens to SimulatedUsbPipes in front of one responder.
class SimulatedUsbDevice final : public UsbDevice
{
public:
    SimulatedUsbDevice(UsbDeviceDescription description, std::shared_ptr<PTPResponder> responder,
                       std::size_t maxPacketSize = 512);

    const UsbDeviceDescription &description() const override { return description_; }
    std::expected<std::unique_ptr<UsbPipes>, UsbOpenFailure> open() override;

    /// Every later open fails with this.
    void failOpening(std::optional<UsbOpenFailure> failure);
    /// Runs on the pipes of every later open, before the host can use them (to inject faults
    /// into the first transactions of a session).
    void onOpen(std::function<void(SimulatedUsbPipes &)> configure);
    /// The pipes of the last open (the device owns a share, so tests can inject faults).
    SimulatedUsbPipes *pipes() const;
    /// The device is pulled out: its pipes answer noDevice from now on.
    void unplug();

private:
    UsbDeviceDescription description_;
    std::shared_ptr<PTPResponder> responder_;
    std::size_t maxPacketSize_;
    mutable std::mutex mutex_;
    std::optional<UsbOpenFailure> failure_;
    std::function<void(SimulatedUsbPipes &)> configure_;
    std::shared_ptr<SimulatedUsbPipes> pipes_;
    bool unplugged_ = false;
};

/// Reports devices as the test plugs them in and out, on the test's thread.
class SimulatedUsbMonitor final : public UsbDeviceMonitor
{
public:
    void start(Listener listener) override;
    void stop() override;
    std::vector<std::shared_ptr<UsbDevice>> attachedDevices() override;

    void plugIn(std::shared_ptr<UsbDevice> device);
    void pullOut(const std::shared_ptr<UsbDevice> &device);
    bool isStarted() const;

private:
    mutable std::mutex mutex_;
    std::optional<Listener> listener_;
    std::vector<std::shared_ptr<UsbDevice>> devices_;
};

} // namespace orbiscribe::test
