// Loading one exposure at full size, away from the main thread.
#pragma once

#include "library/DisplayImage.h"
#include "library/ImageServiceError.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

namespace orbiscribe {

class OperationQueue;

using ImageResult = std::expected<DisplayImage, ImageServiceError>;

class ImageLoader
{
public:
    using Completion = std::function<void(ImageResult)>;

    virtual ~ImageLoader();

    /// Decodes the file on the work queue and answers once, from the main queue. A missing
    /// file answers unableToLoadImage, like any file that does not decode.
    virtual void loadImage(std::filesystem::path url, Completion completion) = 0;
};

/// Decodes to 8 bits at the file's full size, oriented; one pixel is one point.
class SimpleImageLoader final : public ImageLoader
{
public:
    SimpleImageLoader(std::shared_ptr<OperationQueue> workQueue,
                      std::shared_ptr<OperationQueue> mainQueue);

    void loadImage(std::filesystem::path url, Completion completion) override;

    /// The decoding itself, on the caller's thread.
    [[nodiscard]] static ImageResult decode(const std::filesystem::path &url);

private:
    std::shared_ptr<OperationQueue> workQueue_;
    std::shared_ptr<OperationQueue> mainQueue_;
};

} // namespace orbiscribe
