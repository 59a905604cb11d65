// A dispatch queue over a pool of threads.
#include "platform/dispatch/ConcurrentQueue.h"

#include "platform/dispatch/detail/WorkerPool.h"

#include <cassert>

namespace orbiscribe {

// Every member forwards to the worker pool, which holds both the label and the threads. The queue
// keeps no state of its own.
ConcurrentQueue::ConcurrentQueue(std::string label, int threads)
    : pool_(std::make_unique<detail::WorkerPool>(std::move(label), threads))
{}

ConcurrentQueue::~ConcurrentQueue() = default;

void ConcurrentQueue::async(std::function<void()> block)
{
    pool_->async(std::move(block));
}

void ConcurrentQueue::after(std::chrono::nanoseconds delay, std::function<void()> block)
{
    pool_->after(delay, std::move(block));
}

void ConcurrentQueue::sync(const std::function<void()> &block)
{
    pool_->sync(block);
}

void ConcurrentQueue::barrierAsync(std::function<void()> block)
{
    // The barrier flag is the only difference from async. The pool decides how the block waits for
    // earlier blocks and runs alone.
    pool_->async(std::move(block), /*barrier=*/true);
}

void ConcurrentQueue::barrierSync(const std::function<void()> &block)
{
    // The assert runs only in builds without NDEBUG. isCurrent asks the pool whether the calling
    // thread is one of its own, because a barrier queued from there could never start.
    assert(!isCurrent() && "a barrier from inside the queue would wait for itself");
    pool_->sync(block, /*barrier=*/true);
}

bool ConcurrentQueue::isCurrent() const
{
    return pool_->isCurrent();
}

const std::string &ConcurrentQueue::label() const
{
    return pool_->label();
}

} // namespace orbiscribe
