// Threads that run queued blocks in order, with delayed and barrier blocks.
#include "platform/dispatch/detail/WorkerPool.h"

#include <algorithm>
#include <future>

namespace orbiscribe::detail {

namespace {

thread_local const void *currentState = nullptr;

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
    , state_(std::make_shared<State>())
{
    ensureThreads(std::max(threads, 1));
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    std::vector<std::thread> threads;
    {
        std::lock_guard threadsLock(threadsMutex_);
        threads.swap(threads_);
    }
    for (auto &thread : threads) {
        // The block that let the last owner go is still running on this thread; the thread
        // holds the state and ends by itself once the due blocks are done.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void WorkerPool::async(std::function<void()> block, bool barrier)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->ready.push_back({std::move(block), barrier});
    }
    state_->changed.notify_all();
}

void WorkerPool::after(std::chrono::nanoseconds delay, std::function<void()> block)
{
    if (delay <= std::chrono::nanoseconds::zero()) {
        async(std::move(block));
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->delayed.push_back({std::chrono::steady_clock::now() + delay,
                                   state_->nextSequence++, std::move(block)});
        std::ranges::push_heap(state_->delayed, LaterDue{});
    }
    state_->changed.notify_all();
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
    return currentState == state_.get();
}

void WorkerPool::ensureThreads(int threads)
{
    std::lock_guard lock(threadsMutex_);
    while (static_cast<int>(threads_.size()) < threads)
        threads_.emplace_back([state = state_] { run(state); });
}

void WorkerPool::State::promoteDueTasks(std::chrono::steady_clock::time_point now)
{
    while (!delayed.empty() && delayed.front().due <= now) {
        std::ranges::pop_heap(delayed, LaterDue{});
        ready.push_back({std::move(delayed.back().block), false});
        delayed.pop_back();
    }
}

bool WorkerPool::State::canStart(const Task &task) const
{
    if (barrierRunning)
        return false;
    return !task.barrier || running == 0;
}

void WorkerPool::run(const std::shared_ptr<State> &state)
{
    currentState = state.get();
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (!state->stopping)
            state->promoteDueTasks(std::chrono::steady_clock::now());
        if (!state->ready.empty() && state->canStart(state->ready.front())) {
            Task task = std::move(state->ready.front());
            state->ready.pop_front();
            ++state->running;
            state->barrierRunning = task.barrier;
            lock.unlock();
            task.block();
            // The block's captures may queue more work when they die: release them unlocked.
            task.block = nullptr;
            lock.lock();
            --state->running;
            if (task.barrier)
                state->barrierRunning = false;
            state->changed.notify_all();
            continue;
        }
        if (state->stopping && state->ready.empty())
            break;
        if (!state->stopping && !state->delayed.empty()) {
            // A copy: an after() from another thread during the wait may grow the vector, and
            // the wait reads its deadline again when it wakes.
            const auto due = state->delayed.front().due;
            state->changed.wait_until(lock, due);
        } else {
            state->changed.wait(lock);
        }
    }
    currentState = nullptr;
}

} // namespace orbiscribe::detail
