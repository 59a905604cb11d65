// A folder of its own in the Documents folder's ".temporary" folder.
#include "library/TemporaryItemFolder.h"

#include "foundation/Uuid.h"
#include "platform/storage/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace orbiscribe {

namespace {

constexpr const char *temporaryName = ".temporary";

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

/// ".temporary" of `documents`, made when missing, opened beneath `documents`.
std::expected<detail::FileDescriptor, std::error_code>
openTemporary(const std::filesystem::path &documents)
{
    // Made (mode 0700) and refused as a link or a file here; the open below is what holds.
    if (auto folder = temporaryFolder(documents); !folder)
        return std::unexpected(folder.error());
    return detail::openFolderBeneath(documents, temporaryName, /*create=*/false);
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
    auto temporary = openTemporary(documents);
    if (!temporary)
        return std::unexpected(temporary.error());
    // A fresh name that no one holds: made exclusively, another one where it is taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = Uuid::random().string();
        if (::mkdirat(temporary->get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return std::unexpected(lastError());
        }
        auto folder = detail::openFolderIn(*temporary, name, /*create=*/false);
        if (!folder) {
            // Swapped for something else since it was made: whatever stands there goes.
            (void)detail::removeItem(*temporary, name);
            return std::unexpected(folder.error());
        }
        return TemporaryItemFolder(documents, std::move(name), std::move(*temporary),
                                   std::move(*folder));
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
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
