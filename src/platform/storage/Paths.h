// Where the program keeps the user's files and its own settings.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace orbiscribe {

/// $ORBISCRIBE_DOCUMENTS, else $XDG_DOCUMENTS_DIR/Orbiscribe, else ~/Documents/Orbiscribe.
std::filesystem::path documentsDirectory();
/// $ORBISCRIBE_CONFIG, else $XDG_CONFIG_HOME/orbiscribe, else ~/.config/orbiscribe.
std::filesystem::path configDirectory();

/// The hidden ".temporary" folder of `appropriateFor`, created when missing. A ".temporary"
/// that is a symbolic link, or not a folder, is refused (too_many_symbolic_link_levels,
/// not_a_directory): what waits there must never land outside `appropriateFor`.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
temporaryFolder(const std::filesystem::path &appropriateFor);

/// Makes a new, empty folder that only this user can enter, on the same file system as
/// `appropriateFor` (in its hidden ".temporary" folder, created when missing), for a file that
/// is written first and moved into place later: a move within one file system is a rename.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
makeItemReplacementDirectory(const std::filesystem::path &appropriateFor);

} // namespace orbiscribe
