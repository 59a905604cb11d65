// One sidebar entry.
#pragma once

#include "navigation/RouterAction.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orbiscribe {

/// Identified by routerAction. Equal when all fields are equal (the action by its own
/// equality, the sub-entries element by element).
struct SidebarItem
{
    std::string title;
    /// Symbol names, drawn from the program's own SVG symbols.
    std::string imageName;
    std::string selectedImageName;
    /// What choosing the entry publishes; none for the cameras section.
    std::optional<RouterAction> routerAction;
    /// Present on the cameras section only.
    std::optional<std::vector<SidebarItem>> subitems;
    /// A line under the title: how far a camera entry's camera is connected; empty for none.
    std::string detail = {};
    /// A camera entry whose camera could not be connected offers to try again.
    bool offersRetry = false;

    std::size_t hash() const;

    friend bool operator==(const SidebarItem &, const SidebarItem &) = default;
};

/// Each top-level entry followed by its sub-entries (one level deep).
std::vector<SidebarItem> flattenedItems(const std::vector<SidebarItem> &items);

} // namespace orbiscribe
