// PTPSonyProperty: the Sony property-code names.
#include "ptp/sony/PTPSonyProperty.h"

#include "ptp/detail/PTPCodeNameTable.h"

#include <span>

namespace orbiscribe {

// Sorted by code; the Sony extension's names are added here with its own tables.
static constexpr std::span<const detail::PTPCodeName> sonyNames{};

std::string PTPSonyProperty::propertyCodeName(std::uint16_t code)
{
    if (auto name = detail::findCodeName(sonyNames, code))
        return std::string(*name);
    return PTPProperty::propertyCodeName(code);
}

std::string PTPSonyProperty::propertyCodeName() const
{
    return PTPSonyProperty::propertyCodeName(propertyCode);
}

} // namespace orbiscribe
