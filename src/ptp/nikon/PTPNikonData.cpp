// Nikon data phases: CheckEvent records and live-view frame headers, read with bounds checks.
#include "ptp/nikon/PTPNikonData.h"

#include "ptp/PTPCodec.h"

#include <algorithm>

namespace orbiscribe {

namespace {

constexpr std::size_t eventRecordSize = 6;
constexpr std::size_t jpegOffsets[] = {64, 128, 384};
// Bodies with the 384-byte layout that start with this word carry their header 8 bytes on.
constexpr std::uint32_t shiftedHeaderMark = 0x78010000;
constexpr std::size_t shiftedHeaderOffset = 8;
// Width, height, centre x and centre y, big-endian, from byte 8 of the header.
constexpr std::size_t headerFieldsOffset = 8;
constexpr std::size_t headerFieldsSize = 8;

std::uint16_t bigEndian16(std::span<const std::byte> data, std::size_t offset)
{
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(data[offset]) << 8 |
                                      std::to_integer<unsigned>(data[offset + 1]));
}

} // namespace

std::vector<PTPNikonEventRecord> ptpNikonReadEventRecords(std::span<const std::byte> data)
{
    std::vector<PTPNikonEventRecord> records;
    PTPReadCursor cursor(data);
    const std::uint16_t count = ptpReadUInt16(cursor);
    if (cursor.overran())
        return records;
    // The count comes from the camera: trust it only as far as the data goes.
    const std::size_t readable = std::min<std::size_t>(count, cursor.remaining() / eventRecordSize);
    records.reserve(readable);
    for (std::size_t i = 0; i < readable; ++i) {
        PTPNikonEventRecord record;
        record.code = ptpReadUInt16(cursor);
        record.parameter = ptpReadUInt32(cursor);
        records.push_back(record);
    }
    return records;
}

std::optional<PTPNikonLiveViewFrame> ptpNikonReadLiveViewFrame(std::span<const std::byte> data,
                                                               std::string &problem)
{
    std::optional<std::size_t> jpegOffset;
    for (std::size_t offset : jpegOffsets) {
        if (data.size() >= offset + 2 && data[offset] == std::byte{0xFF} &&
            data[offset + 1] == std::byte{0xD8}) {
            jpegOffset = offset;
            break;
        }
    }
    if (!jpegOffset) {
        problem = "JPEG magic not found";
        return std::nullopt;
    }
    std::size_t header = 0;
    if (*jpegOffset == 384) {
        PTPReadCursor cursor(data);
        if (ptpReadUInt32(cursor) == shiftedHeaderMark)
            header = shiftedHeaderOffset;
    }
    const std::size_t fields = header + headerFieldsOffset;
    if (fields + headerFieldsSize > *jpegOffset) {
        problem = "Live view header does not fit before the JPEG data";
        return std::nullopt;
    }
    PTPNikonLiveViewFrame frame;
    frame.jpegOffset = *jpegOffset;
    frame.width = bigEndian16(data, fields);
    frame.height = bigEndian16(data, fields + 2);
    const std::int32_t centreX = bigEndian16(data, fields + 4);
    const std::int32_t centreY = bigEndian16(data, fields + 6);
    frame.left = centreX - frame.width / 2;
    frame.top = centreY - frame.height / 2;
    return frame;
}

} // namespace orbiscribe
