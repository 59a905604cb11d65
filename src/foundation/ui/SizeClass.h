// The pair of size classes the split view reports to screens that adapt their layout.
#pragma once

namespace orbiscribe {

enum class UserInterfaceSizeClass { unspecified = 0, compact = 1, regular = 2 };

struct SizeClass
{
    UserInterfaceSizeClass horizontal = UserInterfaceSizeClass::unspecified;
    UserInterfaceSizeClass vertical = UserInterfaceSizeClass::unspecified;

    friend bool operator==(const SizeClass &, const SizeClass &) = default;
};

} // namespace orbiscribe
