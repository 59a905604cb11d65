/*
 * Tests the Qt-backed main queue and timer factory, each inside a QCoreApplication with a local
 * QEventLoop that a block or timer ends by calling quit. Blocks given to async or after must run
 * only once runUntilQuit spins the loop, in order, and on the main thread even when queued from a
 * worker. Timers must fire the expected number of times, stay silent once invalidated and fire on
 * the main thread even when made elsewhere.
 */
#include "platform/qt/QtMainQueue.h"

#include "platform/qt/QtTimerFactory.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

struct QtFixture : ::testing::Test
{
    QtFixture()
    {
        // Qt allows one QCoreApplication per process, so the fixture makes one only if none exists
        // and then owns it.
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
    }

    /// Runs the event loop until `quit` is called (from a block or timer).
    void runUntilQuit() { loop.exec(); }
    void quit() { loop.quit(); }

    // QCoreApplication keeps references to argc and argv, so they are members that outlive
    // application; name gives argv[0] a writable buffer.
    int argc = 1;
    char name[16] = "platform_tests";
    char *argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    // Members are destroyed in reverse order, so loop goes before the application it runs under.
    QEventLoop loop;
};

TEST_F(QtFixture, MainQueueIsAsynchronousEvenOnTheMainThread)
{
    QtMainQueue queue;
    ASSERT_TRUE(QtMainQueue::isMainThread());
    std::string log;
    queue.async([&] { log += 'a'; });
    log += 'x';
    queue.async([&] {
        log += 'b';
        quit();
    });
    // async only queues, even on the main thread: 'x' is appended first and the log stays "x"
    // until the loop runs.
    EXPECT_EQ(log, "x");
    runUntilQuit();
    EXPECT_EQ(log, "xab");
}

TEST_F(QtFixture, MainQueueKeepsOrderAndRunsBlocksFromOtherThreadsOnTheMainThread)
{
    QtMainQueue queue;
    std::vector<int> seen;
    bool allOnMain = true;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                seen.push_back(i);
                allOnMain = allOnMain && QtMainQueue::isMainThread();
                if (i == 99)
                    quit();
            });
    });
    worker.join();
    // The worker has queued all 100 blocks before the loop starts; the loop runs them in queued
    // order, and block 99 ends it.
    runUntilQuit();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST_F(QtFixture, MainQueueAfterRunsDelayedBlocksInDueOrder)
{
    QtMainQueue queue;
    std::string log;
    queue.after(std::chrono::milliseconds(50), [&] {
        log += 'b';
        quit();
    });
    // Queued second but due first: "ab" shows that due time, not order of queuing, decides.
    queue.after(std::chrono::milliseconds(1), [&] { log += 'a'; });
    runUntilQuit();
    EXPECT_EQ(log, "ab");
}

TEST_F(QtFixture, TimersFireInvalidateAndIgnoreDoubleInvalidation)
{
    auto factory = makeQtTimerFactory();
    std::string log;
    auto cancelled = factory(0.001, /*repeats=*/false, [&] { log += 'X'; });
    cancelled->invalidate();
    // Invalidated before the loop runs, so 'X' must never appear; the second invalidate must do
    // nothing.
    cancelled->invalidate();

    std::shared_ptr<AppleTimer> repeating;
    int ticks = 0;
    bool onceFired = false;
    // repeating is assigned before the loop runs, so the block can reach it and invalidate it on
    // its third tick. The loop quits once both the third tick and the one-shot have happened,
    // whichever comes last.
    repeating = factory(0.001, /*repeats=*/true, [&] {
        log += 'r';
        if (++ticks == 3) {
            repeating->invalidate();
            repeating->invalidate();
        }
        if (ticks >= 3 && onceFired)
            quit();
    });
    auto once = factory(0.002, /*repeats=*/false, [&] {
        log += 'o';
        onceFired = true;
        if (ticks >= 3)
            quit();
    });
    runUntilQuit();
    // Give a wrongly surviving timer a chance: a later one-shot ends the second loop.
    auto end = factory(0.020, /*repeats=*/false, [&] { quit(); });
    runUntilQuit();
    once->invalidate(); // after a one-shot fired: nothing
    EXPECT_EQ(std::count(log.begin(), log.end(), 'r'), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), 'o'), 1);
    EXPECT_EQ(log.find('X'), std::string::npos);
}

TEST_F(QtFixture, TimerMadeOnAnotherThreadFiresOnTheMainThread)
{
    auto factory = makeQtTimerFactory();
    bool onMain = false;
    std::shared_ptr<AppleTimer> timer;
    std::thread worker([&] {
        // The factory is called on a worker thread, and timer keeps the result alive until the
        // loop fires it on the main thread.
        timer = factory(0.001, /*repeats=*/false, [&] {
            onMain = QtMainQueue::isMainThread();
            quit();
        });
    });
    worker.join();
    runUntilQuit();
    EXPECT_TRUE(onMain);
}

} // namespace
} // namespace orbiscribe
