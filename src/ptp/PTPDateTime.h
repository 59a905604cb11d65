// The PTP date-time text ("YYYYMMDDThhmmss", optionally ".s" and a zone) of ObjectInfo.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace orbiscribe {

/// The moment a PTP date-time text names, on the camera's own clock (read as UTC when it gives
/// no zone). Nothing for an empty text, one without seconds, or fields out of range: a camera's
/// text is only trusted to the second when it has every field.
std::optional<std::chrono::system_clock::time_point> ptpDateTime(std::string_view text);

} // namespace orbiscribe
