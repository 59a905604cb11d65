// The files of a folder as the series benches count them, read errors taken without throwing.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

namespace orbiscribe::bench {

/// Calls `file` with each regular file in `folder` (links not followed). A listing that fails
/// (a folder that cannot be read, EIO part-way) stops there and is named on stderr, as any other
/// disk fault is; answers its error.
inline std::error_code forEachFileIn(const std::filesystem::path &folder,
                                     const std::function<void(const std::filesystem::path &)> &file)
{
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::error_code kindError;
        if (entry->is_regular_file(kindError))
            file(entry->path());
    }
    if (error)
        std::fprintf(stderr, "the folder %s could not be listed: %s\n", folder.c_str(),
                     error.message().c_str());
    return error;
}

} // namespace orbiscribe::bench
