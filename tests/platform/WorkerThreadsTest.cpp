// The program's end for the queues: every thread they started is joined before main returns,
// those of a queue nobody destroyed and of a queue destroyed from its own block too, and the
// operations still queued see their cancel flag.
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WorkerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace orbiscribe {
namespace {

// A queue kept past the end (a screen the event loop never deleted) and one that let itself go
// in its own block, each with a block under way and more queued: the end lets the due blocks
// run, drops the delayed ones, and joins every thread, so that none runs past main.
TEST(WorkerThreads, TheEndJoinsTheThreadsOfQueuesNobodyDestroyedAndOfSelfDestroyedOnes)
{
    const auto before = workerThreadCount();
    auto kept = std::make_unique<ConcurrentQueue>("kept", 3);
    auto selfEnding = std::make_shared<SerialQueue>("self");
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::atomic<int> ran{0};
    std::atomic<bool> delayedRan{false};
    kept->async([opened, &ran] {
        opened.wait();
        ++ran;
    });
    kept->async([&ran] { ++ran; });
    kept->after(std::chrono::hours(1), [&delayedRan] { delayedRan = true; });
    selfEnding->async([opened, owner = selfEnding, &ran] {
        opened.wait();
        ++ran;
    });
    selfEnding->async([&ran] { ++ran; });
    selfEnding.reset();
    EXPECT_EQ(workerThreadCount(), before + 4);

    gate.set_value();
    joinAllWorkerThreads();
    EXPECT_EQ(ran, 4) << "the blocks already due ran";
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
