// What a run that ended left in the camera's download folders, kept as held frames.
#pragma once

#include "library/HeldFrames.h"

#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace orbiscribe {

struct StaleDownloads
{
    /// Download folders cleared away.
    std::size_t folders = 0;
    /// Frames found in them and kept as held frames, to be saved as those are.
    std::size_t kept = 0;
    /// Folders that stay for a later start, with why: a frame in them could not be kept.
    std::vector<std::pair<std::filesystem::path, std::error_code>> failed;
    /// Why the temporary folder itself could not be read; clear when it was.
    std::error_code unreadable;
};

/// Clears away the camera download folders (platform/storage/DownloadFolder) in `temporary`
/// that no running copy of the program holds. A frame found in one that is neither in
/// `documents` already nor held in `held`'s folder is first kept there as a held frame, bound
/// for the Documents folder under its camera name, so that the start-up saves it as it saves
/// any held frame; a folder whose frame cannot be kept stays, frame and all. Touches only this
/// user's folders, never through a link.
StaleDownloads clearStaleDownloads(const std::filesystem::path &temporary, const HeldFrames &held,
                                   const std::filesystem::path &documents);

} // namespace orbiscribe
