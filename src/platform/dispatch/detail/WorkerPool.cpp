// Threads that run queued blocks in order, with delayed and barrier blocks.
#include "platform/dispatch/detail/WorkerPool.h"

#include <algorithm>
#include <atomic>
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

struct WorkerPool::Registry
{
    std::mutex mutex;
    std::vector<std::weak_ptr<State>> pools;
    std::vector<std::thread> orphans;
    /// Threads started and not joined.
    std::atomic<std::size_t> threads{0};
};

WorkerPool::Registry &WorkerPool::registry()
{
    static Registry *const registry = new Registry;
    return *registry;
}

WorkerPool::WorkerPool(std::string label, int threads)
    : label_(std::move(label))
    , state_(std::make_shared<State>())
{
    {
        Registry &all = registry();
        std::lock_guard lock(all.mutex);
        std::erase_if(all.pools, [](const auto &pool) { return pool.expired(); });
        all.pools.push_back(state_);
    }
    ensureThreads(std::max(threads, 1));
}

WorkerPool::~WorkerPool()
{
    stop(state_);
}

std::size_t WorkerPool::stop(const std::shared_ptr<State> &state)
{
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
    }
    state->changed.notify_all();
    std::vector<std::thread> threads;
    {
        std::lock_guard threadsLock(state->threadsMutex);
        threads.swap(state->threads);
    }
    std::size_t joined = 0;
    // Called from a block of the pool itself (its last owner let go there), whether or not
    // the program's end has already taken the thread to join.
    const bool onOwnThread = currentState == state.get();
    for (auto &thread : threads) {
        // The block that let the last owner go is still running on this thread; the thread
        // holds the state, ends by itself once the due blocks are done, and the program's end
        // joins it.
        if (thread.get_id() == std::this_thread::get_id()) {
            Registry &all = registry();
            std::lock_guard lock(all.mutex);
            all.orphans.push_back(std::move(thread));
        } else {
            thread.join();
            --registry().threads;
            ++joined;
        }
    }
    // Another caller may have taken threads to join meanwhile: they are ended before this one
    // returns too.
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->looping == (onOwnThread ? 1 : 0); });
    return joined;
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
    {
        // Past the program's end nothing runs the pool's blocks any more: the caller runs it.
        std::lock_guard lock(state_->mutex);
        if (state_->stopping && state_->looping == 0) {
            block();
            return;
        }
    }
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
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return;
    }
    std::lock_guard lock(state_->threadsMutex);
    while (static_cast<int>(state_->threads.size()) < threads) {
        {
            std::lock_guard stateLock(state_->mutex);
            ++state_->looping;
        }
        ++registry().threads;
        state_->threads.emplace_back([state = state_] { run(state); });
    }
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
        if (state->stopping && state->ready.empty()) {
            --state->looping;
            state->changed.notify_all();
            break;
        }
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

namespace orbiscribe {

void joinAllWorkerThreads()
{
    using detail::WorkerPool;
    WorkerPool::Registry &all = WorkerPool::registry();
    // A block that runs meanwhile may make a queue, or let one go from its own thread: the
    // rounds go on until one finds nothing left to join.
    for (;;) {
        std::vector<std::shared_ptr<WorkerPool::State>> pools;
        std::vector<std::thread> orphans;
        {
            std::lock_guard lock(all.mutex);
            for (const auto &weak : all.pools)
                if (auto pool = weak.lock())
                    pools.push_back(std::move(pool));
            orphans.swap(all.orphans);
        }
        std::size_t joined = 0;
        for (const auto &pool : pools)
            joined += WorkerPool::stop(pool);
        for (auto &thread : orphans) {
            thread.join();
            --all.threads;
            ++joined;
        }
        if (joined == 0)
            return;
    }
}

std::size_t workerThreadCount()
{
    return detail::WorkerPool::registry().threads;
}

} // namespace orbiscribe
