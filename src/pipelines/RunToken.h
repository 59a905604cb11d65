// The cancellation of one run of a pipeline, stage or stacker.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace orbiscribe {

/// Every callback of a run checks its token; a cancel marks only the runs it names, so a
/// late callback never resumes a cancelled run and never touches another. Thread-safe.
class RunToken
{
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

/// The runs of one service that are still going, so that its cancel reaches them and nothing
/// else. Thread-safe.
class RunTokens
{
public:
    /// A token for a new run.
    std::shared_ptr<RunToken> start();
    /// Cancels every run started so far.
    void cancelAll();

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<RunToken>> tokens_;
};

} // namespace orbiscribe
