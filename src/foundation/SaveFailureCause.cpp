// Why a file could not be saved, in the words the user is told.
#include "foundation/SaveFailureCause.h"

#include "foundation/LocalizedString.h"

#include <cctype>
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
            return localized(LocalizedString::cameraControlErrorsSaveFolderGone);
        // A file where the series' folder was (or where a folder on its way should be).
        case ENOTDIR:
            return localized(LocalizedString::cameraControlErrorsSaveFileInPlaceOfFolder);
        case EFBIG:
            return localized(LocalizedString::cameraControlErrorsSaveFileTooLarge);
        case ENAMETOOLONG:
            return localized(LocalizedString::cameraControlErrorsSaveNameTooLong);
        case EIO:
            return localized(LocalizedString::cameraControlErrorsSaveDiskError);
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
    // Any other cause as the system words it, made to stand mid-sentence: "Bad address"
    // follows "Could not save exposure 3: " as "bad address".
    std::string words = error.message();
    while (!words.empty() && (words.back() == '.' || words.back() == ' '))
        words.pop_back();
    if (words.size() > 1 && std::isupper(static_cast<unsigned char>(words[0])) &&
        !std::isupper(static_cast<unsigned char>(words[1])))
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

} // namespace orbiscribe
