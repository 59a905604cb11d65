// Step times: the calling thread's CPU clock, and the wall time while any thread is in a step.
#include "foundation/StageTimes.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace orbiscribe {

namespace {

double threadCpuSeconds()
{
    // Zero-initialised, so a clock_gettime call that writes nothing yields 0 seconds.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

/// The process's resident memory now; 0 where it cannot be read.
double residentMegabytes()
{
    std::FILE *file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    long pages = 0;
    long resident = 0;
    const bool read = std::fscanf(file, "%ld %ld", &pages, &resident) == 2;
    std::fclose(file);
    // The second field of statm counts resident pages; for example, 25600 pages of 4096 bytes give
    // 100 MB.
    return read ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

} // namespace

StageTimes::Scope::Scope(StageTimes *times, PipelineStep step)
    : times_(times)
    , step_(step)
{
    if (!times_)
        return;
    // Entering before the clock is read, and reading the clock again before leave, keeps the
    // locking in enter and leave out of the step's CPU time.
    times_->enter(step_);
    cpuStart_ = threadCpuSeconds();
}

StageTimes::Scope::~Scope()
{
    if (times_)
        times_->leave(step_, threadCpuSeconds() - cpuStart_, residentMegabytes());
}

StageTimes::Totals StageTimes::totals(PipelineStep step) const
{
    std::lock_guard lock(mutex_);
    const Step &entry = steps_[std::size_t(step)];
    Totals totals = entry.totals;
    // An interval that is still open counts up to now, so a step read in the middle of a run shows
    // its wall time so far.
    if (entry.active > 0)
        totals.wallSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - entry.since).count();
    return totals;
}

void StageTimes::enter(PipelineStep step)
{
    std::lock_guard lock(mutex_);
    Step &entry = steps_[std::size_t(step)];
    // Only the first thread in starts the interval, and only the last thread out closes it. For
    // example, A enters at 0 s, B at 1 s, A leaves at 2 s and B at 3 s: that gives 3 s of wall
    // time, while cpuSeconds sums both threads.
    if (entry.active++ == 0)
        entry.since = std::chrono::steady_clock::now();
}

void StageTimes::leave(PipelineStep step, double cpuSeconds, double residentMegabytes)
{
    std::lock_guard lock(mutex_);
    Step &entry = steps_[std::size_t(step)];
    entry.totals.cpuSeconds += cpuSeconds;
    entry.totals.count += 1;
    entry.totals.peakMegabytes = std::max(entry.totals.peakMegabytes, residentMegabytes);
    if (--entry.active == 0)
        entry.totals.wallSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - entry.since).count();
}

} // namespace orbiscribe
