// How many bytes of decoded pictures the program may hold in decodes at once.
#pragma once

#include <cstdint>

namespace orbiscribe {

/// Bytes that the decodes in flight may hold together, the whole program over: thumbnails,
/// views, camera frames, stacks, timelapses and the focus tool share it. A decode that needs
/// more than the whole budget (a picture near the pixel limit in the float working format)
/// still runs, alone.
inline constexpr std::uint64_t decodeMemoryBudget = std::uint64_t(2) << 30;

/// One decode's share of decodeMemoryBudget, estimated from the picture's header before
/// anything is allocated: taken when made, waiting while the decodes in flight leave no room,
/// and given back when destroyed. A thread that already holds a share takes another without
/// waiting, so that a decode inside a decode never waits for itself. Thread-safe.
class DecodeMemoryLease
{
public:
    explicit DecodeMemoryLease(std::uint64_t bytes);
    ~DecodeMemoryLease();
    DecodeMemoryLease(const DecodeMemoryLease &) = delete;
    DecodeMemoryLease &operator=(const DecodeMemoryLease &) = delete;

    /// The bytes held by all leases now.
    static std::uint64_t inUse();

private:
    std::uint64_t bytes_;
};

} // namespace orbiscribe
