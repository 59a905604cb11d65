// A folder of its own in the Documents folder's ".temporary" folder.
#include "library/TemporaryItemFolder.h"

#include "foundation/Uuid.h"
#include "platform/io/DescriptorIO.h"
#include "platform/storage/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace orbiscribe {

namespace {

constexpr const char *temporaryName = ".temporary";
/// The marks: in a ".temporary" the program made, and in each folder it made there.
constexpr const char *temporaryMarkName = ".orbiscribe-made";
constexpr std::string_view temporaryMark = "orbiscribe temporary folder\n";

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::string itemMark(const std::string &name)
{
    return "orbiscribe temporary item\n" + name + "\n";
}

/// Writes the mark `text` as the new file `name` in `folder`.
std::error_code mark(const detail::FileDescriptor &folder, const char *name, std::string_view text)
{
    detail::FileDescriptor file(::openat(folder.get(), name,
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         0600));
    if (file.get() < 0)
        return lastError();
    if (auto error = writeAll(file.get(), text))
        return error;
    return file.close();
}

/// Whether `name` in `folder` is a file of this user's (not a link) holding exactly `text`.
bool holdsMark(const detail::FileDescriptor &folder, const char *name, std::string_view text)
{
    const detail::FileDescriptor file(
        ::openat(folder.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status{};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::geteuid() || static_cast<std::size_t>(status.st_size) != text.size())
        return false;
    // One byte more than the mark, so that a file that grew meanwhile is no mark.
    const auto read = readToEnd<std::string>(file.get(), text.size() + 1);
    return read && *read == text;
}

/// Whether the open folder `temporary` is a ".temporary" that make() made, not one it found.
bool isOwnTemporaryFolder(const detail::FileDescriptor &temporary)
{
    struct stat status{};
    return ::fstat(temporary.get(), &status) == 0 && status.st_uid == ::geteuid() &&
           holdsMark(temporary, temporaryMarkName, temporaryMark);
}

/// A name Uuid::string() gives: 36 upper-case hexadecimal digits and dashes.
bool isItemName(const std::string &name)
{
    if (name.size() != 36)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = name[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

/// ".temporary" of `documents`, opened beneath `documents`: made, and marked, when missing.
std::expected<detail::FileDescriptor, std::error_code>
openTemporary(const std::filesystem::path &documents)
{
    std::error_code error;
    std::filesystem::create_directories(documents, error);
    if (error)
        return std::unexpected(error);
    const auto root = detail::openFolderBeneath(documents, {}, /*create=*/false);
    if (!root)
        return std::unexpected(root.error());
    const bool made = ::mkdirat(root->get(), temporaryName, 0700) == 0;
    if (!made && errno != EEXIST)
        return std::unexpected(lastError());
    // A link or a file there is refused by the open, which never follows one.
    auto temporary = detail::openFolderIn(*root, temporaryName, /*create=*/false);
    if (!temporary)
        return std::unexpected(temporary.error());
    // Elsewhere, one the program made is marked so, to be removed once empty; the Documents
    // folder's own stays for good (it holds the lock of the running copies).
    std::error_code different;
    if (made && !std::filesystem::equivalent(documents, documentsDirectory(), different))
        (void)mark(*temporary, temporaryMarkName, temporaryMark);
    return temporary;
}

} // namespace

TemporaryItemFolder::TemporaryItemFolder(std::filesystem::path documents, std::string name,
                                         detail::FileDescriptor temporary,
                                         detail::FileDescriptor folder)
    : documents_(std::move(documents))
    , name_(std::move(name))
    , temporary_(std::move(temporary))
    , folder_(std::move(folder))
{}

std::expected<TemporaryItemFolder, std::error_code>
TemporaryItemFolder::make(const std::filesystem::path &documents)
{
    // A fresh name that no one holds: made exclusively, another one where it is taken. A
    // ".temporary" that an ending copy removed meanwhile is made again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto temporary = openTemporary(documents);
        if (!temporary)
            return std::unexpected(temporary.error());
        std::string name = Uuid::random().string();
        if (::mkdirat(temporary->get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST || errno == ENOENT)
                continue;
            return std::unexpected(lastError());
        }
        auto folder = detail::openFolderIn(*temporary, name, /*create=*/false);
        // Marked before it holds anything: a start after a kill knows it as the program's own.
        const auto marked =
            folder ? mark(*folder, markName.data(), itemMark(name)) : folder.error();
        if (marked) {
            // Swapped for something else since it was made, or unmarked: whatever stands
            // there goes.
            (void)detail::removeItem(*temporary, name);
            return std::unexpected(marked);
        }
        return TemporaryItemFolder(documents, std::move(name), std::move(*temporary),
                                   std::move(*folder));
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

bool TemporaryItemFolder::isOwnItem(const detail::FileDescriptor &temporary,
                                    const std::string &name)
{
    if (!isItemName(name))
        return false;
    struct stat status{};
    if (::fstatat(temporary.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    const auto folder = detail::openFolderIn(temporary, name, /*create=*/false);
    return folder && holdsMark(*folder, markName.data(), itemMark(name));
}

bool TemporaryItemFolder::removeOwnTemporaryFolder(const detail::FileDescriptor &folder)
{
    const auto temporary = detail::openFolderIn(folder, temporaryName, /*create=*/false);
    if (!temporary || !isOwnTemporaryFolder(*temporary))
        return false;
    const auto names = detail::namesIn(*temporary);
    if (!names || *names != std::vector<std::string>{temporaryMarkName})
        return false;
    if (::unlinkat(temporary->get(), temporaryMarkName, 0) != 0)
        return false;
    if (::unlinkat(folder.get(), temporaryName, AT_REMOVEDIR) == 0)
        return true;
    // Something came meanwhile: the folder stays the program's own.
    (void)mark(*temporary, temporaryMarkName, temporaryMark);
    return false;
}

bool TemporaryItemFolder::removeOwnTemporaryFolder(const std::filesystem::path &folder)
{
    const detail::FileDescriptor opened(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return opened.get() >= 0 && removeOwnTemporaryFolder(opened);
}

std::filesystem::path TemporaryItemFolder::path() const
{
    return documents_ / temporaryName / name_;
}

std::error_code TemporaryItemFolder::write(const std::string &fileName,
                                           std::span<const std::byte> bytes)
{
    return detail::writeAtomically(folder_, fileName, bytes, detail::Replace::no);
}

std::expected<std::filesystem::path, std::error_code>
TemporaryItemFolder::createFile(const std::string &fileName)
{
    detail::FileDescriptor file(::openat(folder_.get(), fileName.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         0666));
    if (file.get() < 0)
        return std::unexpected(lastError());
    auto reached = std::filesystem::path("/proc/self/fd") / std::to_string(file.get());
    files_.push_back(std::move(file));
    return reached;
}

std::error_code TemporaryItemFolder::remove()
{
    files_.clear();
    return detail::removeItem(temporary_, name_);
}

std::error_code removeTemporaryItem(const std::filesystem::path &documents, const std::string &name)
{
    // One name in that folder, never a way out of it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::make_error_code(std::errc::invalid_argument);
    auto temporary = detail::openFolderBeneath(documents, temporaryName, /*create=*/false);
    if (!temporary)
        return temporary.error();
    return detail::removeItem(*temporary, name);
}

} // namespace orbiscribe
