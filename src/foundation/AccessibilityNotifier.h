// Has the screen reader speak a text.
#pragma once

#include <string>

namespace orbiscribe {

/// Called on the main thread.
class AccessibilityNotifier
{
public:
    virtual ~AccessibilityNotifier() = default;

    virtual void announce(const std::string &text) = 0;
};

/// The notifier the program hands out. The desktop toolkit we build on offers no spoken
/// announcement, so it does nothing.
class UIAccessibilityNotifier final : public AccessibilityNotifier
{
public:
    void announce(const std::string &) override {}
};

} // namespace orbiscribe
