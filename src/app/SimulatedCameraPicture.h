// The picture the simulated camera answers every exposure with, as a file it can read.
#pragma once

#include <filesystem>

namespace orbiscribe {

class Logger;

/// Copies the picture compiled into the program into a private temporary folder (only this
/// user may enter it), removed again with this object, and by the next start where a kill
/// left it (platform/storage/DownloadFolder). A copy that fails is logged; the simulated camera
/// then fails its exposures with its own error.
class SimulatedCameraPicture
{
public:
    explicit SimulatedCameraPicture(Logger &logger);
    ~SimulatedCameraPicture();
    SimulatedCameraPicture(const SimulatedCameraPicture &) = delete;
    SimulatedCameraPicture &operator=(const SimulatedCameraPicture &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

} // namespace orbiscribe
