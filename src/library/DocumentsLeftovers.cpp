// What an interrupted run of the program leaves in the Documents folder, and its removal.
#include "library/DocumentsLeftovers.h"

#include "library/detail/FileOperations.h"
#include "library/detail/LeftoverFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

using detail::isPartialName;
using detail::locked;
using detail::lockName;
using detail::openLockFile;

using Time = std::chrono::system_clock::time_point;

Time modified(const struct stat &status)
{
    return Time(std::chrono::duration_cast<Time::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) +
        std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

/// The latest change to `name` in `folder` or anything in it, never following a link; none
/// when it cannot be read.
std::optional<Time> lastChange(const detail::FileDescriptor &folder, const std::string &name)
{
    struct stat status
    {
    };
    if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    auto latest = modified(status);
    if (!S_ISDIR(status.st_mode))
        return latest;
    const auto inner = detail::openFolderIn(folder, name, /*create=*/false);
    if (!inner)
        return std::nullopt;
    const auto names = detail::namesIn(*inner);
    if (!names)
        return std::nullopt;
    for (const auto &item : *names) {
        const auto changed = lastChange(*inner, item);
        if (!changed)
            return std::nullopt;
        latest = std::max(latest, *changed);
    }
    return latest;
}

/// Removes `name` in `folder` with all it holds unless it changed after `before`. Nothing is
/// followed: a link, also one swapped in for a folder meanwhile, goes as a link.
bool removeIfOld(const detail::FileDescriptor &folder, const std::string &name, Time before)
{
    const auto changed = lastChange(folder, name);
    if (!changed || *changed > before)
        return false;
    return !detail::removeItem(folder, name);
}

/// The folders a sweep could not read, with why.
using Unreadable = std::vector<std::pair<fs::path, std::error_code>>;

/// Removes the stale partial saves in `folder` (at `where`) and the folders below it, each
/// folder opened from the one above without following a link; folders that cannot be opened
/// are passed by, and those that cannot be read are named in `unreadable`.
std::size_t removePartials(const detail::FileDescriptor &folder, Time before, const fs::path &where,
                           Unreadable &unreadable)
{
    const auto names = detail::namesIn(folder);
    if (!names) {
        unreadable.emplace_back(where, names.error());
        return 0;
    }
    std::size_t removed = 0;
    for (const auto &name : *names) {
        if (isPartialName(name)) {
            removed += removeIfOld(folder, name, before) ? 1 : 0;
            continue;
        }
        struct stat status
        {
        };
        if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode))
            continue;
        if (const auto inner = detail::openFolderIn(folder, name, /*create=*/false))
            removed += removePartials(*inner, before, where / name, unreadable);
    }
    return removed;
}

} // namespace

InstanceLock::InstanceLock(const fs::path &documents)
    : descriptor_(locked(openLockFile(documents), LOCK_SH))
{}

InstanceLock::~InstanceLock()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::size_t sweepLeftovers(const fs::path &documents, std::chrono::seconds spare)
{
    Unreadable unreadable;
    return sweepLeftovers(documents, unreadable, spare);
}

std::size_t sweepLeftovers(const fs::path &documents,
                           std::vector<std::pair<fs::path, std::error_code>> &unreadable,
                           std::chrono::seconds spare)
{
    // Alone on the folder, or nothing goes: held for the whole sweep, so that a copy starting
    // meanwhile sweeps nothing either.
    const int alone = locked(openLockFile(documents), LOCK_EX);
    if (alone < 0)
        return 0;
    struct Unlock
    {
        int descriptor;
        ~Unlock() { ::close(descriptor); }
    } unlock{alone};

    const auto before = std::chrono::system_clock::now() - spare;
    std::size_t removed = 0;

    // Everything is reached from descriptors opened beneath `documents`: a ".temporary" or a
    // folder swapped for a link during the sweep never leads it to delete anything outside.
    if (const auto temporary =
            detail::openFolderBeneath(documents, ".temporary", /*create=*/false)) {
        if (const auto names = detail::namesIn(*temporary)) {
            for (const auto &name : *names)
                if (name != lockName)
                    removed += removeIfOld(*temporary, name, before) ? 1 : 0;
        } else {
            unreadable.emplace_back(documents / ".temporary", names.error());
        }
    }

    if (const auto root = detail::openFolderBeneath(documents, {}, /*create=*/false))
        removed += removePartials(*root, before, documents, unreadable);
    return removed;
}

} // namespace orbiscribe
