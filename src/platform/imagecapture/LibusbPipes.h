// The USB pipes of one still-image device over libusb-1.0.
#pragma once

#include "platform/imagecapture/UsbDevice.h"
#include "platform/imagecapture/UsbPipes.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct libusb_config_descriptor;
struct libusb_device;
struct libusb_device_handle;

namespace orbiscribe {

class LibusbContext;

/// Where the still-image interface (class 6, subclass 1, protocol 1) of a device sits.
struct StillImageInterface
{
    std::uint8_t configurationValue = 0;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t bulkInEndpoint = 0;
    std::uint8_t bulkOutEndpoint = 0;
    std::uint8_t interruptInEndpoint = 0;
    std::uint16_t bulkMaxPacketSize = 0;
    std::uint16_t interruptMaxPacketSize = 0;
};

/// The first still-image interface of a configuration that has all three endpoints, if any.
std::optional<StillImageInterface> findStillImageInterface(const libusb_config_descriptor &config);

/// The still-image interface of a device, from its active configuration or, when the device is
/// unconfigured, its first one. Reads cached descriptors only: no I/O, no permission needed.
std::optional<StillImageInterface> findStillImageInterface(libusb_device *device);

/// The failure for a libusb return code of libusb_open or libusb_claim_interface.
UsbOpenFailure openFailureFor(int libusbCode);

/// Reads `buffer` as one bulk transfer made of chunks of at most `chunkSize` bytes (a multiple of
/// the packet size, so only the last chunk can end in a short packet). Stops at a short chunk, a
/// full buffer or an error. `transfer` reads one chunk and sets its count.
UsbStatus
readInChunks(std::span<std::byte> buffer, std::size_t chunkSize, std::size_t &received,
             const std::function<UsbStatus(std::span<std::byte>, std::size_t &)> &transfer);

/// Claims the still-image interface of one device and speaks on its endpoints. Thin by design:
/// framing, transaction IDs and recovery belong to the transport above.
class LibusbPipes final : public UsbPipes
{
public:
    /// Opens the device, detaches a kernel driver if one is bound (it is re-attached on close)
    /// and claims the still-image interface.
    [[nodiscard]] static std::expected<std::unique_ptr<LibusbPipes>, UsbOpenFailure>
    open(std::shared_ptr<LibusbContext> context, libusb_device *device);

    ~LibusbPipes() override;
    LibusbPipes(const LibusbPipes &) = delete;
    LibusbPipes &operator=(const LibusbPipes &) = delete;

    std::size_t maxPacketSize() const override;
    UsbStatus bulkOut(std::span<const std::byte> bytes, Timeout timeout) override;
    UsbStatus bulkIn(std::span<std::byte> buffer, std::size_t &received, Timeout timeout) override;
    UsbStatus interruptIn(std::vector<std::byte> &container, Timeout timeout) override;
    UsbStatus clearHalt(bool in) override;
    UsbStatus classRequestOut(ClassRequest request, std::span<const std::byte> data) override;
    UsbStatus classRequestIn(ClassRequest request, std::vector<std::byte> &data) override;

    const StillImageInterface &stillImageInterface() const { return interface_; }

private:
    LibusbPipes(std::shared_ptr<LibusbContext> context, libusb_device_handle *handle,
                const StillImageInterface &interface);

    std::shared_ptr<LibusbContext> context_;
    libusb_device_handle *handle_;
    StillImageInterface interface_;
};

} // namespace orbiscribe
