// The simulated camera as a USB device.
#include "support/simcamera/SimulatedUsbDevice.h"

#include <algorithm>

namespace orbiscribe::test {

// Builds USB descriptions for still-image test devices and simulates those devices being attached,
// opened and removed. SimulatedUsbDevice::open creates new SimulatedUsbPipes around a shared
// responder on each open. The device keeps its own share of those pipes so tests can reach them
// through pipes(), and passes another share to the caller inside a PipesHandle.
// SimulatedUsbMonitor keeps the attached list and an optional listener under its mutex, copies
// them out, and calls the listener only after releasing the lock. pullOut unplugs a simulated
// device before reporting that it left.
UsbDeviceDescription stillImageDescription(std::uint16_t vendorID, std::uint16_t productID,
                                           std::string product, std::string serialNumber)
{
    UsbDeviceDescription description;
    description.vendorID = vendorID;
    description.productID = productID;
    description.manufacturer = "Orbiscribe Test Optics";
    description.product = std::move(product);
    description.serialNumber = std::move(serialNumber);
    // std::to_string writes the product ID in decimal, so product 0x0042 gives "1-66"; two devices
    // with the same product ID get the same location.
    description.location = "1-" + std::to_string(productID);
    // The triple 6/1/1 is the still-image class named in the header; the three true flags mark all
    // three endpoints as present.
    description.interfaces.push_back({6, 1, 1, true, true, true});
    return description;
}

namespace {

// Hands out the shared pipes as the unique_ptr the interface asks for.
class PipesHandle final : public UsbPipes
{
public:
    explicit PipesHandle(std::shared_ptr<SimulatedUsbPipes> pipes)
        : pipes_(std::move(pipes))
    {}

    std::size_t maxPacketSize() const override { return pipes_->maxPacketSize(); }
    UsbStatus bulkOut(std::span<const std::byte> bytes, Timeout timeout) override
    {
        return pipes_->bulkOut(bytes, timeout);
    }
    UsbStatus bulkIn(std::span<std::byte> buffer, std::size_t &received, Timeout timeout) override
    {
        return pipes_->bulkIn(buffer, received, timeout);
    }
    UsbStatus interruptIn(std::vector<std::byte> &container, Timeout timeout) override
    {
        return pipes_->interruptIn(container, timeout);
    }
    UsbStatus clearHalt(bool in) override { return pipes_->clearHalt(in); }
    UsbStatus classRequestOut(ClassRequest request, std::span<const std::byte> data) override
    {
        return pipes_->classRequestOut(request, data);
    }
    UsbStatus classRequestIn(ClassRequest request, std::vector<std::byte> &data) override
    {
        return pipes_->classRequestIn(request, data);
    }

private:
    std::shared_ptr<SimulatedUsbPipes> pipes_;
};

} // namespace

SimulatedUsbDevice::SimulatedUsbDevice(UsbDeviceDescription description,
                                       std::shared_ptr<PTPResponder> responder,
                                       std::size_t maxPacketSize)
    : description_(std::move(description))
    , responder_(std::move(responder))
    , maxPacketSize_(maxPacketSize)
{}

std::expected<std::unique_ptr<UsbPipes>, UsbOpenFailure> SimulatedUsbDevice::open()
{
    std::lock_guard lock(mutex_);
    // An unplugged device refuses to open even when a failure is also injected, and neither check
    // touches the pipes of an earlier open.
    if (unplugged_)
        return std::unexpected(UsbOpenFailure{UsbOpenError::noDevice, "the device is gone"});
    if (failure_)
        return std::unexpected(*failure_);
    // Every open replaces pipes_, so pipes() then returns the new pipes; an earlier handle keeps
    // its old pipes alive through its own share, and the shared responder carries camera state
    // across opens.
    pipes_ = std::make_shared<SimulatedUsbPipes>(responder_, maxPacketSize_);
    // The hook runs under the device mutex before any handle exists, so faults it injects are
    // already in place for the host's first transaction.
    if (configure_)
        configure_(*pipes_);
    return std::make_unique<PipesHandle>(pipes_);
}

void SimulatedUsbDevice::failOpening(std::optional<UsbOpenFailure> failure)
{
    std::lock_guard lock(mutex_);
    // Passing nullopt clears the failure, so later opens succeed again.
    failure_ = std::move(failure);
}

void SimulatedUsbDevice::onOpen(std::function<void(SimulatedUsbPipes &)> configure)
{
    std::lock_guard lock(mutex_);
    configure_ = std::move(configure);
}

SimulatedUsbPipes *SimulatedUsbDevice::pipes() const
{
    std::lock_guard lock(mutex_);
    // Null before the first open; the pointer stays valid while the device holds this share, which
    // the next open replaces.
    return pipes_.get();
}

void SimulatedUsbDevice::unplug()
{
    std::lock_guard lock(mutex_);
    unplugged_ = true;
    // Only the pipes of the latest open are unplugged here.
    if (pipes_)
        pipes_->unplug();
}

void SimulatedUsbMonitor::start(Listener listener)
{
    std::vector<std::shared_ptr<UsbDevice>> present;
    {
        std::lock_guard lock(mutex_);
        // The listener and the device list are copied so the listener can be called without
        // holding the lock.
        listener_ = listener;
        present = devices_;
    }
    for (const auto &device : present)
        listener.deviceArrived(device);
}

void SimulatedUsbMonitor::stop()
{
    std::lock_guard lock(mutex_);
    listener_.reset();
}

std::vector<std::shared_ptr<UsbDevice>> SimulatedUsbMonitor::attachedDevices()
{
    std::lock_guard lock(mutex_);
    return devices_;
}

void SimulatedUsbMonitor::plugIn(std::shared_ptr<UsbDevice> device)
{
    std::optional<Listener> listener;
    {
        std::lock_guard lock(mutex_);
        devices_.push_back(device);
        listener = listener_;
    }
    if (listener)
        listener->deviceArrived(std::move(device));
}

void SimulatedUsbMonitor::pullOut(const std::shared_ptr<UsbDevice> &device)
{
    std::optional<Listener> listener;
    {
        std::lock_guard lock(mutex_);
        // std::erase removes every entry equal to this pointer; a device that was never plugged in
        // is still unplugged and reported as left.
        std::erase(devices_, device);
        listener = listener_;
    }
    if (auto *simulated = dynamic_cast<SimulatedUsbDevice *>(device.get()))
        simulated->unplug();
    if (listener)
        listener->deviceLeft(device);
}

bool SimulatedUsbMonitor::isStarted() const
{
    std::lock_guard lock(mutex_);
    // True from start until stop.
    return listener_.has_value();
}

} // namespace orbiscribe::test
