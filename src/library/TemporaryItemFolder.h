// A folder of its own in the Documents folder's ".temporary" folder, for a stack or a video
// that is written first and saved later.
#pragma once

#include "library/detail/FileOperations.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// A new folder, named by a fresh identifier, that only this user can enter, in the
/// ".temporary" folder of a Documents folder (made when missing), on the same file system as
/// the Documents folder so that saving is a rename. It is made and written only through
/// descriptors opened beneath the Documents folder: a ".temporary" or a folder swapped for a
/// link at any moment never sends a byte outside. Removes nothing when it goes: the result
/// stays until it is saved or discarded.
///
/// The folder, and a ".temporary" made for it outside the Documents folder, each hold a mark
/// (a small hidden file, markName) from the moment they are made: what a later start or a
/// run's end removes must carry it (isOwnItem, removeOwnTemporaryFolder), so that a ".temporary"
/// the program found, and whatever another program keeps in it, are never touched.
class TemporaryItemFolder
{
public:
    /// The name of the mark in a folder the program made.
    static constexpr std::string_view markName = ".orbiscribe-item";

    /// Makes the folder. A ".temporary" that is a link or no folder is refused
    /// (too_many_symbolic_link_levels, not_a_directory); one that is there is used as it is.
    [[nodiscard]] static std::expected<TemporaryItemFolder, std::error_code>
    make(const std::filesystem::path &documents);

    /// Whether `name` in the open ".temporary" `temporary` is a folder that make() made: a
    /// folder (not a link) of this user's under a name make() gives, holding make()'s mark.
    [[nodiscard]] static bool isOwnItem(const detail::FileDescriptor &temporary,
                                        const std::string &name);
    /// Removes the ".temporary" of the open folder `folder` where make() made it and it holds
    /// nothing but its mark; answers whether it went. Never follows a link.
    static bool removeOwnTemporaryFolder(const detail::FileDescriptor &folder);
    /// As above, for the folder at `folder` (the one a video was made in), which must itself be
    /// no link.
    static bool removeOwnTemporaryFolder(const std::filesystem::path &folder);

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
