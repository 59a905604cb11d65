// PTPBusyRetries: the reads and sets a busy camera answered, and how long each has been waited.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace orbiscribe {

/// Reads and sets outside the connect that the camera answered DeviceBusy, by key (a property,
/// or a make's own operation): each is tried again after a pause that grows from `firstPause`,
/// doubling up to `longestPause`, until it has been waited for `limit` in all. The pauses are
/// the caller's to schedule, so that nothing else waits behind them. Device queue only.
class PTPBusyRetries
{
public:
    static constexpr std::chrono::milliseconds firstPause{100};
    static constexpr std::chrono::milliseconds longestPause{2000};
    static constexpr std::chrono::milliseconds limit{30000};

    /// The pause before the key's next try, or none (and the key forgotten) once it was waited
    /// for as long as allowed.
    std::optional<std::chrono::milliseconds> nextPause(std::uint32_t key)
    {
        Waited &waited = waited_[key];
        if (waited.total >= limit) {
            waited_.erase(key);
            return std::nullopt;
        }
        const auto pause = std::min(waited.next, limit - waited.total);
        waited.total += pause;
        waited.next = std::min(2 * waited.next, longestPause);
        return pause;
    }
    /// The camera answered the key otherwise than busy, or a newer request replaced it.
    void forget(std::uint32_t key) { waited_.erase(key); }
    std::size_t size() const { return waited_.size(); }

private:
    struct Waited
    {
        std::chrono::milliseconds total{0};
        std::chrono::milliseconds next{firstPause};
    };
    std::map<std::uint32_t, Waited> waited_;
};

} // namespace orbiscribe
