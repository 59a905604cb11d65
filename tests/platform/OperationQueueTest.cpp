/*
 * Checks that an OperationQueue starts operations added in any order only once their dependencies
 * have finished, lets go of those dependencies after running, still runs cancelled operations,
 * keeps to its concurrency limit and calls completion blocks after main. Most tests drive the
 * queue through a ManualQueue, so nothing runs until the test calls runAll or runNext, and the
 * test controls the order of work step by step. The last three tests build queues from a thread
 * count instead and wait for them to finish.
 */
#include "platform/dispatch/OperationQueue.h"

#include "platform/dispatch/ManualQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

namespace orbiscribe {
namespace {

// Builds an operation that appends letter to log, so the log's final text records the order in
// which operations ran; log is captured by reference and must outlive every run.
std::shared_ptr<BlockOperation> appendOperation(std::string &log, char letter)
{
    return std::make_shared<BlockOperation>([&log, letter] { log += letter; });
}

TEST(OperationQueue, StartsAnOperationOnlyAfterItsDependencies)
{
    ManualQueue main;
    OperationQueue queue("kMainQueue", main);
    std::string log;
    auto a = appendOperation(log, 'a');
    auto b = appendOperation(log, 'b');
    auto c = appendOperation(log, 'c');
    // The dependencies point back (c on b, b on a) while the adds below go in reverse, so "abc"
    // can only come from the dependencies and not from the order of adding.
    c->addDependency(b);
    b->addDependency(a);
    queue.addOperation(c);
    queue.addOperation(b);
    queue.addOperation(a);
    // Nothing has run yet, so all three still count.
    EXPECT_EQ(queue.operationCount(), 3u);
    main.runAll();
    EXPECT_EQ(log, "abc");
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_TRUE(c->isFinished());
}

// A chain of finished operations must not keep every earlier one (and its results) alive
// through the last: each lets its dependencies go once it has run.
TEST(OperationQueue, AFinishedOperationLetsItsDependenciesGo)
{
    ManualQueue main;
    OperationQueue queue("release", main);
    std::string log;
    auto first = appendOperation(log, 'a');
    auto second = appendOperation(log, 'b');
    auto last = appendOperation(log, 'c');
    second->addDependency(first);
    last->addDependency(second);
    const std::weak_ptr<Operation> weakFirst = first;
    const std::weak_ptr<Operation> weakSecond = second;
    queue.addOperation(first);
    queue.addOperation(second);
    queue.addOperation(last);
    // With the test's own references dropped, only the queue and last's dependency list can keep
    // first and second alive, and first is still alive before the run.
    first.reset();
    second.reset();
    EXPECT_EQ(last->dependencies().size(), 1u);
    EXPECT_FALSE(weakFirst.expired());
    main.runAll();
    EXPECT_EQ(log, "abc");
    // After the run last's list is empty and both weak pointers have expired, so neither the queue
    // nor last still holds a finished operation.
    EXPECT_TRUE(last->dependencies().empty());
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_TRUE(weakSecond.expired());
}

// Cancelling only raises the flag: main() still runs, and so do the dependants.
TEST(OperationQueue, CancelledOperationsStillRunAndReleaseDependants)
{
    ManualQueue main;
    OperationQueue queue("cancel", main);
    std::string log;
    auto first = std::make_shared<BlockOperation>([&log] { log += 'a'; });
    auto second = appendOperation(log, 'b');
    second->addDependency(first);
    queue.addOperation(first);
    queue.addOperation(second);
    // Only first is cancelled; second keeps its own flag clear and still runs after first, giving
    // "ab".
    first->cancel();
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
    main.runAll();
    EXPECT_EQ(log, "ab");
}

TEST(OperationQueue, CancelAllMarksEveryUnfinishedOperation)
{
    ManualQueue main;
    OperationQueue queue("cancelAll", main);
    std::string log;
    auto a = appendOperation(log, 'a');
    auto b = appendOperation(log, 'b');
    queue.addOperation(a);
    queue.addOperation(b);
    queue.cancelAllOperations();
    EXPECT_TRUE(a->isCancelled());
    EXPECT_TRUE(b->isCancelled());
}

TEST(OperationQueue, NeverRunsMoreThanTheLimitAtOnce)
{
    ManualQueue target;
    OperationQueue queue("limit", target);
    // With a limit of 2, five adds hand only two blocks to target; running one finishes it and
    // lets the third in: 5 added, 1 done, 2 pending, 2 still held by the queue.
    queue.setMaxConcurrentOperationCount(2);
    std::string log;
    for (char letter : std::string("abcde"))
        queue.addOperation(appendOperation(log, letter));
    EXPECT_EQ(target.pending(), 2u);
    target.runNext();
    EXPECT_EQ(target.pending(), 2u) << "a finished operation frees its slot";
    target.runAll();
    EXPECT_EQ(log, "abcde");
}

TEST(OperationQueue, CallsTheCompletionBlockAfterMain)
{
    ManualQueue main;
    OperationQueue queue("completion", main);
    std::string log;
    auto operation = appendOperation(log, 'm');
    // Capturing the raw pointer keeps the block from holding a shared reference to its own
    // operation; "F" shows isFinished is already true when the block runs after main wrote "m".
    operation->setCompletionBlock(
        [&log, operation = operation.get()] { log += operation->isFinished() ? 'F' : '?'; });
    queue.addOperation(operation);
    main.runAll();
    EXPECT_EQ(log, "mF");
}

TEST(OperationQueue, DependencyOnAnotherQueueIsHonoured)
{
    ManualQueue main;
    OperationQueue mainQueue("kMainQueue", main);
    // This queue is given a count rather than a target queue, so producer runs away from main.
    OperationQueue work("work", 4);
    std::atomic<bool> workDone{false};
    bool sawWorkDone = false;
    auto producer = std::make_shared<BlockOperation>([&] { workDone = true; });
    auto consumer = std::make_shared<BlockOperation>([&] { sawWorkDone = workDone; });
    consumer->addDependency(producer);
    mainQueue.addOperation(consumer);
    // consumer's dependency is not yet in any queue, so mainQueue hands nothing to main.
    EXPECT_EQ(main.pending(), 0u);
    work.addOperation(producer);
    work.waitUntilAllOperationsAreFinished();
    // Once producer has finished, consumer becomes ready and exactly one block reaches main;
    // workDone is atomic because producer writes it on another thread.
    EXPECT_EQ(main.runAll(), 1u);
    EXPECT_TRUE(sawWorkDone);
}

TEST(OperationQueue, ThreadedQueueRunsChainsInDependencyOrder)
{
    OperationQueue queue("work", OperationQueue::defaultMaxConcurrentOperationCount);
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::shared_ptr<Operation>> operations;
    for (int i = 0; i < 64; ++i) {
        auto operation = std::make_shared<BlockOperation>([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
        if (!operations.empty())
            operation->addDependency(operations.back());
        operations.push_back(operation);
    }
    // Added newest first, so only the dependencies impose the order.
    std::vector<std::shared_ptr<Operation>> reversed(operations.rbegin(), operations.rend());
    // With waitUntilFinished true the call returns only after all 64 have run, so the checks below
    // see the complete order.
    queue.addOperations(reversed, /*waitUntilFinished=*/true);
    ASSERT_EQ(order.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST(OperationQueue, WaitUntilFinishedSeesEveryBlockOperation)
{
    OperationQueue queue("blocks", 3);
    std::atomic<int> count{0};
    for (int i = 0; i < 100; ++i)
        queue.addOperation([&count] { ++count; });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(count, 100);
    EXPECT_EQ(queue.name(), "blocks");
}

} // namespace
} // namespace orbiscribe
