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

/// Makes a new, empty folder that only this user can enter, on the same file system as
/// `appropriateFor` (in its hidden ".temporary" folder, created when missing), for a file that
/// is written first and moved into place later: a move within one file system is a rename.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
makeItemReplacementDirectory(const std::filesystem::path &appropriateFor);

} // namespace orbiscribe
