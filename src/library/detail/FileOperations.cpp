// File operations that never leave half a file behind and never replace what they must not.
#include "library/detail/FileOperations.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <utility>

namespace orbiscribe::detail {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

/// A hidden name beside `path` that no listing shows as an image (its extension is not one).
std::filesystem::path temporarySibling(const std::filesystem::path &path)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const auto tag = std::to_string(random()) + "-" + std::to_string(counter++);
    return path.parent_path() / ("." + path.filename().string() + "." + tag + ".partial");
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor)
        : descriptor_(descriptor)
    {}
    ~FileDescriptor()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return descriptor_; }
    /// Closes now, answering the error that close reports (a delayed write error on NFS).
    std::error_code close()
    {
        const int descriptor = std::exchange(descriptor_, -1);
        return ::close(descriptor) == 0 ? std::error_code{} : lastError();
    }

private:
    int descriptor_;
};

std::error_code writeAll(int descriptor, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code syncFile(const std::filesystem::path &path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return lastError();
    if (::fsync(file.get()) != 0)
        return lastError();
    return file.close();
}

/// Makes a rename in `folder` durable. File systems that cannot sync a folder are left be.
void syncFolder(const std::filesystem::path &folder)
{
    FileDescriptor directory(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

void removeQuietly(const std::filesystem::path &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

/// Copies `from` to a fresh temporary name beside `to` and syncs it; answers that name.
std::error_code copyToTemporary(const std::filesystem::path &from, const std::filesystem::path &to,
                                std::filesystem::path &temporary)
{
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(from, error);
    if (error)
        return error;
    temporary = temporarySibling(to);
    if (isFolder) {
        std::filesystem::copy(from, temporary, std::filesystem::copy_options::recursive, error);
    } else {
        std::filesystem::copy_file(from, temporary, std::filesystem::copy_options::none, error);
        if (!error)
            error = syncFile(temporary);
    }
    if (error)
        removeQuietly(temporary);
    return error;
}

} // namespace

std::error_code writeAtomically(const std::filesystem::path &path,
                                std::span<const std::byte> bytes, Replace replace)
{
    const auto temporary = temporarySibling(path);
    // 0666 less the umask: the exposure gets the permissions any new file of the user gets.
    FileDescriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return lastError();
    std::error_code error = writeAll(file.get(), bytes);
    if (!error && ::fsync(file.get()) != 0)
        error = lastError();
    if (const auto closeError = file.close(); !error)
        error = closeError;
    if (!error) {
        if (replace == Replace::yes)
            error = ::rename(temporary.c_str(), path.c_str()) == 0 ? std::error_code{} : lastError();
        else
            error = renameNoReplace(temporary, path);
    }
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(path.parent_path());
    return {};
}

std::error_code renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return lastError();

    // The file system cannot rename without replacing. A file can still be linked, which
    // fails on an existing name; a folder is checked first, which leaves a short race.
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(from, error))) {
        if (::link(from.c_str(), to.c_str()) != 0)
            return lastError();
        ::unlink(from.c_str());
        return {};
    }
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error)))
        return std::make_error_code(std::errc::file_exists);
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : lastError();
}

std::error_code moveItem(const std::filesystem::path &from, const std::filesystem::path &to)
{
    // A file written a moment ago (a video, a stack) reaches the disk before it is reported
    // moved into place.
    std::error_code error;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(from, error)))
        if ((error = syncFile(from)))
            return error;
    error = renameNoReplace(from, to);
    if (!error) {
        // The new name is on the disk before the move is reported done.
        syncFolder(to.parent_path());
        return error;
    }
    if (error != std::errc::cross_device_link)
        return error;

    // Across file systems: the source goes only once the whole copy stands at `to`.
    if ((error = copyItem(from, to)))
        return error;
    std::filesystem::remove_all(from, error);
    return error;
}

std::error_code copyItem(const std::filesystem::path &from, const std::filesystem::path &to)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error)))
        return std::make_error_code(std::errc::file_exists);
    std::filesystem::path temporary;
    if ((error = copyToTemporary(from, to, temporary)))
        return error;
    if ((error = renameNoReplace(temporary, to))) {
        removeQuietly(temporary);
        return error;
    }
    syncFolder(to.parent_path());
    return {};
}

} // namespace orbiscribe::detail
