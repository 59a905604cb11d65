// The image files of a bench's folder, listed without ever throwing: a folder the disk cannot
// read ends the bench with its reason, and an entry that cannot be looked at (a symlink loop, a
// link to nothing) is passed by with its own.
#pragma once

#include "platform/imaging/ImageIO.h"

#include <algorithm>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orbiscribe::bench {

/// The image files in `folder`, in name order; why not when the folder cannot be read. Each
/// entry passed by is told on stderr.
inline std::expected<std::vector<std::filesystem::path>, std::string>
imageFilesIn(const std::filesystem::path &folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (!isImageFile(entries->path()))
            continue;
        std::error_code unreadable;
        if (entries->is_regular_file(unreadable))
            files.push_back(entries->path());
        else if (unreadable)
            std::fprintf(stderr, "passed by %s: %s\n", entries->path().c_str(),
                         unreadable.message().c_str());
    }
    if (error)
        return std::unexpected("cannot read the folder " + folder.string() + ": " +
                               error.message());
    std::ranges::sort(files);
    return files;
}

} // namespace orbiscribe::bench
