// Where screens that adapt their layout register for the window's size classes.
#pragma once

#include "foundation/ui/SizeClass.h"

#include <functional>
#include <optional>

namespace orbiscribe {

using SizeClassCallback = std::function<void(const SizeClass &)>;

/// The root split view is the only one. Registration and removal may come from any thread and
/// never block on the thread that delivers changes.
class SizeClassDetector
{
public:
    virtual ~SizeClassDetector() = default;

    /// Tokens run 1, 2, 3, ... and are never reused.
    virtual int addSizeClassCallback(SizeClassCallback callback) = 0;
    /// A token not registered (or already removed) changes nothing.
    virtual void removeSizeClassCallback(int token) = 0;
    /// The size classes now, for a screen that applies its rule at once; none when unknown.
    virtual std::optional<SizeClass> currentSizeClass() const { return std::nullopt; }
};

} // namespace orbiscribe
