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
/// The private folder, outside Documents, that keeps frames not saved yet until they are:
/// "held-frames" in configDirectory().
std::filesystem::path heldFramesDirectory();
/// The private folder that records the folders outside Documents where videos are made, so
/// that a start after a kill clears what was left there: "outside-folders" in configDirectory().
std::filesystem::path outsideFoldersDirectory();

/// The hidden ".temporary" folder of `appropriateFor`, created when missing. A ".temporary"
/// that is a symbolic link, or not a folder, is refused (too_many_symbolic_link_levels,
/// not_a_directory): what waits there must never land outside `appropriateFor`. The check is
/// made once: what is written there is reached from a descriptor of `appropriateFor`, which a
/// link swapped in afterwards cannot redirect.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
temporaryFolder(const std::filesystem::path &appropriateFor);

} // namespace orbiscribe
