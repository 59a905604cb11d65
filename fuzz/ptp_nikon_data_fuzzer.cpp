// Fuzzes the Nikon data-phase readers: CheckEvent records and live-view frame headers.
#include "ptp/nikon/PTPNikonData.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using namespace orbiscribe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);
    const auto records = ptpNikonReadEventRecords(bytes);
    if (size < 2 ? !records.empty() : records.size() > (size - 2) / 6)
        __builtin_trap();

    std::string problem;
    const auto frame = ptpNikonReadLiveViewFrame(bytes, problem);
    if (frame) {
        // The JPEG lies inside the data and starts with its marker.
        if (frame->jpegOffset + 2 > size || data[frame->jpegOffset] != 0xFF ||
            data[frame->jpegOffset + 1] != 0xD8)
            __builtin_trap();
    } else if (problem.empty()) {
        __builtin_trap();
    }
    return 0;
}
