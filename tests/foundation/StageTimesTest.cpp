// Step times: threads in one step at once count its wall time once, and an operation's
// calculation is timed as the step it was given.
#include "foundation/BlockValueOperation.h"
#include "foundation/StageTimes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>

namespace orbiscribe {
namespace {

TEST(StageTimes, ThreadsInOneStepAtOnceCountItsWallTimeOnce)
{
    StageTimes times;
    const auto start = std::chrono::steady_clock::now();
    {
        // bothIn is released once both threads are inside the timed Scope, and mayLeave holds them
        // there until the main thread has checked the running total.
        std::latch bothIn(2);
        std::latch mayLeave(1);
        const auto inStep = [&] {
            const StageTimes::Scope timed(&times, PipelineStep::warp);
            bothIn.count_down();
            mayLeave.wait();
        };
        std::jthread first(inStep);
        std::jthread second(inStep);
        bothIn.wait();
        // Both scopes are still open here, so the totals must include time that is still running.
        EXPECT_GT(times.totals(PipelineStep::warp).wallSeconds, 0) << "counted while running";
        mayLeave.count_down();
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const StageTimes::Totals warp = times.totals(PipelineStep::warp);
    EXPECT_EQ(warp.count, 2u);
    // The two threads were in the step at the same time, so counting the wall time once keeps it
    // within the real elapsed time.
    EXPECT_LE(warp.wallSeconds, elapsed);
    EXPECT_GE(warp.cpuSeconds, 0);
    // A step that no Scope entered reports a count of zero and no time.
    EXPECT_EQ(times.totals(PipelineStep::read).count, 0u);
    EXPECT_EQ(times.totals(PipelineStep::read).wallSeconds, 0);

    // No sink: nothing to time, nothing to fail.
    const StageTimes::Scope untimed(nullptr, PipelineStep::read);
}

TEST(StageTimes, AnOperationIsTimedAsItsStep)
{
    using IntOperation = BlockValueOperation<int, int>;
    StageTimes times;
    auto timed = std::make_shared<IntOperation>([] { return IntOperation::OptionalResult(1); });
    // Only this operation is given a sink and step; start runs it before returning, so the match
    // count is 1 and the untimed operation adds nothing.
    timed->timeAs(&times, PipelineStep::match);
    auto untimed = std::make_shared<IntOperation>([] { return IntOperation::OptionalResult(2); });
    timed->start();
    untimed->start();
    EXPECT_EQ(times.totals(PipelineStep::match).count, 1u);
    ASSERT_TRUE(untimed->result());
    EXPECT_EQ(**untimed->result(), 2);
}

} // namespace
} // namespace orbiscribe
