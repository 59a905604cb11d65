// Descriptions of camera errors and the completion adapter.
#include "camera/CameraError.h"

#include "foundation/LocalizedString.h"
#include "foundation/SaveFailureCause.h"

namespace orbiscribe {

// Only the code decides the text and the message is dropped, so two errors with the same code but
// different messages get the same description.
std::string description(const CameraError &error)
{
    switch (error.code) {
    case CameraError::Code::capture:
        return "CameraError.capture";
    case CameraError::Code::alreadyExposing:
        return "CameraError.alreadyExposing";
    case CameraError::Code::noAnswer:
        return "CameraError.noAnswer";
    case CameraError::Code::unavailable:
        return "CameraError.unavailable";
    case CameraError::Code::busy:
        return "CameraError.busy";
    case CameraError::Code::temporaryFolderRefused:
        return "CameraError.temporaryFolderRefused";
    }
    // Reached only for a Code value outside the listed enumerators, such as one made by a cast.
    return "CameraError";
}

CameraError temporaryFolderRefusal(const std::filesystem::path &folder, std::error_code cause)
{
    // The user-facing message is built here from the folder's path and the wording for the cause,
    // so callers pass only what failed and why.
    return {CameraError::Code::temporaryFolderRefused,
            formatted(LocalizedString::cameraControlErrorsTemporaryFolderRefused, folder.string(),
                      saveFailureCause(cause))};
}

ExposureCompletion dataOnly(DataExposureCompletion completion)
{
    // An error is forwarded unchanged; on success only the bytes go on, so the file name and the
    // card callbacks of the exposure go no further.
    return [completion = std::move(completion)](ExposureResult result) {
        if (!result) {
            completion(std::unexpected(std::move(result.error())));
            return;
        }
        completion(std::move(result->data));
    };
}

} // namespace orbiscribe
