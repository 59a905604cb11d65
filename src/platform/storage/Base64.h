// Standard Base64 with padding.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbiscribe {

std::string base64Encode(std::span<const std::byte> bytes);
/// Strict: the standard alphabet, padded to a multiple of four, no white space. None for
/// anything else.
std::optional<std::vector<std::byte>> base64Decode(std::string_view text);

} // namespace orbiscribe
