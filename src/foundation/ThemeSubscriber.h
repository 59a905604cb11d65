// The interface of every themed view and screen.
#pragma once

#include <memory>

namespace orbiscribe {

struct Theme;

/// Restyles itself in apply, which may be called any number of times, on the main thread.
/// ThemeManager holds subscribers weakly: one that is destroyed simply drops out.
class ThemeSubscriber
{
public:
    ThemeSubscriber() = default;
    virtual ~ThemeSubscriber() = default;
    // A copy is a new object with a subscription of its own.
    ThemeSubscriber(const ThemeSubscriber &) {}
    ThemeSubscriber &operator=(const ThemeSubscriber &) { return *this; }

    virtual void apply(const Theme &theme) = 0;

private:
    friend class ThemeManager;

    /// Lives exactly as long as this object, so the manager can tell when it has gone.
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

} // namespace orbiscribe
