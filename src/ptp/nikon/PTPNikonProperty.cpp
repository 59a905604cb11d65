// PTPNikonProperty: the Nikon property-code names.
#include "ptp/nikon/PTPNikonProperty.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Nikon extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> nikonNames{};

std::string PTPNikonProperty::propertyCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(nikonNames, code))
        return std::string(*name);
    return PTPProperty::propertyCodeName(code);
}

std::string PTPNikonProperty::propertyCodeName() const
{
    return PTPNikonProperty::propertyCodeName(propertyCode);
}

} // namespace orbiscribe
