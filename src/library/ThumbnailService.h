// Small pictures of exposures and folders for the browser and the save-location screen.
#pragma once

#include "library/ImageLoader.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>

namespace orbiscribe {

class OperationQueue;

class ThumbnailService
{
public:
    using Completion = std::function<void(ImageResult)>;

    virtual ~ThumbnailService();

    /// Answers once, always from the main queue and never on the caller's stack (a cached
    /// picture too): the thumbnail of a file, the folder symbol for a folder, urlDoesNotExist
    /// when nothing is at the path, or unableToLoadImage. Call it on the main thread.
    virtual void thumbnail(std::filesystem::path url, Completion completion) = 0;
};

/// Makes thumbnails on the work queue and keeps the most recently used ones in memory, up to a
/// number of bytes. An entry belongs to the file's path, size and modification time, so a
/// replaced file gets a new thumbnail; failures are never kept. One instance serves the program.
class InMemoryCacheThumbnailService final : public ThumbnailService
{
public:
    static constexpr double desiredImageWidth = 200.0;
    /// Thumbnails are drawn at this many pixels per point, so they stay sharp on dense screens.
    static constexpr double pixelsPerPoint = 2.0;
    static constexpr std::size_t defaultCacheByteLimit = std::size_t{256} << 20;

    InMemoryCacheThumbnailService(std::shared_ptr<OperationQueue> workQueue,
                                  std::shared_ptr<OperationQueue> mainQueue,
                                  std::size_t cacheByteLimit = defaultCacheByteLimit);
    ~InMemoryCacheThumbnailService() override;

    void thumbnail(std::filesystem::path url, Completion completion) override;

    /// The thumbnail of one file or folder, on the caller's thread, without the cache.
    [[nodiscard]] static ImageResult makeThumbnail(const std::filesystem::path &url);

    std::size_t cachedCount() const;
    std::size_t cachedByteCount() const;

private:
    class Cache;

    std::shared_ptr<OperationQueue> workQueue_;
    std::shared_ptr<OperationQueue> mainQueue_;
    std::shared_ptr<Cache> cache_;
};

} // namespace orbiscribe
