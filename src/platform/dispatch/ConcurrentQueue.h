// A dispatch queue over a pool of threads.
#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <memory>
#include <string>

namespace orbiscribe {

namespace detail {
class WorkerPool;
}

/// Starts blocks in the order queued on up to `threads` threads at once. Barrier blocks wait for
/// every earlier block and run alone, which makes reader/writer queues. The destructor runs what
/// is queued (delayed blocks not yet due are dropped) and joins.
class ConcurrentQueue final : public DispatchQueue
{
public:
    ConcurrentQueue(std::string label, int threads);
    ~ConcurrentQueue() override;

    ConcurrentQueue(const ConcurrentQueue &) = delete;
    ConcurrentQueue &operator=(const ConcurrentQueue &) = delete;

    void async(std::function<void()> block) override;
    void after(std::chrono::nanoseconds delay, std::function<void()> block) override;
    /// Runs the block on the queue and waits for it.
    void sync(const std::function<void()> &block);
    void barrierAsync(std::function<void()> block);
    void barrierSync(const std::function<void()> &block);
    /// True when the calling thread is one of this queue's threads.
    bool isCurrent() const;
    const std::string &label() const;

private:
    std::unique_ptr<detail::WorkerPool> pool_;
};

} // namespace orbiscribe
