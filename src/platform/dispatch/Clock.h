// The injected source of the current date.
#pragma once

#include <chrono>
#include <functional>

namespace orbiscribe {

/// Answers the current date; the program passes the system clock, tests a FakeClock.
using DateOracle = std::function<std::chrono::system_clock::time_point()>;

/// A DateOracle that reads the system clock.
inline DateOracle systemDateOracle()
{
    return [] { return std::chrono::system_clock::now(); };
}

} // namespace orbiscribe
