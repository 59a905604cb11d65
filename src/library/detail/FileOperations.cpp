// File operations that never leave half a file behind and never replace what they must not.
#include "library/detail/FileOperations.h"

#include "platform/io/DescriptorIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbiscribe::detail {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::mutex faultsMutex;
std::shared_ptr<const FileCallFaults> installedFaults;

/// The error the installed faults give `call`, or none.
std::error_code injected(FileCall call)
{
    std::shared_ptr<const FileCallFaults> faults;
    {
        std::lock_guard lock(faultsMutex);
        faults = installedFaults;
    }
    return faults && *faults ? (*faults)(call) : std::error_code{};
}

std::filesystem::path temporarySibling(const std::filesystem::path &path)
{
    return path.parent_path() / partialName(path.filename().string());
}

/// The bytes written in full, unless the faults of a failing disk refuse them first.
std::error_code writeBytes(int descriptor, std::span<const std::byte> bytes)
{
    if (auto error = injected(FileCall::write))
        return error;
    return writeAll(descriptor, bytes);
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

/// Makes a rename in the open folder durable. File systems that cannot sync a folder at all
/// are left be; any other failure (an I/O error) leaves the new name unsure and is answered.
std::error_code syncFolder(int folder)
{
    if (auto error = injected(FileCall::folderSync))
        return error;
    if (::fsync(folder) == 0 || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)
        return {};
    return lastError();
}

/// Makes a rename in `folder` durable as far as it can; for moves and copies, whose source is
/// gone or kept either way.
void syncFolder(const std::filesystem::path &folder)
{
    FileDescriptor directory(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        (void)syncFolder(directory.get());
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

/// Renames `from` in the folder `fromFolder` to `to` in `toFolder` (AT_FDCWD: paths as
/// they stand) without replacing anything at `to`.
std::error_code renameNoReplaceAt(int fromFolder, const char *from, int toFolder, const char *to)
{
    // An injected failure stands for the rename's own answer.
    const auto renameFault = injected(FileCall::rename);
    int cause = renameFault.value();
    if (!renameFault) {
        if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
            return {};
        cause = errno;
    }
    if (cause != EINVAL && cause != ENOSYS && cause != EOPNOTSUPP)
        return {cause, std::generic_category()};

    // The file system cannot rename without replacing. A file can still be linked, which
    // fails on an existing name; a folder, or a file on a file system without hard links, is
    // checked first, which leaves a short race.
    struct stat status{};
    if (::fstatat(fromFolder, from, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return lastError();
    if (!S_ISDIR(status.st_mode)) {
        const auto linkError = injected(FileCall::link);
        if (!linkError && ::linkat(fromFolder, from, toFolder, to, 0) == 0) {
            ::unlinkat(fromFolder, from, 0);
            return {};
        }
        const int linkCause = linkError ? linkError.value() : errno;
        if (linkCause != EPERM && linkCause != ENOSYS && linkCause != EOPNOTSUPP)
            return {linkCause, std::generic_category()};
    }
    if (::fstatat(toFolder, to, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return std::make_error_code(std::errc::file_exists);
    if (errno != ENOENT)
        return lastError();
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? std::error_code{} : lastError();
}

/// Opens one folder `name` in `parent` without following a link, creating it when asked.
std::expected<FileDescriptor, std::error_code> openStep(int parent, const std::string &name,
                                                        bool create)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor folder(::openat(parent, name.c_str(), flags));
    if (folder.get() < 0 && errno == ENOENT && create) {
        if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
            return std::unexpected(lastError());
        folder = FileDescriptor(::openat(parent, name.c_str(), flags));
    }
    if (folder.get() < 0) {
        // A link answers ELOOP, or ENOTDIR where O_DIRECTORY is looked at first.
        struct stat status{};
        if (errno == ENOTDIR && ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode))
            return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
        return std::unexpected(lastError());
    }
    return folder;
}

/// The whole way in one call where the kernel has openat2; none where it has not (ENOSYS),
/// nor where the way has to be created.
std::expected<FileDescriptor, std::error_code> openBeneath(int root,
                                                           const std::filesystem::path &relative)
{
    if (auto error = injected(FileCall::openBeneath))
        return std::unexpected(error);
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long descriptor = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (descriptor < 0)
        return std::unexpected(lastError());
    return FileDescriptor(static_cast<int>(descriptor));
}

/// writeAtomically for whatever `fill` puts into the new file: the bytes of a write, or
/// a copy of another file.
std::error_code createAtomically(int folder, const std::string &name,
                                 const std::function<std::error_code(int file)> &fill,
                                 Replace replace)
{
    const auto temporary = partialName(name);
    if (auto error = injected(FileCall::create))
        return error;
    // 0666 less the umask: the exposure gets the permissions any new file of the user gets.
    FileDescriptor file(::openat(folder, temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0)
        return lastError();
    std::error_code error = fill(file.get());
    if (!error) {
        if ((error = injected(FileCall::fsync)); !error && ::fsync(file.get()) != 0)
            error = lastError();
    }
    const auto closeFault = injected(FileCall::close);
    if (const auto closeError = file.close(); !error)
        error = closeFault ? closeFault : closeError;
    if (!error) {
        if (replace == Replace::no)
            error = renameNoReplaceAt(folder, temporary.c_str(), folder, name.c_str());
        else if ((error = injected(FileCall::rename)); !error)
            error = ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0
                        ? std::error_code{}
                        : lastError();
    }
    if (error) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return error;
    }
    if ((error = syncFolder(folder))) {
        // The new name may not survive a power cut: the write failed. A new file goes again,
        // so that the caller's next attempt finds the name free; a replaced one cannot.
        if (replace == Replace::no)
            ::unlinkat(folder, name.c_str(), 0);
        return error;
    }
    return {};
}

/// Copies what is left of the open file `from` into the open file `to`.
std::error_code copyContents(int from, int to)
{
    std::vector<std::byte> buffer(std::size_t{1} << 20);
    return readInPieces(from, buffer,
                        [to](std::span<const std::byte> piece) { return writeBytes(to, piece); });
}

/// The names in the open folder, without "." and "..".
std::expected<std::vector<std::string>, std::error_code> namesIn(int folder)
{
    // The listing reads through a descriptor of its own, which closedir closes.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return std::unexpected(lastError());
    DIR *directory = ::fdopendir(listed);
    if (!directory) {
        const auto error = lastError();
        ::close(listed);
        return std::unexpected(error);
    }
    std::vector<std::string> names;
    if (auto error = injected(FileCall::list)) {
        ::closedir(directory);
        return std::unexpected(error);
    }
    errno = 0;
    while (const dirent *entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const auto error = lastError();
    ::closedir(directory);
    if (error)
        return std::unexpected(error);
    return names;
}

std::error_code removeAt(int folder, const std::string &name);

/// Empties the open folder, never following a link in it.
std::error_code removeContents(int folder)
{
    const auto names = namesIn(folder);
    if (!names)
        return names.error();
    for (const auto &name : *names)
        if (auto error = removeAt(folder, name))
            return error;
    return {};
}

/// Removes `name` in `folder`, a folder with all it holds. A link is removed, never followed,
/// also when a folder is swapped for one on the way.
std::error_code removeAt(int folder, const std::string &name)
{
    for (int attempt = 0;; ++attempt) {
        if (::unlinkat(folder, name.c_str(), 0) == 0)
            return {};
        if (errno != EISDIR)
            return lastError();
        FileDescriptor inner(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() < 0) {
            // Swapped for a link or a file since: unlinked as that, on the next round.
            if ((errno == ELOOP || errno == ENOTDIR) && attempt < 3)
                continue;
            return lastError();
        }
        if (auto error = removeContents(inner.get()))
            return error;
        return ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 ? std::error_code{}
                                                                   : lastError();
    }
}

/// Opens `name` in `folder` to read it, or a folder to list it, without following a link
/// (too_many_symbolic_link_levels) and without waiting for a writer to a pipe.
FileDescriptor openNoFollow(int folder, const char *name)
{
    return FileDescriptor(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

/// Copies the open file or folder `from` to `name` in `folder`; the copy appears under
/// `name` only when it is complete and on the disk. A link inside a folder is copied as the
/// same link, never followed.
std::error_code copyOpened(int from, int folder, const std::string &name)
{
    struct stat status{};
    if (::fstat(from, &status) != 0)
        return lastError();
    struct stat existing{};
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return std::make_error_code(std::errc::file_exists);
    // The copy keeps the source's permissions, as copying a file always did here.
    const mode_t permissions = status.st_mode & 07777;
    if (S_ISREG(status.st_mode))
        return createAtomically(
            folder, name,
            [from, permissions](int file) {
                if (auto error = copyContents(from, file))
                    return error;
                return ::fchmod(file, permissions) == 0 ? std::error_code{} : lastError();
            },
            Replace::no);
    if (!S_ISDIR(status.st_mode))
        return std::make_error_code(std::errc::operation_not_supported);

    // A folder is filled under a temporary name, each file in it whole, and then renamed.
    const auto temporary = partialName(name);
    if (::mkdirat(folder, temporary.c_str(), 0777) != 0)
        return lastError();
    auto copy = [&]() -> std::error_code {
        auto into = openStep(folder, temporary, /*create=*/false);
        if (!into)
            return into.error();
        const auto names = namesIn(from);
        if (!names)
            return names.error();
        for (const auto &item : *names) {
            const auto inner = openNoFollow(from, item.c_str());
            if (inner.get() < 0 && errno == ELOOP) {
                std::string target(PATH_MAX, '\0');
                const ssize_t length =
                    ::readlinkat(from, item.c_str(), target.data(), target.size());
                if (length < 0)
                    return lastError();
                target.resize(static_cast<std::size_t>(length));
                if (::symlinkat(target.c_str(), into->get(), item.c_str()) != 0)
                    return lastError();
                continue;
            }
            if (inner.get() < 0)
                return lastError();
            if (auto error = copyOpened(inner.get(), into->get(), item))
                return error;
        }
        if (::fchmod(into->get(), permissions) != 0)
            return lastError();
        return renameNoReplaceAt(folder, temporary.c_str(), folder, name.c_str());
    };
    if (auto error = copy()) {
        (void)removeAt(folder, temporary);
        return error;
    }
    // As for a file: a copy whose name may not survive a power cut is no copy.
    if (auto error = syncFolder(folder)) {
        (void)removeAt(folder, name);
        return error;
    }
    return {};
}

} // namespace

/// The tag that makes a partial name the program's: no other program writes it.
static constexpr std::string_view partialTag = "orbiscribe-";
static constexpr std::string_view partialSuffix = ".partial";

std::string partialName(const std::string &name)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const auto tag =
        std::string(partialTag) + std::to_string(random()) + "-" + std::to_string(counter++);
    // Of a long name the start only, so that it is no longer than a name the disk takes (a
    // frame named to the disk's longest still has a partial name).
    constexpr std::size_t longestKept = 64;
    auto kept = name.substr(0, longestKept);
    // Never half a letter of more than one byte.
    if (kept.size() < name.size())
        while (!kept.empty() && (static_cast<unsigned char>(name[kept.size()]) & 0xC0) == 0x80)
            kept.pop_back();
    return "." + kept + "." + tag + std::string(partialSuffix);
}

std::optional<std::string> partialTarget(const std::string &name, PartialNames accepted)
{
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(partialSuffix))
        return std::nullopt;
    // "<name>.<tag>", the tag being "orbiscribe-", digits, "-" and digits.
    const std::string_view inner =
        std::string_view(name).substr(1, name.size() - 1 - partialSuffix.size());
    const auto dot = inner.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    auto tag = inner.substr(dot + 1);
    if (tag.starts_with(partialTag))
        tag.remove_prefix(partialTag.size());
    else if (accepted != PartialNames::alsoUntagged)
        return std::nullopt;
    const auto dash = tag.find('-');
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !digits(tag.substr(0, dash)) ||
        !digits(tag.substr(dash + 1)))
        return std::nullopt;
    return std::string(inner.substr(0, dot));
}

FileDescriptor::~FileDescriptor()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

FileDescriptor::FileDescriptor(FileDescriptor &&other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1))
{}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

std::error_code FileDescriptor::close()
{
    const int descriptor = std::exchange(descriptor_, -1);
    return ::close(descriptor) == 0 ? std::error_code{} : lastError();
}

std::expected<FileDescriptor, std::error_code>
openFolderBeneath(const std::filesystem::path &root, const std::filesystem::path &relative,
                  bool create)
{
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return std::unexpected(lastError());
    if (relative.empty())
        return folder;
    return openFolderBeneath(folder, relative, create);
}

std::expected<FileDescriptor, std::error_code>
openFolderBeneath(const FileDescriptor &root, const std::filesystem::path &relative, bool create)
{
    if (relative.is_absolute() ||
        std::ranges::any_of(relative, [](const auto &part) { return part == ".."; }))
        return std::unexpected(std::make_error_code(std::errc::cross_device_link));

    auto whole = openBeneath(root.get(), relative.empty() ? std::filesystem::path(".") : relative);
    if (whole || (whole.error() != std::errc::function_not_supported &&
                  whole.error() != std::errc::resource_unavailable_try_again &&
                  !(create && whole.error() == std::errc::no_such_file_or_directory)))
        return whole;

    // Step by step: each folder opened from the one before, never through a link.
    FileDescriptor folder(::openat(root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return std::unexpected(lastError());
    for (const auto &part : relative) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        auto next = openStep(folder.get(), name, create);
        if (!next)
            return next;
        folder = std::move(*next);
    }
    return folder;
}

std::expected<FileDescriptor, std::error_code> openFolderIn(const FileDescriptor &parent,
                                                            const std::string &name, bool create)
{
    return openStep(parent.get(), name, create);
}

std::expected<std::vector<std::string>, std::error_code> namesIn(const FileDescriptor &folder)
{
    return namesIn(folder.get());
}

std::error_code writeAtomically(const FileDescriptor &folder, const std::string &name,
                                std::span<const std::byte> bytes, Replace replace)
{
    return createAtomically(
        folder.get(), name, [bytes](int file) { return writeBytes(file, bytes); }, replace);
}

std::error_code renameNoReplace(const std::filesystem::path &from, const std::filesystem::path &to)
{
    return renameNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

std::error_code renameNoReplace(const FileDescriptor &folder, const std::string &from,
                                const std::string &to)
{
    return renameNoReplaceAt(folder.get(), from.c_str(), folder.get(), to.c_str());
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

std::error_code moveItemWithin(const FileDescriptor &fromFolder, const std::string &fromName,
                               const FileDescriptor &toFolder, const std::string &toName)
{
    const auto source = openNoFollow(fromFolder.get(), fromName.c_str());
    if (source.get() < 0)
        return lastError();
    // A file written a moment ago (a video, a stack) reaches the disk before it is reported
    // moved into place.
    struct stat status{};
    if (::fstat(source.get(), &status) != 0)
        return lastError();
    if (S_ISREG(status.st_mode) && ::fsync(source.get()) != 0)
        return lastError();
    auto error =
        renameNoReplaceAt(fromFolder.get(), fromName.c_str(), toFolder.get(), toName.c_str());
    if (!error) {
        // The new name is on the disk before the move is reported done.
        (void)syncFolder(toFolder.get());
        return error;
    }
    if (error != std::errc::cross_device_link)
        return error;

    // Across file systems: the source goes only once the whole copy is on the disk.
    if ((error = copyOpened(source.get(), toFolder.get(), toName)))
        return error;
    return removeAt(fromFolder.get(), fromName);
}

std::error_code copyItemInto(const std::filesystem::path &from, const FileDescriptor &folder,
                             const std::string &name)
{
    // The source is the user's, wherever it is: opened as named, links followed.
    const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0)
        return lastError();
    return copyOpened(source.get(), folder.get(), name);
}

std::expected<FileDescriptor, std::error_code> openLocked(const std::filesystem::path &path,
                                                          std::stop_token stop)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return std::unexpected(lastError());
    const auto tryLock = [&] {
        int taken = 0;
        do
            taken = ::flock(file.get(), LOCK_EX | LOCK_NB);
        while (taken != 0 && errno == EINTR);
        return taken == 0 ? 0 : errno;
    };
    int refused = tryLock();
    if (refused == EWOULDBLOCK) {
        if (auto error = injected(FileCall::lockWait))
            return std::unexpected(error);
        // Tried again after growing pauses rather than waited for in flock: the holder's save
        // may hang on a disk that stops answering, and the program's end must still end this
        // wait at once.
        std::mutex mutex;
        std::condition_variable_any woken;
        auto pause = std::chrono::milliseconds(5);
        while (refused == EWOULDBLOCK) {
            {
                std::unique_lock lock(mutex);
                (void)woken.wait_for(lock, stop, pause, [] { return false; });
            }
            if (stop.stop_requested())
                return std::unexpected(std::make_error_code(std::errc::operation_canceled));
            refused = tryLock();
            pause = std::min(pause * 2, std::chrono::milliseconds(500));
        }
        if (refused != 0)
            return std::unexpected(std::error_code(refused, std::generic_category()));
    }
    // Let go by its holder: its work on the file ended with the file's removal.
    struct stat status{};
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(lastError());
    if (status.st_nlink == 0)
        return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return file;
}

std::error_code removeItem(const FileDescriptor &folder, const std::string &name)
{
    return removeAt(folder.get(), name);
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

ScopedFileCallFaults::ScopedFileCallFaults(FileCallFaults faults)
{
    std::lock_guard lock(faultsMutex);
    installedFaults = std::make_shared<const FileCallFaults>(std::move(faults));
}

ScopedFileCallFaults::~ScopedFileCallFaults()
{
    std::lock_guard lock(faultsMutex);
    installedFaults.reset();
}

} // namespace orbiscribe::detail
