// Canon's own datasets: the GetEvent records, GetDeviceInfoEx, viewfinder records, image-format
// blocks and custom-function groups. Pure parsing, so that the fuzzers reach all of it.
#pragma once

#include "ptp/PTPCodec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbiscribe {

namespace canon {
// Record types of the GetEvent answer.
inline constexpr std::uint32_t objectAddedEx = 0xC181;
inline constexpr std::uint32_t propValueChanged = 0xC189;
inline constexpr std::uint32_t availListChanged = 0xC18A;
inline constexpr std::uint32_t objectAddedEx2 = 0xC1A7;
// The one list kind that carries allowed values.
inline constexpr std::uint32_t listKindValues = 3;
inline constexpr std::uint32_t maxListCount = 65534;
// Custom-function groups have one slot each, numbered 0 to 9.
inline constexpr std::uint32_t customFuncGroupSlots = 10;

/// The image-format properties 0xD120-0xD123, whose values are image-format blocks.
constexpr bool isImageFormatCode(std::uint16_t code)
{
    return (code & 0xFFFC) == 0xD120;
}
} // namespace canon

/// One record of a GetEvent answer. Spans point into the answer's data.
struct PTPCanonEventRecord
{
    enum class Kind { propValueChanged, availListChanged, objectAdded, other };

    Kind kind = Kind::other;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    /// PropValueChanged and AvailListChanged: the property (the low 16 bits of its word).
    std::uint16_t propertyCode = 0;
    /// PropValueChanged: the bytes from offset 12 to the record's end (possibly empty).
    std::span<const std::byte> value;
    /// AvailListChanged: present only for a list of values that could be read (kind 3, 1 to
    /// 65534 values of four bytes, or image-format blocks for 0xD120-0xD123).
    std::optional<std::vector<std::uint64_t>> listValues;
    /// AvailListChanged without values: why (list kind, count or element size).
    std::string listSkipped;
    /// ObjectAddedEx and ObjectAddedEx2.
    std::uint32_t objectHandle = 0;
    std::string fileName;
};

/// The records of one GetEvent answer, in order.
struct PTPCanonEventStream
{
    std::vector<PTPCanonEventRecord> records;
    /// Why the walk ended before the terminator or the end of the data; empty when it did not.
    /// The records before that point are complete and may be applied.
    std::string problem;
};

/// The bytes up to the first NUL (or all of them) as a text.
std::string ptpCanonReadText(std::span<const std::byte> bytes);

/// Walks a GetEvent answer. Each record starts where the previous one's size ends it; the walk
/// stops at the terminator (size 8, type 0), at the end of the data, or at the first record
/// whose size or fields do not fit, which is named in `problem`. Never reads past the data.
PTPCanonEventStream ptpCanonParseEvents(std::span<const std::byte> data);

/// Reads an image-format block: a count of 1 or 2 images, then four words per image, one byte
/// each. One image gives its 32-bit packing, two give (first << 32) | second. Nothing for another
/// count or a block past the end.
std::optional<std::uint64_t> ptpCanonReadImageFormat(PTPReadCursor &cursor);
/// Writes a value as an image-format block (two images when the upper half is non-zero) and
/// answers the number of images.
std::uint32_t ptpCanonWriteImageFormat(PTPWriteCursor &cursor, std::uint64_t value);

/// One custom function of a group: its id and values.
struct PTPCanonCustomFunction
{
    std::uint16_t id = 0;
    std::vector<std::uint32_t> values;
};

/// One group of a CustomFuncEx value.
struct PTPCanonCustomFuncGroup
{
    std::uint32_t number = 0;
    /// The group size the camera reported: four bytes of function count, then the entries.
    std::uint32_t size = 0;
    /// The group's L - 4 bytes as they came, sent back in the same layout when a value is set.
    std::vector<std::uint32_t> words;
    std::vector<PTPCanonCustomFunction> functions;
};

struct PTPCanonCustomFunctions
{
    std::vector<PTPCanonCustomFuncGroup> groups;
    /// Groups numbered 10 or more, which have no slot and are left out.
    std::vector<std::uint32_t> refusedGroups;
    /// Why the reading ended early; empty when every group was read.
    std::string problem;
};

/// Reads a CustomFuncEx value (a size word, a group count, then the groups). A group whose size
/// is under 4, not a whole number of words or past the value, and an entry past its group, end
/// the reading; an entry with no values still moves on by its two words.
PTPCanonCustomFunctions ptpCanonParseCustomFunctions(std::span<const std::byte> value);

/// The two code lists of a GetDeviceInfoEx answer.
struct PTPCanonDeviceInfoEx
{
    std::vector<std::uint16_t> events;
    std::vector<std::uint16_t> properties;
};

/// Reads GetDeviceInfoEx: a length word, then the supported events and properties, each a
/// counted list of 32-bit codes. What follows (some bodies send a third list) is left alone.
/// Nothing, with the reason in `problem`, when the data ends before either list does.
std::optional<PTPCanonDeviceInfoEx> ptpCanonParseDeviceInfoEx(std::span<const std::byte> data,
                                                              std::string &problem);

/// The first JPEG frame (record type 1) of a GetViewFinderData answer: records of a size word
/// (header included), a type word and the payload. Nothing, with the reason in `problem` when
/// a record's size does not fit, when no such record is there.
std::optional<std::span<const std::byte>>
ptpCanonFindViewfinderFrame(std::span<const std::byte> data, std::string &problem);

} // namespace orbiscribe
