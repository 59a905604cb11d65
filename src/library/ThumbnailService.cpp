// Small pictures of exposures and folders for the browser and the save-location screen.
#include "library/ThumbnailService.h"

#include "platform/dispatch/OperationQueue.h"
#include "platform/imaging/ImagePreview.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace orbiscribe {

namespace {

/// What tells one version of a file from the next.
struct FileStamp
{
    // A folder's size stays 0, because file_size is never asked of it, so only its modification
    // time tells one version from the next.
    bool isFolder = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// Answers nullopt when nothing is at the path or its status cannot be read. status follows a link,
// so a link is stamped by what it points at.
std::optional<FileStamp> stampOf(const std::filesystem::path &url)
{
    std::error_code error;
    const auto status = std::filesystem::status(url, error);
    if (error || !std::filesystem::exists(status))
        return std::nullopt;
    FileStamp stamp;
    stamp.isFolder = std::filesystem::is_directory(status);
    stamp.modified = std::filesystem::last_write_time(url, error);
    if (!stamp.isFolder)
        stamp.size = std::filesystem::file_size(url, error);
    if (error)
        return std::nullopt;
    return stamp;
}

// A square of desiredImageWidth points with no pixels. The browser draws the symbol itself.
DisplayImage folderSymbol()
{
    DisplayImage symbol;
    symbol.kind = DisplayImage::Kind::folderSymbol;
    symbol.size = {InMemoryCacheThumbnailService::desiredImageWidth,
                   InMemoryCacheThumbnailService::desiredImageWidth};
    return symbol;
}

// The one place that scales previews with OpenCV; its exceptions end here.
ImageResult scaledToThumbnail(const cv::Mat &preview)
{
    if (preview.empty() || preview.cols <= 0 || preview.rows <= 0)
        return std::unexpected(ImageServiceError::unableToLoadImage);
    const double width = InMemoryCacheThumbnailService::desiredImageWidth;
    // Keeps the preview's proportions. For example, a 4000×3000 preview gives 200×150 points,
    // which is 400×300 pixels at two pixels per point.
    const double height = preview.rows * (width / preview.cols);
    const double density = InMemoryCacheThumbnailService::pixelsPerPoint;
    // A very flat preview never gets zero rows. For example, 10000×2 gives 0.08 pixels of height,
    // which rounds to 0 and becomes 1.
    const cv::Size pixels(std::max(1, static_cast<int>(std::lround(width * density))),
                          std::max(1, static_cast<int>(std::lround(height * density))));
    try {
        DisplayImage thumbnail;
        thumbnail.size = {width, height};
        // Proportions are kept, so the widths alone tell a shrink from an enlargement. INTER_AREA
        // averages the pixels it drops when shrinking, and INTER_LINEAR is used when enlarging.
        const bool shrinking = pixels.width < preview.cols;
        cv::resize(preview, thumbnail.pixels, pixels, 0, 0,
                   shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
        return thumbnail;
    } catch (const cv::Exception &) {
        return std::unexpected(ImageServiceError::unableToLoadImage);
    } catch (const std::bad_alloc &) {
        return std::unexpected(ImageServiceError::unableToLoadImage);
    }
}

} // namespace

/// The most recently used thumbnails, one per path, up to a number of bytes. Thread-safe.
class InMemoryCacheThumbnailService::Cache
{
public:
    explicit Cache(std::size_t byteLimit)
        : byteLimit_(byteLimit)
    {}

    std::optional<DisplayImage> find(const std::filesystem::path &url, const FileStamp &stamp)
    {
        std::lock_guard lock(mutex_);
        const auto found = index_.find(url.native());
        // A different stamp means the file changed after it was cached. The old entry stays until
        // store replaces it or eviction takes it.
        if (found == index_.end() || !(found->second->stamp == stamp))
            return std::nullopt;
        // splice moves the entry to the front without invalidating any iterator, so index_ stays
        // right.
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->image;
    }

    void store(const std::filesystem::path &url, const FileStamp &stamp, const DisplayImage &image)
    {
        // The cost is worked out before the lock is taken, which keeps the time under the lock
        // short.
        const std::size_t cost = costOf(image);
        std::lock_guard lock(mutex_);
        // The path's old entry goes first, also when the new image is too big to keep. A path
        // therefore never has two entries, and the old entry's bytes leave byteCount_.
        if (const auto found = index_.find(url.native()); found != index_.end())
            erase(found->second);
        // An image that costs no more than the limit can never be evicted by the loop below. With
        // only that image left, byteCount_ equals its cost.
        if (cost > byteLimit_)
            return;
        entries_.push_front({url.native(), stamp, image});
        index_[url.native()] = entries_.begin();
        byteCount_ += cost;
        // Drops the least recently used entries, from the back, until the total fits the limit
        // again.
        while (byteCount_ > byteLimit_)
            erase(std::prev(entries_.end()));
    }

    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    std::size_t byteCount() const
    {
        std::lock_guard lock(mutex_);
        return byteCount_;
    }

private:
    struct Entry
    {
        std::string key;
        FileStamp stamp;
        DisplayImage image;
    };

    /// The pixels and a share for the bookkeeping, so that folder symbols count too.
    static std::size_t costOf(const DisplayImage &image) { return image.byteCount() + 256; }

    void erase(std::list<Entry>::iterator entry)
    {
        byteCount_ -= costOf(entry->image);
        // The index goes before the list node, because the key is read from that node.
        index_.erase(entry->key);
        entries_.erase(entry);
    }

    const std::size_t byteLimit_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_; // most recently used first
    // Maps a path's native string to its node in entries_. Nodes of a std::list stay where they
    // are when other nodes are spliced or erased.
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t byteCount_ = 0;
};

ThumbnailService::~ThumbnailService() = default;

InMemoryCacheThumbnailService::InMemoryCacheThumbnailService(
    std::shared_ptr<OperationQueue> workQueue, std::shared_ptr<OperationQueue> mainQueue,
    std::size_t cacheByteLimit)
    : workQueue_(std::move(workQueue))
    , mainQueue_(std::move(mainQueue))
    , cache_(std::make_shared<Cache>(cacheByteLimit))
{}

InMemoryCacheThumbnailService::~InMemoryCacheThumbnailService() = default;

void InMemoryCacheThumbnailService::thumbnail(std::filesystem::path url, Completion completion)
{
    // The one cost on the calling thread: a look at the file's stamp and at the cache.
    if (const auto stamp = stampOf(url)) {
        if (auto cached = cache_->find(url, *stamp)) {
            // A cached picture is still answered through the main queue, so the completion never
            // runs on the caller's stack.
            mainQueue_->addOperation(
                [image = std::move(*cached), completion = std::move(completion)] {
                    completion(image);
                });
            return;
        }
    }
    // The lambda captures copies of the queues and the cache, never this.
    workQueue_->addOperation([cache = cache_, mainQueue = mainQueue_, url = std::move(url),
                              completion = std::move(completion)]() mutable {
        // Stamped before decoding: a file replaced meanwhile is made again next time.
        const auto stamp = stampOf(url);
        ImageResult result = stamp ? makeThumbnail(url)
                                   : std::unexpected(ImageServiceError::urlDoesNotExist);
        // Only a success with a readable stamp is stored. Failures are made again on the next
        // request.
        if (stamp && result)
            cache->store(url, *stamp, *result);
        mainQueue->addOperation([result = std::move(result), completion = std::move(completion)] {
            completion(result);
        });
    });
}

ImageResult InMemoryCacheThumbnailService::makeThumbnail(const std::filesystem::path &url)
{
    std::error_code error;
    const auto status = std::filesystem::status(url, error);
    if (error || !std::filesystem::exists(status))
        return std::unexpected(ImageServiceError::urlDoesNotExist);
    if (std::filesystem::is_directory(status))
        return folderSymbol();
    // 200 points at 2 pixels per point asks the decoder for a preview at least 400 pixels wide.
    const auto minimumWidth = static_cast<int>(std::lround(desiredImageWidth * pixelsPerPoint));
    auto preview = decodePreviewImage(url, minimumWidth);
    if (!preview)
        return std::unexpected(ImageServiceError::unableToLoadImage);
    return scaledToThumbnail(*preview);
}

std::size_t InMemoryCacheThumbnailService::cachedCount() const
{
    return cache_->count();
}

std::size_t InMemoryCacheThumbnailService::cachedByteCount() const
{
    return cache_->byteCount();
}

} // namespace orbiscribe
