// PTPSonyProperty: the Sony property-code names and the GetAllDevicePropData dataset.
#include "ptp/sony/PTPSonyProperty.h"

#include "ptp/PTPCodec.h"
#include "ptp/detail/PTPCodeNameTable.h"

#include <cstdio>

namespace orbiscribe {

// The Sony SDIO extension's names, sorted by code.
static constexpr detail::PTPCodeName sonyNames[] = {
    {0xD200, "PTPPropertyCodeSonyDPCCompensation"}, {0xD201, "PTPPropertyCodeSonyDRangeOptimize"},
    {0xD203, "PTPPropertyCodeSonyImageSize"},       {0xD20D, "PTPPropertyCodeSonyShutterSpeed"},
    {0xD20F, "PTPPropertyCodeSonyColorTemp"},       {0xD210, "PTPPropertyCodeSonyCCFilter"},
    {0xD211, "PTPPropertyCodeSonyAspectRatio"},     {0xD213, "PTPPropertyCodeSonyFocusStatus"},
    {0xD216, "PTPPropertyCodeSonyExposeIndex"},     {0xD21B, "PTPPropertyCodeSonyPictureEffect"},
    {0xD21C, "PTPPropertyCodeSonyABFilter"},        {0xD21E, "PTPPropertyCodeSonyISO"},
    {0xD2C1, "PTPPropertyCodeSonyAutofocus"},       {0xD2C2, "PTPPropertyCodeSonyCapture"},
    {0xD2C7, "PTPPropertyCodeSonyStillImage"},      {0xD2C8, "PTPPropertyCodeSonyMovie"},
};
static_assert(detail::isSortedByCode(sonyNames));

std::string PTPSonyProperty::propertyCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(sonyNames, code))
        return std::string(*name);
    return PTPProperty::propertyCodeName(code);
}

std::string PTPSonyProperty::propertyCodeName() const
{
    return PTPSonyProperty::propertyCodeName(propertyCode);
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

} // namespace orbiscribe
