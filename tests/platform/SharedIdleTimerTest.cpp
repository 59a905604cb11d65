// The shared idle timer: the machine stays awake while any service asks for it.
#include "platform/application/SharedIdleTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbiscribe {
namespace {

class RecordingApplication final : public Application
{
public:
    bool isIdleTimerDisabled() const override { return disabled; }
    void setIdleTimerDisabled(bool value) override
    {
        disabled = value;
        changes.push_back(value);
    }
    bool disabled = false;
    std::vector<bool> changes;
};

TEST(SharedIdleTimer, StaysDisabledUntilTheLastClientLetsGo)
{
    RecordingApplication desktop;
    SharedIdleTimer timer(desktop);
    auto series = timer.makeClient();
    auto timelapse = timer.makeClient();

    series->setIdleTimerDisabled(true);
    timelapse->setIdleTimerDisabled(true);
    timelapse->setIdleTimerDisabled(false); // the encode ends while the series runs
    EXPECT_TRUE(desktop.disabled);
    EXPECT_FALSE(timelapse->isIdleTimerDisabled());
    EXPECT_TRUE(series->isIdleTimerDisabled());

    series->setIdleTimerDisabled(false);
    EXPECT_FALSE(desktop.disabled);
}

TEST(SharedIdleTimer, RepeatedSwitchesCountOnceAndADestroyedClientLetsGo)
{
    RecordingApplication desktop;
    auto timer = std::make_unique<SharedIdleTimer>(desktop);
    auto a = timer->makeClient();
    auto b = timer->makeClient();
    a->setIdleTimerDisabled(true);
    a->setIdleTimerDisabled(true);
    b->setIdleTimerDisabled(false); // never held: changes nothing
    EXPECT_TRUE(desktop.disabled);

    timer.reset(); // clients may outlive the timer
    a.reset();
    EXPECT_FALSE(desktop.disabled);
}

} // namespace
} // namespace orbiscribe
