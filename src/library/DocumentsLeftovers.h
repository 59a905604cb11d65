// What an interrupted run of the program leaves in the Documents folder, and its removal.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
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

} // namespace orbiscribe
