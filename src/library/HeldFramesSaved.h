// The save of the frames an earlier run held into the Documents folder.
#pragma once

#include "library/HeldFrames.h"
#include "library/HeldFramesLeftBehind.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <system_error>
#include <vector>

namespace orbiscribe {

struct HeldFramesSaved
{
    /// Frames this save wrote into Documents.
    std::size_t saved = 0;
    /// Frames that could not be saved now, as the disk refused them: tried again while the
    /// program runs, and at the next start.
    std::size_t remaining = 0;
    /// The folders the saved frames went to, each once, in the order met.
    std::vector<std::filesystem::path> folders;
    /// Why the latest frame that stays could not be saved; none when every frame was saved.
    std::error_code cause;
    /// A frame that can never be saved in this run (its folder lies outside Documents, its
    /// file is damaged or cannot be read, or no free name was found): tried no more in this
    /// run, its file left for the next start.
    struct GivenUp
    {
        /// Its held file.
        std::filesystem::path file;
        /// Where it was to go ("/…/Documents/Night/img_000012.NEF"), as far as its file says;
        /// empty where the file says nothing.
        std::filesystem::path frame;
        /// Why it cannot be saved.
        std::error_code cause;

        friend bool operator==(const GivenUp &, const GivenUp &) = default;
    };
    /// Each frame given up, with its own cause.
    std::vector<GivenUp> givenUp{};
    /// Frames found saved already, not written again: whole in Documents under a name their
    /// save noted, or their own (a save cut short by a kill), or their files gone (saved by
    /// another copy of the program meanwhile).
    std::size_t foundSaved = 0;
};

/// Saves into `documents` each of `frames` (from heldFramesLeftBehind), in the order given, and
/// lets its file go once it is there; reached from a descriptor of `documents` without
/// following a link. Safe to cut short at any instant and to run again, and to run in two
/// copies of the program at once: each frame's save holds its file's lock, and first looks
/// for the frame, whole under a name its save noted or under its own, which is then not saved
/// twice (its folder is synced and its file goes). A frame goes under its own name; where
/// another file has that name (never replaced) it goes after the highest number of the frames
/// of its series given here, so that the names keep the order of capture, and past every number
/// a file of its folder holds. A frame that cannot be written now stays for the next start,
/// counted as remaining; one whose folder lies outside Documents, whose file cannot be read, or
/// that finds no free name is given up for this run (HeldFramesSaved::givenUp), its file left
/// for the next start too. A
/// frame whose name its folder's disk cannot hold (a collection name too long) goes under its
/// number with as much of the collection name as fits. No number wraps: past the largest
/// there is none. Stops before the next frame once `stop`
/// is requested, and at once where it waits for a frame another copy is saving, that frame left
/// held as it was; `progress` is told how many frames are done after each one. With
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
