// Registration under a mutex; notification over a snapshot.
#include "navigation/SizeClassRegistry.h"

#include <vector>

namespace orbiscribe {

int SizeClassRegistry::addSizeClassCallback(SizeClassCallback callback)
{
    std::lock_guard lock(mutex_);
    // Pre-incrementing makes the first token 1; removal never lowers lastToken_, so tokens are not
    // reused.
    const int token = static_cast<int>(++lastToken_);
    callbacks_[token] = std::move(callback);
    return token;
}

void SizeClassRegistry::removeSizeClassCallback(int token)
{
    // Moved out under the lock and destroyed after it is released.
    SizeClassCallback released;
    {
        std::lock_guard lock(mutex_);
        auto found = callbacks_.find(token);
        if (found == callbacks_.end())
            return;
        released = std::move(found->second);
        callbacks_.erase(found);
    }
    // `released` dies here, outside the lock: its captures may run code that registers.
}

void SizeClassRegistry::traitCollectionDidChange(const std::optional<SizeClass> &previous,
                                                 const SizeClass &current)
{
    // With no previous value, such as at the first layout, the callbacks are always called.
    if (previous && *previous == current)
        return;
    std::vector<SizeClassCallback> snapshot;
    {
        std::lock_guard lock(mutex_);
        // The map is ordered by token, so callbacks run in registration order.
        for (const auto &[token, callback] : callbacks_)
            snapshot.push_back(callback);
    }
    // A callback removed during this pass may still run once from the snapshot; one added during
    // it waits for the next change.
    for (const auto &callback : snapshot)
        callback(current);
}

std::size_t SizeClassRegistry::callbackCount() const
{
    std::lock_guard lock(mutex_);
    return callbacks_.size();
}

} // namespace orbiscribe
