// Threads that run queued blocks in order, with delayed and barrier blocks.
#include "platform/dispatch/detail/WorkerPool.h"

#include <algorithm>
#include <cassert>
#include <future>

namespace orbiscribe::detail {

namespace {

thread_local const WorkerPool *currentPool = nullptr;

struct LaterDue
{
    template <class T> bool operator()(const T &a, const T &b) const
    {
        if (a.due != b.due)
            return a.due > b.due;
        return a.sequence > b.sequence;
    }
};

} // namespace

WorkerPool::WorkerPool(std::string label, int threads)
    : label_(std::move(label))
{
    ensureThreads(std::max(threads, 1));
}

WorkerPool::~WorkerPool()
{
    assert(!isCurrent() && "a queue cannot be destroyed from one of its own blocks");
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto &thread : threads_)
        thread.join();
}

void WorkerPool::async(std::function<void()> block, bool barrier)
{
    {
        std::lock_guard lock(mutex_);
        ready_.push_back({std::move(block), barrier});
    }
    changed_.notify_all();
}

void WorkerPool::after(std::chrono::nanoseconds delay, std::function<void()> block)
{
    if (delay <= std::chrono::nanoseconds::zero()) {
        async(std::move(block));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        delayed_.push_back(
            {std::chrono::steady_clock::now() + delay, nextSequence_++, std::move(block)});
        std::ranges::push_heap(delayed_, LaterDue{});
    }
    changed_.notify_all();
}

void WorkerPool::sync(const std::function<void()> &block, bool barrier)
{
    std::promise<void> done;
    async(
        [&] {
            block();
            done.set_value();
        },
        barrier);
    done.get_future().wait();
}

bool WorkerPool::isCurrent() const
{
    return currentPool == this;
}

void WorkerPool::ensureThreads(int threads)
{
    std::lock_guard lock(mutex_);
    while (static_cast<int>(threads_.size()) < threads)
        threads_.emplace_back([this] { run(); });
}

void WorkerPool::promoteDueTasks(std::chrono::steady_clock::time_point now)
{
    while (!delayed_.empty() && delayed_.front().due <= now) {
        std::ranges::pop_heap(delayed_, LaterDue{});
        ready_.push_back({std::move(delayed_.back().block), false});
        delayed_.pop_back();
    }
}

bool WorkerPool::canStart(const Task &task) const
{
    if (barrierRunning_)
        return false;
    return !task.barrier || running_ == 0;
}

void WorkerPool::run()
{
    currentPool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!stopping_)
            promoteDueTasks(std::chrono::steady_clock::now());
        if (!ready_.empty() && canStart(ready_.front())) {
            Task task = std::move(ready_.front());
            ready_.pop_front();
            ++running_;
            barrierRunning_ = task.barrier;
            lock.unlock();
            task.block();
            // The block's captures may queue more work when they die: release them unlocked.
            task.block = nullptr;
            lock.lock();
            --running_;
            if (task.barrier)
                barrierRunning_ = false;
            changed_.notify_all();
            continue;
        }
        if (stopping_ && ready_.empty())
            break;
        if (!stopping_ && !delayed_.empty()) {
            // A copy: an after() from another thread during the wait may grow the vector, and
            // the wait reads its deadline again when it wakes.
            const auto due = delayed_.front().due;
            changed_.wait_until(lock, due);
        } else {
            changed_.wait(lock);
        }
    }
    currentPool = nullptr;
}

} // namespace orbiscribe::detail
