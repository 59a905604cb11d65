// The frames an earlier run held, found at start-up.
#pragma once

#include "library/HeldFrames.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// A frame an earlier run held, found at start-up: its file, and where it belongs.
struct HeldFrameFile
{
    std::filesystem::path file;
    HeldFrameTarget target;
};

/// What a start finds in the held-frames folder.
struct HeldFramesFound
{
    /// The held frames, to be saved.
    std::vector<HeldFrameFile> frames;
    /// The frames an earlier run was keeping when it ended, whose keeping was cut off before
    /// they were whole: lost (HeldPartials::Settled::lost).
    std::vector<std::optional<HeldFrameTarget>> lost;
    /// Why the folder could not be listed (a failing disk); clear where it could. A missing
    /// folder is no fault: no frame was held.
    std::error_code unreadable;
};

/// The frames an earlier run left in `heldFolder` (HeldFrames), in frame order: by folder, by
/// series and by number. What an interrupted keeping left is settled first (HeldPartials): a
/// whole frame it left is among them. A file that does not open as a held file does (one of
/// anyone else's, under any name) is no held frame, and stays as it is. None while another
/// running copy of the program holds its claim on `documents` (its frames may be held there):
/// call it before this copy claims the folder. Reads only the files' headers, a whole
/// partial's bytes, and the start of what a partial not whole holds.
HeldFramesFound findHeldFramesLeftBehind(const std::filesystem::path &heldFolder,
                                         const std::filesystem::path &documents);
/// Only the frames of the above.
std::vector<HeldFrameFile> heldFramesLeftBehind(const std::filesystem::path &heldFolder,
                                                const std::filesystem::path &documents);
/// Only the frames, and why the folder could not be listed.
std::vector<HeldFrameFile> heldFramesLeftBehind(const std::filesystem::path &heldFolder,
                                                const std::filesystem::path &documents,
                                                std::error_code &unreadable);

} // namespace orbiscribe
