// Fuzzes the response and event container parsers and the request container builder.
#include "ptp/PTPEvent.h"
#include "ptp/PTPRequest.h"
#include "ptp/PTPResponse.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace orbiscribe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);

    if (auto response = PTPResponse::fromData(bytes)) {
        if (response->numberOfParameters > 5 || size < 12 || size > 32)
            __builtin_trap();
        (void)response->description();
    }
    if (auto event = PTPEvent::fromData(bytes)) {
        if (event->numberOfParameters > 3 || size < 12 || size > 24)
            __builtin_trap();
        (void)event->description();
    }

    // A request built from the input: whatever its fields, the container holds at most five.
    if (size >= 4) {
        PTPRequest request;
        request.operationCode = static_cast<std::uint16_t>(data[0] | data[1] << 8);
        request.numberOfParameters = static_cast<std::uint16_t>(data[2] | data[3] << 8);
        request.parameter1 = size;
        auto container = request.commandBuffer();
        std::size_t parameters = request.numberOfParameters < 5 ? request.numberOfParameters : 5;
        if (container.size() != 12 + 4 * parameters)
            __builtin_trap();
        (void)request.description();
    }
    return 0;
}
