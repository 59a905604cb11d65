// A dispatch queue that runs only when told, for tests and headless code.
#include "platform/dispatch/ManualQueue.h"

#include <algorithm>

namespace orbiscribe {

void ManualQueue::async(std::function<void()> block)
{
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(block));
}

void ManualQueue::after(std::chrono::nanoseconds delay, std::function<void()> block)
{
    std::lock_guard lock(mutex_);
    // A zero or negative delay makes the block ready at once, without waiting for advance.
    if (delay <= std::chrono::nanoseconds::zero()) {
        ready_.push_back(std::move(block));
        return;
    }
    delayed_.push_back({now_ + delay, nextSequence_++, std::move(block)});
}

bool ManualQueue::runNext()
{
    std::function<void()> block;
    {
        std::lock_guard lock(mutex_);
        if (ready_.empty())
            return false;
        block = std::move(ready_.front());
        ready_.pop_front();
    }
    block();
    return true;
}

std::size_t ManualQueue::runAll()
{
    std::size_t count = 0;
    while (runNext())
        ++count;
    return count;
}

std::size_t ManualQueue::pending() const
{
    std::lock_guard lock(mutex_);
    return ready_.size();
}

void ManualQueue::advance(std::chrono::nanoseconds delta)
{
    std::lock_guard lock(mutex_);
    now_ += delta;
    // stable_sort by due keeps blocks with equal due times in the order after() queued them. For
    // example, blocks due at 5, 3 and 3 ns become 3, 3, 5, and advancing to 4 ns readies only the
    // two 3 ns blocks.
    std::ranges::stable_sort(delayed_, {}, [](const DelayedBlock &b) { return b.due; });
    auto firstLater =
        std::ranges::find_if(delayed_, [&](const DelayedBlock &b) { return b.due > now_; });
    // Due blocks go to the back of ready_, after anything already queued. They do not run until
    // runNext or runAll is called.
    for (auto it = delayed_.begin(); it != firstLater; ++it)
        ready_.push_back(std::move(it->block));
    delayed_.erase(delayed_.begin(), firstLater);
}

std::chrono::nanoseconds ManualQueue::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

} // namespace orbiscribe
