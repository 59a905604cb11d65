// Little-endian readers and writers of PTP data-phase fields.
#include "ptp/PTPCodec.h"

#include "platform/imagecapture/Utf16Text.h"

#include <array>
#include <type_traits>

namespace orbiscribe {

namespace {

// Counts from this value up are answered with an empty vector at once, and their elements are not
// taken from the cursor.
constexpr std::uint32_t arrayCountLimit = 0x80000000u;

// Assembles the bytes least significant first into a 64-bit value, then narrows it through the
// unsigned type so signed fields come out in two's complement: bytes FE FF read as int16 give
// 0xFFFE, that is -2. Too few bytes give nullopt, with the cursor moved to its end by take.
template <class T> std::optional<T> readLittleEndian(PTPReadCursor &cursor)
{
    using Unsigned = std::make_unsigned_t<T>;
    auto bytes = cursor.take(sizeof(T));
    if (!bytes)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint64_t{std::to_integer<std::uint8_t>((*bytes)[i])} << (8 * i);
    // Casting to Unsigned first keeps the narrowing well defined; the final cast then reinterprets
    // the top bit as the sign.
    return static_cast<T>(static_cast<Unsigned>(value));
}

// Writes only the low Width bytes, lowest first, dropping higher bits: Width 2 with 0x12345 writes
// 45 23.
template <std::size_t Width> void writeLittleEndian(PTPWriteCursor &cursor, std::uint64_t value)
{
    std::array<std::byte, Width> bytes;
    for (std::size_t i = 0; i < Width; ++i)
        bytes[i] = static_cast<std::byte>(value >> (8 * i));
    cursor.put(bytes);
}

// The PTP array layout is a uint32 element count followed by that many little-endian elements.
template <class T> std::optional<std::vector<T>> readArray(PTPReadCursor &cursor)
{
    auto count = readLittleEndian<std::uint32_t>(cursor);
    if (!count || *count == 0)
        return std::nullopt;
    if (*count >= arrayCountLimit)
        return std::vector<T>{};
    // Take the whole run first, so a count the data cannot hold never sizes an allocation.
    auto bytes = cursor.take(std::size_t{*count} * sizeof(T));
    if (!bytes)
        return std::nullopt;
    // A sub-cursor over exactly count * sizeof(T) bytes cannot run short, so each dereference of
    // readLittleEndian in the loop below has a value.
    PTPReadCursor elements(*bytes);
    std::vector<T> values;
    // Reserving only after take succeeded ties the allocation to bytes that really exist.
    values.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i)
        values.push_back(*readLittleEndian<T>(elements));
    return values;
}

// The width handed on is in bits: int16_t gives 16, uint64_t gives 64.
template <class T> PTPInteger makeInteger(T value)
{
    constexpr auto width = static_cast<std::uint8_t>(8 * sizeof(T));
    if constexpr (std::is_signed_v<T>)
        return PTPInteger::fromSigned(value, width);
    else
        return PTPInteger::fromUnsigned(value, width);
}

// A short read yields a default PTPValue rather than a zero.
template <class T> PTPValue readIntegerValue(PTPReadCursor &cursor)
{
    auto value = readLittleEndian<T>(cursor);
    if (!value)
        return {};
    return PTPValue(makeInteger(*value));
}

// Each element keeps the width and signedness of T, so an array of int8 becomes a list of 8-bit
// signed integers.
template <class T> PTPValue readArrayValue(PTPReadCursor &cursor)
{
    auto values = readArray<T>(cursor);
    if (!values)
        return {};
    std::vector<PTPInteger> elements;
    elements.reserve(values->size());
    for (T value : *values)
        elements.push_back(makeInteger(value));
    return PTPValue::fromList(std::move(elements));
}

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one UTF-8 sequence at text[i], advancing i; malformed bytes become U+FFFD one by one.
char32_t nextCodePoint(std::string_view text, std::size_t &i)
{
    // Lead bytes pick the sequence length and its smallest legal code point. C0, C1, F5 and above,
    // and stray continuation bytes fall to the replacement branch.
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return replacementCharacter;
    }
    // A sequence cut off by the end of the text is replaced, and decoding resumes at the next
    // byte.
    if (i + length > text.size()) {
        ++i;
        return replacementCharacter;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return replacementCharacter;
        }
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), UTF-16 surrogate values and
    // anything beyond U+10FFFF.
    if (codePoint < minimum || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        // Skipping just the lead byte lets the following bytes be read as sequences of their own.
        ++i;
        return replacementCharacter;
    }
    i += length;
    return codePoint;
}

// Code points above the BMP become surrogate pairs: U+1F600 minus 0x10000 is 0xF600, whose top ten
// bits 0x3D give D83D and low ten bits 0x200 give DE00.
std::vector<char16_t> utf16FromUtf8(std::string_view text)
{
    std::vector<char16_t> units;
    // Every input byte yields at most one unit (a four-byte sequence gives two), so the text's
    // size bounds the result.
    units.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t codePoint = nextCodePoint(text, i);
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(codePoint));
        }
    }
    return units;
}

// Renders the 16 bytes as hex pairs in the order they arrive, separated by spaces: 32 digits plus
// 15 spaces make the 47 reserved.
std::optional<std::string> readInt128(PTPReadCursor &cursor)
{
    auto bytes = cursor.take(16);
    if (!bytes)
        return std::nullopt;
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(47);
    for (std::byte byte : *bytes) {
        if (!text.empty())
            text += ' ';
        auto value = std::to_integer<unsigned>(byte);
        text += digits[value >> 4];
        text += digits[value & 0xF];
    }
    return text;
}

// A PTP string is a uint8 count of UTF-16 units, the terminating zero included, followed by the
// units; a count of 0 is the empty string.
std::optional<std::string> readString(PTPReadCursor &cursor)
{
    auto count = readLittleEndian<std::uint8_t>(cursor);
    if (!count)
        return std::nullopt;
    if (*count == 0)
        return std::string{};
    // The whole counted run is taken up front, so units after an early zero are consumed even
    // though they are not kept.
    auto bytes = cursor.take(std::size_t{*count} * 2);
    if (!bytes)
        return std::nullopt;
    PTPReadCursor unitCursor(*bytes);
    std::vector<char16_t> units;
    units.reserve(*count);
    for (std::uint8_t i = 0; i < *count; ++i) {
        auto unit = static_cast<char16_t>(*readLittleEndian<std::uint16_t>(unitCursor));
        // Stops at the first zero unit, which is the terminator within the counted units.
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return utf8FromUtf16(std::u16string_view(units.data(), units.size()));
}

} // namespace

// Accepts the plain integer and string codes 0x0000 to 0x000A, the array codes 0x4001 to 0x400A,
// and 0xFFFF; any other code gives nullopt.
std::optional<PTPDataTypeCode> ptpDataTypeCode(std::uint16_t code)
{
    if (code <= 0x000A || (code >= 0x4001 && code <= 0x400A) || code == 0xFFFF)
        return static_cast<PTPDataTypeCode>(code);
    return std::nullopt;
}

std::optional<std::span<const std::byte>> PTPReadCursor::take(std::size_t count)
{
    // On overrun the offset jumps to the end and overran_ is set, so every later take of a nonzero
    // size fails too.
    if (count > remaining()) {
        offset_ = data_.size();
        overran_ = true;
        return std::nullopt;
    }
    auto bytes = data_.subspan(offset_, count);
    offset_ += count;
    return bytes;
}

void PTPWriteCursor::put(std::span<const std::byte> bytes)
{
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

// The scalar readers answer a short read with 0; only the cursor's overrun state, set by take,
// tells it from a real zero.
std::int8_t ptpReadSInt8(PTPReadCursor &cursor)
{
    return readLittleEndian<std::int8_t>(cursor).value_or(0);
}

std::uint8_t ptpReadUInt8(PTPReadCursor &cursor)
{
    return readLittleEndian<std::uint8_t>(cursor).value_or(0);
}

std::int16_t ptpReadSInt16(PTPReadCursor &cursor)
{
    return readLittleEndian<std::int16_t>(cursor).value_or(0);
}

std::uint16_t ptpReadUInt16(PTPReadCursor &cursor)
{
    return readLittleEndian<std::uint16_t>(cursor).value_or(0);
}

std::int32_t ptpReadSInt32(PTPReadCursor &cursor)
{
    return readLittleEndian<std::int32_t>(cursor).value_or(0);
}

std::uint32_t ptpReadUInt32(PTPReadCursor &cursor)
{
    return readLittleEndian<std::uint32_t>(cursor).value_or(0);
}

std::int64_t ptpReadSInt64(PTPReadCursor &cursor)
{
    return readLittleEndian<std::int64_t>(cursor).value_or(0);
}

std::uint64_t ptpReadUInt64(PTPReadCursor &cursor)
{
    return readLittleEndian<std::uint64_t>(cursor).value_or(0);
}

// Signed values are converted to two's complement before truncation: -1 written as SInt16 gives FF
// FF.
void ptpWriteSInt8(PTPWriteCursor &cursor, std::int64_t value)
{
    writeLittleEndian<1>(cursor, static_cast<std::uint64_t>(value));
}

void ptpWriteUInt8(PTPWriteCursor &cursor, std::uint64_t value)
{
    writeLittleEndian<1>(cursor, value);
}

void ptpWriteSInt16(PTPWriteCursor &cursor, std::int64_t value)
{
    writeLittleEndian<2>(cursor, static_cast<std::uint64_t>(value));
}

void ptpWriteUInt16(PTPWriteCursor &cursor, std::uint64_t value)
{
    writeLittleEndian<2>(cursor, value);
}

void ptpWriteSInt32(PTPWriteCursor &cursor, std::int64_t value)
{
    writeLittleEndian<4>(cursor, static_cast<std::uint64_t>(value));
}

void ptpWriteUInt32(PTPWriteCursor &cursor, std::uint64_t value)
{
    writeLittleEndian<4>(cursor, value);
}

void ptpWriteSInt64(PTPWriteCursor &cursor, std::int64_t value)
{
    writeLittleEndian<8>(cursor, static_cast<std::uint64_t>(value));
}

void ptpWriteUInt64(PTPWriteCursor &cursor, std::uint64_t value)
{
    writeLittleEndian<8>(cursor, value);
}

// Empty text stands for a 128-bit field the data could not hold.
std::string ptpReadInt128(PTPReadCursor &cursor)
{
    return readInt128(cursor).value_or(std::string{});
}

// Nullopt means the count or the elements could not be read.
std::optional<std::vector<std::int8_t>> ptpReadArrayOfSInt8(PTPReadCursor &cursor)
{
    return readArray<std::int8_t>(cursor);
}

std::optional<std::vector<std::uint8_t>> ptpReadArrayOfUInt8(PTPReadCursor &cursor)
{
    return readArray<std::uint8_t>(cursor);
}

std::optional<std::vector<std::int16_t>> ptpReadArrayOfSInt16(PTPReadCursor &cursor)
{
    return readArray<std::int16_t>(cursor);
}

std::optional<std::vector<std::uint16_t>> ptpReadArrayOfUInt16(PTPReadCursor &cursor)
{
    return readArray<std::uint16_t>(cursor);
}

std::optional<std::vector<std::int32_t>> ptpReadArrayOfSInt32(PTPReadCursor &cursor)
{
    return readArray<std::int32_t>(cursor);
}

std::optional<std::vector<std::uint32_t>> ptpReadArrayOfUInt32(PTPReadCursor &cursor)
{
    return readArray<std::uint32_t>(cursor);
}

std::optional<std::vector<std::int64_t>> ptpReadArrayOfSInt64(PTPReadCursor &cursor)
{
    return readArray<std::int64_t>(cursor);
}

std::optional<std::vector<std::uint64_t>> ptpReadArrayOfUInt64(PTPReadCursor &cursor)
{
    return readArray<std::uint64_t>(cursor);
}

std::string ptpReadString(PTPReadCursor &cursor)
{
    return readString(cursor).value_or(std::string{});
}

// Converts to UTF-16 first, so the limit and the count are in units, not bytes. Text over the
// limit is refused before anything is written.
std::size_t ptpWriteString(PTPWriteCursor &cursor, std::string_view text)
{
    auto units = utf16FromUtf8(text);
    if (units.size() > ptpStringMaxUnits)
        return ptpWriteStringRefused;
    // The count includes the terminating zero unit, so empty text is written as 01 00 00.
    std::size_t count = units.size() + 1;
    ptpWriteUInt8(cursor, count);
    for (char16_t unit : units)
        ptpWriteUInt16(cursor, unit);
    ptpWriteUInt16(cursor, 0);
    // Returns the bytes written, one count byte and two per unit: "ab" gives count 3 and writes 03
    // 61 00 62 00 00 00, that is 7 bytes.
    return 2 * count + 1;
}

// Unknown codes give a default PTPValue and consume nothing.
PTPValue ptpReadValue(PTPReadCursor &cursor, std::uint16_t dataType)
{
    auto code = ptpDataTypeCode(dataType);
    if (!code)
        return {};
    switch (*code) {
    // The undefined type and the 128-bit arrays also give a default value without reading, so the
    // cursor stays where it was.
    case PTPDataTypeCode::undefined:
    case PTPDataTypeCode::arrayOfSInt128:
    case PTPDataTypeCode::arrayOfUInt128:
        return {};
    case PTPDataTypeCode::sInt8:
        return readIntegerValue<std::int8_t>(cursor);
    case PTPDataTypeCode::uInt8:
        return readIntegerValue<std::uint8_t>(cursor);
    case PTPDataTypeCode::sInt16:
        return readIntegerValue<std::int16_t>(cursor);
    case PTPDataTypeCode::uInt16:
        return readIntegerValue<std::uint16_t>(cursor);
    case PTPDataTypeCode::sInt32:
        return readIntegerValue<std::int32_t>(cursor);
    case PTPDataTypeCode::uInt32:
        return readIntegerValue<std::uint32_t>(cursor);
    case PTPDataTypeCode::sInt64:
        return readIntegerValue<std::int64_t>(cursor);
    case PTPDataTypeCode::uInt64:
        return readIntegerValue<std::uint64_t>(cursor);
    case PTPDataTypeCode::sInt128:
    // Both 128-bit types give the same hex text, with no sign applied.
    case PTPDataTypeCode::uInt128: {
        auto text = readInt128(cursor);
        if (!text)
            return {};
        return PTPValue::fromInt128Text(std::move(*text));
    }
    case PTPDataTypeCode::arrayOfSInt8:
        return readArrayValue<std::int8_t>(cursor);
    case PTPDataTypeCode::arrayOfUInt8:
        return readArrayValue<std::uint8_t>(cursor);
    case PTPDataTypeCode::arrayOfSInt16:
        return readArrayValue<std::int16_t>(cursor);
    case PTPDataTypeCode::arrayOfUInt16:
        return readArrayValue<std::uint16_t>(cursor);
    case PTPDataTypeCode::arrayOfSInt32:
        return readArrayValue<std::int32_t>(cursor);
    case PTPDataTypeCode::arrayOfUInt32:
        return readArrayValue<std::uint32_t>(cursor);
    case PTPDataTypeCode::arrayOfSInt64:
        return readArrayValue<std::int64_t>(cursor);
    case PTPDataTypeCode::arrayOfUInt64:
        return readArrayValue<std::uint64_t>(cursor);
    case PTPDataTypeCode::unicodeString: {
        auto text = readString(cursor);
        if (!text)
            return {};
        return PTPValue::fromText(std::move(*text));
    }
    }
    // This is reached only for a code that is accepted by ptpDataTypeCode but has no case in the
    // switch.
    return {};
}

} // namespace orbiscribe
