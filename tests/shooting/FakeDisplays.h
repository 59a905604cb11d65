// Displays that remember what the shooting services wrote into them.
#pragma once

#include "shooting/Displays.h"

#include <optional>
#include <string>
#include <vector>

namespace orbiscribe::test {

class FakeLabel final : public LabelDisplay
{
public:
    std::optional<std::string> text() const override { return text_; }
    void setText(std::optional<std::string> text) override { text_ = std::move(text); }

private:
    // Starts as "initial" rather than empty, so text() read before any setText differs from text()
    // after setText(std::nullopt).
    std::optional<std::string> text_ = std::string("initial");
};

class FakeProgress final : public ProgressDisplay
{
public:
    // Each call appends its value to values, so a test sees every step in order; lastAnimated
    // keeps only the latest call's flag.
    void setProgress(float progress, bool animated) override
    {
        values.push_back(progress);
        lastAnimated = animated;
    }
    // Gives -1 when setProgress was never called, otherwise the latest value.
    float last() const { return values.empty() ? -1.0f : values.back(); }

    std::vector<float> values;
    bool lastAnimated = false;
};

class FakeRow final : public RowDisplay
{
public:
    void setHidden(bool isHidden) override { hidden = isHidden; }
    bool isInWindow() const override { return inWindow; }
    void setAccessibilityValue(std::optional<std::string> value) override
    {
        accessibilityValue = std::move(value);
    }

    bool hidden = false;
    // Starts true, so isInWindow reports the row as in a window until a test sets it false.
    bool inWindow = true;
    std::optional<std::string> accessibilityValue;
};

} // namespace orbiscribe::test
