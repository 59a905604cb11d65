// How many bytes of decoded frames the star searches of one alignment may hold at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orbiscribe {

/// A count of bytes shared by the star searches of one alignment: each search takes its
/// frame's share before it decodes and gives it back when done, and waits while the frames
/// already in flight leave no room. So memory follows the budget, not the number of cores: on
/// a machine with many cores large frames are not all decoded side by side. A frame larger
/// than the whole budget still runs, alone. Thread-safe.
class FrameMemoryBudget
{
public:
    explicit FrameMemoryBudget(std::size_t bytes)
        : budget_(bytes)
    {}

    /// The share of one frame, held until it is destroyed.
    class Lease
    {
    public:
        Lease(FrameMemoryBudget &budget, std::size_t bytes);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

    private:
        FrameMemoryBudget &budget_;
        std::size_t bytes_;
    };

    std::size_t inUse() const;

private:
    std::size_t budget_;
    std::size_t inUse_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
};

} // namespace orbiscribe
