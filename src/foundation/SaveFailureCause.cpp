// Why a file could not be saved, in the words the user is told.
#include "foundation/SaveFailureCause.h"

#include "foundation/LocalizedString.h"

#include <cerrno>

namespace orbiscribe {

std::string saveFailureCause(std::error_code error)
{
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        switch (error.value()) {
        case ENOSPC:
        case EDQUOT:
            return localized(LocalizedString::cameraControlErrorsSaveDiskFull);
        case ENOENT:
        case ENOTDIR:
            return localized(LocalizedString::cameraControlErrorsSaveFolderGone);
        case EACCES:
        case EPERM:
        case EROFS:
            return localized(LocalizedString::cameraControlErrorsSaveNoPermission);
        default:
            break;
        }
    }
    return error.message();
}

} // namespace orbiscribe
