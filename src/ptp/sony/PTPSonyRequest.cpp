// PTPSonyRequest: the Sony operation-code names.
#include "ptp/sony/PTPSonyRequest.h"

#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

// The Sony SDIO extension's names, sorted by code.
static constexpr detail::PTPCodeName sonyNames[] = {
    {0x9201, "PTPRequestCodeSonySDIOConnect"},
    {0x9202, "PTPRequestCodeSonyGetSDIOGetExtDeviceInfo"},
    {0x9203, "PTPRequestCodeSonyGetDevicePropDesc"},
    {0x9204, "PTPRequestCodeSonyGetDevicePropertyValue"},
    {0x9205, "PTPRequestCodeSonySetControlDeviceA"},
    {0x9206, "PTPRequestCodeSonyGetControlDeviceDesc"},
    {0x9207, "PTPRequestCodeSonySetControlDeviceB"},
    {0x9209, "PTPRequestCodeSonyGetAllDevicePropData"},
};
// Fails the build if an entry is added out of code order, so the table stays sorted by code.
static_assert(detail::isSortedByCode(sonyNames));

// Looks the code up in the Sony table first; a code it lacks, 0x9208 for instance, falls back to
// PTPRequest's standard naming.
std::string PTPSonyRequest::operationCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(sonyNames, code))
        return std::string(*name);
    return PTPRequest::operationCodeName(code);
}

// Names this request's own code through the static lookup, so Sony codes get their Sony names here
// too.
std::string PTPSonyRequest::operationCodeName() const
{
    return PTPSonyRequest::operationCodeName(operationCode);
}

} // namespace orbiscribe
