// Where the program keeps the user's files and its own settings.
#pragma once

#include <filesystem>

namespace orbiscribe {

/// $ORBISCRIBE_DOCUMENTS, else $XDG_DOCUMENTS_DIR/Orbiscribe, else ~/Documents/Orbiscribe.
std::filesystem::path documentsDirectory();
/// $ORBISCRIBE_CONFIG, else $XDG_CONFIG_HOME/orbiscribe, else ~/.config/orbiscribe.
std::filesystem::path configDirectory();

} // namespace orbiscribe
