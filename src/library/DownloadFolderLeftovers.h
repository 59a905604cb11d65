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
    /// Downloads a kill cut off before they were whole: no frame, removed.
    std::size_t cutOff = 0;
    /// Of those, the ones the camera's card still keeps, and the ones of a camera that keeps
    /// no frames, lost; the rest are of a camera not known to do either.
    std::size_t cutOffOnCard = 0;
    std::size_t cutOffLost = 0;
    /// A file in a download folder that no note of its ledger accounts for (an earlier
    /// version's download whose note the disk refused, another's file), and what the start did
    /// with it. It stays where it is all the same, and so does its folder: nothing proves it
    /// the program's own.
    struct Unnoted
    {
        enum class Fate {
            /// Whole under a name of its own: kept as a held frame, to be saved at the top of
            /// the Documents folder under that name, past every number there.
            held,
            /// Its bytes are in the Documents folder or held already.
            savedAlready,
            /// Empty: nothing to save.
            empty,
            /// Under the hidden name of a download not known to be whole.
            notWhole,
            /// No file of this user's: a folder, a link, another's.
            notAFile,
            /// In the folder of the simulated camera's picture, which holds no frame.
            noFrame,
        };
        std::filesystem::path file;
        Fate fate = Fate::held;
    };
    std::vector<Unnoted> unnoted{};
    /// Folders that stay for a later start, with why: a frame in them could not be kept.
    std::vector<std::pair<std::filesystem::path, std::error_code>> failed{};
    /// Why the temporary folder itself could not be read; clear when it was.
    std::error_code unreadable{};
};

/// The camera download folders (platform/storage/DownloadFolder) in a temporary folder that no
/// running copy of the program holds, and the files in them. A folder is taken only where its
/// ledger proves it the program's own, and only the files the ledger names: a whole download
/// that is neither in the Documents folder already nor held is kept as a held frame, bound for
/// the collection and number its ledger noted (else for the top of the Documents folder under
/// its camera name), so that the start-up saves it as it saves any held frame; a download cut
/// off before it was whole is no frame and goes. A file counts as a download the ledger notes
/// only at the length that download declared, and, where the ledger noted it, as the very
/// file (its number) the download left. Anything else in a folder stays, and so does the
/// folder then; each such file is said (StaleDownloads::unnoted), and one whole under a name
/// of its own is kept as a held frame all the same. A folder whose frame cannot be kept stays,
/// frame and all. Touches only this user's folders, never through a link.
class DownloadFolderLeftovers
{
public:
    DownloadFolderLeftovers(std::filesystem::path temporary, const HeldFrames &held,
                            std::filesystem::path documents);

    StaleDownloads clear() const;

private:
    std::filesystem::path temporary_;
    const HeldFrames &held_;
    std::filesystem::path documents_;
};

} // namespace orbiscribe
