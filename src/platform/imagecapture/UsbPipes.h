// The USB pipes of one still-image device: what the PTP transport needs of a USB back end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orbiscribe {

enum class UsbStatus
{
    ok,
    timeout,
    stall,
    noDevice,
    ioError,
};

const char *usbStatusName(UsbStatus status);

/// The endpoints of a claimed still-image interface. One transport uses one instance, from one
/// thread at a time, except interruptIn, which a separate event reader may call concurrently.
class UsbPipes
{
public:
    using Timeout = std::chrono::milliseconds;

    /// Still-image class requests (bRequest values of the class).
    enum class ClassRequest : std::uint8_t
    {
        cancel = 0x64,
        getExtendedEventData = 0x65,
        deviceReset = 0x66,
        getDeviceStatus = 0x67,
    };

    virtual ~UsbPipes() = default;

    /// Largest packet of the bulk endpoints (512 for high speed).
    virtual std::size_t maxPacketSize() const = 0;

    /// Sends bytes on bulk-out. The transport never passes more than one container per call;
    /// a zero-length span sends a zero-length packet.
    virtual UsbStatus bulkOut(std::span<const std::byte> bytes, Timeout timeout) = 0;

    /// Reads one bulk-in transfer into `buffer`: at most buffer.size() bytes, ending early at a
    /// short packet. `received` is set to the count read; 0 with ok is a zero-length packet.
    virtual UsbStatus bulkIn(std::span<std::byte> buffer, std::size_t &received, Timeout timeout) = 0;

    /// Reads one event container from the interrupt endpoint.
    virtual UsbStatus interruptIn(std::vector<std::byte> &container, Timeout timeout) = 0;

    /// Clears a halt (stall) on the bulk-in (`in` true) or bulk-out endpoint.
    virtual UsbStatus clearHalt(bool in) = 0;

    /// Class request with no data phase (cancel carries its 6-byte payload in `data`).
    virtual UsbStatus classRequestOut(ClassRequest request, std::span<const std::byte> data) = 0;

    /// Class request with a data phase from the device (get device status).
    virtual UsbStatus classRequestIn(ClassRequest request, std::vector<std::byte> &data) = 0;
};

} // namespace orbiscribe
