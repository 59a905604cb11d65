// Moving a finished file out to a place the user picked, anywhere they may write.
#include "library/ExportMove.h"

#include "library/detail/FileOperations.h"

#include <random>
#include <string>

namespace orbiscribe {

std::error_code moveReplacing(const std::filesystem::path &from, const std::filesystem::path &to)
{
    // Beside the destination first, so that the last step is a rename within one file system
    // and an earlier file there is replaced only by a complete one.
    const std::filesystem::path partial =
        to.parent_path() /
        ("." + to.filename().string() + "." + std::to_string(std::random_device{}()));
    if (auto error = detail::moveItem(from, partial))
        return error;
    std::error_code error;
    std::filesystem::rename(partial, to, error);
    // Back where the caller still looks for it; should that fail too, the file stays beside
    // the destination rather than being lost.
    if (error)
        (void)detail::moveItem(partial, from);
    return error;
}

} // namespace orbiscribe
