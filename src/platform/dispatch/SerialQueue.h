// A dispatch queue with its own worker thread.
#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <memory>
#include <string>

namespace orbiscribe {

namespace detail {
class WorkerPool;
}

/// Runs one block at a time on its own thread, in the order queued. The destructor runs what is
/// queued (delayed blocks not yet due are dropped) and joins the thread.
class SerialQueue final : public DispatchQueue
{
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;

    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void async(std::function<void()> block) override;
    void after(std::chrono::nanoseconds delay, std::function<void()> block) override;
    /// Runs the block on the queue and waits for it. Never call it from the queue itself.
    void sync(const std::function<void()> &block);
    /// True when the calling thread is this queue's thread.
    bool isCurrent() const;
    const std::string &label() const;

private:
    std::unique_ptr<detail::WorkerPool> pool_;
};

} // namespace orbiscribe
