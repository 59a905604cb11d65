// The queue interface every service receives instead of a concrete thread.
#pragma once

#include <chrono>
#include <functional>

namespace orbiscribe {

/// Runs blocks asynchronously, first in first out. Callable from any thread.
class DispatchQueue
{
public:
    virtual ~DispatchQueue();

    /// Queues the block; it never runs before this call returns.
    virtual void async(std::function<void()> block) = 0;
    /// Queues the block once the delay has passed.
    virtual void after(std::chrono::nanoseconds delay, std::function<void()> block) = 0;
};

} // namespace orbiscribe
