// Which saves are still running, and who waits for them.
#include "shooting/detail/FileSaves.h"

#include "platform/dispatch/OperationQueue.h"

namespace orbiscribe::detail {

FileSaves::FileSaves(OperationQueue &mainQueue)
    : mainQueue_(mainQueue)
{}

// Ids rise from 0, so the smallest id in the ordered set is the oldest save still running.
std::uint64_t FileSaves::add()
{
    std::lock_guard lock(mutex_);
    running_.insert(nextId_);
    return nextId_++;
}

void FileSaves::finish(std::uint64_t id)
{
    // Ready completions are collected under the lock and posted after it is released, so the main
    // queue is never called while the mutex is held.
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        running_.erase(id);
        takeReady(ready);
    }
    post(std::move(ready));
}

void FileSaves::waitAll(std::function<void()> completion)
{
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        // addedBefore is nextId_ at this call, so the waiter covers only saves with smaller ids.
        // Saves added later do not delay it.
        waiters_.push_back({nextId_, std::move(completion)});
        // With no save running, the waiter becomes ready at once. Its completion is still posted
        // to the main queue, never called inline.
        takeReady(ready);
    }
    post(std::move(ready));
}

void FileSaves::takeReady(std::vector<std::function<void()>> &ready)
{
    // Example: saves 0, 1 and 2 run, and a waiter has addedBefore 3. Once save 0 ends, the oldest
    // running save is 1 < 3, so it keeps waiting. Once all three end, the oldest falls back to
    // nextId_ = 3, and the waiter is released.
    const std::uint64_t oldestRunning = running_.empty() ? nextId_ : *running_.begin();
    std::erase_if(waiters_, [&](Waiter &waiter) {
        if (waiter.addedBefore > oldestRunning)
            return false;
        ready.push_back(std::move(waiter.completion));
        return true;
    });
}

void FileSaves::post(std::vector<std::function<void()>> ready)
{
    // Empty completions are skipped.
    for (auto &completion : ready)
        if (completion)
            mainQueue_.addOperation(std::move(completion));
}

} // namespace orbiscribe::detail
