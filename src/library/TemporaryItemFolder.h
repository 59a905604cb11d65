// A folder of its own in the Documents folder's ".temporary" folder, for a stack or a video
// that is written first and saved later.
#pragma once

#include "library/detail/FileOperations.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// A new folder, named by a fresh identifier, that only this user can enter, in the
/// ".temporary" folder of a Documents folder (made when missing), on the same file system as
/// the Documents folder so that saving is a rename. It is made and written only through
/// descriptors opened beneath the Documents folder: a ".temporary" or a folder swapped for a
/// link at any moment never sends a byte outside. Removes nothing when it goes: the result
/// stays until it is saved or discarded.
class TemporaryItemFolder
{
public:
    /// Makes the folder. A ".temporary" that is a link or no folder is refused
    /// (too_many_symbolic_link_levels, not_a_directory).
    [[nodiscard]] static std::expected<TemporaryItemFolder, std::error_code>
    make(const std::filesystem::path &documents);

    /// The folder's name in ".temporary".
    const std::string &name() const { return name_; }
    /// Where the folder is, to report a file in it.
    std::filesystem::path path() const;

    /// Writes a whole file `fileName` into the folder, on the disk before it is reported
    /// written, never replacing one.
    [[nodiscard]] std::error_code write(const std::string &fileName,
                                        std::span<const std::byte> bytes);

    /// Makes the empty file `fileName` in the folder and answers a path that reaches that very
    /// file ("/proc/self/fd/N") for as long as this folder lives, for code of others that
    /// wants a path to write to: the file's name is never resolved again, so no link can
    /// redirect it.
    [[nodiscard]] std::expected<std::filesystem::path, std::error_code>
    createFile(const std::string &fileName);

    /// Removes the folder with all it holds, never following a link.
    std::error_code remove();

private:
    TemporaryItemFolder(std::filesystem::path documents, std::string name,
                        detail::FileDescriptor temporary, detail::FileDescriptor folder);

    std::filesystem::path documents_;
    std::string name_;
    detail::FileDescriptor temporary_;
    detail::FileDescriptor folder_;
    std::vector<detail::FileDescriptor> files_;
};

/// Removes the folder `name` of the ".temporary" folder of `documents` with all it holds,
/// reached from a descriptor opened beneath `documents` and never through a link.
std::error_code removeTemporaryItem(const std::filesystem::path &documents,
                                    const std::string &name);

} // namespace orbiscribe
