// The folders outside Documents that a run makes videos in, and the clearing of what a run
// that ended left there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace orbiscribe {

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

} // namespace orbiscribe
