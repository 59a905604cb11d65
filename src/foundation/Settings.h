// The in-memory feature and debug flags.
#pragma once

#include <atomic>

namespace orbiscribe {

class UserDefaults;

/// Flags are written on the main thread and read by work queues during their runs, hence
/// atomic: a flag changed during a run may or may not be seen by it. Nothing is saved; every
/// launch starts from these defaults.
class Settings
{
public:
    /// The store is kept for later use; no flag is read from it or written to it.
    explicit Settings(UserDefaults *userDefaults = nullptr)
        : userDefaults_(userDefaults)
    {}

    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    UserDefaults *userDefaults() const { return userDefaults_; }

    std::atomic<bool> showDebugSettings{true};
    std::atomic<bool> showFeatureFlags{false};
    std::atomic<bool> enableImageAlignment{false};
    std::atomic<bool> drawDetectedStars{false};
    std::atomic<bool> drawMatchedStarPairs{false};
    std::atomic<bool> showTipJar{false};
    std::atomic<bool> showStackProgress{false};

private:
    UserDefaults *userDefaults_;
};

} // namespace orbiscribe
