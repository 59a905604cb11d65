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
    /// The camera may hold another value than currentValue, the last one read: a read of it
    /// stayed busy past its wait, and the camera is asked until it says.
    bool valueNotRead = false;

    /// The label of the current value; the localized "unknown value" text when the value is not
    /// listed or has no label, and the "waiting for the camera" text while the value is not read
    /// (no label of the list is then current).
    std::string currentLabel() const;
    /// The raw value that the label names (first occurrence); none for an unknown label.
    std::optional<std::string> valueForLabel(std::string_view label) const;

    friend bool operator==(const CameraPropertyList &, const CameraPropertyList &) = default;
};

} // namespace orbiscribe
