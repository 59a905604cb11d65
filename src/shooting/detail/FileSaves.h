// The bookkeeping of the series' file saves, so that ending a series can wait for them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace orbiscribe {

class OperationQueue;

namespace detail {

/// The saves still running, so that a stop can wait for those launched before it. Thread-safe;
/// the waiting completions are posted to the main queue.
class FileSaves
{
public:
    /// The main queue must outlive the bookkeeping.
    explicit FileSaves(OperationQueue &mainQueue);

    /// A save is launched; answers its id.
    std::uint64_t add();
    /// The save `id` has ended.
    void finish(std::uint64_t id);
    /// Calls `completion` once every save added so far has finished.
    void waitAll(std::function<void()> completion);

private:
    struct Waiter
    {
        std::uint64_t addedBefore;
        std::function<void()> completion;
    };

    void takeReady(std::vector<std::function<void()>> &ready);
    void post(std::vector<std::function<void()>> ready);

    OperationQueue &mainQueue_;
    std::mutex mutex_;
    std::uint64_t nextId_ = 0;
    std::set<std::uint64_t> running_;
    std::vector<Waiter> waiters_;
};

} // namespace detail
} // namespace orbiscribe
