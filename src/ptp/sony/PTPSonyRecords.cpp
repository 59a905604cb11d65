// PTPSonyRecords: the Sony code-name tables, the GetAllDevicePropData dataset and the extended
// device info's codes.
#include "ptp/sony/PTPSonyRecords.h"

#include "ptp/PTPCodec.h"
#include "ptp/detail/PTPCodeNameTable.h"

#include <algorithm>
#include <cstdio>

namespace orbiscribe {

namespace {

// The Sony SDIO extension's names, each table sorted by code.
constexpr detail::PTPCodeName operationNames[] = {
    {0x9201, "PTPRequestCodeSonySDIOConnect"},
    {0x9202, "PTPRequestCodeSonyGetSDIOGetExtDeviceInfo"},
    {0x9203, "PTPRequestCodeSonyGetDevicePropDesc"},
    {0x9204, "PTPRequestCodeSonyGetDevicePropertyValue"},
    {0x9205, "PTPRequestCodeSonySetControlDeviceA"},
    {0x9206, "PTPRequestCodeSonyGetControlDeviceDesc"},
    {0x9207, "PTPRequestCodeSonySetControlDeviceB"},
    {0x9209, "PTPRequestCodeSonyGetAllDevicePropData"},
};
static_assert(detail::isSortedByCode(operationNames));

constexpr detail::PTPCodeName eventNames[] = {
    {0xC201, "PTPEventCodeSonyObjectAdded"},
    {0xC202, "PTPEventCodeSonyObjectRemoved"},
    {0xC203, "PTPEventCodeSonyPropertyChanged"},
};
static_assert(detail::isSortedByCode(eventNames));

constexpr detail::PTPCodeName propertyNames[] = {
    {0xD200, "PTPPropertyCodeSonyDPCCompensation"}, {0xD201, "PTPPropertyCodeSonyDRangeOptimize"},
    {0xD203, "PTPPropertyCodeSonyImageSize"},       {0xD20D, "PTPPropertyCodeSonyShutterSpeed"},
    {0xD20F, "PTPPropertyCodeSonyColorTemp"},       {0xD210, "PTPPropertyCodeSonyCCFilter"},
    {0xD211, "PTPPropertyCodeSonyAspectRatio"},     {0xD213, "PTPPropertyCodeSonyFocusStatus"},
    {0xD216, "PTPPropertyCodeSonyExposeIndex"},     {0xD21B, "PTPPropertyCodeSonyPictureEffect"},
    {0xD21C, "PTPPropertyCodeSonyABFilter"},        {0xD21E, "PTPPropertyCodeSonyISO"},
    {0xD2C1, "PTPPropertyCodeSonyAutofocus"},       {0xD2C2, "PTPPropertyCodeSonyCapture"},
    {0xD2C7, "PTPPropertyCodeSonyStillImage"},      {0xD2C8, "PTPPropertyCodeSonyMovie"},
};
static_assert(detail::isSortedByCode(propertyNames));

// In PTPCodeTable order; Sony names no response codes of its own.
constexpr std::span<const detail::PTPCodeName> sonyTables[] = {
    operationNames, {}, eventNames, propertyNames};

} // namespace

std::optional<std::string_view> PTPSonyCodeNames::find(PTPCodeTable table, std::uint16_t code)
{
    return detail::findCodeName(sonyTables[static_cast<std::size_t>(table)], code);
}

namespace {

enum class FormFlag : std::uint8_t { none = 0, range = 1, enumeration = 2 };

// A record has no length of its own: its values must have a width the data type tells, or
// nothing after it can be found. The 128-bit array types and unknown codes read nothing.
bool hasKnownWidth(std::uint16_t dataType)
{
    const auto known = ptpDataTypeCode(dataType);
    return known && *known != PTPDataTypeCode::undefined &&
           *known != PTPDataTypeCode::arrayOfSInt128 && *known != PTPDataTypeCode::arrayOfUInt128;
}

std::string recordProblem(std::size_t index, std::uint32_t count, const char *what)
{
    char text[128];
    std::snprintf(text, sizeof text, "record %zu of %u %s", index + 1, count, what);
    return text;
}

// One list of an enumeration: a UInt16 count, then the values. False when the data ends inside.
bool readValueList(PTPReadCursor &cursor, std::uint16_t dataType, std::vector<PTPValue> *into)
{
    const std::uint16_t count = ptpReadUInt16(cursor);
    for (std::uint16_t i = 0; i < count && !cursor.overran(); ++i) {
        PTPValue value = ptpReadValue(cursor, dataType);
        if (into && !cursor.overran())
            into->push_back(std::move(value));
    }
    return !cursor.overran();
}

} // namespace

PTPSonyProperty::AllDevicePropData
PTPSonyProperty::readAllDevicePropData(std::span<const std::byte> data,
                                       std::uint16_t extensionVersion)
{
    AllDevicePropData result;
    PTPReadCursor cursor(data);
    // A UInt64 count of which only the low half is meant.
    const std::uint32_t count = ptpReadUInt32(cursor);
    (void)ptpReadUInt32(cursor);
    if (cursor.overran()) {
        result.problem = "the data ends inside the count";
        return result;
    }
    const bool twoLists = extensionVersion >= twoValueListsVersion;
    for (std::uint32_t index = 0; index < count; ++index) {
        if (cursor.atEnd()) {
            result.problem = recordProblem(index, count, "is missing");
            return result;
        }
        auto property = std::make_shared<PTPSonyProperty>(ptpReadUInt16(cursor));
        property->type = ptpReadUInt16(cursor);
        property->readOnly = ptpReadUInt8(cursor) == 0;
        (void)ptpReadUInt8(cursor); // whether the value is shown on the camera
        if (cursor.overran()) {
            result.problem = recordProblem(index, count, "is cut short");
            return result;
        }
        if (!hasKnownWidth(property->type)) {
            result.problem = recordProblem(index, count, "has a data type of unknown width");
            return result;
        }
        property->defaultValue = ptpReadValue(cursor, property->type);
        property->value = ptpReadValue(cursor, property->type);
        switch (static_cast<FormFlag>(ptpReadUInt8(cursor))) {
        case FormFlag::none:
            break;
        case FormFlag::range:
            property->min = ptpReadValue(cursor, property->type);
            property->max = ptpReadValue(cursor, property->type);
            property->step = ptpReadValue(cursor, property->type);
            break;
        case FormFlag::enumeration:
            // The first list holds every value the camera knows; the second, sent by newer
            // bodies, the ones settable now. The first is offered, the second only skipped.
            property->supportedValues.emplace();
            if (readValueList(cursor, property->type, &*property->supportedValues) && twoLists)
                readValueList(cursor, property->type, nullptr);
            break;
        }
        if (cursor.overran()) {
            result.problem = recordProblem(index, count, "is cut short");
            return result;
        }
        result.properties.push_back(std::move(property));
    }
    return result;
}

std::uint16_t PTPSonyDeviceInfo::addExtendedCodes(std::span<const std::byte> data)
{
    for (auto *list : {&operationsSupported, &eventsSupported, &propertiesSupported}) {
        if (!*list)
            list->emplace();
    }
    PTPReadCursor cursor(data);
    if (data.size() < 2)
        return 0;
    const std::uint16_t extensionVersion = ptpReadUInt16(cursor);
    // Answers of 3 bytes or less hold no code; an odd last byte is not a word.
    if (data.size() < 4)
        return extensionVersion;
    while (cursor.remaining() >= 2) {
        const std::uint16_t code = ptpReadUInt16(cursor);
        std::optional<std::vector<std::uint16_t>> *list = nullptr;
        switch (code & 0x7000) {
        case 0x5000:
            list = &propertiesSupported;
            break;
        case 0x4000:
            list = &eventsSupported;
            break;
        case 0x1000:
            list = &operationsSupported;
            break;
        default:
            continue;
        }
        // Some bodies repeat codes; a list holds each once.
        if (std::ranges::find(**list, code) == (*list)->end())
            (*list)->push_back(code);
    }
    return extensionVersion;
}

} // namespace orbiscribe
