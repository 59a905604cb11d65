// The size-class callbacks of the split view, and when a trait change notifies them.
#pragma once

#include "navigation/SizeClassDetector.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace orbiscribe {

/// Guards itself with a mutex: callers never hop onto a queue to register, so a screen that
/// registers while a notification runs cannot deadlock with it.
class SizeClassRegistry final : public SizeClassDetector
{
public:
    int addSizeClassCallback(SizeClassCallback callback) override;
    void removeSizeClassCallback(int token) override;

    /// Calls every callback once with `current`, unless `previous` exists and equals it. Runs on
    /// the calling thread over a copy of the callbacks, without the lock held, so a callback may
    /// register or remove callbacks without disturbing this pass.
    void traitCollectionDidChange(const std::optional<SizeClass> &previous,
                                  const SizeClass &current);

    std::size_t callbackCount() const;

private:
    mutable std::mutex mutex_;
    std::int64_t lastToken_ = 0;
    std::map<int, SizeClassCallback> callbacks_;
};

} // namespace orbiscribe
