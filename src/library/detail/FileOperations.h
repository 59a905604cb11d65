// File operations that never leave half a file behind and never replace what they must not.
// Private to the library.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <system_error>

namespace orbiscribe::detail {

enum class Replace { no, yes };

/// Writes the bytes under a temporary name beside `path`, flushes them to the disk and then
/// renames the file into place, so that a crash or a full disk never leaves a partial file at
/// `path`. With Replace::no an existing item at `path` stays and the answer is file_exists.
[[nodiscard]] std::error_code writeAtomically(const std::filesystem::path &path,
                                              std::span<const std::byte> bytes, Replace replace);

/// Renames `from` to `to`, failing with file_exists instead of replacing an item at `to`.
[[nodiscard]] std::error_code renameNoReplace(const std::filesystem::path &from,
                                              const std::filesystem::path &to);

/// Moves a file or folder without replacing anything at `to`. Across file systems it copies
/// into place first and removes the source only once the copy is complete.
[[nodiscard]] std::error_code moveItem(const std::filesystem::path &from,
                                       const std::filesystem::path &to);

/// Copies a file or folder (with all it holds) without replacing anything at `to`; the copy
/// appears at `to` only when it is complete.
[[nodiscard]] std::error_code copyItem(const std::filesystem::path &from,
                                       const std::filesystem::path &to);

} // namespace orbiscribe::detail
