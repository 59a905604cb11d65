// How far the sun is below the horizon, in the phases a night-sky photographer plans by.
#pragma once

#include "foundation/LocalizedString.h"

namespace orbiscribe {

/// Phases by solar altitude h: day h ≥ 0, civil −6 < h < 0, nautical −12 < h ≤ −6, astronomical
/// −18 < h ≤ −12, night h ≤ −18. Each boundary belongs to the darker phase, except 0 (day).
enum class TimeOfDay {
    day = 0,
    night = 1,
    civilTwilight = 2,
    nauticalTwilight = 3,
    astronomicalTwilight = 4,
};

/// The phase for a solar altitude in degrees; a non-finite altitude counts as night.
TimeOfDay timeOfDayForAltitude(double altitudeDegrees);

/// The row text of a phase ("Day", "Civil Twilight", …).
LocalizedString text(TimeOfDay timeOfDay);

} // namespace orbiscribe
