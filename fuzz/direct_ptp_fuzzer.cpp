// Fuzzes the direct camera's value types: response, event, DeviceInfo and property decoding, and
// the texts written from what decodes.
#include "camera/PTPValueTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace orbiscribe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);

    if (auto response = PTP::Response::init(bytes)) {
        if (response->parameters.size() > 5 || size < 12 || size > 32)
            __builtin_trap();
        (void)response->description();
    }
    if (auto event = PTP::Event::init(bytes)) {
        if (event->parameters.size() > 3 || size < 12 || size > 24)
            __builtin_trap();
        (void)event->description();
    }
    auto info = PTP::DeviceInfo::init(bytes);
    if (info.has_value() && size < 5)
        __builtin_trap();
    if (info) {
        // Later fields are only present when the earlier ones are.
        if (info->manufacturer && !info->supportedProperties)
            __builtin_trap();
        (void)info->description();
    } else {
        (void)info.error().description();
    }
    if (auto property = PTP::Property::init(bytes))
        (void)property->description();

    // A request built from the input encodes every parameter.
    if (size >= 2) {
        PTP::Request request{PTP::RequestCode(static_cast<std::uint16_t>(data[0] | data[1] << 8)), {}};
        for (std::size_t i = 2; i + 4 <= size && request.parameters.size() < 16; i += 4)
            request.parameters.push_back(std::uint32_t(data[i]) | std::uint32_t(data[i + 1]) << 8);
        if (request.data().size() != 12 + 4 * request.parameters.size())
            __builtin_trap();
        (void)request.description();
    }
    return 0;
}
