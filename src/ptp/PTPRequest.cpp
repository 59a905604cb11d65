// PTPRequest: command containers and the names of the standard operation codes.
#include "ptp/PTPRequest.h"

#include "ptp/PTPCodec.h"
#include "ptp/detail/PTPCodeNameTable.h"
#include "ptp/detail/PTPContainer.h"

#include <algorithm>

namespace orbiscribe {

namespace {

// PTP (ISO 15740) operations, the image-capture world's own, and MTP's.
constexpr detail::PTPCodeName operationNames[] = {
    {0x1000, "PTPRequestCodeUndefined"},
    {0x1001, "PTPRequestCodeGetDeviceInfo"},
    {0x1002, "PTPRequestCodeOpenSession"},
    {0x1003, "PTPRequestCodeCloseSession"},
    {0x1004, "PTPRequestCodeGetStorageIDs"},
    {0x1005, "PTPRequestCodeGetStorageInfo"},
    {0x1006, "PTPRequestCodeGetNumObjects"},
    {0x1007, "PTPRequestCodeGetObjectHandles"},
    {0x1008, "PTPRequestCodeGetObjectInfo"},
    {0x1009, "PTPRequestCodeGetObject"},
    {0x100A, "PTPRequestCodeGetThumb"},
    {0x100B, "PTPRequestCodeDeleteObject"},
    {0x100C, "PTPRequestCodeSendObjectInfo"},
    {0x100D, "PTPRequestCodeSendObject"},
    {0x100E, "PTPRequestCodeInitiateCapture"},
    {0x100F, "PTPRequestCodeFormatStore"},
    {0x1010, "PTPRequestCodeResetDevice"},
    {0x1011, "PTPRequestCodeSelfTest"},
    {0x1012, "PTPRequestCodeSetObjectProtection"},
    {0x1013, "PTPRequestCodePowerDown"},
    {0x1014, "PTPRequestCodeGetDevicePropDesc"},
    {0x1015, "PTPRequestCodeGetDevicePropValue"},
    {0x1016, "PTPRequestCodeSetDevicePropValue"},
    {0x1017, "PTPRequestCodeResetDevicePropValue"},
    {0x1018, "PTPRequestCodeTerminateOpenCapture"},
    {0x1019, "PTPRequestCodeMoveObject"},
    {0x101A, "PTPRequestCodeCopyObject"},
    {0x101B, "PTPRequestCodeGetPartialObject"},
    {0x101C, "PTPRequestCodeInitiateOpenCapture"},
    {0x9001, "PTPRequestCodeGetNumDownloadableObjects"},
    {0x9002, "PTPRequestCodeGetAllObjectInfo"},
    {0x9003, "PTPRequestCodeGetUserAssignedDeviceName"},
    {0x9801, "PTPRequestCodeMTPGetObjectPropsSupported"},
    {0x9802, "PTPRequestCodeMTPGetObjectPropDesc"},
    {0x9803, "PTPRequestCodeMTPGetObjectPropValue"},
    {0x9804, "PTPRequestCodeMTPSetObjectPropValue"},
    {0x9805, "PTPRequestCodeMTPGetObjPropList"},
    {0x9806, "PTPRequestCodeMTPSetObjPropList"},
    {0x9807, "PTPRequestCodeMTPGetInterdependendPropdesc"},
    {0x9808, "PTPRequestCodeMTPSendObjectPropList"},
    {0x9810, "PTPRequestCodeMTPGetObjectReferences"},
    {0x9811, "PTPRequestCodeMTPSetObjectReferences"},
    {0x9812, "PTPRequestCodeMTPUpdateDeviceFirmware"},
    {0x9820, "PTPRequestCodeMTPSkip"},
};
// Keeps the table in code order for the lookup in detail::codeName; an entry added out of order
// stops the build.
static_assert(detail::isSortedByCode(operationNames));

// Matches the five parameter fields. numberOfParameters is a public 16-bit field and can be set
// higher, so parameters() clamps to this.
constexpr std::size_t maxRequestParameters = 5;

} // namespace

// The parameter list is taken once, so the length field and the words written after the header
// agree. The four header fields take 4 + 2 + 2 + 4 bytes, so with two parameters the length
// written is 12 + 8 = 20, the size of the whole buffer.
std::vector<std::byte> PTPRequest::commandBuffer() const
{
    auto parameterValues = parameters();
    std::vector<std::byte> buffer;
    buffer.reserve(detail::ptpContainerHeaderSize + 4 * parameterValues.size());
    PTPWriteCursor cursor(buffer);
    ptpWriteUInt32(cursor, detail::ptpContainerHeaderSize + 4 * parameterValues.size());
    ptpWriteUInt16(cursor, static_cast<std::uint16_t>(detail::PTPContainerType::command));
    ptpWriteUInt16(cursor, operationCode);
    ptpWriteUInt32(cursor, 0);
    for (std::uint32_t parameter : parameterValues)
        ptpWriteUInt32(cursor, parameter);
    return buffer;
}

// Looks only in the standard table. PTPVendorRequest's static of the same name tries its family
// table first and falls back to this one.
std::string PTPRequest::operationCodeName(std::uint16_t code)
{
    return detail::codeName(operationNames, "PTPRequestCode", code);
}

// The qualified call reaches this class's static lookup even from a subclass. Vendor subclasses
// get their names by overriding this virtual, not through the static.
std::string PTPRequest::operationCodeName() const
{
    return PTPRequest::operationCodeName(operationCode);
}

// Calls the virtual code name, so a vendor subclass's description carries its family's name
// without overriding this method.
std::string PTPRequest::description() const
{
    return detail::describePTPContainer(operationCodeName(), parameters());
}

// Copies the five fields into a local array and returns its first count entries.
// numberOfParameters 2 gives {parameter1, parameter2}, 7 is clamped to 5, and 0 gives an empty
// list.
std::vector<std::uint32_t> PTPRequest::parameters() const
{
    const std::uint32_t all[] = {parameter1, parameter2, parameter3, parameter4, parameter5};
    std::size_t count = std::min<std::size_t>(numberOfParameters, maxRequestParameters);
    return {all, all + count};
}

} // namespace orbiscribe
