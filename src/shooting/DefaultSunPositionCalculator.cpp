// Sun position: mean longitude and anomaly, equation of centre, then the local hour angle.
#include "shooting/DefaultSunPositionCalculator.h"

#include <cmath>
#include <cstdint>

namespace orbiscribe {

static constexpr double pi = 3.141592653589793;

/// Brings an angle into [0, 360]; a non-finite angle is left alone (the loops would never end).
static double normalizedDegrees(double degrees)
{
    if (!std::isfinite(degrees))
        return degrees;
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

/// Hours since midnight UTC, from whole seconds as a calendar's components give them.
static double universalHours(std::chrono::system_clock::time_point instant)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch());
    std::int64_t ofDay = seconds.count() % 86400;
    if (ofDay < 0)
        ofDay += 86400;
    const auto hour = ofDay / 3600;
    const auto minute = ofDay % 3600 / 60;
    const auto second = ofDay % 60;
    return static_cast<double>(hour) + static_cast<double>(minute) / 60 +
           static_cast<double>(second) / 3600;
}

DefaultSunPositionCalculator::DefaultSunPositionCalculator(DateOracle dateOracle)
    : dateOracle_(std::move(dateOracle))
{}

TimeOfDay DefaultSunPositionCalculator::timeOfDay(double latitude, double longitude) const
{
    return timeOfDayForAltitude(solarAltitude(dateOracle_(), latitude, longitude));
}

double DefaultSunPositionCalculator::solarAltitude(std::chrono::system_clock::time_point instant,
                                                   double latitude, double longitude)
{
    const double t = std::chrono::duration<double>(instant.time_since_epoch()).count();
    // Days since J2000.0, with the fraction of the day.
    const double n = t / 86400 + 2440587.5 - 2451545;

    const double meanLongitude = normalizedDegrees(n * 0.9856474 + 280.461);
    const double meanAnomaly = normalizedDegrees(n * 0.9856003 + 357.528) * pi / 180;
    // 1.915° and 0.020°: the equation of centre.
    const double eclipticLongitude = meanLongitude * pi / 180 +
                                     std::sin(meanAnomaly) * 0.033423055175691406 +
                                     std::sin(2 * meanAnomaly) * 0.00034906585039886593;
    const double obliquity = (23.439 - n * 4e-7) * pi / 180;

    const double rightAscension =
        std::atan2(std::cos(obliquity) * std::sin(eclipticLongitude), std::cos(eclipticLongitude));
    const double declination = std::asin(std::sin(obliquity) * std::sin(eclipticLongitude));

    const double siderealDegrees =
        normalizedDegrees(n * 0.9856474 + 100.46 + longitude + universalHours(instant) * 15);
    const double hourAngle = (siderealDegrees - rightAscension * 180 / pi) * pi / 180;
    const double latitudeRadians = latitude * pi / 180;

    return std::asin(std::cos(latitudeRadians) * std::cos(declination) * std::cos(hourAngle) +
                     std::sin(latitudeRadians) * std::sin(declination)) *
           180 / pi;
}

} // namespace orbiscribe
