// What an interrupted run of the program leaves in the Documents folder, and its removal.
#include "library/DocumentsLeftovers.h"

#include "library/TemporaryItemFolder.h"
#include "library/detail/LeftoverFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

/// Removes the stale partial saves in `folder` (at `where`) and the folders below it, each
/// folder opened from the one above without following a link; folders that cannot be opened
/// are passed by, and those that cannot be read are named in `unreadable`. A ".temporary"
/// holds stacks and videos, not saves: the sweep of its items sees to it.
std::size_t removePartials(const detail::FileDescriptor &folder, detail::LeftoverTime before,
                           const fs::path &where, DocumentsLeftovers::Unreadable &unreadable)
{
    const auto names = detail::namesIn(folder);
    if (!names) {
        unreadable.emplace_back(where, names.error());
        return 0;
    }
    std::size_t removed = 0;
    for (const auto &name : *names) {
        if (detail::isOwnPartialFile(folder, name)) {
            removed += detail::removeIfOld(folder, name, before) ? 1 : 0;
            continue;
        }
        struct stat status{};
        if (name == ".temporary" ||
            ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode))
            continue;
        if (const auto inner = detail::openFolderIn(folder, name, /*create=*/false))
            removed += removePartials(*inner, before, where / name, unreadable);
    }
    return removed;
}

} // namespace

InstanceLock::InstanceLock(const fs::path &documents)
    : descriptor_(detail::locked(detail::openLockFile(documents), LOCK_SH))
{}

DocumentsLeftovers::DocumentsLeftovers(fs::path documents, std::chrono::seconds spare)
    : documents_(std::move(documents))
    , spare_(spare)
{}

std::size_t DocumentsLeftovers::sweep() const
{
    Unreadable unreadable;
    return sweep(unreadable);
}

std::size_t DocumentsLeftovers::sweep(Unreadable &unreadable) const
{
    // Alone on the folder, or nothing goes: held for the whole sweep, so that a copy starting
    // meanwhile sweeps nothing either.
    const detail::FileDescriptor alone(detail::locked(detail::openLockFile(documents_), LOCK_EX));
    if (alone.get() < 0)
        return 0;

    const auto before = std::chrono::system_clock::now() - spare_;
    std::size_t removed = 0;

    // Everything is reached from descriptors opened beneath the folder: a ".temporary" or a
    // folder swapped for a link during the sweep never leads it to delete anything outside.
    if (const auto temporary =
            detail::openFolderBeneath(documents_, ".temporary", /*create=*/false)) {
        if (const auto names = detail::namesIn(*temporary)) {
            for (const auto &name : *names)
                if (TemporaryItemFolder::isOwnItem(*temporary, name))
                    removed += detail::removeIfOld(*temporary, name, before) ? 1 : 0;
        } else {
            unreadable.emplace_back(documents_ / ".temporary", names.error());
        }
    }

    if (const auto root = detail::openFolderBeneath(documents_, {}, /*create=*/false))
        removed += removePartials(*root, before, documents_, unreadable);
    return removed;
}

} // namespace orbiscribe
