// What an interrupted run of the program leaves in the Documents folder, and its removal.
#pragma once

#include "library/HeldFrames.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// A running copy of the program's claim on its Documents folder, held for the copy's whole
/// life: a shared lock on the folder's ".temporary/.lock" that every running copy holds at once
/// and that the system lets go when the copy ends, however it ends. While any copy holds it,
/// the stacks, videos and saves under way in the folder may be that copy's, and no sweep
/// touches them.
class InstanceLock
{
public:
    /// Claims `documents`. A folder that cannot hold the lock leaves the claim unheld.
    explicit InstanceLock(const std::filesystem::path &documents);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    bool isHeld() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

/// Removes the program's own leftovers below `documents`: the hidden ".<name>.<tag>.partial"
/// files of saves a crash interrupted, and every stack or video still waiting in the
/// ".temporary" folder. Removes nothing while another running copy of the program holds its
/// InstanceLock on the folder (nor where the lock cannot be taken): call it before this copy
/// claims the folder. Items changed less than `spare` ago stay too, as a copy of the program
/// may be writing them. Never follows a link, never touches anything else. Answers how many
/// items were removed.
std::size_t sweepLeftovers(const std::filesystem::path &documents,
                           std::chrono::seconds spare = std::chrono::minutes(10));

/// A frame an earlier run held, found at start-up: its file, and where it belongs.
struct HeldFrameFile
{
    std::filesystem::path file;
    HeldFrameTarget target;
};

/// The frames an earlier run left in `heldFolder` (HeldFrames), in frame order: by folder, by
/// series and by number. What an interrupted keeping left half-written goes. None while
/// another running copy of the program holds its claim on `documents` (its frames may be held
/// there): call it before this copy claims the folder. Reads only the files' headers.
std::vector<HeldFrameFile> heldFramesLeftBehind(const std::filesystem::path &heldFolder,
                                                const std::filesystem::path &documents);

struct HeldFramesSaved
{
    /// Frames now in Documents: written now, or found there whole from a save cut short.
    std::size_t saved = 0;
    /// Frames that could not be saved now, as the disk refused them: tried again while the
    /// program runs, and at the next start.
    std::size_t remaining = 0;
    /// The folders the saved frames went to, each once, in the order met.
    std::vector<std::filesystem::path> folders;
    /// Why the latest frame that stays could not be saved; none when every frame was saved.
    std::error_code cause;
    /// The files of frames that can never be saved in this run (their folder lies outside
    /// Documents, their file cannot be read, or no free name was found): tried no more in this
    /// run, their files left for the next start.
    std::vector<std::filesystem::path> givenUp;
    /// Why the latest of them could not be saved.
    std::error_code givenUpCause;
};

/// Saves into `documents` each of `frames` (from heldFramesLeftBehind), in the order given, and
/// lets its file go once it is there; reached from a descriptor of `documents` without
/// following a link. Safe to cut short at any instant and to run again: a frame found whole
/// under a name its save noted, or under its own, is not saved twice (its folder is synced and
/// its file goes). A frame goes under its own name; where another file has that name (never
/// replaced) it goes after the highest number of the frames of its series given here, so that
/// the names keep the order of capture, and past every number a file of its folder holds. A
/// frame that cannot be written now stays for the next start, counted as remaining; one whose
/// folder lies outside Documents, whose file cannot be read, or that finds no free name is
/// given up for this run (HeldFramesSaved::givenUp), its file left for the next start too. Stops before the next frame once `stop`
/// is requested; `progress` is told how many frames are done after each one. With
/// `stopAtFirstFailure`, the first frame the disk refuses ends the run, the frames after it
/// left as they are (a disk still full is not read through again); a frame that cannot be
/// read or whose folder lies outside Documents is passed by. A frame that must move passes by
/// the numbers `keptBySeries` says a running series keeps.
HeldFramesSaved saveHeldFrames(const std::vector<HeldFrameFile> &frames,
                               const std::filesystem::path &documents,
                               const HeldFrameNaming &naming, std::stop_token stop = {},
                               const std::function<void(std::size_t done)> &progress = {},
                               bool stopAtFirstFailure = false,
                               const HeldFrameNumberKept &keptBySeries = {});

/// Both of the above at once, as a start-up on its own thread would.
HeldFramesSaved saveHeldFrames(const std::filesystem::path &heldFolder,
                               const std::filesystem::path &documents,
                               const HeldFrameNaming &naming);

} // namespace orbiscribe
