// The start-up's save of the frames an earlier run held, on a thread of its own.
#pragma once

#include "library/Leftovers.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace orbiscribe {

/// Saves the frames an earlier run left in its held-frames folder (heldFramesLeftBehind)
/// while the program goes on: a night's raw frames take minutes on a slow disk, and the window
/// must not wait for them. Each save is safe to cut short (saveHeldFrames), so that a program
/// killed meanwhile saves each frame once at its next start.
class HeldFramesRecovery
{
public:
    /// `done` frames of `total` are saved or left for the next start. Called on the
    /// recovery's thread.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;
    /// The recovery has ended. Called on the recovery's thread, last.
    using Finished = std::function<void(const HeldFramesSaved &)>;

    /// Starts at once.
    HeldFramesRecovery(std::vector<HeldFrameFile> frames, std::filesystem::path documents,
                       HeldFrameNaming naming, Progress progress, Finished finished);
    /// Stops before the next frame and waits for the one being saved: the rest stay for the
    /// next start.
    ~HeldFramesRecovery();
    HeldFramesRecovery(const HeldFramesRecovery &) = delete;
    HeldFramesRecovery &operator=(const HeldFramesRecovery &) = delete;

    std::size_t total() const { return total_; }

private:
    std::size_t total_;
    std::jthread thread_;
};

} // namespace orbiscribe
