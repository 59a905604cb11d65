// The series bench's bulb-length runs.
#pragma once

#include <cstdint>

namespace orbiscribe::bench {

/// Runs bulb series of `frames` bulbs through the program's own road, the body ready or busy at
/// a bulb's start, end, or its deletes, and prints how long each bulb was open against the time
/// asked. False when a bulb was not open for the time asked or a frame went missing.
bool measureBulbLengths(std::uint64_t frames);

} // namespace orbiscribe::bench
