// What the sweeps of an interrupted run's leftovers share.
#include "library/detail/LeftoverFiles.h"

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

int openLockFile(const fs::path &documents)
{
    if (!temporaryFolder(documents))
        return -1;
    const auto folder = openFolderBeneath(documents, ".temporary", /*create=*/false);
    if (!folder)
        return -1;
    return ::openat(folder->get(), lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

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

bool isPartialName(const std::string &name)
{
    constexpr std::string_view suffix = ".partial";
    return name.size() > suffix.size() + 1 && name.front() == '.' && name.ends_with(suffix);
}

bool holdsExactly(const FileDescriptor &folder, const std::string &name,
                  std::span<const std::byte> bytes)
{
    const FileDescriptor file(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != bytes.size())
        return false;
    std::vector<std::byte> buffer(std::min<std::size_t>(bytes.size(), std::size_t{1} << 20));
    std::size_t compared = 0;
    while (compared < bytes.size()) {
        const ssize_t read =
            ::read(file.get(), buffer.data(), std::min(buffer.size(), bytes.size() - compared));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0 || !std::equal(buffer.begin(), buffer.begin() + read,
                                     bytes.begin() + static_cast<std::ptrdiff_t>(compared)))
            return false;
        compared += static_cast<std::size_t>(read);
    }
    return true;
}

} // namespace orbiscribe::detail
