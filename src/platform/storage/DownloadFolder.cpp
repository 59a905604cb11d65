// The camera's private download folders in the temporary folder.
#include "platform/storage/DownloadFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace orbiscribe {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

/// The folders this process made, each open and locked until the process ends; one that has
/// been removed lets go of its lock at the next make.
struct Claims
{
    std::mutex mutex;
    std::vector<int> descriptors;

    void keep(int descriptor)
    {
        std::lock_guard lock(mutex);
        std::erase_if(descriptors, [](int held) {
            struct stat status{};
            if (::fstat(held, &status) == 0 && status.st_nlink > 0)
                return false;
            ::close(held);
            return true;
        });
        descriptors.push_back(descriptor);
    }
};

Claims &claims()
{
    // Never destroyed: the locks hold until the process itself ends.
    static auto *held = new Claims;
    return *held;
}

} // namespace

std::expected<std::filesystem::path, std::error_code>
makeDownloadFolder(const std::filesystem::path &temporary, std::string_view prefix)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string pattern = (temporary / (std::string(prefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return std::unexpected(lastError());
        const int folder = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return std::unexpected(lastError());
        // Shared, as the folder is this copy's; a start that claimed it a moment ago (and is
        // clearing it away) holds it exclusively: a fresh name then.
        if (::flock(folder, LOCK_SH | LOCK_NB) != 0) {
            ::close(folder);
            continue;
        }
        struct stat status{};
        if (::fstat(folder, &status) != 0 || status.st_nlink == 0) {
            ::close(folder);
            continue;
        }
        claims().keep(folder);
        return std::filesystem::path(pattern);
    }
    return std::unexpected(std::make_error_code(std::errc::resource_unavailable_try_again));
}

bool isDownloadFolderName(std::string_view name, std::string_view prefix)
{
    return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
           std::ranges::all_of(name.substr(prefix.size()), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
}

int claimDownloadFolder(int temporary, std::string_view name)
{
    const std::string entry(name);
    const int folder =
        ::openat(temporary, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return -1;
    struct stat status{};
    if (::fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        ::close(folder);
        errno = EPERM;
        return -1;
    }
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(folder);
        errno = error;
        return -1;
    }
    return folder;
}

} // namespace orbiscribe
