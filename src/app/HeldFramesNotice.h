// The window's word on the frames an earlier run held.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class QMainWindow;

namespace orbiscribe {

class AppDelegate;
struct HeldFramesSaved;
struct StaleDownloads;

/// What became of the frames an earlier run held: how many were saved and where, and how many
/// stay for the next start.
std::string heldFramesSavedMessage(const HeldFramesSaved &saved);
/// Why a held frame was given up for this run, in the words the user is told.
std::string heldFrameGivenUpCause(std::error_code error);
/// The log's line on the same: a cause only where frames wait.
std::string heldFramesSavedLogLine(const HeldFramesSaved &saved);
/// That the frames an earlier run was keeping when it ended were cut off and are lost, each
/// named by where it was to go (empty: its file did not say); empty for none.
std::string heldFramesLostMessage(const std::vector<std::filesystem::path> &lost);
/// The log's line on the same, naming each.
std::string heldFramesLostLogLine(const std::vector<std::filesystem::path> &lost);

/// The log's lines on the downloads a start found cut off, each saying where those frames
/// still are: on the camera's card, lost with a camera that keeps none, or either.
std::vector<std::string> cutOffDownloadsLines(const StaleDownloads &downloads);

/// The log's lines on the files a start found in a camera's download folder that no note of
/// the program's names (StaleDownloads::unnoted): each file, and what became of it.
std::vector<std::string> unnotedDownloadsLines(const StaleDownloads &downloads);

/// Starts the save of the frames an earlier run held (AppDelegate::recoverHeldFrames) and
/// says in the window's status bar, in a label named "heldFramesNotice", how far it is and
/// then what became of them, after the frames launching found lost
/// (AppDelegate::heldFramesLost). Shows nothing when no frame waited and none was lost. The
/// window stays usable throughout.
void showHeldFramesNotice(QMainWindow &window, AppDelegate &appDelegate);

} // namespace orbiscribe
