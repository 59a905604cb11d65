// The rows behind LocalizedString, in case order.
#pragma once

#include "foundation/LocalizedString.h"

#include <array>
#include <string_view>

namespace orbiscribe::detail {

struct LocalizedStringRow
{
    std::string_view name; // the case's name, for checks and diagnostics
    std::string_view key;
    std::string_view defaultValue;
    std::string_view comment;
};

extern const std::array<LocalizedStringRow, localizedStringCount> localizedStringRows;

} // namespace orbiscribe::detail
