// A series clock for tests: time moves only when told, and the test can wait until every
// thread that uses the clock is blocked on it.
#pragma once

#include "shooting/SeriesClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orbiscribe::test {

class FakeSeriesClock final : public SeriesClock
{
public:
    TimePoint now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    bool waitUntil(TimePoint deadline, std::stop_token stopToken,
                   const std::function<bool()> &ready) override
    {
        std::stop_callback onStop(stopToken, [this] { wake(); });
        std::unique_lock lock(mutex_);
        for (;;) {
            if (ready())
                return true;
            if (stopToken.stop_requested() || now_ >= deadline)
                return false;
            const auto seen = wakes_;
            ++asleep_;
            idle_.notify_all();
            changed_.wait(lock, [&] { return wakes_ != seen; });
        }
    }

    void wake() override
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
        asleep_ = 0;
        changed_.notify_all();
    }

    void threadStarted() override
    {
        std::lock_guard lock(mutex_);
        ++threads_;
    }

    void threadFinished() override
    {
        std::lock_guard lock(mutex_);
        --threads_;
        idle_.notify_all();
    }

    void advance(std::chrono::duration<double> delta)
    {
        std::lock_guard lock(mutex_);
        now_ += std::chrono::duration_cast<std::chrono::nanoseconds>(delta);
        ++wakes_;
        asleep_ = 0;
        changed_.notify_all();
    }

    /// Seconds since the clock was made.
    double elapsed() const
    {
        return std::chrono::duration<double>(now() - TimePoint{}).count();
    }

    /// Blocks until every thread that uses the clock sleeps in waitUntil with nothing left to
    /// look at, or has finished. A guard against a hung loop fails the test instead of hanging.
    void awaitIdle()
    {
        std::unique_lock lock(mutex_);
        if (!idle_.wait_for(lock, std::chrono::seconds(20), [&] { return asleep_ >= threads_; }))
            ADD_FAILURE() << "the series loop never came to rest";
    }

    int threads() const
    {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable idle_;
    TimePoint now_{};
    std::uint64_t wakes_ = 0;
    int asleep_ = 0;
    int threads_ = 0;
};

} // namespace orbiscribe::test
