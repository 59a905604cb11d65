// The folders outside Documents that a run makes videos in, and the clearing of what a run
// that ended left there.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace orbiscribe {

/// The folders outside Documents that this copy of the program makes videos in, or moves a
/// finished video into. Each is recorded, as its path resolved, in a file of its own in
/// `records` (a private folder beside the settings), on the disk before the video is begun or
/// moved there, and that file stays locked for this object's life: a start after a kill clears
/// what the run left in the folder (RecordedFolderLeftovers), and never a folder a running copy
/// still works in. At a normal end (this object going) the records go, each with the
/// ".temporary" the program made in its folder once that is empty; a record stays for the next
/// start only where an item of the program's own is still there. Thread-safe.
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
    /// A folder's record: the folder as recorded, the record's name, and the open record whose
    /// lock says a copy works there.
    struct Record
    {
        std::filesystem::path folder;
        std::string name;
        int descriptor = -1;
    };

    std::filesystem::path records_;
    std::mutex mutex_;
    /// Each folder recorded, by the path it was given as.
    std::map<std::filesystem::path, Record> held_;
};

struct RecordedFoldersSwept
{
    /// Items removed from the folders and their ".temporary".
    std::size_t removed = 0;
    /// Folders that could not be cleared, with why: their records stay for a later start.
    std::vector<std::pair<std::filesystem::path, std::error_code>> failed;
};

/// What runs that have ended left in the folders they recorded (OutsideFolders), where no one
/// has changed it for `spare`: the copy of a video that a kill cut off in its move into the
/// folder, a file under the program's own partial name (ExportMove); the stacks and videos in
/// each folder's ".temporary" that carry the program's mark (TemporaryItemFolder), and then that
/// ".temporary" where the program made it and it is empty. Whatever else is in the folder or in
/// a ".temporary" stays, a look-alike name or a link too, and so does a ".temporary" the
/// program found there. Each folder is reached from the root without following a link at
/// any step: a folder that is gone, or that a link has replaced, holds nothing of the
/// program's any more, and its record goes. A folder a running copy has recorded is left
/// whole. A record goes once nothing of the program's own is left in its folder.
class RecordedFolderLeftovers
{
public:
    explicit RecordedFolderLeftovers(std::filesystem::path records,
                                     std::chrono::seconds spare = std::chrono::minutes(10));

    RecordedFoldersSwept sweep() const;

private:
    std::filesystem::path records_;
    std::chrono::seconds spare_;
};

} // namespace orbiscribe
