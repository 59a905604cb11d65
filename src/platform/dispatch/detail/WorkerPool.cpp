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

struct WorkerPool::Registry
{
    std::mutex mutex;
    /// Told of every thread handed over or joined, and of every pool made.
    std::condition_variable changed;
    std::vector<std::weak_ptr<State>> pools;
    std::uint64_t poolsMade = 0;
    std::vector<std::thread> orphans;
    /// Threads started and not joined, wherever they are: in a pool's list, among the orphans,
    /// or in the hands of a caller that joins them or hands them over.
    std::size_t threads = 0;
    std::shared_ptr<const std::function<void()>> selfHandOverPause;
    std::shared_ptr<const std::function<void(std::thread::id)>> joinWatch;
};

WorkerPool::Registry &WorkerPool::registry()
{
    static Registry *const registry = new Registry;
    return *registry;
}

void WorkerPool::join(std::thread &thread)
{
    Registry &all = registry();
    std::shared_ptr<const std::function<void(std::thread::id)>> watch;
    {
        std::lock_guard lock(all.mutex);
        watch = all.joinWatch;
    }
    if (watch)
        (*watch)(thread.get_id());
    thread.join();
    {
        std::lock_guard lock(all.mutex);
        --all.threads;
    }
    all.changed.notify_all();
}

ScopedSelfHandOverPause::ScopedSelfHandOverPause(std::function<void()> pause)
{
    auto &all = WorkerPool::registry();
    std::lock_guard lock(all.mutex);
    all.selfHandOverPause = std::make_shared<const std::function<void()>>(std::move(pause));
}

ScopedSelfHandOverPause::~ScopedSelfHandOverPause()
{
    auto &all = WorkerPool::registry();
    std::lock_guard lock(all.mutex);
    all.selfHandOverPause.reset();
}

ScopedJoinWatch::ScopedJoinWatch(std::function<void(std::thread::id)> watch)
{
    auto &all = WorkerPool::registry();
    std::lock_guard lock(all.mutex);
    all.joinWatch = std::make_shared<const std::function<void(std::thread::id)>>(std::move(watch));
}

ScopedJoinWatch::~ScopedJoinWatch()
{
    auto &all = WorkerPool::registry();
    std::lock_guard lock(all.mutex);
    all.joinWatch.reset();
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
        ++all.poolsMade;
    }
    registry().changed.notify_all();
    ensureThreads(std::max(threads, 1));
}

WorkerPool::~WorkerPool()
{
    stop(state_);
}

void WorkerPool::stop(const std::shared_ptr<State> &state)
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
    // Called from a block of the pool itself (its last owner let go there), whether or not
    // the program's end has already taken the thread to join.
    const bool onOwnThread = currentState == state.get();
    for (auto &thread : threads) {
        // The block that let the last owner go is still running on this thread; the thread
        // holds the state, ends by itself once the due blocks are done, and the program's end
        // joins it. Until it is handed over it counts as started and not joined, so the end
        // waits for it.
        if (thread.get_id() == std::this_thread::get_id()) {
            Registry &all = registry();
            std::shared_ptr<const std::function<void()>> pause;
            {
                std::lock_guard lock(all.mutex);
                pause = all.selfHandOverPause;
            }
            if (pause)
                (*pause)();
            {
                std::lock_guard lock(all.mutex);
                all.orphans.push_back(std::move(thread));
            }
            all.changed.notify_all();
        } else {
            join(thread);
        }
    }
    // Another caller may have taken threads to join meanwhile: they are ended before this one
    // returns too.
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->looping == (onOwnThread ? 1 : 0); });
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
    // The flag is read under the list's lock: stop() raises it before it takes the list, so a
    // thread added here is either in the list it takes or not started at all.
    std::lock_guard lock(state_->threadsMutex);
    {
        std::lock_guard stateLock(state_->mutex);
        if (state_->stopping)
            return;
    }
    Registry &all = registry();
    while (static_cast<int>(state_->threads.size()) < threads) {
        {
            std::lock_guard stateLock(state_->mutex);
            ++state_->looping;
        }
        {
            std::lock_guard registryLock(all.mutex);
            ++all.threads;
        }
        try {
            state_->threads.emplace_back([state = state_] { run(state); });
        } catch (...) {
            {
                std::lock_guard stateLock(state_->mutex);
                --state_->looping;
            }
            {
                std::lock_guard registryLock(all.mutex);
                --all.threads;
            }
            all.changed.notify_all();
            state_->changed.notify_all();
            throw;
        }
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
    // Threads hand themselves over in any order: a pool destroyed from its own block takes its
    // list and hands its thread over a moment later; a block that runs meanwhile may make a
    // queue. So the rounds go on until no thread started is left unjoined, and between rounds
    // the end waits for a thread handed over, a thread joined elsewhere or a queue made.
    for (;;) {
        std::vector<std::shared_ptr<WorkerPool::State>> pools;
        std::vector<std::thread> orphans;
        std::uint64_t poolsSeen = 0;
        {
            std::lock_guard lock(all.mutex);
            for (const auto &weak : all.pools)
                if (auto pool = weak.lock())
                    pools.push_back(std::move(pool));
            orphans.swap(all.orphans);
            poolsSeen = all.poolsMade;
        }
        for (const auto &pool : pools)
            WorkerPool::stop(pool);
        for (auto &thread : orphans)
            WorkerPool::join(thread);
        pools.clear();

        std::unique_lock lock(all.mutex);
        all.changed.wait(lock, [&] {
            return all.threads == 0 || !all.orphans.empty() || all.poolsMade != poolsSeen;
        });
        if (all.threads == 0)
            return;
    }
}

std::size_t workerThreadCount()
{
    auto &all = detail::WorkerPool::registry();
    std::lock_guard lock(all.mutex);
    return all.threads;
}

} // namespace orbiscribe
