// Nikon data phases the camera class reads: CheckEvent records and live-view frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {

/// One event of a CheckEvent answer.
struct PTPNikonEventRecord
{
    std::uint16_t code = 0;
    std::uint32_t parameter = 0;

    friend bool operator==(const PTPNikonEventRecord &, const PTPNikonEventRecord &) = default;
};

/// The records of a CheckEvent answer: a 16-bit count, then that many 16-bit codes each with a
/// 32-bit parameter. A record that would run past the end is not read.
std::vector<PTPNikonEventRecord> ptpNikonReadEventRecords(std::span<const std::byte> data);

/// Where a GetLiveViewImg answer's JPEG starts and the rectangle its header gives.
struct PTPNikonLiveViewFrame
{
    std::size_t jpegOffset = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

/// Reads a live-view answer: the JPEG starts at byte 64, 128 or 384 (the body decides), after a
/// header with the frame's size and centre. Nothing, with the reason in `problem`, when there
/// is no JPEG start at those offsets or the header does not fit before it.
std::optional<PTPNikonLiveViewFrame> ptpNikonReadLiveViewFrame(std::span<const std::byte> data,
                                                               std::string &problem);

} // namespace orbiscribe
