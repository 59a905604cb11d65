// How many processors this process may run on.
#pragma once

namespace orbiscribe {

/// The CPUs the process may run on (its affinity mask, so `taskset -c 0,1` gives 2), at least 1;
/// the machine's processor count when the mask cannot be read.
int availableProcessorCount();

} // namespace orbiscribe
