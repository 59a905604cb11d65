// What an interrupted run of the program leaves in the Documents folder, and its removal.
#pragma once

#include "library/HeldFrames.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <utility>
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
/// As above; each folder that could not be read (a failing disk) is named in `unreadable`,
/// with why, and passed by.
std::size_t
sweepLeftovers(const std::filesystem::path &documents,
               std::vector<std::pair<std::filesystem::path, std::error_code>> &unreadable,
               std::chrono::seconds spare = std::chrono::minutes(10));

/// The folders outside Documents that this copy of the program makes videos in. Each is
/// recorded in a file of its own in `records` (a private folder beside the settings), on the
/// disk before the video is begun there, and that file stays locked for this object's life:
/// a start after a kill clears what the run left in the folder's ".temporary"
/// (sweepRecordedFolders), and never a folder a running copy still works in. Thread-safe.
class OutsideFolders
{
public:
    explicit OutsideFolders(std::filesystem::path records);
    ~OutsideFolders();
    OutsideFolders(const OutsideFolders &) = delete;
    OutsideFolders &operator=(const OutsideFolders &) = delete;

    const std::filesystem::path &records() const { return records_; }
    /// Records `folder`, once for this object's life; answers once the record is on the disk,
    /// or why it could not be made.
    [[nodiscard]] std::error_code record(const std::filesystem::path &folder);

private:
    std::filesystem::path records_;
    std::mutex mutex_;
    /// Each folder recorded, with the open record whose lock says a copy works there.
    std::map<std::filesystem::path, int> held_;
};

struct RecordedFoldersSwept
{
    /// Items removed from the folders' ".temporary".
    std::size_t removed = 0;
    /// Folders that could not be cleared, with why: their records stay for a later start.
    std::vector<std::pair<std::filesystem::path, std::error_code>> failed;
};

/// Clears the ".temporary" of each folder recorded in `records` (OutsideFolders) whose
/// recording copy of the program has ended, removes that ".temporary" once empty, and then
/// the record. A folder that a running copy has recorded is left whole; one that is gone
/// needs no clearing. Reached through descriptors, never following a link at ".temporary" or
/// below it.
RecordedFoldersSwept sweepRecordedFolders(const std::filesystem::path &records);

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
/// As above; `unreadable` is why the folder could not be listed (a failing disk), else clear.
/// A missing folder is no fault: no frame was held.
std::vector<HeldFrameFile> heldFramesLeftBehind(const std::filesystem::path &heldFolder,
                                                const std::filesystem::path &documents,
                                                std::error_code &unreadable);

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
