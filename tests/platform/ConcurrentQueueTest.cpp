/*
 * Checks that barrier blocks on a ConcurrentQueue run with no ordinary block running alongside,
 * and that sync runs its block on the queue while the caller is not on it.
 */
#include "platform/dispatch/ConcurrentQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace orbiscribe {
namespace {

// A barrier write must see no reader running and let none start until it ends.
TEST(ConcurrentQueue, BarrierRunsAlone)
{
    ConcurrentQueue queue("barrier", 4);
    std::atomic<int> readers{0};
    std::atomic<int> violations{0};
    std::atomic<int> reads{0};
    int value = 0; // written only in barriers
    for (int round = 0; round < 200; ++round) {
        // Each round queues four readers and then a barrier. A reader still running when the
        // barrier starts counts as a violation.
        for (int i = 0; i < 4; ++i)
            queue.async([&] {
                ++readers;
                [[maybe_unused]] volatile int read = value;
                ++reads;
                --readers;
            });
        queue.barrierAsync([&] {
            if (readers != 0)
                ++violations;
            ++value;
        });
    }
    // An empty barrierSync waits for everything queued before it, so the counts are final: 200
    // barriers and 200 × 4 = 800 reads.
    queue.barrierSync([] {});
    EXPECT_EQ(violations, 0);
    EXPECT_EQ(value, 200);
    EXPECT_EQ(reads, 800);
}

TEST(ConcurrentQueue, SyncRunsOnTheQueue)
{
    ConcurrentQueue queue("sync", 2);
    bool onQueue = false;
    // isCurrent is true inside the block and false back on the calling thread.
    queue.sync([&] { onQueue = queue.isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

} // namespace
} // namespace orbiscribe
