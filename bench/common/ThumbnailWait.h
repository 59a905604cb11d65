// The benchmark programs that ask the thumbnail service for many pictures at once.
#pragma once

#include "library/ThumbnailService.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <vector>

namespace orbiscribe::bench {

/// Asks `service` for every file's thumbnail at once and waits for the last answer; the number
/// of files whose thumbnail failed.
inline int awaitThumbnails(ThumbnailService &service,
                           const std::vector<std::filesystem::path> &files)
{
    std::mutex mutex;
    std::condition_variable done;
    std::size_t answered = 0;
    int failures = 0;
    for (const auto &file : files)
        service.thumbnail(file, [&](ImageResult result) {
            std::lock_guard lock(mutex);
            ++answered;
            failures += result ? 0 : 1;
            done.notify_one();
        });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return answered == files.size(); });
    return failures;
}

} // namespace orbiscribe::bench
