// The picture the simulated camera answers every exposure with, as a file it can read.
#pragma once

#include <QTemporaryDir>

#include <filesystem>

namespace orbiscribe {

class Logger;

/// Copies the picture compiled into the program into a private temporary folder (only this
/// user may enter it), removed again with this object. A copy that fails is logged; the
/// simulated camera then fails its exposures with its own error.
class SimulatedCameraPicture
{
public:
    explicit SimulatedCameraPicture(Logger &logger);

    const std::filesystem::path &path() const { return path_; }

private:
    QTemporaryDir folder_;
    std::filesystem::path path_;
};

} // namespace orbiscribe
