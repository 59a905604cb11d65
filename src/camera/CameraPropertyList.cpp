// Label lookups of a camera property.
#include "camera/CameraPropertyList.h"

#include "foundation/LocalizedString.h"

#include <algorithm>

namespace orbiscribe {

std::string CameraPropertyList::currentLabel() const
{
    // While the value is unread, no list label is shown, even one that matches currentValue.
    if (valueNotRead)
        return localized(LocalizedString::cameraConfigurationPropertyWaitingForCamera);
    const auto found = std::ranges::find(values, currentValue);
    const auto index = static_cast<std::size_t>(found - values.begin());
    // The index guard covers lists with fewer labels than values: values {"a","b"}, labels {"A"}
    // and current "b" give index 1, past the labels, so the unknown-value text.
    if (found == values.end() || index >= labels.size())
        return localized(LocalizedString::cameraConfigurationPropertyUnknownValue);
    return labels[index];
}

std::optional<std::string> CameraPropertyList::valueForLabel(std::string_view label) const
{
    const auto found = std::ranges::find(labels, label);
    const auto index = static_cast<std::size_t>(found - labels.begin());
    // The same guard as currentLabel: a label past the end of values names no raw value.
    if (found == labels.end() || index >= values.size())
        return std::nullopt;
    return values[index];
}

} // namespace orbiscribe
