// PTP USB containers as the transport frames them: a 12-byte header, then parameters or a payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orbiscribe {

enum class PTPContainerType : std::uint16_t {
    command = 1,
    data = 2,
    response = 3,
    event = 4,
};

inline constexpr std::size_t ptpContainerHeaderSize = 12;
/// A data container too large for the length field declares this and ends at a short packet.
inline constexpr std::uint32_t ptpUnknownContainerLength = 0xFFFFFFFF;
/// Commands and responses carry at most five parameters, so 12 + 5 * 4 bytes.
inline constexpr std::size_t ptpMaxOperationContainerSize = 32;

struct PTPContainerHeader
{
    std::uint32_t length = 0;
    std::uint16_t type = 0; // raw, so that a foreign type can be reported
    std::uint16_t code = 0;
    std::uint32_t transactionID = 0;
};

/// Operation, response and event codes the device layer itself has to know.
namespace ptpcode {
inline constexpr std::uint16_t getDeviceInfo = 0x1001;
inline constexpr std::uint16_t openSession = 0x1002;
inline constexpr std::uint16_t closeSession = 0x1003;
inline constexpr std::uint16_t getStorageIDs = 0x1004;
inline constexpr std::uint16_t getObjectInfo = 0x1008;
inline constexpr std::uint16_t getObject = 0x1009;
inline constexpr std::uint16_t deleteObject = 0x100B;
inline constexpr std::uint16_t initiateCapture = 0x100E;
inline constexpr std::uint16_t getDevicePropDesc = 0x1014;
inline constexpr std::uint16_t getDevicePropValue = 0x1015;
inline constexpr std::uint16_t setDevicePropValue = 0x1016;

inline constexpr std::uint16_t ok = 0x2001;
inline constexpr std::uint16_t generalError = 0x2002;
inline constexpr std::uint16_t sessionNotOpen = 0x2003;
inline constexpr std::uint16_t invalidTransactionID = 0x2004;
inline constexpr std::uint16_t operationNotSupported = 0x2005;
inline constexpr std::uint16_t parameterNotSupported = 0x2006;
inline constexpr std::uint16_t invalidObjectHandle = 0x2009;
inline constexpr std::uint16_t devicePropNotSupported = 0x200A;
inline constexpr std::uint16_t deviceBusy = 0x2019;
inline constexpr std::uint16_t invalidDevicePropValue = 0x201C;
inline constexpr std::uint16_t sessionAlreadyOpen = 0x201E;

inline constexpr std::uint16_t cancelTransaction = 0x4001;
inline constexpr std::uint16_t objectAdded = 0x4002;
inline constexpr std::uint16_t devicePropChanged = 0x4006;
inline constexpr std::uint16_t captureComplete = 0x400D;

inline constexpr std::uint16_t batteryLevel = 0x5001;

inline constexpr std::uint16_t formatAssociation = 0x3001;
} // namespace ptpcode

/// Builds a container of `type` with its parameters and payload (either may be empty).
std::vector<std::byte> encodePTPContainer(PTPContainerType type, std::uint16_t code,
                                          std::uint32_t transactionID,
                                          std::span<const std::uint32_t> parameters,
                                          std::span<const std::byte> payload = {});

/// Writes the 12 header bytes at the start of `out` (which must hold at least 12 bytes).
void writePTPContainerHeader(std::span<std::byte> out, const PTPContainerHeader &header);

/// The header at the start of `bytes`, or nothing when fewer than 12 bytes are given.
std::optional<PTPContainerHeader> readPTPContainerHeader(std::span<const std::byte> bytes);

/// The parameters of a command, response or event container: (length - 12) / 4 of them, at most
/// `maxCount`, and never past the end of `bytes`.
std::vector<std::uint32_t> readPTPContainerParameters(std::span<const std::byte> bytes,
                                                      std::size_t maxCount = 5);

std::uint32_t readLittleEndian32(std::span<const std::byte> bytes, std::size_t offset);
std::uint16_t readLittleEndian16(std::span<const std::byte> bytes, std::size_t offset);
void appendLittleEndian32(std::vector<std::byte> &out, std::uint32_t value);
void appendLittleEndian16(std::vector<std::byte> &out, std::uint16_t value);

} // namespace orbiscribe
