// Bytes of decoded frames in flight.
#include "analysis/FrameMemoryBudget.h"

namespace orbiscribe {

FrameMemoryBudget::Lease::Lease(FrameMemoryBudget &budget, std::size_t bytes)
    : budget_(budget)
    , bytes_(bytes)
{
    std::unique_lock lock(budget_.mutex_);
    // Waits until the share fits or nothing is in flight: with a budget of 100 and 60 in use, a
    // 50-byte lease waits, and a 150-byte one runs alone once the count reaches 0.
    budget_.released_.wait(
        lock, [&] { return budget_.inUse_ == 0 || budget_.inUse_ + bytes_ <= budget_.budget_; });
    budget_.inUse_ += bytes_;
}

FrameMemoryBudget::Lease::~Lease()
{
    {
        std::lock_guard lock(budget_.mutex_);
        budget_.inUse_ -= bytes_;
    }
    // Wakes every waiter, since one release can make room for several smaller shares.
    budget_.released_.notify_all();
}

std::size_t FrameMemoryBudget::inUse() const
{
    std::lock_guard lock(mutex_);
    return inUse_;
}

} // namespace orbiscribe
