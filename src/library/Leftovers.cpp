// What an interrupted run of the program leaves in the Documents folder, and its removal.
#include "library/Leftovers.h"

#include "library/detail/FileOperations.h"
#include "platform/storage/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

/// The file whose lock every running copy of the program shares.
constexpr const char *lockName = ".lock";

/// Opens the lock file of `documents`, making it (and ".temporary") when missing; -1 where it
/// cannot be. Reached from a descriptor of `documents`, never through a link.
int openLockFile(const fs::path &documents)
{
    if (!temporaryFolder(documents))
        return -1;
    const auto folder = detail::openFolderBeneath(documents, ".temporary", /*create=*/false);
    if (!folder)
        return -1;
    return ::openat(folder->get(), lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

/// Takes the lock on `descriptor` without waiting; closes it and answers -1 when it is taken.
int locked(int descriptor, int operation)
{
    if (descriptor < 0)
        return -1;
    while (::flock(descriptor, operation | LOCK_NB) != 0) {
        if (errno != EINTR) {
            ::close(descriptor);
            return -1;
        }
    }
    return descriptor;
}

/// The name the file writer gives a file while it is written (detail/FileOperations).
bool isPartialName(const std::string &name)
{
    constexpr std::string_view suffix = ".partial";
    return name.size() > suffix.size() + 1 && name.front() == '.' && name.ends_with(suffix);
}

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
    struct stat status{};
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

/// Removes the stale partial saves in `folder` and the folders below it, each folder opened
/// from the one above without following a link; folders that cannot be opened are passed by.
std::size_t removePartials(const detail::FileDescriptor &folder, Time before)
{
    const auto names = detail::namesIn(folder);
    if (!names)
        return 0;
    std::size_t removed = 0;
    for (const auto &name : *names) {
        if (isPartialName(name)) {
            removed += removeIfOld(folder, name, before) ? 1 : 0;
            continue;
        }
        struct stat status{};
        if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode))
            continue;
        if (const auto inner = detail::openFolderIn(folder, name, /*create=*/false))
            removed += removePartials(*inner, before);
    }
    return removed;
}

/// `folder`'s place below `documents` as it is written (as configured or resolved); none when
/// it lies elsewhere.
std::optional<fs::path> placeIn(const fs::path &folder, const fs::path &documents)
{
    std::error_code error;
    const auto resolved = fs::weakly_canonical(documents, error);
    for (const auto &root : {documents.lexically_normal(), resolved}) {
        if (root.empty())
            continue;
        const auto relative = folder.lexically_normal().lexically_relative(root);
        if (relative.empty() || *relative.begin() == "..")
            continue;
        return relative == "." ? fs::path() : relative;
    }
    return std::nullopt;
}

/// Writes one held frame into its folder under the first free name from its own number on.
bool saveHeldFrame(const detail::FileDescriptor &documents, const HeldFrameTarget &target,
                   const std::vector<std::byte> &bytes, const fs::path &documentsPath,
                   const HeldFrameNaming &naming)
{
    const auto relative = placeIn(target.folder, documentsPath);
    if (!relative)
        return false;
    const auto folder = detail::openFolderBeneath(documents, *relative, /*create=*/true);
    if (!folder)
        return false;
    constexpr std::uint64_t numbersTried = 1000;
    for (std::uint64_t number = target.number; number < target.number + numbersTried; ++number) {
        const auto name = naming(target.collectionName, number, target.suggestedFileName);
        struct stat status{};
        if (::fstatat(folder->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const auto error = detail::writeAtomically(*folder, name, bytes, detail::Replace::no);
        if (!error)
            return true;
        if (error != std::errc::file_exists)
            return false;
    }
    return false;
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
        if (const auto names = detail::namesIn(*temporary))
            for (const auto &name : *names)
                if (name != lockName)
                    removed += removeIfOld(*temporary, name, before) ? 1 : 0;
    }

    if (const auto root = detail::openFolderBeneath(documents, {}, /*create=*/false))
        removed += removePartials(*root, before);
    return removed;
}

HeldFramesSaved saveHeldFrames(const fs::path &heldFolder, const fs::path &documents,
                               const HeldFrameNaming &naming)
{
    HeldFramesSaved result;
    std::error_code error;
    if (!fs::is_directory(heldFolder, error))
        return result;
    // Alone on the folder, as for the sweep: a running copy may still be holding its frames.
    const int alone = locked(openLockFile(documents), LOCK_EX);
    if (alone < 0)
        return result;
    struct Unlock
    {
        int descriptor;
        ~Unlock() { ::close(descriptor); }
    } unlock{alone};
    const auto root = detail::openFolderBeneath(documents, {}, /*create=*/false);

    for (const auto &entry : fs::directory_iterator(heldFolder, error)) {
        const auto name = entry.path().filename().string();
        // A frame being kept when the run ended never reached its name: the one it was
        // kept for was still in memory, and is gone with the run.
        if (isPartialName(name)) {
            HeldFrames::release(entry.path());
            continue;
        }
        if (!name.ends_with(".held") || !entry.is_regular_file(error))
            continue;
        const auto frame = HeldFrames::read(entry.path());
        if (frame && root &&
            saveHeldFrame(*root, frame->first, frame->second, documents, naming)) {
            HeldFrames::release(entry.path());
            ++result.saved;
        } else {
            ++result.remaining;
        }
    }
    return result;
}

} // namespace orbiscribe
