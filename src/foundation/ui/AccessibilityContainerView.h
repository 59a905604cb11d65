// A plain container whose assistive activation its owner decides.
#pragma once

#include "foundation/ui/AccessibleView.h"

#include <functional>

namespace orbiscribe {

/// Not themed. Activation answers the closure's answer, or false without one.
class AccessibilityContainerView final : public AccessibleView
{
    Q_OBJECT

public:
    explicit AccessibilityContainerView(QWidget *parent = nullptr)
        : AccessibleView(parent)
    {}

    std::function<bool()> onAccessibilityActivate;

    bool accessibilityActivate() override
    {
        return onAccessibilityActivate ? onAccessibilityActivate() : false;
    }
};

} // namespace orbiscribe
