// PTPCanonRequest: the Canon operation-code names.
#include "ptp/canon/PTPCanonRequest.h"

#include "ptp/detail/PTPCodeNameTable.h"

namespace orbiscribe {

namespace {

// Operation codes run from 0x9101 to 0x91FF, with gaps such as 0x9111, 0x9112 and 0x912D to
// 0x912F. Every code in canon::op has an entry here, so requests built from those constants get a
// Canon name. Codes in the gaps fall back to the standard names.
constexpr detail::PTPCodeName canonNames[] = {
    {0x9101, "PTPRequestCodeCanonGetStorageIDs"},
    {0x9102, "PTPRequestCodeCanonGetStorageInfo"},
    {0x9103, "PTPRequestCodeCanonGetObjectInfo"},
    {0x9104, "PTPRequestCodeCanonGetObject"},
    {0x9105, "PTPRequestCodeCanonDeleteObject"},
    {0x9106, "PTPRequestCodeCanonFormatStore"},
    {0x9107, "PTPRequestCodeCanonGetPartialObject"},
    {0x9108, "PTPRequestCodeCanonGetDeviceInfoEx"},
    {0x9109, "PTPRequestCodeCanonGetObjectInfoEx"},
    {0x910A, "PTPRequestCodeCanonGetThumbEx"},
    {0x910B, "PTPRequestCodeCanonSendPartialObject"},
    {0x910C, "PTPRequestCodeCanonSetObjectAttributes"},
    {0x910D, "PTPRequestCodeCanonGetObjectTime"},
    {0x910E, "PTPRequestCodeCanonSetObjectTime"},
    {0x910F, "PTPRequestCodeCanonRemoteRelease"},
    {0x9110, "PTPRequestCodeCanonSetDevicePropValueEx"},
    {0x9113, "PTPRequestCodeCanonGetRemoteMode"},
    {0x9114, "PTPRequestCodeCanonSetRemoteMode"},
    {0x9115, "PTPRequestCodeCanonSetEventMode"},
    {0x9116, "PTPRequestCodeCanonGetEvent"},
    {0x9117, "PTPRequestCodeCanonTransferComplete"},
    {0x9118, "PTPRequestCodeCanonCancelTransfer"},
    {0x9119, "PTPRequestCodeCanonResetTransfer"},
    {0x911A, "PTPRequestCodeCanonPCHDDCapacity"},
    {0x911B, "PTPRequestCodeCanonSetUILock"},
    {0x911C, "PTPRequestCodeCanonResetUILock"},
    {0x911D, "PTPRequestCodeCanonKeepDeviceOn"},
    {0x911E, "PTPRequestCodeCanonSetNullPacketMode"},
    {0x911F, "PTPRequestCodeCanonUpdateFirmware"},
    {0x9120, "PTPRequestCodeCanonTransferCompleteDT"},
    {0x9121, "PTPRequestCodeCanonCancelTransferDT"},
    {0x9122, "PTPRequestCodeCanonSetWftProfile"},
    {0x9123, "PTPRequestCodeCanonGetWftProfile"},
    {0x9124, "PTPRequestCodeCanonSetProfileToWft"},
    {0x9125, "PTPRequestCodeCanonBulbStart"},
    {0x9126, "PTPRequestCodeCanonBulbEnd"},
    {0x9127, "PTPRequestCodeCanonRequestDevicePropValue"},
    {0x9128, "PTPRequestCodeCanonRemoteReleaseOn"},
    {0x9129, "PTPRequestCodeCanonRemoteReleaseOff"},
    {0x912A, "PTPRequestCodeCanonRegistBackgroundImage"},
    {0x912B, "PTPRequestCodeCanonChangePhotoStudioMode"},
    {0x912C, "PTPRequestCodeCanonGetPartialObjectEx"},
    {0x9130, "PTPRequestCodeCanonResetMirrorLockupState"},
    {0x9131, "PTPRequestCodeCanonPopupBuiltinFlash"},
    {0x9132, "PTPRequestCodeCanonEndGetPartialObjectEx"},
    {0x9133, "PTPRequestCodeCanonMovieSelectSWOn"},
    {0x9134, "PTPRequestCodeCanonMovieSelectSWOff"},
    {0x9135, "PTPRequestCodeCanonGetCTGInfo"},
    {0x9136, "PTPRequestCodeCanonGetLensAdjust"},
    {0x9137, "PTPRequestCodeCanonSetLensAdjust"},
    {0x9138, "PTPRequestCodeCanonGetMusicInfo"},
    {0x9139, "PTPRequestCodeCanonCreateHandle"},
    {0x913A, "PTPRequestCodeCanonSendPartialObjectEx"},
    {0x913B, "PTPRequestCodeCanonEndSendPartialObjectEx"},
    {0x913C, "PTPRequestCodeCanonSetCTGInfo"},
    {0x913D, "PTPRequestCodeCanonSetRequestOLCInfoGroup"},
    {0x913E, "PTPRequestCodeCanonSetRequestRollingPitchingLevel"},
    {0x913F, "PTPRequestCodeCanonGetCameraSupport"},
    {0x9140, "PTPRequestCodeCanonSetRating"},
    {0x9141, "PTPRequestCodeCanonRequestInnerDevelopStart"},
    {0x9142, "PTPRequestCodeCanonRequestInnerDevelopParamChange"},
    {0x9143, "PTPRequestCodeCanonRequestInnerDevelopEnd"},
    {0x9144, "PTPRequestCodeCanonGpsLoggingDataMode"},
    {0x9145, "PTPRequestCodeCanonGetGpsLogCurrentHandle"},
    {0x9151, "PTPRequestCodeCanonInitiateViewfinder"},
    {0x9152, "PTPRequestCodeCanonTerminateViewfinder"},
    {0x9153, "PTPRequestCodeCanonGetViewFinderData"},
    {0x9154, "PTPRequestCodeCanonDoAf"},
    {0x9155, "PTPRequestCodeCanonDriveLens"},
    {0x9156, "PTPRequestCodeCanonDepthOfFieldPreview"},
    {0x9157, "PTPRequestCodeCanonClickWB"},
    {0x9158, "PTPRequestCodeCanonZoom"},
    {0x9159, "PTPRequestCodeCanonZoomPosition"},
    {0x915A, "PTPRequestCodeCanonSetLiveAfFrame"},
    {0x915B, "PTPRequestCodeCanonTouchAfPosition"},
    {0x915C, "PTPRequestCodeCanonSetLvPcFlavoreditMode"},
    {0x915D, "PTPRequestCodeCanonSetLvPcFlavoreditParam"},
    {0x9160, "PTPRequestCodeCanonAfCancel"},
    {0x91BE, "PTPRequestCodeCanonSetDefaultCameraSetting"},
    {0x91BF, "PTPRequestCodeCanonGetAEData"},
    {0x91E8, "PTPRequestCodeCanonNotifyNetworkError"},
    {0x91E9, "PTPRequestCodeCanonAdapterTransferProgress"},
    {0x91F0, "PTPRequestCodeCanonTransferComplete2"},
    {0x91F1, "PTPRequestCodeCanonCancelTransfer2"},
    {0x91FE, "PTPRequestCodeCanonFAPIMessageTX"},
    {0x91FF, "PTPRequestCodeCanonFAPIMessageRX"},
};
// The build fails unless isSortedByCode accepts the table. An added operation must go at its place
// in ascending order, not at the end.
static_assert(detail::isSortedByCode(canonNames));

} // namespace

// Looks up the Canon table first and builds a new string from the stored name. For example, 0x9116
// gives "PTPRequestCodeCanonGetEvent", while a code missing from the table is passed on below.
std::string PTPCanonRequest::operationCodeName(std::uint16_t code)
{
    // Only a hit returns here. A code that sits in the Canon range but is not listed, such as
    // 0x9111, still goes on to the base lookup.
    if (auto name = detail::findCodeName(canonNames, code))
        return std::string(*name);
    // The base class names every code the Canon table lacks, so standard operations keep their
    // usual names.
    return PTPRequest::operationCodeName(code);
}

std::string PTPCanonRequest::operationCodeName() const
{
    // Names this record's own operationCode through the static lookup, so a record and a bare code
    // with the same value always get the same name.
    return PTPCanonRequest::operationCodeName(operationCode);
}

} // namespace orbiscribe
