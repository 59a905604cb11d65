// PTPCanonWire: the bounded readers of Canon's own datasets.
#include "ptp/canon/PTPCanonWire.h"

#include <cstdio>

namespace orbiscribe {

namespace {

// Every GetEvent and viewfinder record starts with a 4-byte size word, which counts the header
// itself, and a 4-byte type word. In a GetEvent answer, a record of exactly this size with type 0
// ends the walk.
constexpr std::size_t recordHeaderSize = 8;
// Where ObjectAddedEx and ObjectAddedEx2 keep the file name.
constexpr std::size_t objectAddedExNameOffset = 40;
constexpr std::size_t objectAddedEx2NameOffset = 44;

// Twenty-four characters hold "0x", up to sixteen hex digits and the NUL, so no 64-bit value is
// ever cut short.
std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Assembles four bytes as little-endian, so the bytes 01 02 00 00 give 0x201. It does no bounds
// check: each caller in this file first makes sure four bytes remain at the offset.
std::uint32_t wordAt(std::span<const std::byte> bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::to_integer<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// A NUL-terminated UTF-8 text that ends at the NUL or at the end of the bytes. Only the last
// path component is kept: the name becomes part of a file name on this computer.
std::string baseName(std::span<const std::byte> bytes)
{
    std::string text = ptpCanonReadText(bytes);
    // Both separators are handled, so "DCIM/100/IMG_1.JPG" and "A:\\IMG_1.JPG" both become
    // "IMG_1.JPG". A name that ends in a separator becomes empty.
    const auto slash = text.find_last_of("/\\");
    if (slash != std::string::npos)
        text.erase(0, slash + 1);
    // A bare "." or ".." would name a directory and not a file. Such a name is left empty for the
    // caller to handle.
    if (text == "." || text == "..")
        text.clear();
    return text;
}

// Reads an AvailListChanged list; false ends the walk (its values run past the record).
bool readList(PTPCanonEventRecord &record, std::span<const std::byte> payload, std::uint32_t kind,
              std::uint32_t count)
{
    // Only kind 3 with 1 to 65534 values is read. Anything else is noted and answers true, so the
    // record is still stored and the walk goes on. For example, kind 3 with count 0 gives "list
    // kind 3 with 0 values".
    if (kind != canon::listKindValues || count == 0 || count > canon::maxListCount) {
        record.listSkipped =
            "list kind " + std::to_string(kind) + " with " + std::to_string(count) + " values";
        return true;
    }
    std::vector<std::uint64_t> values;
    // The count is already capped at maxListCount, so this reserves at most 65534 entries.
    values.reserve(count);
    // Image-format blocks have no fixed size, so they are read one after another through a cursor.
    // The first one that fails ends the whole walk. Bytes left after the last block are ignored.
    if (canon::isImageFormatCode(record.propertyCode)) {
        PTPReadCursor cursor(payload);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto value = ptpCanonReadImageFormat(cursor);
            if (!value)
                return false;
            values.push_back(*value);
        }
        record.listValues = std::move(values);
        return true;
    }
    // Most lists hold words; some bodies add one word after them, and some lists hold larger
    // elements that no report here understands: those are skipped, the walk goes on.
    const std::size_t words = std::size_t{count} * 4;
    // Fewer bytes than count words means the values run past the record. Answering false turns
    // this into the stream's problem.
    if (payload.size() < words)
        return false;
    // With count 3: a payload of 12 or 16 bytes is read, 24 bytes gives "elements of 8 bytes", and
    // 14 bytes gives "14 bytes for 3 values". Count is non-zero here, so the modulo is defined.
    if (payload.size() != words && payload.size() != words + 4) {
        record.listSkipped =
            payload.size() % count == 0
                ? "elements of " + std::to_string(payload.size() / count) + " bytes"
                : std::to_string(payload.size()) + " bytes for " + std::to_string(count) +
                      " values";
        return true;
    }
    // Only the first count words are taken, so the optional trailing word is dropped.
    for (std::uint32_t i = 0; i < count; ++i)
        values.push_back(wordAt(payload, 4 * std::size_t{i}));
    record.listValues = std::move(values);
    return true;
}

} // namespace

// The bytes are copied unchanged, with no UTF-8 check. With no NUL, the whole span becomes the
// text.
std::string ptpCanonReadText(std::span<const std::byte> bytes)
{
    std::string text;
    for (std::byte b : bytes) {
        if (b == std::byte{0})
            break;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

PTPCanonEventStream ptpCanonParseEvents(std::span<const std::byte> data)
{
    PTPCanonEventStream stream;
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::size_t left = data.size() - offset;
        const std::string where = "record at offset " + std::to_string(offset);
        // Fewer than 8 bytes cannot hold a size and a type. The tail is reported, not read.
        if (left < recordHeaderSize) {
            stream.problem = where + ": " + std::to_string(left) + " bytes left, under a header";
            break;
        }
        const std::uint32_t size = wordAt(data, offset);
        const std::uint32_t type = wordAt(data, offset + 4);
        // The terminator ends the walk with no problem. Any bytes after it are never looked at.
        if (size == recordHeaderSize && type == 0)
            break;
        // A size of at least 8 guarantees that the offset moves forward on each pass, so the loop
        // always ends.
        if (size < recordHeaderSize) {
            stream.problem = where + ": size " + std::to_string(size) + " under its header";
            break;
        }
        // A size larger than what remains is refused before the subspan is taken, so the record
        // view never reaches past the data.
        if (size > left) {
            stream.problem = where + ": size " + std::to_string(size) + " past the " +
                             std::to_string(left) + " bytes left";
            break;
        }
        // The record view includes its header, so the field offsets below count from the record's
        // start.
        const auto bytes = data.subspan(offset, size);
        PTPCanonEventRecord record;
        record.type = type;
        record.size = size;
        bool fits = true;
        switch (type) {
        case canon::propValueChanged:
            record.kind = PTPCanonEventRecord::Kind::propValueChanged;
            // Property word at 8, then the value from 12 to the end. A 12-byte record gives an
            // empty value.
            fits = size >= 12;
            if (fits) {
                record.propertyCode = static_cast<std::uint16_t>(wordAt(bytes, 8));
                record.value = bytes.subspan(12);
            }
            break;
        case canon::availListChanged:
            record.kind = PTPCanonEventRecord::Kind::availListChanged;
            // The layout is: property at 8, list kind at 12, count at 16, values from 20. When
            // readList answers false, this record is not stored and becomes the problem.
            fits = size >= 20;
            if (fits) {
                record.propertyCode = static_cast<std::uint16_t>(wordAt(bytes, 8));
                fits = readList(record, bytes.subspan(20), wordAt(bytes, 12), wordAt(bytes, 16));
            }
            break;
        case canon::objectAddedEx:
        case canon::objectAddedEx2: {
            record.kind = PTPCanonEventRecord::Kind::objectAdded;
            const std::size_t nameOffset =
                type == canon::objectAddedEx ? objectAddedExNameOffset : objectAddedEx2NameOffset;
            // Strictly greater, so the handle word at 8 is present and the name has at least one
            // byte. An ObjectAddedEx of 41 bytes carries a one-byte name.
            fits = size > nameOffset;
            if (fits) {
                record.objectHandle = wordAt(bytes, 8);
                record.fileName = baseName(bytes.subspan(nameOffset));
            }
            break;
        }
        // Unknown types are kept as Kind::other with only their type and size, and the walk moves
        // past them.
        default:
            break;
        }
        // The failing record is not stored. Records before it stay in the stream.
        if (!fits) {
            stream.problem = where + ": type " + hex(type) + " with fields past its " +
                             std::to_string(size) + " bytes";
            break;
        }
        stream.records.push_back(std::move(record));
        offset += size;
    }
    return stream;
}

std::optional<std::uint64_t> ptpCanonReadImageFormat(PTPReadCursor &cursor)
{
    const std::uint32_t images = ptpReadUInt32(cursor);
    // The image count is checked right after it is read. Any other count, such as 0 or 3, gives
    // nothing without reading further.
    if (cursor.overran() || images < 1 || images > 2)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::uint32_t image = 0; image < images; ++image) {
        std::uint32_t packed = 0;
        for (int part = 0; part < 4; ++part)
            packed = (packed << 8) | (ptpReadUInt32(cursor) & 0xFF);
        // With two images, the first one's packing ends up in the upper 32 bits.
        value = (value << 32) | packed;
    }
    // One overrun check after all the words covers a block that ends early.
    if (cursor.overran())
        return std::nullopt;
    return value;
}

std::uint32_t ptpCanonWriteImageFormat(PTPWriteCursor &cursor, std::uint64_t value)
{
    // Mirrors the reader: an upper half of zero writes one image. Otherwise eight words go out,
    // starting at bit 56. For example, 0x01020304 is written as count 1 followed by the words 1,
    // 2, 3, 4.
    const std::uint32_t images = value >> 32 ? 2 : 1;
    ptpWriteUInt32(cursor, images);
    for (int shift = images == 2 ? 56 : 24; shift >= 0; shift -= 8)
        ptpWriteUInt32(cursor, (value >> shift) & 0xFF);
    return images;
}

PTPCanonCustomFunctions ptpCanonParseCustomFunctions(std::span<const std::byte> value)
{
    PTPCanonCustomFunctions parsed;
    if (value.size() < 8) {
        parsed.problem = "value of " + std::to_string(value.size()) + " bytes, under its header";
        return parsed;
    }
    // The leading size word at offset 0 is not used. The group count comes from offset 4.
    const std::uint32_t groups = wordAt(value, 4);
    std::size_t offset = 8;
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::string where = "group " + std::to_string(g);
        // The offset never passes value.size(), so this subtraction cannot wrap. A large claimed
        // group count ends here once the data runs out.
        if (value.size() - offset < 8) {
            parsed.problem = where + ": header past the value";
            return parsed;
        }
        const std::uint32_t number = wordAt(value, offset);
        const std::uint32_t size = wordAt(value, offset + 4);
        offset += 8;
        // The size is checked against 4 first, so size - 4 cannot wrap. A group header of number
        // and size is followed by size - 4 body bytes. A size of 12 gives a two-word body.
        if (size < 4 || size % 4 != 0 || size - 4 > value.size() - offset) {
            parsed.problem = where + ": size " + std::to_string(size) + " does not fit";
            return parsed;
        }
        const auto body = value.subspan(offset, size - 4);
        offset += body.size();
        // Groups without a slot are listed and their body is skipped. Reading continues with the
        // next group.
        if (number >= canon::customFuncGroupSlots) {
            parsed.refusedGroups.push_back(number);
            continue;
        }
        PTPCanonCustomFuncGroup group;
        group.number = number;
        group.size = size;
        for (std::size_t at = 0; at < body.size(); at += 4)
            group.words.push_back(wordAt(body, at));
        // Entries: the function count, then an id word, a count word and that many values each.
        const std::vector<std::uint32_t> &words = group.words;
        // Word 0 is the function count. An empty body means no functions.
        const std::size_t functions = words.empty() ? 0 : words[0];
        std::size_t at = 1;
        for (std::size_t f = 0; f < functions; ++f) {
            // The index never passes words.size(). Each entry needs its id word and its count
            // word.
            if (words.size() - at < 2) {
                parsed.problem = where + ": function " + std::to_string(f) + " past the group";
                return parsed;
            }
            PTPCanonCustomFunction function;
            function.id = static_cast<std::uint16_t>(words[at]);
            const std::uint32_t count = words[at + 1];
            at += 2;
            // Compared with the remaining words and not as at + count, so a huge count cannot
            // wrap. For example, words [1, 0x101, 2, 5, 6] give function 0x101 with the values 5
            // and 6.
            if (count > words.size() - at) {
                parsed.problem = where + ": function " + hex(function.id) + " with " +
                                 std::to_string(count) + " values past the group";
                return parsed;
            }
            function.values.assign(words.begin() + static_cast<std::ptrdiff_t>(at),
                                   words.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
            group.functions.push_back(std::move(function));
        }
        // A group is stored only after all its functions have been read. Words after the last
        // function stay in words but are not parsed.
        parsed.groups.push_back(std::move(group));
    }
    return parsed;
}

std::optional<PTPCanonDeviceInfoEx> ptpCanonParseDeviceInfoEx(std::span<const std::byte> data,
                                                              std::string &problem)
{
    PTPReadCursor cursor(data);
    (void)ptpReadUInt32(cursor); // the dataset's own length
    PTPCanonDeviceInfoEx info;
    // The events list is read first, then the properties list.
    for (auto *list : {&info.events, &info.properties}) {
        const std::uint32_t count = ptpReadUInt32(cursor);
        // Comparing against remaining() / 4 avoids multiplying the count. The check also comes
        // before reserve, so a claimed count larger than the data never allocates.
        if (cursor.overran() || std::size_t{count} > cursor.remaining() / 4) {
            problem = "GetDeviceInfoEx: a list of " + std::to_string(count) +
                      " codes past the end of " + std::to_string(data.size()) + " bytes";
            return std::nullopt;
        }
        list->reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            list->push_back(static_cast<std::uint16_t>(ptpReadUInt32(cursor)));
    }
    return info;
}

std::optional<std::span<const std::byte>>
ptpCanonFindViewfinderFrame(std::span<const std::byte> data, std::string &problem)
{
    std::size_t offset = 0;
    // The offset never passes data.size(), so the subtraction holds. A tail shorter than a header
    // ends the search with no match and leaves problem as it was.
    while (data.size() - offset >= recordHeaderSize) {
        const std::uint32_t size = wordAt(data, offset);
        const std::uint32_t type = wordAt(data, offset + 4);
        // The size must cover its own header and fit in what remains. This also makes every step
        // move forward.
        if (size < recordHeaderSize || size > data.size() - offset) {
            problem = "viewfinder record at offset " + std::to_string(offset) + " of size " +
                      std::to_string(size) + " does not fit";
            return std::nullopt;
        }
        // The frame is the payload without its 8-byte header. Records of other types are stepped
        // over.
        if (type == 1)
            return data.subspan(offset + recordHeaderSize, size - recordHeaderSize);
        offset += size;
    }
    return std::nullopt;
}

} // namespace orbiscribe
