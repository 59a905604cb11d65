// Fuzzes our own PNG reader beneath the checksums: every chunk's CRC is made right before the
// reader sees the file, so that mutations reach the header checks, the inflating and the row
// filters instead of ending at the first checksum.
#include "platform/imaging/detail/PngReader.h"

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace orbiscribe;

static std::uint32_t bigEndian32(const std::uint8_t *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint8_t> file(data, data + size);
    for (std::size_t position = 8; position + 12 <= file.size();) {
        const std::uint32_t length = bigEndian32(&file[position]);
        if (length > file.size() - position - 12)
            break;
        const std::uint32_t crc = libdeflate_crc32(0, &file[position + 4], length + 4U);
        for (int k = 0; k < 4; ++k)
            file[position + 8 + length + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
        position += 12U + length;
    }
    const auto samples = detail::readPngSamples(file);
    if (samples && (samples->empty() || samples->cols != int(bigEndian32(&file[16])) ||
                    samples->rows != int(bigEndian32(&file[20])) ||
                    (samples->channels() != 1 && samples->channels() != 3)))
        __builtin_trap();
    return 0;
}
