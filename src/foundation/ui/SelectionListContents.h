// What a list selection screen offers: labelled values and the label of the current one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

/// A value type. No two values of one list may have both the same value and the same label.
template <class T> struct SelectionListContents
{
    struct Value
    {
        T value;
        std::string label;

        friend bool operator==(const Value &, const Value &) = default;
    };

    std::string currentLabel;
    std::vector<Value> values;

    /// The first value whose label is exactly `currentLabel`.
    std::optional<std::size_t> currentIndex() const
    {
        for (std::size_t index = 0; index < values.size(); ++index) {
            if (values[index].label == currentLabel)
                return index;
        }
        return std::nullopt;
    }

    friend bool operator==(const SelectionListContents &, const SelectionListContents &) = default;
};

} // namespace orbiscribe
