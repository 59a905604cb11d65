// The window's word on the frames an earlier run held.
#pragma once

#include <string>

class QMainWindow;

namespace orbiscribe {

class AppDelegate;
struct HeldFramesSaved;

/// What became of the frames an earlier run held: how many were saved and where, and how many
/// stay for the next start.
std::string heldFramesSavedMessage(const HeldFramesSaved &saved);

/// Starts the save of the frames an earlier run held (AppDelegate::recoverHeldFrames) and
/// says in the window's status bar, in a label named "heldFramesNotice", how far it is and
/// then what became of them. Shows nothing when no frame waited. The window stays usable
/// throughout.
void showHeldFramesNotice(QMainWindow &window, AppDelegate &appDelegate);

} // namespace orbiscribe
