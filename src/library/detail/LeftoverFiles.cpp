// What the sweeps of an interrupted run's leftovers share.
#include "library/detail/LeftoverFiles.h"

#include "platform/io/DescriptorIO.h"
#include "platform/storage/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orbiscribe::detail {

namespace fs = std::filesystem;

// When temporaryFolder(documents) answers false this returns -1 at once. Otherwise ".temporary" is
// opened with create off, so the lock file is only ever made inside a folder that already exists
// and was reached from `documents` without passing through a link.
int openLockFile(const fs::path &documents)
{
    if (!temporaryFolder(documents))
        return -1;
    const auto folder = openFolderBeneath(documents, ".temporary", /*create=*/false);
    if (!folder)
        return -1;
    // O_CREAT makes the lock file on first use with mode 0600. O_NOFOLLOW fails the open when a
    // link sits under the name.
    return ::openat(folder->get(), lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int locked(int descriptor, int operation)
{
    // A -1 passes straight through, so locked(openLockFile(d), LOCK_EX) answers -1 for either
    // failure.
    if (descriptor < 0)
        return -1;
    // LOCK_NB turns a lock held elsewhere into an immediate failure, and only EINTR is retried. On
    // any other error the descriptor is closed here, so the caller owns it only when it is
    // returned.
    while (::flock(descriptor, operation | LOCK_NB) != 0) {
        if (errno != EINTR) {
            ::close(descriptor);
            return -1;
        }
    }
    return descriptor;
}

bool isPartialName(const std::string &name)
{
    constexpr std::string_view suffix = ".partial";
    // The name must be longer than ".partial" by at least two characters: ".a.partial" (10)
    // passes, while ".partial" (8) and "..partial" (9) do not.
    return name.size() > suffix.size() + 1 && name.front() == '.' && name.ends_with(suffix);
}

bool isOwnPartialFile(const FileDescriptor &folder, const std::string &name)
{
    // The name must first parse as the tagged form. The stat then judges the item itself, not a
    // link's target, so a link, a folder or another user's file under that name is refused.
    if (!partialTarget(name))
        return false;
    struct stat status{};
    return ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

bool holdsExactly(const FileDescriptor &folder, const std::string &name,
                  std::span<const std::byte> bytes)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO placed under the name, and O_NOFOLLOW
    // refuses a link.
    const FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status{};
    // A size that differs answers false before any byte is read.
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != bytes.size())
        return false;
    // The buffer holds at least 1 byte, so an empty `bytes` still gets one, and at most 1 MiB, so
    // a 3 MiB file is compared in several pieces.
    std::vector<std::byte> buffer(std::clamp<std::size_t>(bytes.size(), 1, std::size_t{1} << 20));
    std::span<const std::byte> left = bytes;
    const auto differs = std::make_error_code(std::errc::illegal_byte_sequence);
    // Each piece is matched against the front of what is still expected and then cut off it. A
    // piece longer than the rest, or unequal to it, stops the read with `differs`.
    const auto compared = readInPieces(file.get(), buffer, [&](std::span<const std::byte> piece) {
        if (piece.size() > left.size() || !std::ranges::equal(piece, left.first(piece.size())))
            return differs;
        left = left.subspan(piece.size());
        return std::error_code{};
    });
    // The contents are equal only when the read ended without error and every expected byte was
    // consumed.
    return !compared && left.empty();
}

static LeftoverTime modified(const struct stat &status)
{
    // Seconds plus nanoseconds of the modification time, converted to the system clock's tick.
    return LeftoverTime(std::chrono::duration_cast<LeftoverTime::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) +
        std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

std::optional<LeftoverTime> lastChange(const FileDescriptor &folder, const std::string &name)
{
    struct stat status{};
    // AT_SYMLINK_NOFOLLOW means a link answers with its own time and is never descended into.
    if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    auto latest = modified(status);
    if (!S_ISDIR(status.st_mode))
        return latest;
    // openFolderIn refuses a link, so a folder swapped for a link since the stat yields none
    // rather than a time from somewhere else.
    const auto inner = openFolderIn(folder, name, /*create=*/false);
    if (!inner)
        return std::nullopt;
    const auto names = namesIn(*inner);
    if (!names)
        return std::nullopt;
    // A recursive maximum over everything inside. Any single unreadable item makes the whole
    // answer none, which keeps removeIfOld from removing the folder.
    for (const auto &item : *names) {
        const auto changed = lastChange(*inner, item);
        if (!changed)
            return std::nullopt;
        latest = std::max(latest, *changed);
    }
    return latest;
}

bool removeIfOld(const FileDescriptor &folder, const std::string &name, LeftoverTime before)
{
    const auto changed = lastChange(folder, name);
    // A time equal to `before` counts as old, and an unknown time keeps the item. The answer is
    // true only when removeItem reports no error.
    if (!changed || *changed > before)
        return false;
    return !removeItem(folder, name);
}

} // namespace orbiscribe::detail
