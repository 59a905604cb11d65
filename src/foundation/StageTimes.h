// Where a pipeline run's time goes, step by step: asked for by the benchmarks, and nothing at
// all where no one asks.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>

namespace orbiscribe {

/// The steps of making a stack: reading a frame's samples, rendering them (linear light, noise,
/// colour), finding its stars, matching them to the reference's, moving the frame onto the
/// reference, adding it to the sums, and writing the result.
enum class PipelineStep { read, render, stars, match, warp, accumulate, write };
inline constexpr std::size_t pipelineStepCount = 7;

/// Wall and CPU time per step, from the threads that run it. Thread-safe. The CPU is that of
/// the threads timed; the helper threads of a row-parallel kernel are not among them.
class StageTimes
{
public:
    struct Totals
    {
        /// While at least one thread was in the step.
        double wallSeconds = 0;
        /// The CPU time of the threads in the step, summed.
        double cpuSeconds = 0;
        /// Times a thread went through the step.
        std::size_t count = 0;
        /// The largest resident memory seen as a thread left the step.
        double peakMegabytes = 0;
    };

    /// Times the calling thread from construction to destruction as `step`; nothing when
    /// `times` is null.
    class Scope
    {
    public:
        Scope(StageTimes *times, PipelineStep step);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        StageTimes *times_;
        PipelineStep step_;
        double cpuStart_ = 0;
    };

    Totals totals(PipelineStep step) const;

private:
    void enter(PipelineStep step);
    void leave(PipelineStep step, double cpuSeconds, double residentMegabytes);

    struct Step
    {
        Totals totals;
        int active = 0;
        std::chrono::steady_clock::time_point since;
    };
    mutable std::mutex mutex_;
    std::array<Step, pipelineStepCount> steps_{};
};

} // namespace orbiscribe
