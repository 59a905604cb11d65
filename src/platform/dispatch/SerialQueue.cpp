// A dispatch queue with its own worker thread.
#include "platform/dispatch/SerialQueue.h"

#include "platform/dispatch/detail/WorkerPool.h"

#include <cassert>

namespace orbiscribe {

// The pool is given exactly one thread, so blocks run one at a time in the order they were queued,
// and the label is moved into the pool, which answers label() from then on.
SerialQueue::SerialQueue(std::string label)
    : pool_(std::make_unique<detail::WorkerPool>(std::move(label), 1))
{}

// Destroying the pool stops it: due blocks still run, delayed ones are dropped, and the thread is
// joined, or handed to the program's end when this runs on the queue's own thread.
SerialQueue::~SerialQueue() = default;

void SerialQueue::async(std::function<void()> block)
{
    pool_->async(std::move(block));
}

void SerialQueue::after(std::chrono::nanoseconds delay, std::function<void()> block)
{
    pool_->after(delay, std::move(block));
}

void SerialQueue::sync(const std::function<void()> &block)
{
    assert(!isCurrent() && "sync onto the current serial queue would wait for itself");
    // The caller's thread blocks until the queue's thread has run the block.
    pool_->sync(block);
}

bool SerialQueue::isCurrent() const
{
    return pool_->isCurrent();
}

const std::string &SerialQueue::label() const
{
    return pool_->label();
}

} // namespace orbiscribe
