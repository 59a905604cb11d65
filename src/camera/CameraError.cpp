// Descriptions of camera errors and the completion adapter.
#include "camera/CameraError.h"

namespace orbiscribe {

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
    }
    return "CameraError";
}

ExposureCompletion dataOnly(DataExposureCompletion completion)
{
    return [completion = std::move(completion)](ExposureResult result) {
        if (!result) {
            completion(std::unexpected(std::move(result.error())));
            return;
        }
        completion(std::move(result->data));
    };
}

} // namespace orbiscribe
