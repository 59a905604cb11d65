// Why a file could not be saved, in the words the user is told.
#pragma once

#include <string>
#include <system_error>

namespace orbiscribe {

/// The cause of a failed save in plain words that point to its remedy, to stand mid-sentence: a
/// full disk, a used-up quota, a read-only disk, a folder that is gone or a file in its place, a
/// file too large or a name too long for the disk, a disk error, no permission to write, a link
/// on the way, no free name; any other error as the system describes it, in lower case without
/// a closing full stop.
std::string saveFailureCause(std::error_code error);

} // namespace orbiscribe
