// The fixed header of PTP containers, and the description shared by requests, responses, events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orbiscribe::detail {

inline constexpr std::size_t ptpContainerHeaderSize = 12;

enum class PTPContainerType : std::uint16_t { command = 1, data = 2, response = 3, event = 4 };

struct PTPContainerFields
{
    std::uint16_t code = 0;
    std::uint32_t transactionID = 0;
    std::uint16_t numberOfParameters = 0;
    std::array<std::uint32_t, 5> parameters{};
};

/// Parses a response or event container. Nothing when the data or its length field is outside
/// 12 to 12 + 4 * maxParameters, or the type differs. Parameters come from the length field, but
/// never from past the bytes received.
std::optional<PTPContainerFields> parsePTPContainer(std::span<const std::byte> data,
                                                    PTPContainerType type,
                                                    std::size_t maxParameters);

/// "name", or "name[0x0000000A, 0x0000000B]" with the parameters in upper-case hex.
std::string describePTPContainer(const std::string &name,
                                 std::span<const std::uint32_t> parameters);

} // namespace orbiscribe::detail
