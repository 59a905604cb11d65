/*
 * Checks a queue that runs its blocks only when runNext or runAll is called, in the order they
 * were queued. Delayed blocks become runnable once fake time, moved by advance, reaches their
 * delay. Blocks may be queued from other threads.
 */
#include "platform/dispatch/ManualQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace orbiscribe {
namespace {

using namespace std::chrono_literals;

TEST(ManualQueue, RunsNothingUntilAsked)
{
    ManualQueue queue;
    std::string seen;
    queue.async([&] { seen += 'a'; });
    queue.async([&] { seen += 'b'; });
    EXPECT_EQ(seen, "");
    EXPECT_EQ(queue.pending(), 2u);
    EXPECT_TRUE(queue.runNext());
    EXPECT_EQ(seen, "a");
    // runAll answers how many blocks it ran.
    EXPECT_EQ(queue.runAll(), 1u);
    EXPECT_EQ(seen, "ab");
    EXPECT_FALSE(queue.runNext());
}

TEST(ManualQueue, RunAllIncludesBlocksQueuedWhileRunning)
{
    ManualQueue queue;
    std::string seen;
    queue.async([&] {
        seen += 'a';
        queue.async([&] { seen += 'c'; });
    });
    queue.async([&] { seen += 'b'; });
    // runAll goes on until the queue is empty. It picks up c, queued by a while a runs, after b.
    EXPECT_EQ(queue.runAll(), 3u);
    EXPECT_EQ(seen, "abc");
}

TEST(ManualQueue, DelayedBlocksWaitForTheFakeTime)
{
    ManualQueue queue;
    std::string seen;
    queue.after(3s, [&] { seen += 'c'; });
    queue.after(1s, [&] { seen += 'a'; });
    queue.after(1s, [&] { seen += 'b'; });
    queue.after(0s, [&] { seen += '0'; });
    // A delay of 0 s is due at once, so only that block counts as pending.
    EXPECT_EQ(queue.pending(), 1u);
    queue.runAll();
    // At 999 ms the 1 s blocks are not yet due. The extra millisecond makes both runnable, and
    // they run in the order they were added.
    queue.advance(999ms);
    EXPECT_EQ(queue.runAll(), 0u);
    queue.advance(1ms);
    EXPECT_EQ(queue.runAll(), 2u);
    EXPECT_EQ(seen, "0ab");
    queue.advance(5s);
    queue.runAll();
    EXPECT_EQ(seen, "0abc");
    // Fake time adds up as 999 ms, plus 1 ms, plus 5 s, which is 6 s.
    EXPECT_EQ(queue.now(), 6s);
}

TEST(ManualQueue, AcceptsBlocksFromOtherThreads)
{
    ManualQueue queue;
    int count = 0;
    // Two threads queue 500 blocks each. The count is touched only later, by runAll on the test's
    // thread.
    std::thread a([&] {
        for (int i = 0; i < 500; ++i)
            queue.async([&] { ++count; });
    });
    std::thread b([&] {
        for (int i = 0; i < 500; ++i)
            queue.async([&] { ++count; });
    });
    a.join();
    b.join();
    EXPECT_EQ(queue.runAll(), 1000u);
    EXPECT_EQ(count, 1000);
}

} // namespace
} // namespace orbiscribe
