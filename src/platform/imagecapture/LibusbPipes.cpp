// The USB pipes of one still-image device over libusb-1.0.
#include "platform/imagecapture/LibusbPipes.h"

#include "platform/imagecapture/LibusbContext.h"

#include <libusb.h>

#include <algorithm>
#include <climits>

namespace orbiscribe {

namespace {

// An interface setting must carry all three of these values for findStillImageInterface to
// consider it.
constexpr std::uint8_t stillImageClass = 6;
constexpr std::uint8_t stillImageSubclass = 1;
constexpr std::uint8_t stillImageProtocol = 1;

// Large enough that a raw file of tens of megabytes takes few system calls, small enough to
// stay well inside the kernel's default 16 MB budget for pending USB buffers.
constexpr std::size_t bulkChunkBytes = std::size_t{1} << 20;

// Event containers are 12 to 32 bytes; anything longer is not read past this.
constexpr std::size_t maxEventContainerBytes = 512;

// Bounds each class control request in both directions, whatever timeout the caller uses for other
// transfers.
constexpr unsigned int controlTimeoutMs = 5000;

// Once an event has begun, its remaining packets follow at once; a caller's short poll timeout
// must not cut an event in half.
constexpr UsbPipes::Timeout eventRestTimeout{200};

// Class requests addressed to the interface: host to device, and device to host.
constexpr std::uint8_t requestTypeOut = 0x21;
constexpr std::uint8_t requestTypeIn = 0xa1;

struct ConfigDescriptorDeleter
{
    void operator()(libusb_config_descriptor *config) const
    {
        libusb_free_config_descriptor(config);
    }
};
using ConfigDescriptorPtr = std::unique_ptr<libusb_config_descriptor, ConfigDescriptorDeleter>;

struct HandleCloser
{
    void operator()(libusb_device_handle *handle) const { libusb_close(handle); }
};

} // namespace

// Maps the codes that callers tell apart; every other libusb code becomes ioError.
static UsbStatus usbStatusFor(int code)
{
    switch (code) {
    case LIBUSB_SUCCESS:
        return UsbStatus::ok;
    case LIBUSB_ERROR_TIMEOUT:
        return UsbStatus::timeout;
    case LIBUSB_ERROR_PIPE:
        return UsbStatus::stall;
    case LIBUSB_ERROR_NO_DEVICE:
        return UsbStatus::noDevice;
    default:
        return UsbStatus::ioError;
    }
}

// libusb takes 0 as "wait forever", which no caller means.
static unsigned int timeoutMs(UsbPipes::Timeout timeout)
{
    // Clamps into libusb's range: 0 or a negative count becomes 1 ms, so it never means "forever",
    // and counts above UINT_MAX become UINT_MAX.
    const auto count = timeout.count();
    if (count < 1)
        return 1;
    if (static_cast<unsigned long long>(count) > UINT_MAX)
        return UINT_MAX;
    return static_cast<unsigned int>(count);
}

static unsigned char *bytePointer(std::span<std::byte> bytes)
{
    return reinterpret_cast<unsigned char *>(bytes.data());
}

static bool isStillImage(const libusb_interface_descriptor &descriptor)
{
    // All three values must match; a vendor-specific interface with the same endpoints is not
    // accepted.
    return descriptor.bInterfaceClass == stillImageClass &&
           descriptor.bInterfaceSubClass == stillImageSubclass &&
           descriptor.bInterfaceProtocol == stillImageProtocol;
}

static std::optional<StillImageInterface> endpointsOf(const libusb_interface_descriptor &descriptor,
                                                      std::uint8_t configurationValue)
{
    // Takes the first endpoint of each kind in descriptor order and ignores later ones. A
    // wMaxPacketSize of 0x1400, for example, gives a packet size of 0x400, which is 1024.
    StillImageInterface found;
    found.configurationValue = configurationValue;
    found.interfaceNumber = descriptor.bInterfaceNumber;
    found.alternateSetting = descriptor.bAlternateSetting;
    for (int i = 0; i < descriptor.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor &endpoint = descriptor.endpoint[i];
        const int type = endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
        const bool in =
            (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
        // The packet size sits in the low 11 bits; the rest counts extra high-bandwidth packets.
        const auto packetSize = static_cast<std::uint16_t>(endpoint.wMaxPacketSize & 0x7ff);
        if (type == LIBUSB_TRANSFER_TYPE_BULK && in && found.bulkInEndpoint == 0) {
            found.bulkInEndpoint = endpoint.bEndpointAddress;
            found.bulkMaxPacketSize = packetSize;
        } else if (type == LIBUSB_TRANSFER_TYPE_BULK && !in && found.bulkOutEndpoint == 0) {
            found.bulkOutEndpoint = endpoint.bEndpointAddress;
        } else if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && found.interruptInEndpoint == 0) {
            found.interruptInEndpoint = endpoint.bEndpointAddress;
            found.interruptMaxPacketSize = packetSize;
        }
    }
    // A setting that lacks any of the three endpoints, or reports a zero packet size, is rejected,
    // so the search moves on. A kept interface therefore always has nonzero packet sizes.
    const bool complete = found.bulkInEndpoint != 0 && found.bulkOutEndpoint != 0 &&
                          found.interruptInEndpoint != 0 && found.bulkMaxPacketSize != 0 &&
                          found.interruptMaxPacketSize != 0;
    if (!complete)
        return std::nullopt;
    return found;
}

// Returns the first complete match, scanning interfaces in order and the alternate settings of
// each.
std::optional<StillImageInterface> findStillImageInterface(const libusb_config_descriptor &config)
{
    for (int i = 0; i < config.bNumInterfaces; ++i) {
        const libusb_interface &interface = config.interface[i];
        for (int j = 0; j < interface.num_altsetting; ++j) {
            const libusb_interface_descriptor &descriptor = interface.altsetting[j];
            if (!isStillImage(descriptor))
                continue;
            if (auto found = endpointsOf(descriptor, config.bConfigurationValue))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<StillImageInterface> findStillImageInterface(libusb_device *device)
{
    libusb_config_descriptor *raw = nullptr;
    // When no configuration is active, configuration 0 is used; any other failure means no
    // interface.
    int result = libusb_get_active_config_descriptor(device, &raw);
    if (result == LIBUSB_ERROR_NOT_FOUND)
        result = libusb_get_config_descriptor(device, 0, &raw);
    if (result != LIBUSB_SUCCESS || raw == nullptr)
        return std::nullopt;
    const ConfigDescriptorPtr config(raw);
    return findStillImageInterface(*config);
}

// Turns a libusb code into a failure kind plus a message meant for the user. Unknown codes become
// ioError, with libusb's name for the code.
UsbOpenFailure openFailureFor(int libusbCode)
{
    switch (libusbCode) {
    case LIBUSB_ERROR_ACCESS:
        return {UsbOpenError::accessDenied,
                "no permission to use the camera's USB device; install Orbiscribe's udev rule "
                "(\"make udev\" in its source folder), then unplug the camera and plug it in "
                "again"};
    case LIBUSB_ERROR_BUSY:
        return {UsbOpenError::busy,
                "the camera is in use by another program, often the desktop's automounter; "
                "unmount or eject the camera in the file manager (or quit the other program), "
                "then try again"};
    case LIBUSB_ERROR_NO_DEVICE:
        return {UsbOpenError::noDevice, "the camera was disconnected"};
    default:
        return {UsbOpenError::ioError, "the camera's USB device could not be opened (" +
                                           libusbErrorName(libusbCode) + ")"};
    }
}

// Reads in chunks of at most chunkSize bytes. A 2.5 MB buffer with 1 MB chunks is read as 1 MB, 1
// MB, then 0.5 MB. A chunk that comes back short ends the read with ok. received counts the bytes
// that arrived even when a transfer fails. An empty buffer still makes one zero-length transfer.
UsbStatus
readInChunks(std::span<std::byte> buffer, std::size_t chunkSize, std::size_t &received,
             const std::function<UsbStatus(std::span<std::byte>, std::size_t &)> &transfer)
{
    received = 0;
    do {
        const std::size_t wanted = std::min(chunkSize, buffer.size() - received);
        std::size_t got = 0;
        const UsbStatus status = transfer(buffer.subspan(received, wanted), got);
        received += got;
        if (status != UsbStatus::ok)
            return status;
        if (got < wanted || wanted == 0)
            return UsbStatus::ok;
    } while (received < buffer.size());
    return UsbStatus::ok;
}

// The steps run in order: find the interface, open the device, set the configuration only if it
// differs, claim the interface, then set the alternate setting. Any failure returns before a
// LibusbPipes exists, and HandleCloser closes the handle.
std::expected<std::unique_ptr<LibusbPipes>, UsbOpenFailure>
LibusbPipes::open(std::shared_ptr<LibusbContext> context, libusb_device *device)
{
    const std::optional<StillImageInterface> interface = findStillImageInterface(device);
    if (!interface)
        return std::unexpected(UsbOpenFailure{UsbOpenError::notStillImage,
                                              "the USB device has no still-image interface"});

    libusb_device_handle *raw = nullptr;
    int result = libusb_open(device, &raw);
    if (result != LIBUSB_SUCCESS)
        return std::unexpected(openFailureFor(result));
    std::unique_ptr<libusb_device_handle, HandleCloser> handle(raw);

    // Not supported on every platform; where it is not, there is no kernel driver to detach.
    libusb_set_auto_detach_kernel_driver(handle.get(), 1);

    int configuration = 0;
    // When the current configuration cannot be read, it is left as it is and the claim is tried
    // anyway.
    if (libusb_get_configuration(handle.get(), &configuration) == LIBUSB_SUCCESS &&
        configuration != interface->configurationValue) {
        result = libusb_set_configuration(handle.get(), interface->configurationValue);
        if (result != LIBUSB_SUCCESS)
            return std::unexpected(openFailureFor(result));
    }

    result = libusb_claim_interface(handle.get(), interface->interfaceNumber);
    if (result != LIBUSB_SUCCESS)
        return std::unexpected(openFailureFor(result));
    if (interface->alternateSetting != 0) {
        result = libusb_set_interface_alt_setting(handle.get(), interface->interfaceNumber,
                                                  interface->alternateSetting);
        if (result != LIBUSB_SUCCESS) {
            // The claim is released before returning, so a failed alternate setting leaves the
            // interface unclaimed.
            libusb_release_interface(handle.get(), interface->interfaceNumber);
            return std::unexpected(openFailureFor(result));
        }
    }
    // Ownership of the handle passes to LibusbPipes, whose destructor releases the interface and
    // then closes the handle.
    return std::unique_ptr<LibusbPipes>(
        new LibusbPipes(std::move(context), handle.release(), *interface));
}

LibusbPipes::LibusbPipes(std::shared_ptr<LibusbContext> context, libusb_device_handle *handle,
                         const StillImageInterface &interface)
    : context_(std::move(context))
    , handle_(handle)
    , interface_(interface)
{}

LibusbPipes::~LibusbPipes()
{
    // Releasing re-attaches a kernel driver that was detached on claim.
    libusb_release_interface(handle_, interface_.interfaceNumber);
    libusb_close(handle_);
}

std::size_t LibusbPipes::maxPacketSize() const
{
    return interface_.bulkMaxPacketSize;
}

UsbStatus LibusbPipes::bulkOut(std::span<const std::byte> bytes, Timeout timeout)
{
    // libusb's buffer is not const, but an OUT transfer only reads it.
    auto *data = const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(bytes.data()));
    // Each chunk is a whole number of packets: 512-byte packets give 2048 per chunk, which is 1
    // MiB. A packet size above 1 MiB gives one packet per chunk. The packet size is never zero,
    // because endpointsOf rejects that.
    const std::size_t packets = std::max<std::size_t>(bulkChunkBytes / maxPacketSize(), 1);
    const std::size_t chunkSize = packets * maxPacketSize();
    std::size_t sent = 0;
    // Because this is a do-while loop, an empty span still sends one zero-length transfer.
    do {
        const std::size_t length = std::min(chunkSize, bytes.size() - sent);
        int transferred = 0;
        const int result =
            libusb_bulk_transfer(handle_, interface_.bulkOutEndpoint, data + sent,
                                 static_cast<int>(length), &transferred, timeoutMs(timeout));
        if (result != LIBUSB_SUCCESS)
            return usbStatusFor(result);
        sent += length;
    } while (sent < bytes.size());
    return UsbStatus::ok;
}

UsbStatus LibusbPipes::bulkIn(std::span<std::byte> buffer, std::size_t &received, Timeout timeout)
{
    // Chunks are whole packets, so a short count inside a chunk means the device ended its
    // transfer, and readInChunks stops there.
    const std::size_t packets = std::max<std::size_t>(bulkChunkBytes / maxPacketSize(), 1);
    const unsigned int ms = timeoutMs(timeout);
    // The timeout bounds each chunk, so a long download times out only when it stops moving.
    return readInChunks(buffer, packets * maxPacketSize(), received,
                        [this, ms](std::span<std::byte> chunk, std::size_t &got) {
                            int transferred = 0;
                            const int result = libusb_bulk_transfer(
                                handle_, interface_.bulkInEndpoint, bytePointer(chunk),
                                static_cast<int>(chunk.size()), &transferred, ms);
                            // A negative count is treated as nothing received.
                            got = static_cast<std::size_t>(std::max(transferred, 0));
                            return usbStatusFor(result);
                        });
}

UsbStatus LibusbPipes::interruptIn(std::vector<std::byte> &container, Timeout timeout)
{
    // One packet per transfer: an event that fills whole packets may come without a trailing
    // zero-length packet, so a larger transfer could wait for data that never comes.
    container.clear();
    std::vector<std::byte> packet(interface_.interruptMaxPacketSize);
    std::size_t declared = 0;
    // Reads at most 64 packets, and stops once 512 bytes have arrived, so a device that keeps
    // sending cannot keep this loop running.
    for (int packets = 0; packets < 64 && container.size() < maxEventContainerBytes; ++packets) {
        int transferred = 0;
        const int result = libusb_interrupt_transfer(
            handle_, interface_.interruptInEndpoint, bytePointer(packet),
            static_cast<int>(packet.size()), &transferred,
            timeoutMs(container.empty() ? timeout : std::max(timeout, eventRestTimeout)));
        if (result != LIBUSB_SUCCESS)
            return usbStatusFor(result);
        // A zero-length packet closing the previous event: not an event of its own.
        if (transferred == 0 && container.empty())
            continue;
        container.insert(container.end(), packet.begin(), packet.begin() + transferred);
        // The first four bytes give the event's length, least significant byte first. Bytes 0x10 0
        // 0 0 give 16, so with 8-byte packets the second full packet completes the event.
        if (declared == 0 && container.size() >= 4) {
            declared = std::to_integer<std::size_t>(container[0]) |
                       std::to_integer<std::size_t>(container[1]) << 8 |
                       std::to_integer<std::size_t>(container[2]) << 16 |
                       std::to_integer<std::size_t>(container[3]) << 24;
        }
        const bool shortPacket = static_cast<std::size_t>(transferred) < packet.size();
        // The event ends at a short packet, or when the declared length is reached. A declared
        // length of 0 never ends it by itself.
        if (shortPacket || (declared != 0 && container.size() >= declared))
            break;
    }
    // Returns ok even when a cap ended the loop; the container then holds what has arrived so far.
    return UsbStatus::ok;
}

UsbStatus LibusbPipes::clearHalt(bool in)
{
    // Only the bulk endpoints can be cleared here; the interrupt endpoint is never chosen.
    const std::uint8_t endpoint = in ? interface_.bulkInEndpoint : interface_.bulkOutEndpoint;
    return usbStatusFor(libusb_clear_halt(handle_, endpoint));
}

UsbStatus LibusbPipes::classRequestOut(ClassRequest request, std::span<const std::byte> data)
{
    auto *bytes = const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(data.data()));
    const int result = libusb_control_transfer(
        handle_, requestTypeOut, static_cast<std::uint8_t>(request), 0, interface_.interfaceNumber,
        bytes, static_cast<std::uint16_t>(data.size()), controlTimeoutMs);
    // A nonnegative result is the number of bytes sent and counts as success, whatever its value.
    return result < 0 ? usbStatusFor(result) : UsbStatus::ok;
}

UsbStatus LibusbPipes::classRequestIn(ClassRequest request, std::vector<std::byte> &data)
{
    // Reserves 512 bytes for extended event data and 64 bytes for any other request. The device
    // may return fewer, and data is cut down to what arrived.
    data.assign(request == ClassRequest::getExtendedEventData ? 512 : 64, std::byte{0});
    const int result = libusb_control_transfer(
        handle_, requestTypeIn, static_cast<std::uint8_t>(request), 0, interface_.interfaceNumber,
        bytePointer(data), static_cast<std::uint16_t>(data.size()), controlTimeoutMs);
    if (result < 0) {
        data.clear();
        return usbStatusFor(result);
    }
    data.resize(static_cast<std::size_t>(result));
    return UsbStatus::ok;
}

} // namespace orbiscribe
