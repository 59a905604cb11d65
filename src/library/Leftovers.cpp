// What an interrupted run of the program leaves in the Documents folder, and its removal.
#include "library/Leftovers.h"

#include "foundation/Uuid.h"
#include "library/FileWriterError.h"
#include "library/detail/FileOperations.h"
#include "platform/storage/DownloadFolder.h"
#include "platform/storage/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <expected>
#include <limits>
#include <map>
#include <span>
#include <tuple>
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

/// Numbers a frame that lost its name tries before it stays for the next start.
constexpr std::uint64_t numbersTried = 1000;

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
        struct stat status{};
        if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode))
            continue;
        if (const auto inner = detail::openFolderIn(folder, name, /*create=*/false))
            removed += removePartials(*inner, before, where / name, unreadable);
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

/// Whether `name` in `folder` is a file (not a link) holding exactly `bytes`.
bool holdsExactly(const detail::FileDescriptor &folder, const std::string &name,
                  std::span<const std::byte> bytes)
{
    const detail::FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status{};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != bytes.size())
        return false;
    std::vector<std::byte> buffer(std::min<std::size_t>(bytes.size(), std::size_t{1} << 20));
    std::size_t compared = 0;
    while (compared < bytes.size()) {
        const ssize_t read = ::read(file.get(), buffer.data(),
                                    std::min(buffer.size(), bytes.size() - compared));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0 || !std::equal(buffer.begin(), buffer.begin() + read,
                                     bytes.begin() + static_cast<std::ptrdiff_t>(compared)))
            return false;
        compared += static_cast<std::size_t>(read);
    }
    return true;
}

bool isTaken(const detail::FileDescriptor &folder, const std::string &name)
{
    struct stat status{};
    return ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
}

/// A held frame on its way into Documents.
struct FrameSave
{
    const HeldFrameFile &held;
    HeldFrame frame;
    detail::FileDescriptor folder;
    std::string ownName;
};

enum class SaveStep { saved, nameTaken, failed };

/// The frame is in Documents under `name`: its folder's entry reaches the disk (a save cut
/// short may have renamed without syncing), then its file goes.
void finish(const FrameSave &save)
{
    (void)::fsync(save.folder.get());
    HeldFrames::release(save.held.file);
}

/// Why a frame could not be prepared: the disk (worth trying again), or the frame itself.
struct Unprepared
{
    std::error_code cause;
    bool theDisk = false;
};

/// Reads the frame and opens its folder beneath Documents; why not where it cannot be saved now.
std::expected<FrameSave, Unprepared> prepare(const HeldFrameFile &held,
                                             const detail::FileDescriptor &documents,
                                             const fs::path &documentsPath,
                                             const HeldFrameNaming &naming)
{
    auto frame = HeldFrames::readFrame(held.file);
    if (!frame)
        return std::unexpected(Unprepared{frame.error(), false});
    const auto relative = placeIn(frame->target.folder, documentsPath);
    if (!relative)
        return std::unexpected(
            Unprepared{make_error_code(FileWriterError::urlOutsideOfDocuments), false});
    auto folder = detail::openFolderBeneath(documents, *relative, /*create=*/true);
    if (!folder)
        return std::unexpected(Unprepared{folder.error(), true});
    auto ownName =
        naming(frame->target.collectionName, frame->target.number, frame->target.suggestedFileName);
    return FrameSave{held, std::move(*frame), std::move(*folder), std::move(ownName)};
}

/// Whether a save cut short already put the frame in Documents, under a name it noted or its
/// own.
bool alreadySaved(const FrameSave &save)
{
    auto names = save.frame.namesTried;
    names.push_back(save.ownName);
    return std::ranges::any_of(names, [&](const std::string &name) {
        return holdsExactly(save.folder, name, save.frame.bytes);
    });
}

/// Writes the frame under `name`, never replacing: noted in its file first, so that a save cut
/// short after this is found again.
SaveStep saveUnder(const FrameSave &save, const std::string &name, std::error_code &cause)
{
    // Without a note (a file of the earlier layout, a full disk under the held folder) the
    // frame would be found again under its own name only.
    if (const auto noted = HeldFrames::noteSaving(save.held.file, name);
        noted && name != save.ownName) {
        cause = noted;
        return SaveStep::failed;
    }
    const auto error = detail::writeAtomically(save.folder, name, save.frame.bytes,
                                               detail::Replace::no);
    if (!error || (error == std::errc::file_exists && holdsExactly(save.folder, name,
                                                                   save.frame.bytes))) {
        // Written, or written a moment ago by another copy saving the same frame.
        finish(save);
        return SaveStep::saved;
    }
    if (error != std::errc::file_exists)
        cause = error;
    return error == std::errc::file_exists ? SaveStep::nameTaken : SaveStep::failed;
}

/// The number past every number a file of the collection holds in `folder`, under any
/// extension, as far as the folder can be read.
std::uint64_t pastEveryFile(const detail::FileDescriptor &folder, const std::string &collectionName)
{
    std::uint64_t highest = 0;
    if (const auto names = detail::namesIn(folder))
        for (const auto &name : *names)
            if (const auto number = frameNumberIn(name, collectionName))
                highest = std::max(highest, *number);
    return highest == std::numeric_limits<std::uint64_t>::max() ? highest : highest + 1;
}

/// Where a series' frames that lost their names go on: after the highest number among its
/// frames here and among the files of its folder.
struct SeriesKey
{
    fs::path folder;
    std::string collectionName;
    friend auto operator<=>(const SeriesKey &, const SeriesKey &) = default;
};

/// The bytes of the file `name` in `folder`, never through a link; none when it is no file or
/// cannot be read.
std::optional<std::vector<std::byte>> wholeFile(const detail::FileDescriptor &folder,
                                                const std::string &name)
{
    const detail::FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status{};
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
        struct stat status{};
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

OutsideFolders::OutsideFolders(fs::path records)
    : records_(std::move(records))
{}

OutsideFolders::~OutsideFolders()
{
    for (const auto &[folder, descriptor] : held_)
        ::close(descriptor);
}

std::error_code OutsideFolders::record(const fs::path &folder)
{
    const auto lastError = [] { return std::error_code(errno, std::generic_category()); };
    std::lock_guard lock(mutex_);
    if (held_.contains(folder))
        return {};
    std::error_code error;
    fs::create_directories(records_.parent_path(), error);
    if (::mkdir(records_.c_str(), 0700) != 0 && errno != EEXIST)
        return lastError();
    const detail::FileDescriptor records(
        ::open(records_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (records.get() < 0)
        return lastError();
    // Locked before it has its name: a sweep never meets the record of a live copy unlocked.
    const std::string name = Uuid::random().string();
    const std::string partial = "." + name + ".partial";
    detail::FileDescriptor file(::openat(records.get(), partial.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         0600));
    if (file.get() < 0)
        return lastError();
    const auto failed = [&](std::error_code cause) {
        (void)::unlinkat(records.get(), partial.c_str(), 0);
        return cause;
    };
    if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0)
        return failed(lastError());
    const std::string text = folder.string();
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(file.get(), text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return failed(count < 0 ? lastError() : std::make_error_code(std::errc::io_error));
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(file.get()) != 0)
        return failed(lastError());
    if (::renameat(records.get(), partial.c_str(), records.get(), name.c_str()) != 0)
        return failed(lastError());
    if (::fsync(records.get()) != 0) {
        const auto cause = lastError();
        (void)::unlinkat(records.get(), name.c_str(), 0);
        return cause;
    }
    held_.emplace(folder, file.release());
    return {};
}

RecordedFoldersSwept sweepRecordedFolders(const fs::path &records)
{
    RecordedFoldersSwept swept;
    const detail::FileDescriptor folder(
        ::open(records.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno != ENOENT)
            swept.failed.emplace_back(records, std::error_code(errno, std::generic_category()));
        return swept;
    }
    const auto names = detail::namesIn(folder);
    if (!names) {
        swept.failed.emplace_back(records, names.error());
        return swept;
    }

    // Each record whose copy has ended, held locked while its folder is cleared; the folders of
    // copies still running, left whole.
    struct Stale
    {
        std::string name;
        detail::FileDescriptor file;
        fs::path folder;
    };
    std::vector<Stale> stale;
    std::vector<fs::path> inUse;
    for (const auto &name : *names) {
        detail::FileDescriptor file(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0)
            continue;
        std::string text;
        char buffer[4096];
        for (ssize_t count; (count = ::read(file.get(), buffer, sizeof buffer)) != 0;) {
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (!isPartialName(name))
                inUse.push_back(text);
            continue;
        }
        // Cut short before it was whole: nothing was begun in its folder.
        if (isPartialName(name) || text.empty()) {
            (void)::unlinkat(folder.get(), name.c_str(), 0);
            continue;
        }
        stale.push_back({name, std::move(file), fs::path(text)});
    }

    for (const auto &record : stale) {
        if (std::ranges::find(inUse, record.folder) != inUse.end())
            continue;
        const detail::FileDescriptor outside(
            ::open(record.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::error_code cause;
        if (outside.get() < 0) {
            // A folder that is gone holds nothing of ours any more.
            if (errno != ENOENT)
                cause = std::error_code(errno, std::generic_category());
        } else if (auto temporary = detail::openFolderIn(outside, ".temporary", false)) {
            if (const auto items = detail::namesIn(*temporary)) {
                for (const auto &item : *items) {
                    if (const auto error = detail::removeItem(*temporary, item))
                        cause = error;
                    else
                        ++swept.removed;
                }
                if (!cause && ::unlinkat(outside.get(), ".temporary", AT_REMOVEDIR) != 0 &&
                    errno != ENOENT)
                    cause = std::error_code(errno, std::generic_category());
            } else {
                cause = items.error();
            }
        } else if (temporary.error() != std::errc::no_such_file_or_directory &&
                   temporary.error() != std::errc::too_many_symbolic_link_levels &&
                   temporary.error() != std::errc::not_a_directory) {
            // None, or a link or a file of someone else's there: nothing of ours to clear.
            cause = temporary.error();
        }
        if (cause) {
            swept.failed.emplace_back(record.folder, cause);
            continue;
        }
        (void)::unlinkat(folder.get(), record.name.c_str(), 0);
    }
    if (!stale.empty())
        (void)::fsync(folder.get());
    return swept;
}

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

std::vector<HeldFrameFile> heldFramesLeftBehind(const fs::path &heldFolder,
                                                const fs::path &documents)
{
    std::error_code unreadable;
    return heldFramesLeftBehind(heldFolder, documents, unreadable);
}

std::vector<HeldFrameFile> heldFramesLeftBehind(const fs::path &heldFolder,
                                                const fs::path &documents,
                                                std::error_code &unreadable)
{
    unreadable.clear();
    std::vector<HeldFrameFile> frames;
    const detail::FileDescriptor folder(
        ::open(heldFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        // No folder: no frame was ever held.
        if (errno != ENOENT)
            unreadable = std::error_code(errno, std::generic_category());
        return frames;
    }
    // Alone on the folder, as for the sweep: a running copy may still be holding its frames.
    const int alone = locked(openLockFile(documents), LOCK_EX);
    if (alone < 0)
        return frames;
    struct Unlock
    {
        int descriptor;
        ~Unlock() { ::close(descriptor); }
    } unlock{alone};

    // A folder the disk cannot read is named as such; the frames in it stay for a start that
    // can read it.
    const auto names = detail::namesIn(folder);
    if (!names) {
        unreadable = names.error();
        return frames;
    }
    for (const auto &name : *names) {
        const auto file = heldFolder / name;
        // A frame being kept when the run ended never reached its name: the one it was
        // kept for was still in memory, and is gone with the run.
        if (isPartialName(name)) {
            HeldFrames::release(file);
            continue;
        }
        struct stat status{};
        if (!name.ends_with(".held") ||
            ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        if (auto target = HeldFrames::readTarget(file))
            frames.push_back({file, std::move(*target)});
        else
            frames.push_back({file, {}});
    }
    // In the order the frames were taken: a frame that must move to another number then
    // never takes one a later frame of its series owns.
    std::ranges::sort(frames, [](const HeldFrameFile &a, const HeldFrameFile &b) {
        return std::tie(a.target.folder, a.target.collectionName, a.target.number, a.file) <
               std::tie(b.target.folder, b.target.collectionName, b.target.number, b.file);
    });
    return frames;
}

HeldFramesSaved saveHeldFrames(const std::vector<HeldFrameFile> &frames, const fs::path &documents,
                               const HeldFrameNaming &naming, std::stop_token stop,
                               const std::function<void(std::size_t done)> &progress,
                               bool stopAtFirstFailure, const HeldFrameNumberKept &keptBySeries)
{
    HeldFramesSaved result;
    const auto root = detail::openFolderBeneath(documents, {}, /*create=*/false);
    std::map<SeriesKey, std::uint64_t> nextNumber;
    for (const auto &held : frames) {
        auto &next = nextNumber[{held.target.folder, held.target.collectionName}];
        next = std::max(next, held.target.number + 1);
    }
    std::size_t done = 0;
    const auto savedOne = [&](const FrameSave &save) {
        ++result.saved;
        if (std::ranges::find(result.folders, save.frame.target.folder) == result.folders.end())
            result.folders.push_back(save.frame.target.folder);
    };
    const auto tell = [&] {
        if (progress)
            progress(++done);
    };
    // A frame that can never be saved in this run (its folder outside Documents, its file
    // unreadable, no free name) is tried no more: its file stays for the next start.
    const auto giveUp = [&](const HeldFrameFile &held, std::error_code why) {
        result.givenUp.push_back(held.file);
        result.givenUpCause = why;
    };
    const auto unprepared = [&](const HeldFrameFile &held, const Unprepared &why) {
        if (!why.theDisk) {
            giveUp(held, why.cause);
            return false;
        }
        ++result.remaining;
        result.cause = why.cause;
        return stopAtFirstFailure;
    };
    // The disk refused a frame: with stopAtFirstFailure the rest stay as they are, every
    // frame not saved counted as remaining.
    const auto givenUp = [&] {
        result.remaining = frames.size() - result.saved - result.givenUp.size();
        return result;
    };

    // Each frame under its own name first, so that one that lost its name takes no number a
    // frame after it still owns.
    std::vector<const HeldFrameFile *> moving;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const auto &held = frames[index];
        if (stop.stop_requested())
            return result;
        auto save = root ? prepare(held, *root, documents, naming)
                         : std::expected<FrameSave, Unprepared>(
                               std::unexpect, Unprepared{root.error(), true});
        if (!save) {
            if (unprepared(held, save.error()))
                return givenUp();
        } else if (alreadySaved(*save)) {
            finish(*save);
            savedOne(*save);
        } else if (isTaken(save->folder, save->ownName)) {
            moving.push_back(&held);
            continue;
        } else {
            switch (saveUnder(*save, save->ownName, result.cause)) {
            case SaveStep::saved:
                savedOne(*save);
                break;
            case SaveStep::nameTaken:
                moving.push_back(&held);
                continue;
            case SaveStep::failed:
                if (stopAtFirstFailure)
                    return givenUp();
                ++result.remaining;
                break;
            }
        }
        tell();
    }

    for (std::size_t index = 0; index < moving.size(); ++index) {
        const auto *held = moving[index];
        if (stop.stop_requested())
            return result;
        auto save = prepare(*held, *root, documents, naming);
        if (!save) {
            if (unprepared(*held, save.error()))
                return givenUp();
            tell();
            continue;
        }
        // Past the frames of its series here and every file of its folder: a number no file
        // holds under any extension, taken in the order the frames were.
        const auto &collectionName = save->frame.target.collectionName;
        auto &number = nextNumber[{held->target.folder, collectionName}];
        number = std::max(number, pastEveryFile(save->folder, collectionName));
        bool saved = false;
        bool refused = false;
        // The name a running series moved it to, after the highest it had handed out, if
        // that is still free.
        const auto kept = [&](std::uint64_t candidate) {
            return keptBySeries && keptBySeries(held->target.folder, collectionName, candidate);
        };
        const auto noted = save->frame.namesTried.empty()
                               ? std::nullopt
                               : frameNumberIn(save->frame.namesTried.back(), collectionName);
        if (!save->frame.namesTried.empty() &&
            !isTaken(save->folder, save->frame.namesTried.back()) && !(noted && kept(*noted))) {
            const auto step = saveUnder(*save, save->frame.namesTried.back(), result.cause);
            if (step == SaveStep::saved) {
                savedOne(*save);
                tell();
                continue;
            }
            refused = step == SaveStep::failed;
        }
        for (std::uint64_t tried = 0; !refused && tried < numbersTried; ++tried, ++number) {
            const auto name = naming(save->frame.target.collectionName, number,
                                     save->frame.target.suggestedFileName);
            if (kept(number))
                continue;
            // Taken meanwhile: past whatever the folder holds now.
            if (isTaken(save->folder, name)) {
                number = std::max(number, pastEveryFile(save->folder, collectionName) - 1);
                continue;
            }
            const auto step = saveUnder(*save, name, result.cause);
            if (step == SaveStep::nameTaken) {
                number = std::max(number, pastEveryFile(save->folder, collectionName) - 1);
                continue;
            }
            if (step == SaveStep::saved) {
                saved = true;
                savedOne(*save);
                ++number;
            }
            refused = step == SaveStep::failed;
            break;
        }
        if (!saved) {
            if (refused && stopAtFirstFailure)
                return givenUp();
            if (refused)
                ++result.remaining;
            else
                giveUp(*held, std::make_error_code(std::errc::file_exists));
        }
        tell();
    }
    if (result.remaining == 0)
        result.cause.clear();
    return result;
}

HeldFramesSaved saveHeldFrames(const fs::path &heldFolder, const fs::path &documents,
                               const HeldFrameNaming &naming)
{
    return saveHeldFrames(heldFramesLeftBehind(heldFolder, documents), documents, naming);
}

} // namespace orbiscribe
