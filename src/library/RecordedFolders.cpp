// The folders outside Documents that a run makes videos in, and their clearing.
#include "library/RecordedFolders.h"

#include "foundation/Uuid.h"
#include "library/TemporaryItemFolder.h"
#include "library/detail/FileOperations.h"
#include "library/detail/LeftoverFiles.h"
#include "platform/io/DescriptorIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <expected>
#include <string>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

/// How long a record being made may stand unlocked and unfinished before it is taken for one a
/// kill cut short.
constexpr std::chrono::seconds recordBeingMade{60};

bool isStale(int file)
{
    struct stat status{};
    if (::fstat(file, &status) != 0)
        return false;
    const auto changed = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    return std::chrono::system_clock::now() - changed > recordBeingMade;
}

/// A record found in the records' folder: the folder it names, and whether the copy that made
/// it still runs (its lock is held). A record whose copy has ended stays locked by this
/// process, exclusively, as long as `file` is open.
struct FoundRecord
{
    std::string name;
    detail::FileDescriptor file;
    fs::path folder;
    bool live = false;
};

/// The records in the open folder `records`, but for those named in `passedBy` (this copy's own,
/// whose locks it holds itself). A record a kill cut short before it was whole goes, once it has
/// stood a while unlocked: nothing was begun in its folder.
std::vector<FoundRecord> recordsIn(const detail::FileDescriptor &records,
                                   const std::vector<std::string> &passedBy,
                                   std::error_code &unreadable)
{
    std::vector<FoundRecord> found;
    const auto names = detail::namesIn(records);
    if (!names) {
        unreadable = names.error();
        return found;
    }
    for (const auto &name : *names) {
        if (std::ranges::find(passedBy, name) != passedBy.end())
            continue;
        detail::FileDescriptor file(
            ::openat(records.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0)
            continue;
        // A record that cannot be read may be a running copy's: no folder is cleared then.
        const auto read = readToEnd<std::string>(file.get());
        if (!read) {
            unreadable = read.error();
            continue;
        }
        const std::string &text = *read;
        const bool live = ::flock(file.get(), LOCK_EX | LOCK_NB) != 0;
        if (live) {
            if (!detail::isPartialName(name))
                found.push_back({name, detail::FileDescriptor(), fs::path(text), true});
            continue;
        }
        if (detail::isPartialName(name) || text.empty()) {
            // A copy making a record locks it a moment after it is made: one that has not
            // changed for a while was cut short by a kill.
            if (isStale(file.get()))
                (void)::unlinkat(records.get(), name.c_str(), 0);
            continue;
        }
        found.push_back({name, std::move(file), fs::path(text), false});
    }
    return found;
}

/// Whether a running copy has recorded `folder`.
bool isInUse(const std::vector<FoundRecord> &records, const fs::path &folder)
{
    return std::ranges::any_of(
        records, [&](const FoundRecord &record) { return record.live && record.folder == folder; });
}

/// The folder at the absolute path `folder`, opened from the root without following a link at
/// any step.
std::expected<detail::FileDescriptor, std::error_code> openWithoutLinks(const fs::path &folder)
{
    if (!folder.is_absolute())
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    const detail::FileDescriptor root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return std::unexpected(lastError());
    return detail::openFolderBeneath(root, folder.relative_path(), /*create=*/false);
}

/// Whether `error` says there is no folder (or no ".temporary") of the program's there: none,
/// a link, a file, or a way through "..".
bool isNothingOfOurs(std::error_code error)
{
    return error == std::errc::no_such_file_or_directory ||
           error == std::errc::too_many_symbolic_link_levels ||
           error == std::errc::not_a_directory || error == std::errc::cross_device_link ||
           error == std::errc::invalid_argument;
}

/// What clearing a recorded folder came to.
struct Cleared
{
    std::size_t removed = 0;
    /// Items of the program's own that stay (changed within the spare time, or not removable):
    /// the record stays for a later start.
    bool ownItemsLeft = false;
    std::error_code cause;
};

/// Removes the items in the open folder that `isOwn` proves the program's own and that changed
/// before `before`, counting them in `cleared`; false where the folder cannot be listed.
template <class IsOwn>
bool removeOwnItems(const detail::FileDescriptor &folder, IsOwn isOwn, detail::LeftoverTime before,
                    Cleared &cleared)
{
    const auto names = detail::namesIn(folder);
    if (!names) {
        cleared.cause = names.error();
        return false;
    }
    for (const auto &name : *names) {
        if (!isOwn(folder, name))
            continue;
        if (detail::removeIfOld(folder, name, before))
            ++cleared.removed;
        else
            cleared.ownItemsLeft = true;
    }
    return true;
}

/// Removes the program's own items that changed before `before`: where a finished video was
/// being moved into `folder` (ExportMove), the copy under the program's partial name; in its
/// ".temporary", the stacks and videos, and then that ".temporary" where the program made it
/// and it is empty.
Cleared clearFolder(const fs::path &folder, detail::LeftoverTime before)
{
    Cleared cleared;
    const auto outside = openWithoutLinks(folder);
    if (!outside) {
        if (!isNothingOfOurs(outside.error()))
            cleared.cause = outside.error();
        return cleared;
    }
    if (!removeOwnItems(*outside, &detail::isOwnPartialFile, before, cleared))
        return cleared;
    const auto temporary = detail::openFolderIn(*outside, ".temporary", /*create=*/false);
    if (!temporary) {
        if (!isNothingOfOurs(temporary.error()))
            cleared.cause = temporary.error();
        return cleared;
    }
    if (removeOwnItems(*temporary, &TemporaryItemFolder::isOwnItem, before, cleared))
        (void)TemporaryItemFolder::removeOwnTemporaryFolder(*outside);
    return cleared;
}

/// Whether an item of the program's own is in the open folder `outside`: a move's partial copy,
/// or a stack or video in its ".temporary".
bool holdsOwnItems(const detail::FileDescriptor &outside)
{
    const auto here = detail::namesIn(outside);
    if (here && std::ranges::any_of(*here, [&](const std::string &name) {
            return detail::isOwnPartialFile(outside, name);
        }))
        return true;
    const auto temporary = detail::openFolderIn(outside, ".temporary", /*create=*/false);
    if (!temporary)
        return false;
    const auto names = detail::namesIn(*temporary);
    return names && std::ranges::any_of(*names, [&](const std::string &name) {
               return TemporaryItemFolder::isOwnItem(*temporary, name);
           });
}

} // namespace

OutsideFolders::OutsideFolders(fs::path records)
    : records_(std::move(records))
{}

OutsideFolders::~OutsideFolders()
{
    // A normal end: this copy works in none of its folders any more.
    const detail::FileDescriptor records(
        ::open(records_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> own;
    for (const auto &[given, record] : held_)
        own.push_back(record.name);
    std::error_code unreadable;
    const auto others = records.get() < 0 ? std::vector<FoundRecord>()
                                          : recordsIn(records, own, unreadable);
    for (const auto &[given, record] : held_) {
        // Another running copy's folder is its own to clear; otherwise the program's empty
        // ".temporary" goes, and the record stays only for what the next start must clear.
        bool keep = false;
        if (!isInUse(others, record.folder)) {
            if (const auto outside = openWithoutLinks(record.folder)) {
                (void)TemporaryItemFolder::removeOwnTemporaryFolder(*outside);
                keep = holdsOwnItems(*outside);
            }
        }
        if (!keep && records.get() >= 0)
            (void)::unlinkat(records.get(), record.name.c_str(), 0);
        ::close(record.descriptor);
    }
    if (records.get() >= 0 && !held_.empty())
        (void)::fsync(records.get());
}

std::error_code OutsideFolders::record(const fs::path &folder)
{
    std::lock_guard lock(mutex_);
    if (held_.contains(folder))
        return {};
    // As it resolves now: a later start reaches it without following a link.
    std::error_code error;
    auto resolved = fs::weakly_canonical(fs::absolute(folder, error), error);
    if (error)
        resolved = folder.lexically_normal();
    fs::create_directories(records_.parent_path(), error);
    if (::mkdir(records_.c_str(), 0700) != 0 && errno != EEXIST)
        return lastError();
    const detail::FileDescriptor records(
        ::open(records_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (records.get() < 0)
        return lastError();
    // Locked before it has its name: a sweep never meets the record of a live copy unlocked.
    std::string name = Uuid::random().string();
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
    if (const auto unwritten = writeAll(file.get(), resolved.string()))
        return failed(unwritten);
    if (::fsync(file.get()) != 0)
        return failed(lastError());
    // Never over another record, whoever made it.
    for (std::error_code renamed = detail::renameNoReplace(records, partial, name); renamed;
         renamed = detail::renameNoReplace(records, partial, name)) {
        if (renamed != std::errc::file_exists)
            return failed(renamed);
        name = Uuid::random().string();
    }
    if (::fsync(records.get()) != 0) {
        const auto cause = lastError();
        (void)::unlinkat(records.get(), name.c_str(), 0);
        return cause;
    }
    held_.emplace(folder, Record{resolved, name, file.release()});
    return {};
}

RecordedFolderLeftovers::RecordedFolderLeftovers(fs::path records, std::chrono::seconds spare)
    : records_(std::move(records))
    , spare_(spare)
{}

RecordedFoldersSwept RecordedFolderLeftovers::sweep() const
{
    RecordedFoldersSwept swept;
    const detail::FileDescriptor folder(
        ::open(records_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        if (errno != ENOENT)
            swept.failed.emplace_back(records_, lastError());
        return swept;
    }
    // Each record whose copy has ended is held locked while its folder is cleared; the folders
    // of copies still running are left whole.
    std::error_code unreadable;
    const auto records = recordsIn(folder, {}, unreadable);
    if (unreadable) {
        swept.failed.emplace_back(records_, unreadable);
        return swept;
    }
    const auto before = std::chrono::system_clock::now() - spare_;
    bool changed = false;
    for (const auto &record : records) {
        if (record.live || isInUse(records, record.folder))
            continue;
        const auto cleared = clearFolder(record.folder, before);
        swept.removed += cleared.removed;
        if (cleared.cause) {
            swept.failed.emplace_back(record.folder, cleared.cause);
            continue;
        }
        if (cleared.ownItemsLeft)
            continue;
        (void)::unlinkat(folder.get(), record.name.c_str(), 0);
        changed = true;
    }
    if (changed)
        (void)::fsync(folder.get());
    return swept;
}

} // namespace orbiscribe
