// The exposure series loop's time: a monotonic clock and waits that end early.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace orbiscribe {

/// Thread-safe. The loop's thread blocks in waitUntil; other threads change what its `ready`
/// reads and then call wake. `ready` runs with the clock's lock held, so it must not call back
/// into the clock.
class SeriesClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~SeriesClock() = default;

    virtual TimePoint now() const = 0;
    /// Blocks until `ready()` holds, the deadline has passed or a stop is requested through
    /// `stopToken`; answers ready().
    virtual bool waitUntil(TimePoint deadline, std::stop_token stopToken,
                           const std::function<bool()> &ready) = 0;
    /// Has every waiter look at its `ready` again.
    virtual void wake() = 0;
    /// Tell the clock which threads use it, so that a test clock knows when all are blocked.
    /// Called before the thread starts, and by the thread as its last act.
    virtual void threadStarted() {}
    virtual void threadFinished() {}
};

/// The clock of the program: std::chrono::steady_clock.
class SteadySeriesClock final : public SeriesClock
{
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    bool waitUntil(TimePoint deadline, std::stop_token stopToken,
                   const std::function<bool()> &ready) override
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, stopToken, deadline, ready);
    }
    void wake() override
    {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
};

} // namespace orbiscribe
