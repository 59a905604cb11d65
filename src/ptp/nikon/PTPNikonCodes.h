// The Nikon vendor codes the camera class speaks (their names are in the record classes).
#pragma once

#include <cstdint>

namespace orbiscribe::nikon {

namespace operation {
// Operation codes sit in the 0x9000 to 0x9FFF range that PTP leaves to vendor extensions, so they
// mean these operations only in a session that speaks the Nikon extension.
inline constexpr std::uint16_t setControlMode = 0x90C2;
inline constexpr std::uint16_t checkEvent = 0x90C7;
// A request with this code that the camera answers busy is sent again with no cap on tries, unlike
// other requests.
inline constexpr std::uint16_t deviceReady = 0x90C8;
inline constexpr std::uint16_t getVendorPropCodes = 0x90CA;
inline constexpr std::uint16_t startLiveView = 0x9201;
inline constexpr std::uint16_t endLiveView = 0x9202;
inline constexpr std::uint16_t getLiveViewImg = 0x9203;
inline constexpr std::uint16_t mfDrive = 0x9204;
inline constexpr std::uint16_t initiateCaptureRecInMedia = 0x9207;
inline constexpr std::uint16_t terminateCapture = 0x920C;
} // namespace operation

namespace response {
// Response codes take the vendor range starting at 0xA000, so they cannot clash with standard PTP
// responses.
inline constexpr std::uint16_t invalidStatus = 0xA004;
inline constexpr std::uint16_t notLiveView = 0xA00B;
inline constexpr std::uint16_t mfDriveStepEnd = 0xA00C;
} // namespace response

namespace event {
// Vendor event codes start at 0xC000, so their top nibble alone sets them apart from standard PTP
// events.
inline constexpr std::uint16_t objectAddedInSDRAM = 0xC101;
inline constexpr std::uint16_t captureCompleteRecInSdram = 0xC102;
} // namespace event

namespace property {
// Property codes start at 0xD000, the vendor range of PTP device property codes.
inline constexpr std::uint16_t colorSpace = 0xD032;
inline constexpr std::uint16_t evStep = 0xD056;
inline constexpr std::uint16_t liveViewAFFocus = 0xD061;
inline constexpr std::uint16_t exposureDelayMode = 0xD06A;
inline constexpr std::uint16_t isoSensitivity = 0xD0B5;
inline constexpr std::uint16_t lensID = 0xD0E0;
inline constexpr std::uint16_t acPower = 0xD101;
inline constexpr std::uint16_t saveMedia = 0xD10B;
inline constexpr std::uint16_t externalFlashMode = 0xD123;
inline constexpr std::uint16_t externalFlashCompensation = 0xD124;
inline constexpr std::uint16_t flashExposureCompensation = 0xD126;
inline constexpr std::uint16_t autofocusMode = 0xD161;
inline constexpr std::uint16_t liveViewStatus = 0xD1A2;
inline constexpr std::uint16_t liveViewImageZoomRatio = 0xD1A3;
inline constexpr std::uint16_t liveViewProhibitCondition = 0xD1A4;
} // namespace property

} // namespace orbiscribe::nikon
