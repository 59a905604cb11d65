// What the libusb back end decides without a device: which interface to claim, and how a large
// bulk read is cut into transfers.
#include "platform/imagecapture/LibusbPipes.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <deque>

namespace orbiscribe {
namespace {

// Zero-initialized so unset fields read as zero. Bit 7 of the address marks an IN endpoint under
// the USB standard, so 0x81, 0x84 and 0x85 are inputs, while 0x02 and 0x03 are outputs.
libusb_endpoint_descriptor endpoint(std::uint8_t address, std::uint8_t type,
                                    std::uint16_t maxPacketSize)
{
    libusb_endpoint_descriptor descriptor{};
    descriptor.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    descriptor.bDescriptorType = LIBUSB_DT_ENDPOINT;
    descriptor.bEndpointAddress = address;
    descriptor.bmAttributes = type;
    descriptor.wMaxPacketSize = maxPacketSize;
    return descriptor;
}

// `endpoint` points into the caller's vector, so the descriptor is valid only while that vector
// lives; the tests keep those vectors alive for the whole test body.
libusb_interface_descriptor interfaceDescriptor(std::uint8_t number, std::uint8_t alternate,
                                                std::uint8_t classCode, std::uint8_t subclass,
                                                std::uint8_t protocol,
                                                const std::vector<libusb_endpoint_descriptor> &ends)
{
    libusb_interface_descriptor descriptor{};
    descriptor.bLength = LIBUSB_DT_INTERFACE_SIZE;
    descriptor.bDescriptorType = LIBUSB_DT_INTERFACE;
    descriptor.bInterfaceNumber = number;
    descriptor.bAlternateSetting = alternate;
    descriptor.bInterfaceClass = classCode;
    descriptor.bInterfaceSubClass = subclass;
    descriptor.bInterfaceProtocol = protocol;
    descriptor.bNumEndpoints = static_cast<std::uint8_t>(ends.size());
    descriptor.endpoint = ends.data();
    return descriptor;
}

// Values for `bmAttributes`, whose low two bits give the transfer type.
constexpr std::uint8_t bulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr std::uint8_t interrupt = LIBUSB_TRANSFER_TYPE_INTERRUPT;

TEST(LibusbPipes, FindsTheStillImageInterfaceAndItsEndpoints)
{
    // A mass-storage interface first, then the camera's: 6/1/1 as interface 1, alternate 1, with
    // a high-bandwidth multiplier set above the packet size of its interrupt endpoint.
    const std::vector<libusb_endpoint_descriptor> storageEnds{endpoint(0x81, bulk, 512),
                                                              endpoint(0x02, bulk, 512)};
    // The interrupt endpoint's `wMaxPacketSize` of 0x0840 holds 64 in its low 11 bits and 1 in
    // bits 11–12, the high-bandwidth multiplier; the search must report 64, not 2112.
    const std::vector<libusb_endpoint_descriptor> cameraEnds{
        endpoint(0x03, bulk, 512), endpoint(0x84, bulk, 512), endpoint(0x85, interrupt, 0x0840)};
    // Bulk pipes alone: a still-image interface without an interrupt-in endpoint must not be
    // chosen.
    const std::vector<libusb_endpoint_descriptor> noInterrupt{endpoint(0x83, bulk, 512),
                                                              endpoint(0x04, bulk, 512)};

    struct Case
    {
        const char *name;
        std::vector<libusb_interface_descriptor> settings; // each its own interface
        bool found;
    };
    // The search must skip a non-camera interface, must require all of class 6, subclass 1 and
    // protocol 1, and must require the interrupt endpoint.
    const Case cases[] = {
        {"still-image interface after another one",
         {interfaceDescriptor(0, 0, 8, 6, 0x50, storageEnds),
          interfaceDescriptor(1, 1, 6, 1, 1, cameraEnds)},
         true},
        {"still-image class without an interrupt endpoint",
         {interfaceDescriptor(0, 0, 6, 1, 1, noInterrupt)},
         false},
        {"class 6 with another protocol", {interfaceDescriptor(0, 0, 6, 1, 0, cameraEnds)}, false},
        {"vendor-specific interface",
         {interfaceDescriptor(0, 0, 0xff, 0xff, 0xff, cameraEnds)},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each setting becomes its own interface with a single alternate; the pointers refer to
        // `c.settings`, which outlives this loop iteration.
        std::vector<libusb_interface> interfaces(c.settings.size());
        for (std::size_t i = 0; i < c.settings.size(); ++i) {
            interfaces[i].altsetting = &c.settings[i];
            interfaces[i].num_altsetting = 1;
        }
        libusb_config_descriptor config{};
        config.bConfigurationValue = 1;
        config.bNumInterfaces = static_cast<std::uint8_t>(interfaces.size());
        config.interface = interfaces.data();

        // Only the first case gets past the `continue`, so the expectations below describe
        // interface 1, alternate 1, from that case.
        const auto found = findStillImageInterface(config);
        ASSERT_EQ(found.has_value(), c.found);
        if (!found)
            continue;
        EXPECT_EQ(found->configurationValue, 1);
        EXPECT_EQ(found->interfaceNumber, 1);
        EXPECT_EQ(found->alternateSetting, 1);
        // Direction comes from the address bit, not from the order of the endpoints: OUT 0x03
        // comes before IN 0x84 in the descriptor list.
        EXPECT_EQ(found->bulkInEndpoint, 0x84);
        EXPECT_EQ(found->bulkOutEndpoint, 0x03);
        EXPECT_EQ(found->interruptInEndpoint, 0x85);
        EXPECT_EQ(found->bulkMaxPacketSize, 512);
        // 64 rather than the raw 0x0840, because the multiplier bits are stripped.
        EXPECT_EQ(found->interruptMaxPacketSize, 64);
    }
}

// A device side that sends `available` bytes as packets of 512, then a short packet or nothing.
struct ChunkedDevice
{
    // `available` is what the device still holds; `failAfter`, when set, is how many more bytes it
    // delivers before stalling; `requests` records each chunk size asked for.
    std::size_t available = 0;
    std::optional<std::size_t> failAfter;
    std::vector<std::size_t> requests;

    // For example, with `failAfter` 6000 the first 4096-byte request succeeds and leaves 1904; the
    // next request asks 4096, receives 1904 and returns `stall`, so 6000 bytes arrive in total.
    UsbStatus transfer(std::span<std::byte> chunk, std::size_t &got)
    {
        requests.push_back(chunk.size());
        got = std::min(chunk.size(), available);
        if (failAfter && *failAfter < got) {
            got = *failAfter;
            return UsbStatus::stall;
        }
        available -= got;
        if (failAfter)
            *failAfter -= got;
        return UsbStatus::ok;
    }
};

TEST(LibusbPipes, ReadsLargeTransfersInChunksUpToTheFirstShortOne)
{
    // 4096 is a whole number of 512-byte packets, so a full chunk is never short, and only a chunk
    // with fewer bytes than requested ends the read.
    constexpr std::size_t chunk = 4096;
    struct Case
    {
        const char *name;
        std::size_t buffer;
        std::size_t available;
        std::optional<std::size_t> failAfter;
        UsbStatus status;
        std::size_t received;
        std::vector<std::size_t> requests;
    };
    // Traces: 10000 bytes take 4096, 4096 and the remaining 1808. With only 5000 available, the
    // second request gets 904, which is short, and the read stops. With 8192 available, two full
    // chunks cannot prove the end, so a third request returns 0. An empty buffer still makes one
    // zero-length request.
    const Case cases[] = {
        {"fills the buffer over several chunks",
         10000,
         20000,
         {},
         UsbStatus::ok,
         10000,
         {4096, 4096, 1808}},
        {"a short chunk ends the transfer", 20000, 5000, {}, UsbStatus::ok, 5000, {4096, 4096}},
        {"data ending on a chunk boundary asks once more",
         16384,
         8192,
         {},
         UsbStatus::ok,
         8192,
         {4096, 4096, 4096}},
        {"an error keeps what arrived", 20000, 20000, 6000, UsbStatus::stall, 6000, {4096, 4096}},
        {"an empty buffer reads one zero-length packet", 0, 0, {}, UsbStatus::ok, 0, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChunkedDevice device{c.available, c.failAfter, {}};
        std::vector<std::byte> buffer(c.buffer);
        // Preset to a value no case expects, so a `readInChunks` that never writes `received`
        // fails, including the empty case that must set it to 0.
        std::size_t received = 99;
        const UsbStatus status = readInChunks(
            buffer, chunk, received, [&device](std::span<std::byte> part, std::size_t &got) {
                return device.transfer(part, got);
            });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(received, c.received);
        EXPECT_EQ(device.requests, c.requests);
    }
}

TEST(LibusbPipes, NamesTheCauseWhenADeviceCannotBeOpened)
{
    struct Case
    {
        int code;
        UsbOpenError cause;
        const char *mentions;
    };
    // Each libusb error code maps to its own cause, with a message containing the listed text; the
    // I/O case must at least name the libusb error.
    const Case cases[] = {
        {LIBUSB_ERROR_ACCESS, UsbOpenError::accessDenied, "make udev"},
        {LIBUSB_ERROR_BUSY, UsbOpenError::busy, "another program"},
        {LIBUSB_ERROR_NO_DEVICE, UsbOpenError::noDevice, "disconnected"},
        {LIBUSB_ERROR_IO, UsbOpenError::ioError, "LIBUSB_ERROR_IO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mentions);
        const UsbOpenFailure failure = openFailureFor(c.code);
        EXPECT_EQ(failure.cause, c.cause);
        EXPECT_NE(failure.message.find(c.mentions), std::string::npos) << failure.message;
    }
}

} // namespace
} // namespace orbiscribe
