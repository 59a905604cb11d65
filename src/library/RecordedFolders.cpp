// The folders outside Documents that a run makes videos in, and their clearing.
#include "library/RecordedFolders.h"

#include "foundation/Uuid.h"
#include "library/detail/FileOperations.h"
#include "library/detail/LeftoverFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

using detail::isPartialName;

} // namespace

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

} // namespace orbiscribe
