// Encoding and decoding of the direct camera's PTP value types. All integers are little-endian.
#include "camera/PTPValueTypes.h"

#include "platform/imagecapture/Utf16Text.h"
#include "ptp/PTPCodec.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace orbiscribe::PTP {

namespace {

/// printf-style formatting into a string; every use here formats a few numbers.
template <typename... Args>
std::string formatted(const char *format, Args... args)
{
    // Output over 159 characters is cut: snprintf returns the length it wanted, so the length is
    // clamped to what fits before the NUL, and a negative result gives an empty string.
    char buffer[160];
    int length = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, length < 0 ? 0 : std::min<std::size_t>(std::size_t(length), sizeof buffer - 1));
}

} // namespace

namespace detail {

// A binary search by code; it holds because each table is checked sorted at compile time.
std::optional<std::string_view> caseName(std::span<const CodeName> table, std::uint16_t code)
{
    // Tables are sorted by code (they are written in code order).
    auto found = std::ranges::lower_bound(table, code, {}, &CodeName::code);
    if (found == table.end() || found->code != code)
        return std::nullopt;
    return found->name;
}

std::string codeDescription(std::span<const CodeName> table, std::string_view prefix, std::uint16_t code)
{
    auto name = caseName(table, code);
    // A code with no name shows as the prefix and four lower-case hex digits, for example 0x00ab.
    if (!name)
        return std::string(prefix) + formatted("0x%04x", unsigned{code});
    // Two case names do not follow the capitalisation rule in their text.
    if (*name == "ok")
        return std::string(prefix) + "OK";
    if (*name == "gocusMeteringMode")
        return std::string(prefix) + "FocusMeteringMode";
    // Otherwise the name's first letter is upper-cased after the prefix: "getDeviceInfo" becomes
    // "GetDeviceInfo"; a name starting with anything but a to z is left as written.
    std::string text(prefix);
    text += *name;
    char &first = text[prefix.size()];
    if (first >= 'a' && first <= 'z')
        first = static_cast<char>(first - 'a' + 'A');
    return text;
}

} // namespace detail

// Each list macro calls this once per entry, turning the name and code into a CodeName whose text
// is the name as written.
#define ORBISCRIBE_PTP_NAME(name, code) detail::CodeName{code, #name},
// Defines names() as a function-local static table; the static_assert turns an entry out of code
// order into a compile error, which the binary search in caseName depends on.
#define ORBISCRIBE_PTP_DEFINE_TABLE(Name, LIST)                                                    \
    std::span<const detail::CodeName> Name::names()                                                \
    {                                                                                              \
        static constexpr std::array table{LIST(ORBISCRIBE_PTP_NAME)};                              \
        static_assert(std::ranges::is_sorted(table, {}, &detail::CodeName::code));                  \
        return table;                                                                              \
    }

ORBISCRIBE_PTP_DEFINE_TABLE(RequestCodes, ORBISCRIBE_PTP_REQUEST_CODES)
ORBISCRIBE_PTP_DEFINE_TABLE(ResponseCodes, ORBISCRIBE_PTP_RESPONSE_CODES)
ORBISCRIBE_PTP_DEFINE_TABLE(EventCodes, ORBISCRIBE_PTP_EVENT_CODES)
ORBISCRIBE_PTP_DEFINE_TABLE(PropertyCodes, ORBISCRIBE_PTP_PROPERTY_CODES)

#undef ORBISCRIBE_PTP_DEFINE_TABLE
#undef ORBISCRIBE_PTP_NAME

namespace {

// Length (4 bytes), container type (2), code (2) and transaction id (4).
constexpr std::size_t containerHeaderSize = 12;

/// Reads values from the front of a buffer through the codec's cursor; every read fails as a value
/// when the bytes run out.
class Reader
{
public:
    explicit Reader(std::span<const std::byte> data) : cursor_(data) {}

    std::size_t remaining() const { return cursor_.remaining(); }

    template <typename T>
    Result<T> read(std::string_view typeName)
    {
        // The size test comes before the codec call, so a short buffer yields an error naming the
        // type rather than a read past the end.
        if (remaining() < sizeof(T))
            return Error(Error::unableToParse("Not enough bytes to create a " + std::string(typeName)));
        // Only the size of T picks the codec read; signedness plays no part.
        if constexpr (sizeof(T) == 1)
            return ptpReadUInt8(cursor_);
        else if constexpr (sizeof(T) == 2)
            return ptpReadUInt16(cursor_);
        else if constexpr (sizeof(T) == 4)
            return ptpReadUInt32(cursor_);
        else
            return ptpReadUInt64(cursor_);
    }
    Result<std::uint8_t> u8() { return read<std::uint8_t>("UInt8"); }
    Result<std::uint16_t> u16() { return read<std::uint16_t>("UInt16"); }
    Result<std::uint32_t> u32() { return read<std::uint32_t>("UInt32"); }

    /// A count (32-bit) and that many elements of `width` bytes; the count is checked against
    /// the bytes left before anything is read or allocated.
    Result<std::uint32_t> arrayCount(std::size_t width, std::string_view typeName)
    {
        auto count = u32();
        if (!count)
            return count;
        // The product is taken in 64 bits so a huge count cannot wrap: count 3 at width 2 needs 6
        // bytes, while 0xFFFFFFFF at width 16 is refused before anything is allocated.
        std::uint64_t needed = std::uint64_t(*count) * width;
        if (needed > remaining())
            return Error(Error::unableToParse("Error trying to read array<" + std::string(typeName) + ">: Not enough space in buffer. (Need " +
                std::to_string(needed) + ", have " + std::to_string(remaining())));
        return count;
    }

    template <typename CodeType>
    Result<std::vector<CodeType>> codeList()
    {
        auto count = arrayCount(2, "UInt16");
        if (!count)
            return count.error();
        std::vector<CodeType> codes;
        codes.reserve(*count);
        // No u16 read can fail here, since arrayCount already found count times two bytes left.
        for (std::uint32_t i = 0; i < *count; ++i)
            codes.emplace_back(*u16());
        return codes;
    }

    /// A count byte, then up to that many UTF-16 units, as UTF-8. A trailing NUL that is the last
    /// counted unit is dropped; a buffer that ends between units ends the text.
    Result<std::string> string()
    {
        auto count = u8();
        if (!count)
            return count.error();
        std::u16string units;
        // Reads stop at the count or when no bytes remain; a single leftover byte still makes u16
        // fail and returns its error. Count 0 gives an empty string.
        for (unsigned i = 0; i < *count && remaining() > 0; ++i) {
            auto unit = u16();
            if (!unit)
                return unit.error();
            // Only a NUL in the last counted place is dropped: count 3 with units A, B, 0 gives
            // "AB", while an earlier NUL is kept.
            if (i + 1 == *count && *unit == 0)
                break;
            units.push_back(static_cast<char16_t>(*unit));
        }
        return utf8FromUtf16(units);
    }

private:
    PTPReadCursor cursor_;
};

// The parts shared by response and event containers, parameters in wire order.
struct Container
{
    std::uint16_t code = 0;
    std::uint32_t transactionId = 0;
    std::vector<std::uint32_t> parameters;
};

/// The shared decoding of response and event containers. The buffer's size is checked before its
/// length field; the parameters come from the length field, and bytes beyond it are ignored.
Result<Container> decodeContainer(std::span<const std::byte> data, std::size_t maximum, std::uint16_t type)
{
    // The whole buffer is tested first, so the header reads below cannot fail.
    if (data.size() < containerHeaderSize)
        return Error::tooShort();
    if (data.size() > maximum)
        return Error::tooLong();
    Reader reader(data);
    // Dereferencing is sound here: at least twelve bytes are present.
    std::uint32_t length = *reader.u32();
    std::uint16_t foundType = *reader.u16();
    // The length field is then checked on its own against the same limits.
    if (length < containerHeaderSize)
        return Error::tooShort();
    if (length > maximum)
        return Error::tooLong();
    // A container of any other type is refused, naming the found and expected type.
    if (foundType != type)
        return Error(Error::invalidType(foundType, type));
    Container container;
    container.code = *reader.u16();
    container.transactionId = *reader.u32();
    // The parameter count comes from the length: 20 gives two parameters, 22 also two with the odd
    // bytes ignored; a length beyond the buffer fails on the first missing parameter.
    for (std::uint32_t i = 0; i < (length - containerHeaderSize) / 4; ++i) {
        auto parameter = reader.u32();
        if (!parameter)
            return parameter.error();
        container.parameters.push_back(*parameter);
    }
    return container;
}

// Each parameter is shown as eight upper-case hex digits: parameters 1 and 10 give the code's text
// followed by (0x00000001, 0x0000000A).
std::string callDescription(const std::string &code, const std::vector<std::uint32_t> &parameters)
{
    std::string text = code + "(";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += formatted("0x%08X", unsigned{parameters[i]});
    }
    return text + ")";
}

} // namespace

std::string Error::description() const
{
    switch (kind) {
    case Kind::invalidType:
        return "invalidType(received: " + std::to_string(received) + ", expected: " + std::to_string(expected) + ")";
    case Kind::unableToParse:
        return "unableToParse(" + message + ")";
    case Kind::tooShort:
        return "tooShort";
    case Kind::tooLong:
        return "tooLong";
    case Kind::tooManyParameters:
        return "tooManyParameters";
    }
    // Reached only for a kind outside the named cases.
    return "unknown";
}

std::vector<std::byte> Request::data() const
{
    std::vector<std::byte> bytes;
    // Twelve header bytes plus four per parameter: one parameter gives a 16-byte request whose
    // length field says 16.
    bytes.reserve(containerHeaderSize + 4 * parameters.size());
    PTPWriteCursor cursor(bytes);
    ptpWriteUInt32(cursor, containerHeaderSize + 4 * parameters.size());
    // Container type 1, beside 3 for the responses and 4 for the events decoded below.
    ptpWriteUInt16(cursor, 1);
    ptpWriteUInt16(cursor, code.rawValue());
    // The transaction id is written as zero.
    ptpWriteUInt32(cursor, 0);
    for (std::uint32_t parameter : parameters)
        ptpWriteUInt32(cursor, parameter);
    return bytes;
}

std::string Request::description() const { return callDescription(code.description(), parameters); }

Result<Response> Response::init(std::span<const std::byte> data)
{
    // Type 3 and at most 32 bytes, so at most five parameters.
    auto container = decodeContainer(data, 32, 3);
    if (!container)
        return container.error();
    return Response{ResponseCode(container->code), container->transactionId, std::move(container->parameters)};
}

std::string Response::description() const { return callDescription(code.description(), parameters); }

Result<Event> Event::init(std::span<const std::byte> data)
{
    // Type 4 and at most 24 bytes, so at most three parameters.
    auto container = decodeContainer(data, 24, 4);
    if (!container)
        return container.error();
    return Event{EventCode(container->code), container->transactionId, std::move(container->parameters)};
}

std::string Event::description() const { return callDescription(code.description(), parameters); }

// --- Property descriptions ---------------------------------------------------------------------

Property::DataType dataTypeFromCode(std::uint16_t code)
{
    using enum Property::DataType;
    // 0x0000 to 0x000A are the scalars, 0x4001 to 0x400A their arrays, 0xFFFF the string.
    static constexpr std::array scalars{undefined, signedInt8, unsignedInt8, signedInt16, unsignedInt16,
                                        signedInt32, unsignedInt32, signedInt64, unsignedInt64,
                                        signedInt128, unsignedInt128};
    static constexpr std::array arrays{signedInt8Array, unsignedInt8Array, signedInt16Array,
                                       unsignedInt16Array, signedInt32Array, unsignedInt32Array,
                                       signedInt64Array, unsignedInt64Array, signedInt128Array,
                                       unsignedInt128Array};
    // Codes 0 to 10 index the scalar table directly: 4 gives unsignedInt16.
    if (code < scalars.size())
        return scalars[code];
    // 0x4001 to 0x400A map by offset: 0x4003 is arrays[2], signedInt16Array; 0x4000 and 0x400B
    // fall through to unknown.
    if (code >= 0x4001 && code <= 0x400A)
        return arrays[code - 0x4001];
    if (code == 0xFFFF)
        return string;
    return unknown;
}

namespace {

struct ScalarShape
{
    std::size_t width = 0; ///< bytes on the wire
    bool isSigned = false;
    std::string_view name;
};

/// The element of a scalar or array type, or nothing for undefined, string and unknown types.
std::optional<ScalarShape> shapeOf(std::uint16_t typeCode)
{
    // Indexed by element code minus one, in the order of the scalar types.
    static constexpr std::array<ScalarShape, 10> shapes{{
        {1, true, "Int8"}, {1, false, "UInt8"}, {2, true, "Int16"}, {2, false, "UInt16"},
        {4, true, "Int32"}, {4, false, "UInt32"}, {8, true, "Int64"}, {8, false, "UInt64"},
        {16, true, "Int128"}, {16, false, "UInt128"},
    }};
    // The low twelve bits give the element and the top four must be 0 (scalar) or 4 (array):
    // 0x4004 is an array of UInt16, while 0xFFFF and elements 0 or above 10 have no shape.
    std::uint16_t element = typeCode & 0x0FFF;
    if ((typeCode & 0xF000) != 0 && (typeCode & 0xF000) != 0x4000)
        return std::nullopt;
    if (element < 1 || element > 10)
        return std::nullopt;
    return shapes[element - 1];
}

/// One integer of the given shape; 128-bit integers keep their low 64 bits.
Result<std::variant<std::int64_t, std::uint64_t>> readScalar(Reader &reader, const ScalarShape &shape)
{
    std::uint64_t bits = 0;
    switch (shape.width) {
    case 1: {
        auto v = reader.u8();
        if (!v)
            return v.error();
        bits = *v;
        break;
    }
    case 2: {
        auto v = reader.u16();
        if (!v)
            return v.error();
        bits = *v;
        break;
    }
    case 4: {
        auto v = reader.u32();
        if (!v)
            return v.error();
        bits = *v;
        break;
    }
    default: {
        // Widths 8 and 16 both take their low eight bytes here.
        auto low = reader.read<std::uint64_t>("UInt64");
        if (!low)
            return low.error();
        bits = *low;
        if (shape.width == 16) {
            // The high half of a 128-bit value is read only to move past it, then dropped.
            auto high = reader.read<std::uint64_t>("UInt64");
            if (!high)
                return high.error();
        }
    }
    }
    using Scalar = std::variant<std::int64_t, std::uint64_t>;
    // Unsigned values keep their bits as they are.
    if (!shape.isSigned)
        return Scalar(bits);
    // Sign extension by shifting: width 1 with byte 0xFF shifts left by 56 and arithmetically
    // back, giving -1, while 0x7F stays 127.
    if (shape.width < 8) {
        unsigned shift = 64 - 8 * static_cast<unsigned>(shape.width);
        return Scalar(static_cast<std::int64_t>(bits << shift) >> shift);
    }
    // 64- and 128-bit signed values take their low 64 bits unchanged.
    return Scalar(static_cast<std::int64_t>(bits));
}

Result<Value> readValue(Reader &reader, std::uint16_t typeCode)
{
    // Type 0xFFFF is the counted UTF-16 string.
    if (typeCode == 0xFFFF) {
        auto text = reader.string();
        if (!text)
            return text.error();
        return Value(std::move(*text));
    }
    auto shape = shapeOf(typeCode);
    // Undefined and unknown types cannot be read, so their property fails to decode: 0x0000 gives
    // "Unsupported data type 0x0000".
    if (!shape)
        return Error(Error::unableToParse(formatted("Unsupported data type 0x%04x", unsigned{typeCode})));
    // Bit 0x4000 clear means one scalar; shapeOf has already limited the top bits to 0 or 4.
    if ((typeCode & 0x4000) == 0) {
        auto scalar = readScalar(reader, *shape);
        if (!scalar)
            return scalar.error();
        // The scalar's alternative carries into the Value, so signed stays int64 and unsigned
        // uint64.
        return std::visit([](auto v) { return Value(v); }, *scalar);
    }
    // The count is checked against the bytes left at the element width before any element is read.
    auto count = reader.arrayCount(shape->width, shape->name);
    if (!count)
        return count.error();
    // Only the vector matching the shape's signedness is filled and returned; the other stays
    // empty.
    std::vector<std::int64_t> signedValues;
    std::vector<std::uint64_t> unsignedValues;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto scalar = readScalar(reader, *shape);
        if (!scalar)
            return scalar.error();
        if (shape->isSigned)
            signedValues.push_back(std::get<std::int64_t>(*scalar));
        else
            unsignedValues.push_back(std::get<std::uint64_t>(*scalar));
    }
    if (shape->isSigned)
        return Value(std::move(signedValues));
    return Value(std::move(unsignedValues));
}

std::int64_t asInt64(const Value &value)
{
    // Unsigned values above the int64 range convert modulo 2^64: 0xFFFFFFFFFFFFFFFF becomes -1.
    // Strings and arrays give 0.
    if (auto s = std::get_if<std::int64_t>(&value))
        return *s;
    if (auto u = std::get_if<std::uint64_t>(&value))
        return static_cast<std::int64_t>(*u);
    return 0;
}

} // namespace

Result<Property> Property::init(std::span<const std::byte> data)
{
    // The dataset is code (2 bytes), type (2), get/set flag (1), default and current values of
    // that type, then an optional form.
    Reader reader(data);
    auto code = reader.u16();
    if (!code)
        return code.error();
    auto typeCode = reader.u16();
    if (!typeCode)
        return typeCode.error();
    auto getSet = reader.u8();
    if (!getSet)
        return getSet.error();
    Property property;
    property.code = PropertyCode(*code);
    property.type = dataTypeFromCode(*typeCode);
    if (property.type == DataType::unknown)
        property.unknownTypeCode = *typeCode;
    // Flag 0 means read-only; any other value means settable.
    property.readOnly = *getSet == 0;
    auto defaultValue = readValue(reader, *typeCode);
    if (!defaultValue)
        return defaultValue.error();
    property.defaultValue = std::move(*defaultValue);
    auto currentValue = readValue(reader, *typeCode);
    if (!currentValue)
        return currentValue.error();
    property.currentValue = std::move(*currentValue);
    // Some cameras end the dataset before the form flag: no form.
    if (reader.remaining() == 0)
        return property;
    auto form = reader.u8();
    if (!form)
        return form.error();
    // Form 1 is a range: min, max and step, each read as the property's type and held as int64. A
    // form byte other than 1 or 2 leaves supportedValues unset.
    if (*form == 1) {
        Range range;
        for (std::int64_t *field : {&range.min, &range.max, &range.step}) {
            auto value = readValue(reader, *typeCode);
            if (!value)
                return value.error();
            *field = asInt64(*value);
        }
        property.supportedValues = range;
    } else if (*form == 2) {
        // Form 2 is an enumeration: a 16-bit count, then that many values; running out of bytes in
        // any value ends the decoding with its error.
        auto count = reader.u16();
        if (!count)
            return count.error();
        std::vector<Value> values;
        for (std::uint16_t i = 0; i < *count; ++i) {
            auto value = readValue(reader, *typeCode);
            if (!value)
                return value.error();
            values.push_back(std::move(*value));
        }
        property.supportedValues = std::move(values);
    }
    return property;
}

// Only the property code's text.
std::string Property::description() const { return code.description(); }

// --- DeviceInfo --------------------------------------------------------------------------------

Result<DeviceInfo> DeviceInfo::init(std::span<const std::byte> data)
{
    // Under five bytes is tooShort; a dataset that runs out inside a later field returns the
    // reader's unableToParse instead.
    if (data.size() < 5)
        return Error::tooShort();
    Reader reader(data);
    DeviceInfo info;
// Ends the decoding with the read's error.
#define ORBISCRIBE_READ(target, expression)                                                        \
    do {                                                                                           \
        auto value_ = (expression);                                                                \
        if (!value_)                                                                               \
            return value_.error();                                                \
        target = std::move(*value_);                                                               \
    } while (false)

    // The first four fields are required; after them the dataset may end at each block boundary
    // below, returning what was read with the rest left empty.
    ORBISCRIBE_READ(info.standardVersion, reader.u16());
    ORBISCRIBE_READ(info.vendorExtension, reader.u32());
    ORBISCRIBE_READ(info.vendorExtensionVersion, reader.u16());
    ORBISCRIBE_READ(info.vendorExtensionDescription, reader.string());
    if (reader.remaining() == 0)
        return info;
    ORBISCRIBE_READ(info.functionalMode, reader.u16());
    ORBISCRIBE_READ(info.supportedOperations, reader.codeList<RequestCode>());
    if (reader.remaining() == 0)
        return info;
    ORBISCRIBE_READ(info.supportedEvents, reader.codeList<EventCode>());
    if (reader.remaining() == 0)
        return info;
    ORBISCRIBE_READ(info.supportedProperties, reader.codeList<PropertyCode>());
    if (reader.remaining() == 0)
        return info;
    // Two more 16-bit code lists are read only to move past them.
    for (int list = 0; list < 2; ++list) {
        auto formats = reader.codeList<ResponseCode>(); // any 16-bit list; the codes are dropped
        if (!formats)
            return formats.error();
    }
    // From here the manufacturer is required; model, version and serial follow in order and stop
    // at the first one missing.
    ORBISCRIBE_READ(info.manufacturer, reader.string());
    for (std::optional<std::string> *field : {&info.model, &info.version, &info.serial}) {
        if (reader.remaining() == 0)
            break;
        ORBISCRIBE_READ(*field, reader.string());
    }
#undef ORBISCRIBE_READ
    return info;
}

namespace {

// Absent fields print as "none".
std::string optionalText(const std::optional<std::string> &value) { return value ? *value : "none"; }

template <typename CodeType>
std::string optionalCodes(const std::optional<std::vector<CodeType>> &codes)
{
    // An absent list prints "none", an empty one "[]".
    if (!codes)
        return "none";
    std::string text = "[";
    for (std::size_t i = 0; i < codes->size(); ++i) {
        if (i > 0)
            text += ", ";
        text += (*codes)[i].description();
    }
    return text + "]";
}

} // namespace

std::string DeviceInfo::description() const
{
    return "DeviceInfo(standardVersion: " + std::to_string(standardVersion) +
           ", vendorExtension: " + std::to_string(vendorExtension) +
           ", vendorExtensionVersion: " + std::to_string(vendorExtensionVersion) +
           ", vendorExtensionDescription: " + vendorExtensionDescription +
           ", functionalMode: " + (functionalMode ? std::to_string(*functionalMode) : "none") +
           ", supportedOperations: " + optionalCodes(supportedOperations) +
           ", supportedProperties: " + optionalCodes(supportedProperties) +
           ", manufacturer: " + optionalText(manufacturer) + ", model: " + optionalText(model) +
           ", version: " + optionalText(version) + ", serial: " + optionalText(serial) + ")";
}

} // namespace orbiscribe::PTP
