// Little-endian readers and writers of PTP data-phase fields on a moving, bounds-checked cursor.
#pragma once

#include "ptp/PTPValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbiscribe {

/// The PTP data-type codes that a typed read understands.
enum class PTPDataTypeCode : std::uint16_t {
    undefined = 0x0000,
    sInt8 = 0x0001,
    uInt8 = 0x0002,
    sInt16 = 0x0003,
    uInt16 = 0x0004,
    sInt32 = 0x0005,
    uInt32 = 0x0006,
    sInt64 = 0x0007,
    uInt64 = 0x0008,
    sInt128 = 0x0009,
    uInt128 = 0x000A,
    arrayOfSInt8 = 0x4001,
    arrayOfUInt8 = 0x4002,
    arrayOfSInt16 = 0x4003,
    arrayOfUInt16 = 0x4004,
    arrayOfSInt32 = 0x4005,
    arrayOfUInt32 = 0x4006,
    arrayOfSInt64 = 0x4007,
    arrayOfUInt64 = 0x4008,
    arrayOfSInt128 = 0x4009,
    arrayOfUInt128 = 0x400A,
    unicodeString = 0xFFFF,
};

/// The data type of a raw code from the wire, or nothing for a code PTP does not define.
std::optional<PTPDataTypeCode> ptpDataTypeCode(std::uint16_t code);

/// A read position in a buffer the camera filled. No read passes the end: one that would yields
/// zero, an empty text or absent, moves the cursor to the end and marks it overrun.
class PTPReadCursor
{
public:
    explicit PTPReadCursor(std::span<const std::byte> data)
        : data_(data)
    {}

    std::size_t offset() const { return offset_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - offset_; }
    bool atEnd() const { return offset_ >= data_.size(); }
    /// True once some read wanted more bytes than were left.
    bool overran() const { return overran_; }

    /// The next count bytes, consumed; nothing (and the cursor overruns) when fewer are left.
    std::optional<std::span<const std::byte>> take(std::size_t count);

private:
    std::span<const std::byte> data_;
    std::size_t offset_ = 0;
    bool overran_ = false;
};

/// A write position at the end of a growing buffer, so a write can never pass an end.
class PTPWriteCursor
{
public:
    explicit PTPWriteCursor(std::vector<std::byte> &buffer)
        : buffer_(buffer)
    {}

    std::size_t offset() const { return buffer_.size(); }
    void put(std::span<const std::byte> bytes);

private:
    std::vector<std::byte> &buffer_;
};

// Fixed-width integers. A reader past the end yields 0 (see PTPReadCursor).
std::int8_t ptpReadSInt8(PTPReadCursor &cursor);
std::uint8_t ptpReadUInt8(PTPReadCursor &cursor);
std::int16_t ptpReadSInt16(PTPReadCursor &cursor);
std::uint16_t ptpReadUInt16(PTPReadCursor &cursor);
std::int32_t ptpReadSInt32(PTPReadCursor &cursor);
std::uint32_t ptpReadUInt32(PTPReadCursor &cursor);
std::int64_t ptpReadSInt64(PTPReadCursor &cursor);
std::uint64_t ptpReadUInt64(PTPReadCursor &cursor);

// The writers store the low bytes of their argument: truncation, no range check.
void ptpWriteSInt8(PTPWriteCursor &cursor, std::int64_t value);
void ptpWriteUInt8(PTPWriteCursor &cursor, std::uint64_t value);
void ptpWriteSInt16(PTPWriteCursor &cursor, std::int64_t value);
void ptpWriteUInt16(PTPWriteCursor &cursor, std::uint64_t value);
void ptpWriteSInt32(PTPWriteCursor &cursor, std::int64_t value);
void ptpWriteUInt32(PTPWriteCursor &cursor, std::uint64_t value);
void ptpWriteSInt64(PTPWriteCursor &cursor, std::int64_t value);
void ptpWriteUInt64(PTPWriteCursor &cursor, std::uint64_t value);

/// 16 bytes as lower-case hex pairs in wire order, separated by single spaces (47 characters).
/// Empty past the end.
std::string ptpReadInt128(PTPReadCursor &cursor);

// PTP arrays: a 32-bit count, then the elements. A count of 0 gives nothing; a count of 2^31
// or more gives an empty list and consumes only the count; elements past the end give nothing.
std::optional<std::vector<std::int8_t>> ptpReadArrayOfSInt8(PTPReadCursor &cursor);
std::optional<std::vector<std::uint8_t>> ptpReadArrayOfUInt8(PTPReadCursor &cursor);
std::optional<std::vector<std::int16_t>> ptpReadArrayOfSInt16(PTPReadCursor &cursor);
std::optional<std::vector<std::uint16_t>> ptpReadArrayOfUInt16(PTPReadCursor &cursor);
std::optional<std::vector<std::int32_t>> ptpReadArrayOfSInt32(PTPReadCursor &cursor);
std::optional<std::vector<std::uint32_t>> ptpReadArrayOfUInt32(PTPReadCursor &cursor);
std::optional<std::vector<std::int64_t>> ptpReadArrayOfSInt64(PTPReadCursor &cursor);
std::optional<std::vector<std::uint64_t>> ptpReadArrayOfUInt64(PTPReadCursor &cursor);

/// A PTP string (a count of UTF-16 units including the NUL, then the units) as UTF-8. The text
/// ends at the first NUL; the cursor moves past all the units. Empty past the end.
std::string ptpReadString(PTPReadCursor &cursor);

/// What ptpWriteString returns for a text that does not fit a PTP string.
inline constexpr std::size_t ptpWriteStringRefused = 0;
/// The longest text, in UTF-16 units, that a PTP string holds (the count byte includes the NUL).
inline constexpr std::size_t ptpStringMaxUnits = 254;

/// Writes a UTF-8 text as a PTP string and returns the bytes written, or ptpWriteStringRefused
/// (writing nothing) when the text has more than ptpStringMaxUnits UTF-16 units. A caller must
/// not send a data phase after a refusal.
std::size_t ptpWriteString(PTPWriteCursor &cursor, std::string_view text);

/// Reads one value of the given data type. Unknown codes and the 128-bit array types give absent
/// and consume nothing; a value that would pass the end gives absent.
PTPValue ptpReadValue(PTPReadCursor &cursor, std::uint16_t dataType);

} // namespace orbiscribe
