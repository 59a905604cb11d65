// PTPProperty: parsing of DevicePropDesc datasets and the names of properties and data types.
#include "ptp/PTPProperty.h"

#include "ptp/PTPCodec.h"
#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

namespace {

// PTP (ISO 15740) device properties and MTP's.
constexpr detail::PTPCodeName propertyNames[] = {
    {0x5000, "PTPPropertyCodeUndefined"},
    {0x5001, "PTPPropertyCodeBatteryLevel"},
    {0x5002, "PTPPropertyCodeFunctionalMode"},
    {0x5003, "PTPPropertyCodeImageSize"},
    {0x5004, "PTPPropertyCodeCompressionSetting"},
    {0x5005, "PTPPropertyCodeWhiteBalance"},
    {0x5006, "PTPPropertyCodeRGBGain"},
    {0x5007, "PTPPropertyCodeFNumber"},
    {0x5008, "PTPPropertyCodeFocalLength"},
    {0x5009, "PTPPropertyCodeFocusDistance"},
    {0x500A, "PTPPropertyCodeFocusMode"},
    {0x500B, "PTPPropertyCodeExposureMeteringMode"},
    {0x500C, "PTPPropertyCodeFlashMode"},
    {0x500D, "PTPPropertyCodeExposureTime"},
    {0x500E, "PTPPropertyCodeExposureProgramMode"},
    {0x500F, "PTPPropertyCodeExposureIndex"},
    {0x5010, "PTPPropertyCodeExposureBiasCompensation"},
    {0x5011, "PTPPropertyCodeDateTime"},
    {0x5012, "PTPPropertyCodeCaptureDelay"},
    {0x5013, "PTPPropertyCodeStillCaptureMode"},
    {0x5014, "PTPPropertyCodeContrast"},
    {0x5015, "PTPPropertyCodeSharpness"},
    {0x5016, "PTPPropertyCodeDigitalZoom"},
    {0x5017, "PTPPropertyCodeEffectMode"},
    {0x5018, "PTPPropertyCodeBurstNumber"},
    {0x5019, "PTPPropertyCodeBurstInterval"},
    {0x501A, "PTPPropertyCodeTimelapseNumber"},
    {0x501B, "PTPPropertyCodeTimelapseInterval"},
    {0x501C, "PTPPropertyCodeFocusMeteringMode"},
    {0x501D, "PTPPropertyCodeUploadURL"},
    {0x501E, "PTPPropertyCodeArtist"},
    {0x501F, "PTPPropertyCodeCopyrightInfo"},
    {0x5020, "PTPPropertyCodeSupportedStreams"},
    {0x5021, "PTPPropertyCodeEnabledStreams"},
    {0x5022, "PTPPropertyCodeVideoFormat"},
    {0x5023, "PTPPropertyCodeVideoResolution"},
    {0x5024, "PTPPropertyCodeVideoQuality"},
    {0x5025, "PTPPropertyCodeVideoFrameRate"},
    {0x5026, "PTPPropertyCodeVideoContrast"},
    {0x5027, "PTPPropertyCodeVideoBrightness"},
    {0x5028, "PTPPropertyCodeAudioFormat"},
    {0x5029, "PTPPropertyCodeAudioBitrate"},
    {0x502A, "PTPPropertyCodeAudioSamplingRate"},
    {0x502B, "PTPPropertyCodeAudioBitPerSample"},
    {0x502C, "PTPPropertyCodeAudioVolume"},
    {0xD401, "PTPPropertyCodeMTPSynchronizationPartner"},
    {0xD402, "PTPPropertyCodeMTPDeviceFriendlyName"},
    {0xD403, "PTPPropertyCodeMTPVolumeLevel"},
    {0xD405, "PTPPropertyCodeMTPDeviceIcon"},
    {0xD406, "PTPPropertyCodeMTPSessionInitiatorInfo"},
    {0xD407, "PTPPropertyCodeMTPPerceivedDeviceType"},
    {0xD410, "PTPPropertyCodeMTPPlaybackRate"},
    {0xD411, "PTPPropertyCodeMTPPlaybackObject"},
    {0xD412, "PTPPropertyCodeMTPPlaybackContainerIndex"},
    {0xD413, "PTPPropertyCodeMTPPlaybackPosition"},
};
// The build fails if a new entry is placed out of ascending code order.
static_assert(detail::isSortedByCode(propertyNames));

constexpr detail::PTPCodeName dataTypeNames[] = {
    {0x0000, "PTPDataTypeCodeUndefined"},      {0x0001, "PTPDataTypeCodeSInt8"},
    {0x0002, "PTPDataTypeCodeUInt8"},          {0x0003, "PTPDataTypeCodeSInt16"},
    {0x0004, "PTPDataTypeCodeUInt16"},         {0x0005, "PTPDataTypeCodeSInt32"},
    {0x0006, "PTPDataTypeCodeUInt32"},         {0x0007, "PTPDataTypeCodeSInt64"},
    {0x0008, "PTPDataTypeCodeUInt64"},         {0x0009, "PTPDataTypeCodeSInt128"},
    {0x000A, "PTPDataTypeCodeUInt128"},        {0x4001, "PTPDataTypeCodeArrayOfSInt8"},
    {0x4002, "PTPDataTypeCodeArrayOfUInt8"},   {0x4003, "PTPDataTypeCodeArrayOfSInt16"},
    {0x4004, "PTPDataTypeCodeArrayOfUInt16"},  {0x4005, "PTPDataTypeCodeArrayOfSInt32"},
    {0x4006, "PTPDataTypeCodeArrayOfUInt32"},  {0x4007, "PTPDataTypeCodeArrayOfSInt64"},
    {0x4008, "PTPDataTypeCodeArrayOfUInt64"},  {0x4009, "PTPDataTypeCodeArrayOfSInt128"},
    {0x400A, "PTPDataTypeCodeArrayOfUInt128"}, {0xFFFF, "PTPDataTypeCodeUnicodeString"},
};
static_assert(detail::isSortedByCode(dataTypeNames));

// Code (2 bytes), type (2) and get/set byte (1): the fixed fields, which are read below without
// overrun checks.
constexpr std::size_t minimumDatasetSize = 5;

// Values of the form byte. Any other value matches no case and leaves the property with no form.
enum class FormFlag : std::uint8_t { none = 0, range = 1, enumeration = 2 };

// What a debug line shows for a value the dataset did not hold.
std::string describeValue(const PTPValue &value)
{
    // An absent value prints as "none" instead of its text.
    return value.isAbsent() ? "none" : value.text();
}

} // namespace

PTPProperty::PTPProperty(std::uint16_t code)
    : propertyCode(code)
{}

std::optional<PTPProperty> PTPProperty::fromData(std::span<const std::byte> dataset)
{
    // Parsing goes through readDataset, so a vendor subclass parses the same way; a dataset under
    // 5 bytes gives nullopt.
    PTPProperty property;
    if (!property.readDataset(dataset))
        return std::nullopt;
    return property;
}

bool PTPProperty::readDataset(std::span<const std::byte> dataset)
{
    if (dataset.size() < minimumDatasetSize)
        return false;

    // Parsed into a local record and assigned only at the end, so a refused dataset leaves this
    // object unchanged.
    PTPReadCursor cursor(dataset);
    PTPProperty parsed(ptpReadUInt16(cursor));
    parsed.type = ptpReadUInt16(cursor);
    // A get/set byte of 0 means read-only; any other value means settable.
    parsed.readOnly = ptpReadUInt8(cursor) == 0;
    parsed.defaultValue = ptpReadValue(cursor, parsed.type);

    // Cameras may end the dataset after any field; what was read so far is kept.
    if (!cursor.atEnd())
        parsed.value = ptpReadValue(cursor, parsed.type);
    // The form byte and its form are read only if bytes remain; otherwise min, max, step and
    // supportedValues stay absent.
    if (!cursor.atEnd()) {
        switch (static_cast<FormFlag>(ptpReadUInt8(cursor))) {
        case FormFlag::none:
            break;
        case FormFlag::range:
            // The range parts are read in the order min, max, step, with no end checks between
            // them.
            parsed.min = ptpReadValue(cursor, parsed.type);
            parsed.max = ptpReadValue(cursor, parsed.type);
            parsed.step = ptpReadValue(cursor, parsed.type);
            break;
        case FormFlag::enumeration: {
            std::uint16_t count = ptpReadUInt16(cursor);
            // A count cut short leaves supportedValues absent, unlike a count of 0, which gives a
            // present empty list.
            if (cursor.overran())
                break;
            parsed.supportedValues.emplace();
            for (std::uint16_t i = 0; i < count; ++i) {
                // The offset is taken before the read so that a type consuming no bytes can be
                // recognised.
                std::size_t before = cursor.offset();
                auto supported = ptpReadValue(cursor, parsed.type);
                // An element cut short ends the list, keeping the whole elements before it.
                if (cursor.overran())
                    break;
                // A type that reads nothing gives the same absent value for every element.
                if (cursor.offset() == before && supported.isAbsent()) {
                    // resize fills the list to count with default (absent) values in one step
                    // instead of count empty reads; count 4 with nothing read gives four entries.
                    parsed.supportedValues->resize(count);
                    break;
                }
                parsed.supportedValues->push_back(std::move(supported));
            }
            break;
        }
        }
    }
    // Assigning through the base reference replaces only the PTPProperty part, keeping a
    // subclass's own members.
    static_cast<PTPProperty &>(*this) = std::move(parsed);
    return true;
}

std::string PTPProperty::propertyCodeName(std::uint16_t code)
{
    // An unknown code falls back to this prefix plus the code in hex, as "PTPPropertyCode0x%04x".
    return detail::codeName(propertyNames, "PTPPropertyCode", code);
}

std::string PTPProperty::typeName(std::uint16_t dataType)
{
    return detail::codeName(dataTypeNames, "PTPDataTypeCode", dataType);
}

std::string PTPProperty::propertyCodeName() const
{
    // This is the static lookup with this property's code; description() calls the virtual
    // overload, so subclass names show there.
    return PTPProperty::propertyCodeName(propertyCode);
}

std::string PTPProperty::typeName() const
{
    return PTPProperty::typeName(type);
}

std::string PTPProperty::description() const
{
    // Gives, for example, "PTPPropertyCodeFNumber PTPDataTypeCodeUInt16 rw".
    std::string text = propertyCodeName() + " " + typeName() + (readOnly ? " ro" : " rw");
    // Range parts appear only when present, and the list of values only when the enumeration form
    // was read.
    if (!min.isAbsent())
        text += ", min = " + min.text();
    if (!max.isAbsent())
        text += ", max = " + max.text();
    if (!step.isAbsent())
        text += ", step = " + step.text();
    if (supportedValues) {
        // An empty enumeration is shown as an empty list.
        text += ", values = [";
        for (std::size_t i = 0; i < supportedValues->size(); ++i) {
            if (i > 0)
                text += ", ";
            text += describeValue((*supportedValues)[i]);
        }
        text += "]";
    }
    // The default and current values are always shown, as "none" when the dataset did not hold
    // them.
    text += ", default = " + describeValue(defaultValue);
    text += ", value = " + describeValue(value);
    return text;
}

} // namespace orbiscribe
