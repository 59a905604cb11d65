// Moving a finished file out to a place the user picked, anywhere they may write.
#pragma once

#include <filesystem>
#include <system_error>

namespace orbiscribe {

/// Moves the file to `to`, replacing a file there (the user's save dialog has asked). Across
/// file systems the copy is complete before anything at `to` is replaced and before the source
/// goes. A failure leaves the source where it was and an earlier file at `to` untouched.
[[nodiscard]] std::error_code moveReplacing(const std::filesystem::path &from,
                                            const std::filesystem::path &to);

} // namespace orbiscribe
