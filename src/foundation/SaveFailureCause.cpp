// Why a file could not be saved, in the words the user is told.
#include "foundation/SaveFailureCause.h"

#include "foundation/LocalizedString.h"

#include <cerrno>

namespace orbiscribe {

std::string saveFailureCause(std::error_code error)
{
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        // Each cause in the words of its own remedy: a quota is not a full disk, a read-only
        // disk is not a matter of permissions.
        switch (error.value()) {
        case ENOSPC:
            return localized(LocalizedString::cameraControlErrorsSaveDiskFull);
        case EDQUOT:
            return localized(LocalizedString::cameraControlErrorsSaveQuotaExceeded);
        case EROFS:
            return localized(LocalizedString::cameraControlErrorsSaveReadOnly);
        case ENOENT:
        case ENOTDIR:
            return localized(LocalizedString::cameraControlErrorsSaveFolderGone);
        case EACCES:
        case EPERM:
            return localized(LocalizedString::cameraControlErrorsSaveNoPermission);
        case ELOOP:
            return localized(LocalizedString::cameraControlErrorsSaveOutsideDocuments);
        case EEXIST:
            return localized(LocalizedString::cameraControlErrorsSaveNameTaken);
        default:
            break;
        }
    }
    return error.message();
}

} // namespace orbiscribe
