// What an interrupted run of the program leaves in the Documents folder, and its removal.
#pragma once

#include "library/detail/FileOperations.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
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
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    bool isHeld() const { return descriptor_.get() >= 0; }

private:
    detail::FileDescriptor descriptor_;
};

/// The program's own leftovers below a Documents folder: the hidden partial files of saves a
/// crash interrupted, and the stacks and videos still waiting in its ".temporary" folder. Each
/// is proven the program's own before it goes: a partial save by the tagged name only the file
/// writer gives (detail::partialName), its owner and its being a file, a stack or a video by the
/// mark its folder was made with (TemporaryItemFolder). Anything else, there or anywhere below,
/// stays: a look-alike name, a folder, a link.
class DocumentsLeftovers
{
public:
    /// The folders a sweep could not read, with why.
    using Unreadable = std::vector<std::pair<std::filesystem::path, std::error_code>>;

    /// Items changed less than `spare` ago stay, as a copy of the program may be writing them.
    explicit DocumentsLeftovers(std::filesystem::path documents,
                                std::chrono::seconds spare = std::chrono::minutes(10));

    /// Removes the leftovers. Removes nothing while another running copy of the program holds
    /// its InstanceLock on the folder (nor where the lock cannot be taken): call it before this
    /// copy claims the folder. Never follows a link. Answers how many items were removed; each
    /// folder that could not be read (a failing disk) is named in `unreadable`, with why, and
    /// passed by.
    std::size_t sweep(Unreadable &unreadable) const;
    std::size_t sweep() const;

private:
    std::filesystem::path documents_;
    std::chrono::seconds spare_;
};

} // namespace orbiscribe
