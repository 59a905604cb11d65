// Bytes of decoded pictures in flight, the whole program over.
#include "platform/imaging/DecodeMemory.h"

#include <condition_variable>
#include <mutex>

namespace orbiscribe {

namespace {

struct Budget
{
    std::mutex mutex;
    std::condition_variable released;
    std::uint64_t inUse = 0;
};

Budget &budget()
{
    static Budget shared;
    return shared;
}

// Leases this thread holds now. A nonzero count lets a nested decode take its share without
// waiting.
thread_local int leasesOfThisThread = 0;

} // namespace

DecodeMemoryLease::DecodeMemoryLease(std::uint64_t bytes)
    : bytes_(bytes)
{
    Budget &shared = budget();
    std::unique_lock lock(shared.mutex);
    if (leasesOfThisThread == 0)
        shared.released.wait(lock, [&] {
            // An empty budget admits any request, so a lease larger than the whole budget runs
            // alone instead of waiting forever.
            return shared.inUse == 0 || shared.inUse + bytes_ <= decodeMemoryBudget;
        });
    shared.inUse += bytes_;
    ++leasesOfThisThread;
}

DecodeMemoryLease::~DecodeMemoryLease()
{
    Budget &shared = budget();
    {
        std::lock_guard lock(shared.mutex);
        shared.inUse -= bytes_;
        --leasesOfThisThread;
    }
    // Notified after unlocking. Every waiter rechecks, since several smaller leases may now fit at
    // once.
    shared.released.notify_all();
}

std::uint64_t DecodeMemoryLease::inUse()
{
    Budget &shared = budget();
    std::lock_guard lock(shared.mutex);
    return shared.inUse;
}

} // namespace orbiscribe
