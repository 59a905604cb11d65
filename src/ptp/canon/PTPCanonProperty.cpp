// PTPCanonProperty: the Canon property-code names.
#include "ptp/canon/PTPCanonProperty.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Canon extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> canonNames{};

std::string PTPCanonProperty::propertyCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(canonNames, code))
        return std::string(*name);
    return PTPProperty::propertyCodeName(code);
}

std::string PTPCanonProperty::propertyCodeName() const
{
    return PTPCanonProperty::propertyCodeName(propertyCode);
}

} // namespace orbiscribe
