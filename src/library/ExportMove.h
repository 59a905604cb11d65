// Moving a finished file out to a place the user picked, anywhere they may write.
#pragma once

#include <filesystem>
#include <system_error>

namespace orbiscribe {

/// Moves the file `from`, which waits in a folder of the ".temporary" folder of a Documents
/// folder, to `to`, replacing a file there (the user's save dialog has asked). The file is
/// taken from that folder opened beneath the Documents folder, never through a link: a
/// ".temporary" swapped for a link at any moment never hands over a file from elsewhere. `to`
/// is the user's, opened as named. Across file systems the copy is complete before anything
/// at `to` is replaced and before the source goes; until then it is a hidden file beside `to`
/// under the program's partial name (detail::partialName), which a start clears after a kill
/// where `to`'s folder was recorded (OutsideFolders::record) before the move. A failure leaves
/// the source where it was and an earlier file at `to` untouched. A `from` anywhere else is
/// refused (invalid_argument).
[[nodiscard]] std::error_code moveReplacing(const std::filesystem::path &from,
                                            const std::filesystem::path &to);

} // namespace orbiscribe
