// Sun altitude against known values and an independent ephemeris; phases and their boundaries.
#include "shooting/DefaultSunPositionCalculator.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orbiscribe {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Turns Unix seconds into a system_clock instant, so each golden value is pinned to UTC.
system_clock::time_point at(long long unixTime)
{
    return system_clock::time_point{seconds{unixTime}};
}

struct Golden
{
    const char *name;
    long long unixTime;
    double latitude;
    double longitude;
    double altitude;
    TimeOfDay phase;
};

// Altitudes are in degrees and checked to 1e-6. The four Paris rows are 2400 s apart and step from
// civil (-1.43) through nautical (-7.04) and astronomical (-13.03) to night (-19.30).
constexpr Golden goldens[] = {
    {"summer afternoon in the Netherlands", 1718900000, 52.0, 4.0, 32.348549, TimeOfDay::day},
    {"the epoch at null island", 0, 0, 0, -66.931538, TimeOfDay::night},
    {"southern autumn morning in Sydney", 1711929600, -33.87, 151.21, 42.318862, TimeOfDay::day},
    {"winter dusk in Paris, civil", 1703088000, 48.85, 2.35, -1.430487,
     TimeOfDay::civilTwilight},
    {"winter dusk in Paris, nautical", 1703090400, 48.85, 2.35, -7.036164,
     TimeOfDay::nauticalTwilight},
    {"winter dusk in Paris, astronomical", 1703092800, 48.85, 2.35, -13.026265,
     TimeOfDay::astronomicalTwilight},
    {"winter evening in Paris, night", 1703095200, 48.85, 2.35, -19.301883, TimeOfDay::night},
};

// Checks both the static altitude and the phase from a calculator instance, so the phase path
// shares the golden instants.
void expectGoldens()
{
    for (const auto &golden : goldens) {
        SCOPED_TRACE(golden.name);
        EXPECT_NEAR(DefaultSunPositionCalculator::solarAltitude(at(golden.unixTime),
                                                                golden.latitude, golden.longitude),
                    golden.altitude, 1e-6);
        // The lambda is the calculator's clock; it pins "now" to the golden instant.
        const DefaultSunPositionCalculator calculator([&] { return at(golden.unixTime); });
        EXPECT_EQ(calculator.timeOfDay(golden.latitude, golden.longitude), golden.phase);
    }
}

TEST(DefaultSunPositionCalculator, MatchesKnownAltitudesAndPhases)
{
    expectGoldens();
}

// The altitude comes from universal time and the given longitude alone: a machine set to
// another zone (or to daylight saving time) must not move the sun.
TEST(DefaultSunPositionCalculator, GivesTheSameAnswerInEveryTimeZone)
{
    // Copied into a string because a later setenv may invalidate the pointer getenv returned.
    const char *previous = ::getenv("TZ");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous)
                                                      : std::nullopt;
    // The zones include a 45-minute offset, a +14 zone and a POSIX-form zone, so local-time
    // handling would shift at least one result.
    for (const char *zone : {"UTC", "Europe/Paris", "America/Los_Angeles", "Australia/Sydney",
                             "Asia/Kathmandu", "Pacific/Kiritimati", "<-13>13"}) {
        SCOPED_TRACE(zone);
        ::setenv("TZ", zone, 1);
        ::tzset();
        expectGoldens();
    }
    // Restores the previous TZ, or removes it if there was none, so later tests see the original
    // zone.
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// 200 instants from 2000 to 2040 at random places, computed once with an independent
// ephemeris (tools/sun-ephemeris/generate.py), without refraction.
TEST(DefaultSunPositionCalculator, AgreesWithAnIndependentEphemeris)
{
    std::ifstream file(std::string(SHOOTING_TEST_DATA) + "/sun-altitudes.csv");
    ASSERT_TRUE(file) << "missing fixture sun-altitudes.csv";
    std::string line;
    // The first line is a header and is skipped.
    std::getline(file, line);
    int rows = 0;
    double worst = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        long long unixTime = 0;
        double latitude = 0, longitude = 0, expected = 0;
        char comma = 0;
        // Each row is Unix time, latitude, longitude and altitude, separated by commas; the char
        // swallows each comma.
        ASSERT_TRUE(fields >> unixTime >> comma >> latitude >> comma >> longitude >> comma >>
                    expected)
            << line;
        const double altitude =
            DefaultSunPositionCalculator::solarAltitude(at(unixTime), latitude, longitude);
        // A 0.05-degree tolerance per row; the largest difference is also recorded in the test
        // report.
        EXPECT_NEAR(altitude, expected, 0.05) << line;
        worst = std::max(worst, std::abs(altitude - expected));
        ++rows;
    }
    EXPECT_EQ(rows, 200);
    RecordProperty("worstDifferenceDegrees", std::to_string(worst));
}

TEST(TimeOfDay, BoundariesBelongToTheDarkerPhaseExceptTheHorizon)
{
    struct Case
    {
        const char *name;
        double altitude;
        TimeOfDay expected;
    };
    // An exact boundary value goes to the darker phase (-6 is nautical, -12 astronomical, -18
    // night), except 0, which is still day; NaN is night.
    const Case cases[] = {
        {"sun high", 45, TimeOfDay::day},
        {"exactly on the horizon", 0, TimeOfDay::day},
        {"just below the horizon", -1e-9, TimeOfDay::civilTwilight},
        {"just above -6", -5.999999, TimeOfDay::civilTwilight},
        {"exactly -6", -6, TimeOfDay::nauticalTwilight},
        {"just above -12", -11.999999, TimeOfDay::nauticalTwilight},
        {"exactly -12", -12, TimeOfDay::astronomicalTwilight},
        {"just above -18", -17.999999, TimeOfDay::astronomicalTwilight},
        {"exactly -18", -18, TimeOfDay::night},
        {"nadir", -90, TimeOfDay::night},
        {"not a number", std::nan(""), TimeOfDay::night},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timeOfDayForAltitude(c.altitude), c.expected);
    }
}

TEST(TimeOfDay, NamesEachPhaseByItsOwnText)
{
    // Each phase maps to its own localisation key under sunPositionController.timeOfDay.
    EXPECT_EQ(key(text(TimeOfDay::day)), "sunPositionController.timeOfDay.day");
    EXPECT_EQ(key(text(TimeOfDay::night)), "sunPositionController.timeOfDay.night");
    EXPECT_EQ(key(text(TimeOfDay::civilTwilight)), "sunPositionController.timeOfDay.civilTwilight");
    EXPECT_EQ(key(text(TimeOfDay::nauticalTwilight)),
              "sunPositionController.timeOfDay.nauticalTwilight");
    EXPECT_EQ(key(text(TimeOfDay::astronomicalTwilight)),
              "sunPositionController.timeOfDay.astronomicalTwilight");
}

} // namespace
} // namespace orbiscribe
