// What a run that ended left in the camera's download folders.
#include "library/DownloadFolderLeftovers.h"

#include "library/detail/FileOperations.h"
#include "library/detail/LeftoverFiles.h"
#include "platform/storage/DownloadFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <string>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

using detail::holdsExactly;

/// The bytes of the file `name` in `folder`, never through a link; none when it is no file or
/// cannot be read.
std::optional<std::vector<std::byte>> wholeFile(const detail::FileDescriptor &folder,
                                                const std::string &name)
{
    const detail::FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    std::vector<std::byte> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    return bytes;
}

/// Whether a file in `folder` or below it (but for the program's ".temporary") holds exactly
/// `bytes`; links are never followed.
bool holdsAnywhere(const detail::FileDescriptor &folder, std::span<const std::byte> bytes)
{
    const auto names = detail::namesIn(folder);
    if (!names)
        return false;
    for (const auto &name : *names) {
        struct stat status
        {
        };
        if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) == bytes.size() &&
            holdsExactly(folder, name, bytes))
            return true;
        if (S_ISDIR(status.st_mode) && name != ".temporary")
            if (const auto inner = detail::openFolderIn(folder, name, /*create=*/false);
                inner && holdsAnywhere(*inner, bytes))
                return true;
    }
    return false;
}

/// Whether a frame held in `heldFolder` has exactly `bytes`.
bool isHeldAlready(const fs::path &heldFolder, std::span<const std::byte> bytes)
{
    const detail::FileDescriptor folder(
        ::open(heldFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto names = folder.get() < 0 ? std::nullopt : std::optional(detail::namesIn(folder));
    if (!names || !*names)
        return false;
    return std::ranges::any_of(**names, [&](const std::string &name) {
        if (!name.ends_with(".held"))
            return false;
        const auto frame = HeldFrames::read(heldFolder / name);
        return frame && std::ranges::equal(frame->second, bytes);
    });
}

/// Keeps the frames left in the claimed download folder that are neither saved nor held;
/// answers why one could not be kept.
std::error_code keepDownloads(const detail::FileDescriptor &download, const HeldFrames &held,
                              const fs::path &documents, std::size_t &kept)
{
    const auto names = detail::namesIn(download);
    if (!names)
        return names.error();
    const auto root = detail::openFolderBeneath(documents, {}, /*create=*/false);
    for (const auto &name : *names) {
        const auto bytes = wholeFile(download, name);
        // Links and folders are no frames of ours; an empty file is a download that never
        // began.
        if (!bytes || bytes->empty())
            continue;
        if ((root && holdsAnywhere(*root, *bytes)) || isHeldAlready(held.folder(), *bytes))
            continue;
        // Its series is unknown: it goes to the top of Documents, named after the camera's
        // own name for it.
        const auto stem = fs::path(name).stem().string();
        const auto file = held.keep(HeldFrameTarget{documents, stem, 1, name}, *bytes);
        if (!file)
            return file.error();
        ++kept;
    }
    return {};
}

} // namespace

StaleDownloads clearStaleDownloads(const fs::path &temporary, const HeldFrames &held,
                                   const fs::path &documents)
{
    StaleDownloads cleared;
    const detail::FileDescriptor folder(
        ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        cleared.unreadable = std::error_code(errno, std::generic_category());
        return cleared;
    }
    const auto names = detail::namesIn(folder);
    if (!names) {
        cleared.unreadable = names.error();
        return cleared;
    }
    for (const auto &name : *names) {
        const bool picture = isDownloadFolderName(name, simulatedPictureFolderPrefix);
        if (!picture && !isDownloadFolderName(name))
            continue;
        // Held by a running copy, or no folder of ours: left alone.
        const detail::FileDescriptor download(claimDownloadFolder(folder.get(), name));
        if (download.get() < 0)
            continue;
        // The simulated camera's picture is the program's own, no frame to keep.
        if (const auto error = picture ? std::error_code()
                                       : keepDownloads(download, held, documents, cleared.kept)) {
            cleared.failed.emplace_back(temporary / name, error);
            continue;
        }
        if (const auto error = detail::removeItem(folder, name))
            cleared.failed.emplace_back(temporary / name, error);
        else
            ++cleared.folders;
    }
    return cleared;
}

} // namespace orbiscribe
