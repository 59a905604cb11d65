// The start-up's save of the frames an earlier run held, on a thread of its own.
#pragma once

#include "library/HeldFramesSaved.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace orbiscribe {

/// Saves the frames an earlier run left in its held-frames folder (heldFramesLeftBehind)
/// while the program goes on: a night's raw frames take minutes on a slow disk, and the window
/// must not wait for them. Each save is safe to cut short (saveHeldFrames), so that a program
/// killed meanwhile saves each frame once at its next start. Frames the disk does not take yet
/// are tried again in this run, in the order they were taken: after growing pauses, and at
/// once when told the disk takes files again (tryAgainNow); a later pass stops at the first
/// frame the disk still refuses, so that a full disk is not read through again and again.
class HeldFramesRecovery
{
public:
    /// `done` frames of `total` are saved or left for the next start. Called on the
    /// recovery's thread.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;
    /// What the recovery has saved so far, and what is left: after the first pass, and after
    /// each later pass that saved a frame or found one saved. Called on the recovery's thread.
    using Finished = std::function<void(const HeldFramesSaved &)>;
    /// Waits `pause` before the frames left are tried again; answers false when the wait was
    /// ended by `stop`. The default waits on the system clock, and ends early at tryAgainNow.
    using Pause = std::function<bool(std::chrono::seconds pause, std::stop_token stop)>;

    /// The pauses before the second, third and fourth passes; the last repeats.
    static constexpr std::chrono::seconds retryPauses[] = {std::chrono::seconds(5),
                                                           std::chrono::seconds(30),
                                                           std::chrono::seconds(120)};

    /// Starts at once.
    HeldFramesRecovery(std::vector<HeldFrameFile> frames, std::filesystem::path documents,
                       HeldFrameNaming naming, Progress progress, Finished finished,
                       Pause pause = {}, HeldFrameNumberKept keptBySeries = {});
    /// Stops before the next frame and waits for the one being saved: the rest stay for the
    /// next start. A wait for a frame another copy is saving ends at once, that frame left held.
    ~HeldFramesRecovery();
    HeldFramesRecovery(const HeldFramesRecovery &) = delete;
    HeldFramesRecovery &operator=(const HeldFramesRecovery &) = delete;

    std::size_t total() const { return total_; }
    /// The disk takes files again (a series saved a frame): the frames left go now. Any thread.
    void tryAgainNow();

private:
    bool waitFor(std::chrono::seconds pause, std::stop_token stop);

    std::size_t total_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool poked_ = false;
    Pause pause_;
    std::jthread thread_;
};

} // namespace orbiscribe
