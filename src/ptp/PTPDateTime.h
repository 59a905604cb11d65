// The PTP date-time text ("YYYYMMDDThhmmss", optionally ".s" and a zone) of ObjectInfo.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace orbiscribe {

/// A moment to the millisecond: whatever four-digit year a camera writes, sums and differences
/// of such dates never overflow.
using PTPDate = std::chrono::sys_time<std::chrono::milliseconds>;

/// The moment a PTP date-time text names, on the camera's own clock (read as UTC when it gives
/// no zone). Nothing for an empty text, one without seconds, or fields out of range: a camera's
/// text is only trusted to the second when it has every field.
std::optional<PTPDate> ptpDateTime(std::string_view text);

} // namespace orbiscribe
