// Why a file could not be saved, in the words the user is told.
#pragma once

#include <string>
#include <system_error>

namespace orbiscribe {

/// The cause of a failed save in plain words that point to its remedy: a full disk, a used-up
/// quota, a read-only disk, a folder that is gone, no permission to write, a link on the way, no
/// free name; any other error as the system describes it.
std::string saveFailureCause(std::error_code error);

} // namespace orbiscribe
