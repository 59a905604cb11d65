// Threads that run queued blocks in order, with delayed and barrier blocks.
#pragma once

#include "platform/dispatch/WorkerThreads.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orbiscribe::detail {

/// Runs `pause` while it lives on a pool's own thread, when the pool, destroyed from one of its
/// blocks, has taken its thread list and has not yet handed its own thread to the program's end:
/// the tests' way to widen that moment. One at a time.
class ScopedSelfHandOverPause
{
public:
    explicit ScopedSelfHandOverPause(std::function<void()> pause);
    ~ScopedSelfHandOverPause();
    ScopedSelfHandOverPause(const ScopedSelfHandOverPause &) = delete;
    ScopedSelfHandOverPause &operator=(const ScopedSelfHandOverPause &) = delete;
};

/// Runs `watch` with a queue thread's id each time a join (the program's end's, or a pool's own)
/// is about to wait for that thread, while it lives: the tests' way to hold a thread's last step
/// until it is joined, so that a thread nobody joins is seen. One at a time.
class ScopedJoinWatch
{
public:
    explicit ScopedJoinWatch(std::function<void(std::thread::id)> watch);
    ~ScopedJoinWatch();
    ScopedJoinWatch(const ScopedJoinWatch &) = delete;
    ScopedJoinWatch &operator=(const ScopedJoinWatch &) = delete;
};

/// The engine behind SerialQueue (one thread) and ConcurrentQueue (several). Blocks start in the
/// order they were queued; a barrier block starts once every earlier block has ended and runs
/// alone. The destructor runs the blocks that are due, drops delayed ones, and joins. A pool may
/// be destroyed from one of its own blocks (its last owner let go there): that thread is not
/// joined there but finishes the blocks that are due on its own, and ends; the program's end
/// joins it (joinAllWorkerThreads), as it ends and joins the threads of pools still there.
class WorkerPool
{
public:
    WorkerPool(std::string label, int threads);
    ~WorkerPool();

    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void async(std::function<void()> block, bool barrier = false);
    void after(std::chrono::nanoseconds delay, std::function<void()> block);
    /// Runs the block on the pool and waits for it.
    void sync(const std::function<void()> &block, bool barrier = false);
    /// True on one of this pool's threads.
    bool isCurrent() const;
    /// Adds threads until there are at least `threads`.
    void ensureThreads(int threads);

    const std::string &label() const { return label_; }

private:
    friend void orbiscribe::joinAllWorkerThreads();
    friend std::size_t orbiscribe::workerThreadCount();
    friend class ScopedSelfHandOverPause;
    friend class ScopedJoinWatch;

    struct Task
    {
        std::function<void()> block;
        bool barrier = false;
    };
    struct DelayedTask
    {
        std::chrono::steady_clock::time_point due;
        std::uint64_t sequence = 0;
        std::function<void()> block;
    };

    // Everything the threads use, shared with them, so that a thread the destructor could not
    // join (its own) still has it.
    struct State
    {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::deque<Task> ready;
        std::vector<DelayedTask> delayed; // a min-heap by (due, sequence)
        std::uint64_t nextSequence = 0;
        int running = 0;
        bool barrierRunning = false;
        bool stopping = false;
        /// Threads whose loop has not returned yet.
        int looping = 0;
        /// The threads started for the pool and not yet taken to be joined.
        std::mutex threadsMutex;
        std::vector<std::thread> threads;

        void promoteDueTasks(std::chrono::steady_clock::time_point now);
        bool canStart(const Task &task) const;
    };

    /// Every pool's state, the threads that pools destroyed from their own block left, and the
    /// count of threads started and not joined: what the program's end joins until none is
    /// left. Never destroyed, since such a thread may outlive main's statics.
    struct Registry;
    static Registry &registry();
    /// Joins a thread the caller took from a pool's list or from the registry's left threads.
    static void join(std::thread &thread);

    static void run(const std::shared_ptr<State> &state);
    /// Stops the pool's threads once the due blocks have run, joins them (its own thread, when
    /// called from one, is handed to the program's end instead) and waits until no other
    /// thread of it loops.
    static void stop(const std::shared_ptr<State> &state);

    std::string label_;
    std::shared_ptr<State> state_;
};

} // namespace orbiscribe::detail
