// The sun's altitude from a low-precision ephemeris (good to about 0.01° in this century).
#pragma once

#include "platform/dispatch/Clock.h"
#include "shooting/SunPositionCalculator.h"

#include <chrono>

namespace orbiscribe {

/// Reads its date oracle once per call. Uses universal time only: the machine's time zone
/// never changes the answer.
class DefaultSunPositionCalculator final : public SunPositionCalculator
{
public:
    explicit DefaultSunPositionCalculator(DateOracle dateOracle);

    TimeOfDay timeOfDay(double latitude, double longitude) const override;

    /// Geometric altitude of the sun's centre in degrees, without refraction.
    static double solarAltitude(std::chrono::system_clock::time_point instant, double latitude,
                                double longitude);

private:
    DateOracle dateOracle_;
};

} // namespace orbiscribe
