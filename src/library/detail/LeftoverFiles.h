// What the sweeps of an interrupted run's leftovers share: the Documents folder's claim, and
// the proofs of a file's name and bytes. Private to the library.
#pragma once

#include "library/detail/FileOperations.h"

#include <filesystem>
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

/// The name the file writer gives a file while it is written (detail/FileOperations).
bool isPartialName(const std::string &name);

/// Whether `name` in `folder` is a file (not a link) holding exactly `bytes`.
bool holdsExactly(const FileDescriptor &folder, const std::string &name,
                  std::span<const std::byte> bytes);

} // namespace orbiscribe::detail
