// Loading one exposure at full size, away from the main thread.
#include "library/ImageLoader.h"

#include "library/detail/WorkThenMain.h"
#include "platform/imaging/ImagePreview.h"

#include <utility>

namespace orbiscribe {

ImageLoader::~ImageLoader() = default;

SimpleImageLoader::SimpleImageLoader(std::shared_ptr<OperationQueue> workQueue,
                                     std::shared_ptr<OperationQueue> mainQueue)
    : workQueue_(std::move(workQueue))
    , mainQueue_(std::move(mainQueue))
{}

void SimpleImageLoader::loadImage(std::filesystem::path url, Completion completion)
{
    // The path is moved into the work closure, so decoding runs on the work queue. The completion
    // and the main queue are handed on for the answer.
    detail::runThenComplete(
        *workQueue_, mainQueue_, [url = std::move(url)] { return decode(url); },
        std::move(completion));
}

ImageResult SimpleImageLoader::decode(const std::filesystem::path &url)
{
    auto pixels = decodeDisplayImage(url);
    // A decode that fails and one that yields no pixels both answer unableToLoadImage.
    if (!pixels || pixels->empty())
        return std::unexpected(ImageServiceError::unableToLoadImage);
    DisplayImage image;
    // Size is read before the next line moves the pixels out; a 6000×4000 image gives a size of
    // {6000, 4000} points.
    image.size = {static_cast<double>(pixels->cols), static_cast<double>(pixels->rows)};
    image.pixels = std::move(*pixels);
    return image;
}

} // namespace orbiscribe
