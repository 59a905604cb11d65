// The names a person types for folders and files inside the Documents folder.
#include "library/ItemName.h"

namespace orbiscribe {

bool isSingleItemName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace orbiscribe
