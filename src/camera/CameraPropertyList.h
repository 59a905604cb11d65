// One camera property as the program shows and changes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiscribe {

/// Raw values as text, with a display label per value (`labels[i]` names `values[i]`).
struct CameraPropertyList
{
    std::string currentValue;
    std::vector<std::string> values;
    std::uint16_t code = 0;
    std::vector<std::string> labels;
    bool readOnly = false;

    /// The label of the current value; the localized "unknown value" text when the value is not
    /// listed or has no label.
    std::string currentLabel() const;
    /// The raw value that the label names (first occurrence); none for an unknown label.
    std::optional<std::string> valueForLabel(std::string_view label) const;

    friend bool operator==(const CameraPropertyList &, const CameraPropertyList &) = default;
};

} // namespace orbiscribe
