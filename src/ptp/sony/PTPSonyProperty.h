// PTPSonyProperty: a property record that names Sony property codes.
#pragma once

#include "ptp/PTPProperty.h"

#include <cstdint>
#include <string>

namespace orbiscribe {

/// Names property codes with the Sony table first, then the standard one.
class PTPSonyProperty : public PTPProperty
{
public:
    using PTPProperty::PTPProperty;

    static std::string propertyCodeName(std::uint16_t code);
    std::string propertyCodeName() const override;
};

} // namespace orbiscribe
