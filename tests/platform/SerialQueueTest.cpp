#include "platform/dispatch/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

TEST(SerialQueue, RunsBlocksInTheOrderQueued)
{
    SerialQueue queue("order");
    std::vector<int> seen;
    for (int i = 0; i < 1000; ++i)
        queue.async([&seen, i] { seen.push_back(i); });
    queue.sync([] {});
    ASSERT_EQ(seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(seen[i], i);
}

// Two threads pushing sync blocks must never have two blocks inside at once.
TEST(SerialQueue, SyncBlocksNeverOverlap)
{
    SerialQueue queue("exclusion");
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    int counter = 0; // deliberately unguarded: the queue is the lock
    auto work = [&] {
        for (int i = 0; i < 2000; ++i)
            queue.sync([&] {
                if (inside.exchange(true))
                    ++overlaps;
                ++counter;
                inside = false;
            });
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, 4000);
}

TEST(SerialQueue, KnowsWhetherItIsCurrent)
{
    SerialQueue queue("current");
    EXPECT_FALSE(queue.isCurrent());
    bool insideIsCurrent = false;
    queue.sync([&] { insideIsCurrent = queue.isCurrent(); });
    EXPECT_TRUE(insideIsCurrent);
    EXPECT_EQ(queue.label(), "current");
}

TEST(SerialQueue, DestructorRunsWhatIsQueued)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("drain");
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        queue.async([opened] { opened.wait(); });
        for (int i = 0; i < 50; ++i)
            queue.async([&ran] { ++ran; });
        gate.set_value();
    }
    EXPECT_EQ(ran, 50);
}

// A device's queue is owned by the device, whose last owner may let go inside one of the queue's
// own blocks (a completion that held it): the queue then ends without joining itself, after the
// blocks already queued.
TEST(SerialQueue, MayBeDestroyedFromOneOfItsOwnBlocks)
{
    auto queue = std::make_shared<SerialQueue>("self");
    std::weak_ptr<SerialQueue> weak = queue;
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::promise<int> after;
    queue->async([opened, owner = queue] { opened.wait(); });
    queue->async([&after] { after.set_value(7); });
    queue.reset();
    EXPECT_FALSE(weak.expired()) << "the first block still owns it";
    gate.set_value();
    EXPECT_EQ(after.get_future().get(), 7) << "what was queued still runs";
}

TEST(SerialQueue, DelayedBlocksRunInDueOrder)
{
    SerialQueue queue("after");
    std::vector<char> seen;
    std::promise<void> done;
    // Far enough apart that a loaded machine (the sanitizers, a parallel test run) does not
    // queue the second block after the first one's due time.
    queue.after(std::chrono::milliseconds(250), [&] {
        seen.push_back('b');
        done.set_value();
    });
    queue.after(std::chrono::milliseconds(1), [&] { seen.push_back('a'); });
    done.get_future().wait();
    EXPECT_EQ(seen, (std::vector<char>{'a', 'b'}));
}

// The worker waits for the first block's due time while another thread queues an earlier one,
// which grows the queue's list of delayed blocks under the wait. The earlier block must run, and
// the wake-up must not read the list's old storage (AddressSanitizer sees that).
TEST(SerialQueue, EarlierBlockQueuedFromAnotherThreadDuringAWaitRuns)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        SerialQueue queue("waiting");
        std::promise<void> ran;
        std::thread first([&] { queue.after(std::chrono::hours(1), [] {}); });
        first.join();
        std::thread second(
            [&] { queue.after(std::chrono::milliseconds(1), [&] { ran.set_value(); }); });
        second.join();
        ran.get_future().wait();
    }
}

} // namespace
} // namespace orbiscribe
