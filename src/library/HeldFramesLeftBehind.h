// The frames an earlier run held, found at start-up.
#pragma once

#include "library/HeldFrames.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// A frame an earlier run held, found at start-up: its file, and where it belongs.
struct HeldFrameFile
{
    std::filesystem::path file;
    HeldFrameTarget target;
};

/// The frames an earlier run left in `heldFolder` (HeldFrames), in frame order: by folder, by
/// series and by number. What an interrupted keeping left is settled first (HeldPartials): a
/// whole frame it left is among them. None while another running copy of the program holds
/// its claim on `documents` (its frames may be held there): call it before this copy claims
/// the folder. Reads only the files' headers, and a whole partial's bytes.
std::vector<HeldFrameFile> heldFramesLeftBehind(const std::filesystem::path &heldFolder,
                                                const std::filesystem::path &documents);
/// As above; `unreadable` is why the folder could not be listed (a failing disk), else clear.
/// A missing folder is no fault: no frame was held.
std::vector<HeldFrameFile> heldFramesLeftBehind(const std::filesystem::path &heldFolder,
                                                const std::filesystem::path &documents,
                                                std::error_code &unreadable);

} // namespace orbiscribe
