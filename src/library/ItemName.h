// The names a person types for folders and files inside the Documents folder.
#pragma once

#include <string_view>

namespace orbiscribe {

/// One path component that stays where it is typed: not empty, not "." or "..", and without
/// "/" (which would reach into other folders) or a NUL byte.
bool isSingleItemName(std::string_view name);

} // namespace orbiscribe
