// Writing a bench's output file whole or not at all: a full disk leaves no cut-off file under
// the name asked for, and the bench hears why.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace orbiscribe::bench {

/// Writes `bytes` to a hidden file beside `path`, flushes it to the disk and renames it to
/// `path` (replacing what is there); on any failure the hidden file is removed and `path` left
/// as it was.
inline std::error_code writeWholeFile(const std::filesystem::path &path, std::string_view bytes)
{
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string partial = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int file = ::mkstemp(partial.data());
    if (file < 0)
        return {errno, std::generic_category()};
    std::error_code error;
    (void)::fchmod(file, 0644); // as an ordinary new file, not mkstemp's private one
    for (std::size_t done = 0; done < bytes.size() && !error;) {
        const ssize_t wrote = ::write(file, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno != EINTR)
            error = {errno, std::generic_category()};
        else if (wrote > 0)
            done += std::size_t(wrote);
    }
    if (!error && ::fsync(file) != 0)
        error = {errno, std::generic_category()};
    if (::close(file) != 0 && !error)
        error = {errno, std::generic_category()};
    if (!error && ::rename(partial.c_str(), path.c_str()) != 0)
        error = {errno, std::generic_category()};
    if (error)
        ::unlink(partial.c_str());
    return error;
}

} // namespace orbiscribe::bench
