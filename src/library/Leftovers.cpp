// What an interrupted run of the program leaves in the Documents folder, and its removal.
#include "library/Leftovers.h"

#include "platform/storage/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
/// cannot be.
int openLockFile(const fs::path &documents)
{
    const auto folder = temporaryFolder(documents);
    if (!folder)
        return -1;
    return ::open((*folder / lockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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

/// The latest change to the item or anything in it; none when it cannot be read.
std::optional<fs::file_time_type> lastChange(const fs::path &item)
{
    std::error_code error;
    auto latest = fs::last_write_time(item, error);
    if (error)
        return std::nullopt;
    if (fs::is_directory(fs::symlink_status(item, error))) {
        for (fs::recursive_directory_iterator entry(item, error), end; !error && entry != end;
             entry.increment(error)) {
            std::error_code ignored;
            const auto changed = fs::last_write_time(entry->path(), ignored);
            if (!ignored && changed > latest)
                latest = changed;
        }
    }
    return latest;
}

bool removeIfOld(const fs::path &item, fs::file_time_type before)
{
    const auto changed = lastChange(item);
    if (!changed || *changed > before)
        return false;
    std::error_code error;
    return fs::remove_all(item, error) > 0 && !error;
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

    const auto before = fs::file_time_type::clock::now() - spare;
    std::size_t removed = 0;
    std::error_code error;

    const auto temporary = documents / ".temporary";
    if (fs::is_directory(fs::symlink_status(temporary, error))) {
        for (fs::directory_iterator entry(temporary, error), end; !error && entry != end;
             entry.increment(error))
            if (entry->path().filename() != lockName)
                removed += removeIfOld(entry->path(), before) ? 1 : 0;
    }

    error.clear();
    for (fs::recursive_directory_iterator entry(documents,
                                                fs::directory_options::skip_permission_denied,
                                                error),
         end;
         !error && entry != end; entry.increment(error)) {
        if (!isPartialName(entry->path().filename().string()))
            continue;
        const auto path = entry->path();
        std::error_code ignored;
        if (entry->is_directory(ignored))
            entry.disable_recursion_pending();
        removed += removeIfOld(path, before) ? 1 : 0;
    }
    return removed;
}

} // namespace orbiscribe
