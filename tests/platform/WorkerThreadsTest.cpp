// The program's end for the queues: every thread they started is joined before main returns,
// those of a queue nobody destroyed and of a queue destroyed from its own block too, and the
// operations still queued see their cancel flag.
#include "platform/dispatch/WorkerThreads.h"

#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/detail/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

using namespace std::chrono_literals;

// The queue threads a join has reached, as the pools tell them just before each join waits.
class JoinedThreads
{
public:
    JoinedThreads()
        : watch_([state = state_](std::thread::id thread) {
            {
                std::lock_guard lock(state->mutex);
                state->reached.push_back(thread);
            }
            state->changed.notify_all();
        })
    {}
    // Lets every thread still waiting go.
    ~JoinedThreads()
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
        }
        state_->changed.notify_all();
    }
    JoinedThreads(const JoinedThreads &) = delete;
    JoinedThreads &operator=(const JoinedThreads &) = delete;

    /// Waits until a join reaches `thread`; false where none did within a bound that only turns
    /// a hang into a failure.
    bool waitFor(std::thread::id thread) const { return waitFor(state_, thread); }

    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::thread::id> reached;
        bool closed = false;
    };
    static bool waitFor(const std::shared_ptr<State> &state, std::thread::id thread)
    {
        std::unique_lock lock(state->mutex);
        return state->changed.wait_for(lock, 60s, [&] {
            return state->closed ||
                   std::ranges::find(state->reached, thread) != state->reached.end();
        }) && !state->closed;
    }
    std::shared_ptr<State> state() const { return state_; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
    detail::ScopedJoinWatch watch_;
};

// Planted on a queue's thread by a block it runs. When the thread ends, after its last block,
// its thread-local objects go, this one only once a join has reached the thread: a join, which
// waits for them, sees it gone by the time the join returns; a thread left running or detached
// is still waiting.
struct ThreadEndWitness
{
    std::shared_ptr<std::atomic<int>> ended;
    std::shared_ptr<JoinedThreads::State> joins;
    ~ThreadEndWitness()
    {
        if (!ended)
            return;
        (void)JoinedThreads::waitFor(joins, std::this_thread::get_id());
        ++*ended;
    }
};

void witnessThisThreadsEnd(std::shared_ptr<std::atomic<int>> ended, const JoinedThreads &joins)
{
    thread_local ThreadEndWitness witness;
    witness.ended = std::move(ended);
    witness.joins = joins.state();
}

// A queue kept past the end (a screen the event loop never deleted) and one that let itself go
// in its own block, each with a block under way on every thread and more queued: the end lets
// the due blocks run, drops the delayed ones, and joins every thread, so that none runs past
// main.
TEST(WorkerThreads, TheEndJoinsTheThreadsOfQueuesNobodyDestroyedAndOfSelfDestroyedOnes)
{
    const JoinedThreads joins;
    const auto before = workerThreadCount();
    auto kept = std::make_unique<ConcurrentQueue>("kept", 3);
    auto selfEnding = std::make_shared<SerialQueue>("self");
    auto ended = std::make_shared<std::atomic<int>>(0);
    std::latch everyThreadBusy(4);
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::atomic<int> ran{0};
    std::atomic<bool> delayedRan{false};
    // One block under way on each thread, each thread's end witnessed. The self-ending queue's
    // thread ends before the end begins: its witness waits for the end to join it.
    const auto underWay = [&, opened] {
        witnessThisThreadsEnd(ended, joins);
        everyThreadBusy.count_down();
        opened.wait();
        ++ran;
    };
    for (int thread = 0; thread < 3; ++thread)
        kept->async(underWay);
    kept->async([&ran] { ++ran; });
    kept->after(std::chrono::hours(1), [&delayedRan] { delayedRan = true; });
    selfEnding->async([underWay, owner = selfEnding] { underWay(); });
    // Queued behind the block that lets the queue go: it runs once the queue has handed its
    // thread to the end.
    std::promise<void> handedOver;
    selfEnding->async([&ran, &handedOver] {
        ++ran;
        handedOver.set_value();
    });
    selfEnding.reset();
    everyThreadBusy.wait();
    EXPECT_EQ(workerThreadCount(), before + 4);

    gate.set_value();
    handedOver.get_future().wait();
    joinAllWorkerThreads();
    EXPECT_EQ(*ended, 4) << "every thread had ended when the end returned: it was joined";
    EXPECT_EQ(ran, 6) << "the blocks already due ran";
    EXPECT_FALSE(delayedRan);
    EXPECT_EQ(workerThreadCount(), 0u) << "no thread of the queues is left";

    // Past the end a queue still there runs nothing on its threads; a wait for it returns.
    bool ranOnCaller = false;
    kept->sync([&ranOnCaller] { ranOnCaller = true; });
    EXPECT_TRUE(ranOnCaller);
    kept.reset();

    // A queue made after the end works as any other.
    SerialQueue later("later");
    std::promise<int> answered;
    later.async([&answered] { answered.set_value(5); });
    EXPECT_EQ(answered.get_future().get(), 5);
}

// A queue let go in its own block takes its thread list first and hands its own thread to the
// end a moment later. The end, asked in that moment (held here until the end has looked), still
// joins the thread: when it returns, the thread has ended.
TEST(WorkerThreads, TheEndJoinsAThreadItsQueueHandsOverWhileTheEndLooks)
{
    const JoinedThreads joins;
    // Made first, so that the end stops it first: once the end joins its thread, it has taken
    // the threads handed over so far.
    SerialQueue first("stopped first");
    std::thread::id firstThread;
    first.sync([&firstThread] { firstThread = std::this_thread::get_id(); });
    std::promise<void> listTaken;
    std::atomic<bool> lookedMeanwhile{false};
    const detail::ScopedSelfHandOverPause widened([&] {
        listTaken.set_value();
        lookedMeanwhile = joins.waitFor(firstThread);
    });
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto queue = std::make_shared<SerialQueue>("handed over late");
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    queue->async([opened, ended, &joins, owner = queue] {
        opened.wait();
        witnessThisThreadsEnd(ended, joins);
    });
    queue.reset();
    gate.set_value();
    listTaken.get_future().wait();

    joinAllWorkerThreads();
    EXPECT_TRUE(lookedMeanwhile) << "the end looked before the thread was handed over";
    EXPECT_EQ(*ended, 1) << "the thread had ended when the end returned: it was joined";
    EXPECT_EQ(workerThreadCount(), 0u);
    // Had the end missed it, it would be joined here, not run past the test.
    joinAllWorkerThreads();
}

// A thumbnail, stack or timelapse stage checks its operation's flag: at the end every operation
// still in a queue has it raised, whichever queue holds it, running or waiting.
TEST(WorkerThreads, TheEndCancelsEveryOperationStillQueued)
{
    OperationQueue first("first", 1);
    OperationQueue second("second", 1);
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::promise<bool> runningSawCancel;
    auto running = std::make_shared<BlockOperation>([&] {
        opened.wait();
        runningSawCancel.set_value(true);
    });
    auto waiting = std::make_shared<BlockOperation>([] {});
    auto other = std::make_shared<BlockOperation>([opened] { opened.wait(); });
    first.addOperation(running);
    first.addOperation(waiting);
    second.addOperation(other);

    cancelAllQueuedOperations();
    EXPECT_TRUE(running->isCancelled());
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_TRUE(other->isCancelled());
    gate.set_value();
    first.waitUntilAllOperationsAreFinished();
    second.waitUntilAllOperationsAreFinished();

    auto afterwards = std::make_shared<BlockOperation>([] {});
    first.addOperation(afterwards);
    first.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(afterwards->isCancelled()) << "an operation added later is not";
}

} // namespace
} // namespace orbiscribe
