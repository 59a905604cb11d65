// PTP USB container framing.
#include "platform/imagecapture/PTPContainer.h"

#include <algorithm>
#include <cassert>

namespace orbiscribe {

// Byte i is shifted left by 8 * i, so the bytes 01 02 03 04 read as 0x04030201.
std::uint32_t readLittleEndian32(std::span<const std::byte> bytes, std::size_t offset)
{
    // The bounds check is an assert, which is compiled out under NDEBUG, so callers must keep
    // offset + 4 within the span themselves.
    assert(offset + 4 <= bytes.size() && "32-bit read past the end");
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::to_integer<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

std::uint16_t readLittleEndian16(std::span<const std::byte> bytes, std::size_t offset)
{
    assert(offset + 2 <= bytes.size() && "16-bit read past the end");
    return static_cast<std::uint16_t>(std::to_integer<std::uint16_t>(bytes[offset]) |
                                      (std::to_integer<std::uint16_t>(bytes[offset + 1]) << 8));
}

// Appends the least significant byte first, so 0x11223344 adds 44 33 22 11.
void appendLittleEndian32(std::vector<std::byte> &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

void appendLittleEndian16(std::vector<std::byte> &out, std::uint16_t value)
{
    out.push_back(static_cast<std::byte>(value & 0xFF));
    out.push_back(static_cast<std::byte>(value >> 8));
}

// Writes only the low `width` bytes of value; with width 2 the upper 16 bits are dropped, which
// fits the 16-bit type and code fields.
static void storeLittleEndian(std::span<std::byte> out, std::size_t offset, std::uint32_t value,
                              std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out[offset + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

// Fixed layout: length at 0, type at 4, code at 6, transaction ID at 8.
void writePTPContainerHeader(std::span<std::byte> out, const PTPContainerHeader &header)
{
    assert(out.size() >= ptpContainerHeaderSize && "header needs 12 bytes");
    storeLittleEndian(out, 0, header.length, 4);
    storeLittleEndian(out, 4, header.type, 2);
    storeLittleEndian(out, 6, header.code, 2);
    storeLittleEndian(out, 8, header.transactionID, 4);
}

std::vector<std::byte> encodePTPContainer(PTPContainerType type, std::uint16_t code,
                                          std::uint32_t transactionID,
                                          std::span<const std::uint32_t> parameters,
                                          std::span<const std::byte> payload)
{
    // For a command with two parameters and no payload this gives 12 + 8 = 20 bytes.
    const std::size_t length = ptpContainerHeaderSize + 4 * parameters.size() + payload.size();
    // Starts as 12 zeroed bytes, so the header can be written in place before the parameters and
    // payload are appended behind it.
    std::vector<std::byte> bytes(ptpContainerHeaderSize);
    bytes.reserve(length);
    // A total above 0xFFFFFFFE does not fit the length field, so the header declares the unknown
    // length, but the whole payload is still appended.
    const auto declared =
        length > 0xFFFFFFFEull ? ptpUnknownContainerLength : static_cast<std::uint32_t>(length);
    writePTPContainerHeader(bytes,
                            {declared, static_cast<std::uint16_t>(type), code, transactionID});
    for (std::uint32_t parameter : parameters)
        appendLittleEndian32(bytes, parameter);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::optional<PTPContainerHeader> readPTPContainerHeader(std::span<const std::byte> bytes)
{
    if (bytes.size() < ptpContainerHeaderSize)
        return std::nullopt;
    return PTPContainerHeader{readLittleEndian32(bytes, 0), readLittleEndian16(bytes, 4),
                              readLittleEndian16(bytes, 6), readLittleEndian32(bytes, 8)};
}

std::vector<std::uint32_t> readPTPContainerParameters(std::span<const std::byte> bytes,
                                                      std::size_t maxCount)
{
    std::vector<std::uint32_t> parameters;
    const auto header = readPTPContainerHeader(bytes);
    // A declared length below 12 gives no parameters; this also keeps the subtraction below from
    // wrapping.
    if (!header || header->length < ptpContainerHeaderSize)
        return parameters;
    // Capping at bytes.size() keeps reads inside the span. For example, length 20 in a 32-byte
    // span gives (20 - 12) / 4 = 2 parameters, and trailing bytes short of a full 4 are ignored.
    const std::size_t available = std::min<std::size_t>(header->length, bytes.size());
    const std::size_t count = std::min((available - ptpContainerHeaderSize) / 4, maxCount);
    for (std::size_t i = 0; i < count; ++i)
        parameters.push_back(readLittleEndian32(bytes, ptpContainerHeaderSize + 4 * i));
    return parameters;
}

} // namespace orbiscribe
