// File operations that never leave half a file behind and never replace what they must not.
// Private to the library.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace orbiscribe::detail {

enum class Replace { no, yes };

/// An open file or folder, closed when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor = -1)
        : descriptor_(descriptor)
    {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor &&other) noexcept;
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return descriptor_; }
    /// Hands the descriptor over, open, to the caller.
    int release() { return std::exchange(descriptor_, -1); }
    /// Closes now, answering the error that close reports (a delayed write error on NFS).
    std::error_code close();

private:
    int descriptor_;
};

/// The hidden name an item takes while the program writes it, before it takes `name` whole:
/// ".<name>.orbiscribe-<digits>-<digits>.partial" (of a long `name` its start), unique to the
/// write, and tagged so that a start tells it from any other program's file.
std::string partialName(const std::string &name);

/// Which partial names partialTarget reads: the program's own, or also the untagged
/// ".<name>.<digits>-<digits>.partial" that earlier versions gave, for a folder where the
/// file's bytes prove it the program's as well.
enum class PartialNames { own, alsoUntagged };

/// The name (the start of it, for a long one) that the item under a partialName was to take;
/// none for any other name.
std::optional<std::string> partialTarget(const std::string &name,
                                         PartialNames accepted = PartialNames::own);

/// Opens the folder `relative` below `root` without ever leaving `root`: the whole way is
/// resolved from a descriptor of `root`, and a symlink or ".." anywhere on it fails the open
/// (too_many_symbolic_link_levels, cross_device_link), so that a folder swapped for a link
/// after a check can never redirect a write. Missing folders on the way are created when
/// `create` is set. An empty `relative` opens `root` itself.
[[nodiscard]] std::expected<FileDescriptor, std::error_code>
openFolderBeneath(const std::filesystem::path &root, const std::filesystem::path &relative,
                  bool create);

/// As above, below the open folder `root`; an empty `relative` opens `root` again.
[[nodiscard]] std::expected<FileDescriptor, std::error_code>
openFolderBeneath(const FileDescriptor &root, const std::filesystem::path &relative, bool create);

/// Opens the folder `name` in the open folder `parent`, never through a link
/// (too_many_symbolic_link_levels), creating it when missing and `create` is set.
[[nodiscard]] std::expected<FileDescriptor, std::error_code>
openFolderIn(const FileDescriptor &parent, const std::string &name, bool create);

/// The names in the open folder, without "." and "..".
[[nodiscard]] std::expected<std::vector<std::string>, std::error_code>
namesIn(const FileDescriptor &folder);

/// Writes the bytes under a temporary name in `folder`, flushes them to the disk and then
/// renames the file to `name`, so that a crash or a full disk never leaves a partial file
/// there. With Replace::no an existing item named `name` stays and the answer is file_exists.
/// The write is done only once the folder holding the new name is on the disk too: when that
/// fails, the answer is the error, and with Replace::no nothing is left under `name`.
[[nodiscard]] std::error_code writeAtomically(const FileDescriptor &folder, const std::string &name,
                                              std::span<const std::byte> bytes, Replace replace);

/// Renames `from` to `to`, failing with file_exists instead of replacing an item at `to`.
[[nodiscard]] std::error_code renameNoReplace(const std::filesystem::path &from,
                                              const std::filesystem::path &to);
/// As above, for `from` and `to` in the open folder `folder`.
[[nodiscard]] std::error_code renameNoReplace(const FileDescriptor &folder, const std::string &from,
                                              const std::string &to);

/// Moves a file or folder without replacing anything at `to`. Across file systems it copies
/// into place first and removes the source only once the copy is complete.
[[nodiscard]] std::error_code moveItem(const std::filesystem::path &from,
                                       const std::filesystem::path &to);

/// Moves `fromName` in the open folder `fromFolder` to `toName` in `toFolder` without
/// replacing anything there. Both names are taken from their folders' descriptors, so that a
/// folder swapped for a link since it was opened is never moved from or into; a source that
/// is itself a link is refused (too_many_symbolic_link_levels). Across file systems the item
/// is copied into place and synced, and only then is the source removed.
[[nodiscard]] std::error_code moveItemWithin(const FileDescriptor &fromFolder,
                                             const std::string &fromName,
                                             const FileDescriptor &toFolder,
                                             const std::string &toName);

/// Copies the file or folder `from` (opened by its path, following links: the user's item
/// from anywhere) to `name` in the open folder `folder`, without replacing anything there;
/// the copy appears only when it is complete and on the disk. Links inside a copied folder
/// are copied as links.
[[nodiscard]] std::error_code copyItemInto(const std::filesystem::path &from,
                                           const FileDescriptor &folder, const std::string &name);

/// Opens the file `path` to read, never through a link, and takes its exclusive lock (flock),
/// waiting while another holder has it: two copies of the program working on one file take
/// turns. The lock holds until the descriptor is closed. no_such_file_or_directory where the
/// file is gone, also where it went while this waited; operation_canceled where `stop` was
/// requested while this waited, the file untouched; a file system without such locks answers
/// the file unlocked.
[[nodiscard]] std::expected<FileDescriptor, std::error_code>
openLocked(const std::filesystem::path &path, std::stop_token stop = {});

/// Removes `name` in the open folder `folder`, a folder with all it holds. Nothing is ever
/// followed: a link, also one swapped in for a folder on the way, is removed itself.
[[nodiscard]] std::error_code removeItem(const FileDescriptor &folder, const std::string &name);

/// Copies a file or folder (with all it holds) without replacing anything at `to`; the copy
/// appears at `to` only when it is complete.
[[nodiscard]] std::error_code copyItem(const std::filesystem::path &from,
                                       const std::filesystem::path &to);

/// The calls of a write that the disk can fail one by one; `openBeneath`, the one call
/// that opens a whole way below a folder, which a kernel without it answers with ENOSYS;
/// `list`, the read of a folder's names (namesIn), which a failing disk answers with EIO; and
/// `lockWait`, the wait for a lock another holder has (openLocked).
enum class FileCall {
    openBeneath,
    create,
    write,
    fsync,
    close,
    rename,
    link,
    folderSync,
    list,
    lockWait
};

/// Answers the error that the call is to fail with, or none to let it go ahead. Called from
/// whichever thread makes the call, just before it.
using FileCallFaults = std::function<std::error_code(FileCall)>;

/// Makes this process's file calls fail as `faults` answers while it lives: the tests' and
/// benches' failing disk. One at a time.
class ScopedFileCallFaults
{
public:
    explicit ScopedFileCallFaults(FileCallFaults faults);
    ~ScopedFileCallFaults();
    ScopedFileCallFaults(const ScopedFileCallFaults &) = delete;
    ScopedFileCallFaults &operator=(const ScopedFileCallFaults &) = delete;
};

} // namespace orbiscribe::detail
