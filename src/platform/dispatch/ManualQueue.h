// A dispatch queue that runs only when told, for tests and headless code.
#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace orbiscribe {

/// Queues blocks from any thread; they run on the thread that calls runNext or runAll. Delayed
/// blocks wait for the queue's own fake time, moved by advance.
class ManualQueue final : public DispatchQueue
{
public:
    ManualQueue() = default;

    void async(std::function<void()> block) override;
    void after(std::chrono::nanoseconds delay, std::function<void()> block) override;

    /// Runs the oldest queued block; false when there was none.
    bool runNext();
    /// Runs blocks until none is queued, including those queued meanwhile; answers how many ran.
    std::size_t runAll();
    /// Queued blocks that are due (delayed ones not yet due are not counted).
    std::size_t pending() const;
    /// Moves the fake time on and queues the delayed blocks that became due, in due order.
    void advance(std::chrono::nanoseconds delta);
    std::chrono::nanoseconds now() const;

private:
    struct DelayedBlock
    {
        std::chrono::nanoseconds due;
        std::uint64_t sequence = 0;
        std::function<void()> block;
    };

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> ready_;
    std::vector<DelayedBlock> delayed_;
    std::uint64_t nextSequence_ = 0;
    std::chrono::nanoseconds now_{0};
};

} // namespace orbiscribe
