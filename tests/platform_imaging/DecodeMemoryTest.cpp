// The decode memory budget: shares are counted while held, a picture larger than the whole
// budget still decodes alone, and a decode inside a decode never waits for itself.
#include "platform/imaging/DecodeMemory.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace orbiscribe {
namespace {

TEST(DecodeMemory, SharesAreHeldUntilTheirDecodeEnds)
{
    ASSERT_EQ(DecodeMemoryLease::inUse(), 0u);
    {
        const DecodeMemoryLease whole(decodeMemoryBudget * 2);
        EXPECT_EQ(DecodeMemoryLease::inUse(), decodeMemoryBudget * 2) << "alone, it runs";
        const DecodeMemoryLease inner(decodeMemoryBudget / 2);
        EXPECT_EQ(DecodeMemoryLease::inUse(), decodeMemoryBudget * 5 / 2)
            << "a decode inside a decode on the same thread does not wait";
    }
    EXPECT_EQ(DecodeMemoryLease::inUse(), 0u);

    // Another thread's decode that does not fit starts once this one has ended.
    std::optional<DecodeMemoryLease> first(std::in_place, decodeMemoryBudget * 3 / 4);
    bool started = false;
    std::thread second([&] {
        const DecodeMemoryLease lease(decodeMemoryBudget / 2);
        started = true;
        EXPECT_EQ(DecodeMemoryLease::inUse(), decodeMemoryBudget / 2);
    });
    first.reset();
    second.join();
    EXPECT_TRUE(started);
    EXPECT_EQ(DecodeMemoryLease::inUse(), 0u);
}

} // namespace
} // namespace orbiscribe
