// PTPNikonRequest: the Nikon operation-code names.
#include "ptp/nikon/PTPNikonRequest.h"

#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

namespace {

// The Nikon vendor operations. Sorted by code; every other code takes the base's name.
constexpr detail::PTPCodeName nikonNames[] = {
    {0x9006, "PTPRequestCodeNikonGetProfileAllData"},
    {0x9007, "PTPRequestCodeNikonSendProfileData"},
    {0x9008, "PTPRequestCodeNikonDeleteProfile"},
    {0x9009, "PTPRequestCodeNikonSetProfileData"},
    {0x9010, "PTPRequestCodeNikonAdvancedTransfer"},
    {0x9011, "PTPRequestCodeNikonGetFileInfoInBlock"},
    {0x90C0, "PTPRequestCodeNikonCapture"},
    {0x90C1, "PTPRequestCodeNikonAfDrive"},
    {0x90C2, "PTPRequestCodeNikonSetControlMode"},
    {0x90C3, "PTPRequestCodeNikonDelImageSDRAM"},
    {0x90C4, "PTPRequestCodeNikonGetLargeThumb"},
    {0x90C5, "PTPRequestCodeNikonCurveDownload"},
    {0x90C6, "PTPRequestCodeNikonCurveUpload"},
    {0x90C7, "PTPRequestCodeNikonCheckEvent"},
    {0x90C8, "PTPRequestCodeNikonDeviceReady"},
    {0x90C9, "PTPRequestCodeNikonSetPreWBData"},
    {0x90CA, "PTPRequestCodeNikonGetVendorPropCodes"},
    {0x90CB, "PTPRequestCodeNikonAfCaptureSDRAM"},
    {0x90CC, "PTPRequestCodeNikonGetPictCtrlData"},
    {0x90CD, "PTPRequestCodeNikonSetPictCtrlData"},
    {0x90CE, "PTPRequestCodeNikonDelCstPicCtrl"},
    {0x90CF, "PTPRequestCodeNikonGetPicCtrlCapability"},
    {0x90E0, "PTPRequestCodeNikonGetDevicePTPIPInfo"},
    {0x9200, "PTPRequestCodeNikonGetPreviewImg"},
    {0x9201, "PTPRequestCodeNikonStartLiveView"},
    {0x9202, "PTPRequestCodeNikonEndLiveView"},
    {0x9203, "PTPRequestCodeNikonGetLiveViewImg"},
    {0x9204, "PTPRequestCodeNikonMfDrive"},
    {0x9205, "PTPRequestCodeNikonChangeAfArea"},
    {0x9206, "PTPRequestCodeNikonAfDriveCancel"},
    {0x9207, "PTPRequestCodeNikonInitiateCaptureRecInMedia"},
    {0x9209, "PTPRequestCodeNikonGetVendorStorageIDs"},
    {0x920A, "PTPRequestCodeNikonStartMovieRecInCard"},
    {0x920B, "PTPRequestCodeNikonEndMovieRec"},
    {0x920C, "PTPRequestCodeNikonTerminateCapture"},
    {0x9400, "PTPRequestCodeNikonGetPartialObjectHiSpeed"},
};
// Checks the ascending order at compile time, so an entry added out of order fails the build here.
static_assert(detail::isSortedByCode(nikonNames));

} // namespace

// Looks in the Nikon table first and falls back to PTPRequest's names. 0x90C7 gives
// "PTPRequestCodeNikonCheckEvent", while 0x9208, in the gap between 0x9207 and 0x9209, goes to the
// base.
std::string PTPNikonRequest::operationCodeName(std::uint16_t code)
{
    // The found name is copied into a std::string so the caller owns its text.
    if (auto name = detail::findCodeName(nikonNames, code))
        return std::string(*name);
    // Qualified with the base class so the base's own static lookup runs. An unqualified call here
    // would pick this class's overload and never reach the base.
    return PTPRequest::operationCodeName(code);
}

std::string PTPNikonRequest::operationCodeName() const
{
    // Passes the record's own operationCode to the static lookup, so the member and static
    // versions name every code alike.
    return PTPNikonRequest::operationCodeName(operationCode);
}

} // namespace orbiscribe
