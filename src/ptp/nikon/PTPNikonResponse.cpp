// PTPNikonResponse: the Nikon response-code names.
#include "ptp/nikon/PTPNikonResponse.h"

#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

namespace {

// The Nikon vendor responses. Sorted by code; every other code takes the base's name.
constexpr detail::PTPCodeName nikonNames[] = {
    {0xA001, "PTPResponseCodeNikonHardwareError"},
    {0xA002, "PTPResponseCodeNikonOutOfFocus"},
    {0xA003, "PTPResponseCodeNikonChangeCameraModeFailed"},
    {0xA004, "PTPResponseCodeNikonInvalidStatus"},
    {0xA005, "PTPResponseCodeNikonSetPropertyNotSupported"},
    {0xA006, "PTPResponseCodeNikonWbResetError"},
    {0xA007, "PTPResponseCodeNikonDustReferenceError"},
    {0xA008, "PTPResponseCodeNikonShutterSpeedBulb"},
    {0xA009, "PTPResponseCodeNikonMirrorUpSequence"},
    {0xA00A, "PTPResponseCodeNikonCameraModeNotAdjustFNumber"},
    {0xA00B, "PTPResponseCodeNikonNotLiveView"},
    {0xA00C, "PTPResponseCodeNikonMfDriveStepEnd"},
    {0xA00E, "PTPResponseCodeNikonMfDriveStepInsufficiency"},
    {0xA022, "PTPResponseCodeNikonAdvancedTransferCancel"},
};
// The check runs at compile time, so a Nikon entry added out of code order stops the build instead
// of reaching the lookup.
static_assert(detail::isSortedByCode(nikonNames));

} // namespace

// Looks the code up in the Nikon table first; a code found there takes its Nikon name, and any
// other, such as 0x2001, falls through to the base class's names.
std::string PTPNikonResponse::responseCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(nikonNames, code))
        return std::string(*name);
    return PTPResponse::responseCodeName(code);
}

std::string PTPNikonResponse::responseCodeName() const
{
    // Routes the instance's own code through the static lookup above, so the Nikon names win here
    // too.
    return PTPNikonResponse::responseCodeName(responseCode);
}

} // namespace orbiscribe
