// The one failure of the file services that is not the file system's own.
#pragma once

#include <system_error>
#include <type_traits>

namespace orbiscribe {

/// Raised as a std::error_code, so that it travels beside the file system's own errors.
enum class FileWriterError {
    /// The path lies outside the Documents folder (after "..", absolute paths and symlinks are
    /// resolved), or is the Documents folder itself where an item inside it is needed.
    urlOutsideOfDocuments = 1,
};

const std::error_category &fileWriterErrorCategory();
std::error_code make_error_code(FileWriterError error);

} // namespace orbiscribe

template <> struct std::is_error_code_enum<orbiscribe::FileWriterError> : std::true_type
{};
