// The camera's private download folders in the temporary folder, and how a later start tells
// one left by a copy of the program that has ended from one in use.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orbiscribe {

/// The name of a camera's download folder begins so.
inline constexpr std::string_view downloadFolderPrefix = "orbiscribe-";
/// The name of the folder of the simulated camera's picture begins so: what it holds is the
/// program's own, never a frame.
inline constexpr std::string_view simulatedPictureFolderPrefix = "orbiscribe-simulated-";

/// Makes a new folder `prefix` + "XXXXXX" (mode 0700) in `temporary`, for a camera's downloads.
/// The folder stays locked (shared) for as long as this process runs, and no longer, however
/// it ends: a folder whose lock is free was left by a copy that has ended
/// (isDownloadFolderName, claimDownloadFolder). Thread-safe.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code>
makeDownloadFolder(const std::filesystem::path &temporary,
                   std::string_view prefix = downloadFolderPrefix);

/// Whether `name` is one makeDownloadFolder gives with `prefix`.
bool isDownloadFolderName(std::string_view name, std::string_view prefix = downloadFolderPrefix);

/// Takes the download folder `name` in the open folder `temporary` for this process alone:
/// answers its open descriptor, locked (exclusive) until it is closed; -1 with errno set where
/// it is no folder of this user's (a link, a file, someone else's: EPERM) or a running copy
/// holds it (EWOULDBLOCK).
int claimDownloadFolder(int temporary, std::string_view name);

} // namespace orbiscribe
