#include "foundation/Settings.h"

#include <gtest/gtest.h>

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

// A worker reading a flag while the main thread flips it must be no data race (run under TSan
// or ASan builds to see the difference).
TEST(Settings, FlagsMayBeReadFromAnotherThreadWhileWritten)
{
    Settings settings;
    int seenTrue = 0;
    std::thread reader([&] {
        for (int i = 0; i < 10000; ++i)
            seenTrue += settings.drawDetectedStars ? 1 : 0;
    });
    for (int i = 0; i < 10000; ++i)
        settings.drawDetectedStars = (i % 2) == 0;
    reader.join();
    EXPECT_GE(seenTrue, 0);
}

} // namespace
} // namespace orbiscribe
