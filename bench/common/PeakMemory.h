// The peak resident memory of the work a bench measures, without what the bench did before it
// (reading a file to print its size, generating frames, an earlier run).
#pragma once

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace orbiscribe::bench {

/// Starts the peak afresh at the memory in use now. False where the kernel allows no reset:
/// the peak then counts all the process did.
inline bool resetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

/// The peak resident memory in MB since the last reset (VmHWM), or since the start.
inline double peakMegabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace orbiscribe::bench
