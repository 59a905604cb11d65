// Moving a finished file out to a place the user picked, anywhere they may write.
#include "library/ExportMove.h"

#include "library/detail/FileOperations.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <string>

namespace orbiscribe {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

} // namespace

std::error_code moveReplacing(const std::filesystem::path &from, const std::filesystem::path &to)
{
    // The writer's own folder, reached from a descriptor of the Documents folder above
    // ".temporary" and never through a link; the file in it is opened without following one.
    const std::filesystem::path folder = from.parent_path();
    if (folder.parent_path().filename() != ".temporary" || from.filename().empty())
        return std::make_error_code(std::errc::invalid_argument);
    const auto source = detail::openFolderBeneath(
        folder.parent_path().parent_path(), std::filesystem::path(".temporary") / folder.filename(),
        /*create=*/false);
    if (!source)
        return source.error();
    const std::string name = from.filename().string();

    // The place the user chose, wherever it is: opened as named.
    const std::filesystem::path chosen = to.parent_path();
    const detail::FileDescriptor destination(
        ::open(chosen.empty() ? "." : chosen.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (destination.get() < 0)
        return lastError();

    // Beside the destination first, so that the last step is a rename within one file system
    // and an earlier file there is replaced only by a complete one.
    // Under the program's own partial name: a kill during the move leaves it there for the
    // next start to clear, where the folder was recorded first (OutsideFolders).
    const std::string partial = detail::partialName(to.filename().string());
    if (auto error = detail::moveItemWithin(*source, name, destination, partial))
        return error;
    const std::string target = to.filename().string();
    if (::renameat(destination.get(), partial.c_str(), destination.get(), target.c_str()) != 0) {
        const auto error = lastError();
        // Back where the caller still looks for it; should that fail too, the file stays
        // beside the destination rather than being lost.
        (void)detail::moveItemWithin(destination, partial, *source, name);
        return error;
    }
    return {};
}

} // namespace orbiscribe
