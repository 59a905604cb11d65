// What the headless shooting services write into; the shooting screen adapts its widgets.
#pragma once

#include <optional>
#include <string>

namespace orbiscribe {

/// A text label. Main thread only.
class LabelDisplay
{
public:
    virtual ~LabelDisplay() = default;

    virtual std::optional<std::string> text() const = 0;
    /// None clears the label.
    virtual void setText(std::optional<std::string> text) = 0;
};

/// A progress bar from 0 to 1. Main thread only.
class ProgressDisplay
{
public:
    virtual ~ProgressDisplay() = default;

    virtual void setProgress(float progress, bool animated) = 0;
};

/// A row of the screen that can be hidden and that speaks a value to assistive technology.
/// Main thread only.
class RowDisplay
{
public:
    virtual ~RowDisplay() = default;

    virtual void setHidden(bool hidden) = 0;
    /// False while the row is not on a shown window: refreshes then do nothing.
    virtual bool isInWindow() const = 0;
    virtual void setAccessibilityValue(std::optional<std::string> value) = 0;
};

} // namespace orbiscribe
