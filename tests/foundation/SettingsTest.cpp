#include "foundation/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orbiscribe {
namespace {

TEST(Settings, StartsFromTheDefaultsEveryTime)
{
    {
        Settings first;
        first.showFeatureFlags = true;
        first.showDebugSettings = false;
    }
    Settings settings;
    EXPECT_TRUE(settings.showDebugSettings);
    EXPECT_FALSE(settings.showFeatureFlags);
    EXPECT_FALSE(settings.enableImageAlignment);
    EXPECT_FALSE(settings.drawDetectedStars);
    EXPECT_FALSE(settings.drawMatchedStarPairs);
    EXPECT_FALSE(settings.showTipJar);
    EXPECT_FALSE(settings.showStackProgress);
}

// A worker reads a flag while the main thread flips it. That must be no data race (the
// ThreadSanitizer build, `make test SANITIZE=thread`, reports one), and once the main thread
// has published its last write the worker must read that value, not a stale one.
TEST(Settings, FlagsMayBeReadFromAnotherThreadWhileWritten)
{
    Settings settings;
    std::atomic<bool> published{false};
    bool lastSeen = false;
    std::thread reader([&] {
        while (!published.load(std::memory_order_acquire))
            lastSeen = settings.drawDetectedStars;
        lastSeen = settings.drawDetectedStars;
    });
    for (int i = 0; i < 10000; ++i)
        settings.drawDetectedStars = (i % 2) == 0; // ends on false
    settings.drawDetectedStars = true;
    published.store(true, std::memory_order_release);
    reader.join();
    EXPECT_TRUE(lastSeen);
}

} // namespace
} // namespace orbiscribe
