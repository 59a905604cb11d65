// The picture the simulated camera answers every exposure with, as a file it can read.
#pragma once

#include "camera/CameraError.h"

#include <expected>
#include <filesystem>
#include <optional>

namespace orbiscribe {

class Logger;

/// Copies the picture compiled into the program into a private temporary folder (only this
/// user may enter it), removed again with this object, and by the next start where a kill
/// left it (platform/storage/DownloadFolder). A copy that fails is logged; the simulated camera
/// then fails its exposures with why (a full temporary folder says so, and where).
class SimulatedCameraPicture
{
public:
    explicit SimulatedCameraPicture(Logger &logger);
    ~SimulatedCameraPicture();
    SimulatedCameraPicture(const SimulatedCameraPicture &) = delete;
    SimulatedCameraPicture &operator=(const SimulatedCameraPicture &) = delete;

    const std::filesystem::path &path() const { return path_; }
    /// The picture's file, or why there is none.
    std::expected<std::filesystem::path, CameraError> picture() const;

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::optional<CameraError> refusal_;
};

} // namespace orbiscribe
