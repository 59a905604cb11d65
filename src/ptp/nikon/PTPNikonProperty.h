// PTPNikonProperty: a property record that names Nikon property codes.
#pragma once

#include "ptp/PTPProperty.h"

#include <cstdint>
#include <string>

namespace orbiscribe {

/// Names property codes with the Nikon table first, then the standard one.
class PTPNikonProperty : public PTPProperty
{
public:
    using PTPProperty::PTPProperty;

    static std::string propertyCodeName(std::uint16_t code);
    std::string propertyCodeName() const override;
};

} // namespace orbiscribe
