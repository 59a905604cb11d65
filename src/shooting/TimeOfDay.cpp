// Classifies solar altitudes and names the phases.
#include "shooting/TimeOfDay.h"

namespace orbiscribe {

// Each test runs only when the ones above it failed, so an altitude of exactly -6 fails `> -6` and
// lands in nautical twilight. A NaN fails every comparison and falls through to night.
TimeOfDay timeOfDayForAltitude(double altitudeDegrees)
{
    if (altitudeDegrees >= 0)
        return TimeOfDay::day;
    if (altitudeDegrees > -6)
        return TimeOfDay::civilTwilight;
    if (altitudeDegrees > -12)
        return TimeOfDay::nauticalTwilight;
    if (altitudeDegrees > -18)
        return TimeOfDay::astronomicalTwilight;
    return TimeOfDay::night;
}

LocalizedString text(TimeOfDay timeOfDay)
{
    // Every named phase returns from inside the switch.
    switch (timeOfDay) {
    case TimeOfDay::day:
        return LocalizedString::sunPositionControllerTimeOfDayDay;
    case TimeOfDay::night:
        return LocalizedString::sunPositionControllerTimeOfDayNight;
    case TimeOfDay::civilTwilight:
        return LocalizedString::sunPositionControllerTimeOfDayCivilTwilight;
    case TimeOfDay::nauticalTwilight:
        return LocalizedString::sunPositionControllerTimeOfDayNauticalTwilight;
    case TimeOfDay::astronomicalTwilight:
        return LocalizedString::sunPositionControllerTimeOfDayAstronomicalTwilight;
    }
    // Only a value outside the five named phases gets here, and it is labelled as night.
    return LocalizedString::sunPositionControllerTimeOfDayNight;
}

} // namespace orbiscribe
