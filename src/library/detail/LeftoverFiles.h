// What the sweeps of an interrupted run's leftovers share: the Documents folder's claim, the
// age of an item, and the proofs of a file's name and bytes. Private to the library.
#pragma once

#include "library/detail/FileOperations.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace orbiscribe::detail {

/// The file whose lock every running copy of the program shares.
inline constexpr const char *lockName = ".lock";

/// Opens the lock file of `documents`, making it (and ".temporary") when missing; -1 where it
/// cannot be. Reached from a descriptor of `documents`, never through a link.
int openLockFile(const std::filesystem::path &documents);

/// Takes the lock on `descriptor` without waiting; closes it and answers -1 when it is taken.
int locked(int descriptor, int operation);

/// Whether `name` is hidden and ends in ".partial", as a record of RecordedFolders is named
/// while it is made.
bool isPartialName(const std::string &name);

/// Whether `name` in `folder` is a file the program's writer left under its partial name: a
/// file of this user's, under the tagged name only detail::partialName gives. A look-alike name
/// without the tag, a folder under any name (a partial copy of a folder is a copy, its source
/// stays whole) and a link are not.
bool isOwnPartialFile(const FileDescriptor &folder, const std::string &name);

/// Whether `name` in `folder` is a file (not a link) holding exactly `bytes`.
bool holdsExactly(const FileDescriptor &folder, const std::string &name,
                  std::span<const std::byte> bytes);

using LeftoverTime = std::chrono::system_clock::time_point;

/// The latest change to `name` in `folder` or anything in it, never following a link; none
/// when it cannot be read.
std::optional<LeftoverTime> lastChange(const FileDescriptor &folder, const std::string &name);

/// Removes `name` in `folder` with all it holds unless it changed after `before`. Nothing is
/// followed: a link, also one swapped in for a folder meanwhile, goes as a link.
bool removeIfOld(const FileDescriptor &folder, const std::string &name, LeftoverTime before);

} // namespace orbiscribe::detail
