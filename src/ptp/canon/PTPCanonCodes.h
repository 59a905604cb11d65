// The Canon operation and response codes the camera sends and reads.
#pragma once

#include <cstdint>

namespace orbiscribe::canon {

namespace op {
inline constexpr std::uint16_t getObject = 0x9104;
inline constexpr std::uint16_t deleteObject = 0x9105;
inline constexpr std::uint16_t getDeviceInfoEx = 0x9108;
inline constexpr std::uint16_t remoteRelease = 0x910F;
inline constexpr std::uint16_t setDevicePropValueEx = 0x9110;
inline constexpr std::uint16_t setRemoteMode = 0x9114;
inline constexpr std::uint16_t setEventMode = 0x9115;
inline constexpr std::uint16_t getEvent = 0x9116;
inline constexpr std::uint16_t setUILock = 0x911B;
inline constexpr std::uint16_t resetUILock = 0x911C;
inline constexpr std::uint16_t bulbStart = 0x9125;
inline constexpr std::uint16_t bulbEnd = 0x9126;
inline constexpr std::uint16_t requestDevicePropValue = 0x9127;
inline constexpr std::uint16_t remoteReleaseOn = 0x9128;
inline constexpr std::uint16_t remoteReleaseOff = 0x9129;
inline constexpr std::uint16_t getViewFinderData = 0x9153;
inline constexpr std::uint16_t doAf = 0x9154;
inline constexpr std::uint16_t driveLens = 0x9155;
inline constexpr std::uint16_t zoom = 0x9158;
inline constexpr std::uint16_t afCancel = 0x9160;
} // namespace op

namespace response {
/// The body is still switching over (live view); the request may be repeated.
inline constexpr std::uint16_t notReady = 0xA102;
} // namespace response

} // namespace orbiscribe::canon
