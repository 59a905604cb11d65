// The interface that tells the sun's phase for a place at the current instant.
#pragma once

#include "shooting/TimeOfDay.h"

namespace orbiscribe {

class SunPositionCalculator
{
public:
    virtual ~SunPositionCalculator() = default;

    /// The phase at the current instant for a latitude and longitude in degrees.
    virtual TimeOfDay timeOfDay(double latitude, double longitude) const = 0;
};

} // namespace orbiscribe
