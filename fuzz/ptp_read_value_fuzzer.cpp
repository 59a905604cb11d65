// Fuzzes ptpReadValue over every data type, and the string writer against the string reader.
#include "ptp/PTPCodec.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace orbiscribe;

namespace {

// Every defined data type, and codes just beside them.
constexpr std::uint16_t dataTypes[] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008,
    0x0009, 0x000A, 0x000B, 0x4000, 0x4001, 0x4002, 0x4003, 0x4004, 0x4005,
    0x4006, 0x4007, 0x4008, 0x4009, 0x400A, 0x400B, 0xFFFE, 0xFFFF,
};

// Reads values of one type until the data ends or a read consumes nothing.
void readAll(std::span<const std::byte> bytes, std::uint16_t dataType)
{
    PTPReadCursor cursor(bytes);
    while (!cursor.atEnd()) {
        std::size_t before = cursor.offset();
        PTPValue value = ptpReadValue(cursor, dataType);
        if (cursor.offset() > bytes.size() || cursor.offset() < before)
            __builtin_trap();
        (void)value.text();
        (void)value.intValue();
        if (cursor.offset() == before)
            break;
    }
}

// What the reader decodes, the writer must encode back to the same text.
void roundTripString(std::span<const std::byte> bytes)
{
    PTPReadCursor cursor(bytes);
    std::string text = ptpReadString(cursor);
    std::vector<std::byte> buffer;
    PTPWriteCursor writer(buffer);
    std::size_t written = ptpWriteString(writer, text);
    if (written == ptpWriteStringRefused) {
        if (!buffer.empty())
            __builtin_trap();
        return;
    }
    PTPReadCursor reader(buffer);
    if (written != buffer.size() || ptpReadString(reader) != text || !reader.atEnd())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);
    for (std::uint16_t dataType : dataTypes)
        readAll(bytes, dataType);
    if (size >= 2)
        readAll(bytes.subspan(2), static_cast<std::uint16_t>(data[0] | data[1] << 8));
    roundTripString(bytes);

    PTPReadCursor cursor(bytes);
    (void)ptpReadArrayOfUInt64(cursor);
    (void)ptpReadInt128(cursor);
    (void)ptpReadSInt64(cursor);
    if (cursor.offset() > size)
        __builtin_trap();
    return 0;
}
