// The image handle: lazy, once-only decoding and rendering to 8 bits.
#include "platform/imaging/Image.h"

#include "platform/imaging/DecodeMemory.h"
#include "platform/imaging/ImageExceptions.h"
#include "platform/imaging/detail/ImageFile.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cassert>
#include <mutex>
#include <optional>

namespace orbiscribe {

// Implements the Image handle over one State that every copy shares, so each image is decoded at
// most once between releases. An image has one of three sources: a matrix kept as is, a file whose
// header is read when it is made and whose pixels come on first access, or a producer run on first
// access (8-bit pictures use a producer too). pixels() stores its result, failure included, in
// `decoded` under the mutex. ownedPixels, greyPixels and samples use that stored result when there
// is one, and otherwise decode afresh without storing it. releasePixels empties the store, and
// both 8-bit renderings go through pixels().
struct Image::State
{
    Size extent;
    cv::Mat matrix; // set for images made from a matrix
    std::optional<std::filesystem::path> path;
    detail::ImageFileHeader header;
    Producer producer; // set for images made by a producer, and for 8-bit pictures
    cv::Mat rgba8;     // set for images made from an 8-bit picture
    std::string name;

    std::mutex mutex; // guards `decoded`
    // Empty means no decode has been tried. A stored error is returned by later calls without
    // decoding again, until releasePixels resets it.
    std::optional<std::expected<cv::Mat, ImageError>> decoded;
};

Image::Image()
    : state_(std::make_shared<State>())
{}

Image::Image(std::shared_ptr<State> state)
    : state_(std::move(state))
{}

Image Image::fromMat(cv::Mat pixels)
{
    assert((pixels.empty() || pixels.type() == CV_32FC3 || pixels.type() == CV_32FC1) &&
           "images are made from CV_32FC3 or CV_32FC1 matrices");
    auto state = std::make_shared<State>();
    state->extent = Size{static_cast<double>(pixels.cols), static_cast<double>(pixels.rows)};
    state->matrix = std::move(pixels);
    return Image(std::move(state));
}

std::expected<Image, ImageError> Image::fromFile(const std::filesystem::path &path)
{
    // Only the header is read here, so the extent is known at once and a missing or foreign file
    // fails before any decode.
    auto header = detail::readImageFileHeader(path);
    if (!header)
        return std::unexpected(header.error());
    auto state = std::make_shared<State>();
    state->extent = Size{static_cast<double>(header->width), static_cast<double>(header->height)};
    state->path = path;
    state->name = path.filename().string();
    state->header = *header;
    return Image(std::move(state));
}

Image Image::fromRGBA8(cv::Mat rgba)
{
    assert((rgba.empty() || rgba.type() == CV_8UC4) && "8-bit pictures are CV_8UC4");
    const Size extent{static_cast<double>(rgba.cols), static_cast<double>(rgba.rows)};
    // The lambda holds its own cv::Mat header over the shared picture, so the producer stays valid
    // for as long as the image does; scaling by 1/255 maps 255 to 1.0.
    Image image = fromProducer(extent, [rgba]() -> std::expected<cv::Mat, ImageError> {
        return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
            cv::Mat rgb;
            cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
            cv::Mat working;
            rgb.convertTo(working, CV_32F, 1.0 / 255.0);
            return working;
        });
    });
    // Set after fromProducer so that greyPixels and samples can read the 8 bits without running
    // the producer.
    image.state_->rgba8 = std::move(rgba);
    return image;
}

Image Image::fromProducer(Size extent, Producer produce, std::string name)
{
    assert(produce && "a producer image needs its producer");
    auto state = std::make_shared<State>();
    state->extent = extent;
    state->producer = std::move(produce);
    state->name = std::move(name);
    return Image(std::move(state));
}

Size Image::extent() const
{
    return state_->extent;
}

std::string Image::name() const
{
    return state_->name;
}

std::optional<std::filesystem::path> Image::path() const
{
    return state_->path;
}

bool Image::isEmpty() const
{
    // Judged by the extent alone: a file image whose header gave a size is not empty even if its
    // decode later fails.
    return state_->extent.width <= 0 || state_->extent.height <= 0;
}

// Decodes the file or runs the producer; the result always has the promised extent.
static std::expected<cv::Mat, ImageError> decodeState(const std::filesystem::path *path,
                                                      const detail::ImageFileHeader &header,
                                                      const Image::Producer &producer, Size extent)
{
    // A path wins over a producer; fromFile never sets a producer.
    auto decoded = path ? detail::decodeImageFile(*path, header) : producer();
    // The check compares against the truncated extent. For example, a header of 6000 x 4000
    // followed by a decode of 4000 x 6000 gives unreadable.
    if (decoded && (decoded->cols != int(extent.width) || decoded->rows != int(extent.height))) {
        // The file changed since its header was read (or the producer broke its promise); the
        // promised extent no longer holds.
        decoded = std::unexpected(ImageError::unreadable);
    }
    return decoded;
}

std::expected<cv::Mat, ImageError> Image::pixels() const
{
    // A matrix image never changes after it is made, so it needs no lock; the returned Mat shares
    // its data.
    if (!state_->path && !state_->producer) {
        if (state_->matrix.empty())
            return std::unexpected(ImageError::emptyImage);
        return state_->matrix;
    }
    // The lock is held across the decode, so concurrent first callers wait for one decode instead
    // of each running their own.
    std::lock_guard lock(state_->mutex);
    if (!state_->decoded)
        state_->decoded = decodeState(state_->path ? &*state_->path : nullptr, state_->header,
                                      state_->producer, state_->extent);
    return *state_->decoded;
}

std::expected<cv::Mat, ImageError> Image::ownedPixels() const
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        if (!state_->path && !state_->producer) {
            if (state_->matrix.empty())
                return std::unexpected(ImageError::emptyImage);
            return state_->matrix.clone();
        }
        {
            // This lock covers only the check of the stored result. The fresh decode below runs
            // unlocked and is not stored, so concurrent callers each decode.
            std::lock_guard lock(state_->mutex);
            if (state_->decoded) {
                if (!*state_->decoded)
                    return *state_->decoded;
                return (*state_->decoded)->clone();
            }
        }
        return decodeState(state_->path ? &*state_->path : nullptr, state_->header,
                           state_->producer, state_->extent);
    });
}

std::expected<cv::Mat, ImageError> Image::greyPixels() const
{
    const auto greyOf = [](const cv::Mat &pixels) -> std::expected<cv::Mat, ImageError> {
        // A one-channel matrix comes back shared, without a copy.
        if (pixels.channels() == 1)
            return pixels;
        return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
            cv::Mat grey;
            cv::cvtColor(pixels, grey, cv::COLOR_RGB2GRAY);
            return grey;
        });
    };
    if (!state_->path && !state_->producer) {
        if (state_->matrix.empty())
            return std::unexpected(ImageError::emptyImage);
        return greyOf(state_->matrix);
    }
    {
        std::lock_guard lock(state_->mutex);
        // A stored result is used even when it is an error, so a failed decode is not retried
        // here.
        if (state_->decoded) {
            if (!*state_->decoded)
                return *state_->decoded;
            return greyOf(**state_->decoded);
        }
    }
    if (!state_->rgba8.empty()) {
        // The luma of the 8-bit values, beside the one grey byte a pixel made on the way.
        const auto &rgba = state_->rgba8;
        // The lease is sized as one byte plus one float for each pixel. For example, 6000 x 4000 =
        // 24,000,000 pixels give 120,000,000 bytes.
        const DecodeMemoryLease lease(std::uint64_t(rgba.total()) * (1 + sizeof(float)));
        return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
            cv::Mat grey8;
            cv::cvtColor(rgba, grey8, cv::COLOR_RGBA2GRAY);
            cv::Mat grey;
            grey8.convertTo(grey, CV_32F, 1.0 / 255.0);
            return grey;
        });
    }
    // For a producer image the producer runs again on every call here, and its output is converted
    // and then dropped.
    if (!state_->path) {
        const auto produced = decodeState(nullptr, state_->header, state_->producer, state_->extent);
        if (!produced)
            return produced;
        return greyOf(*produced);
    }
    // The size is checked against the header, as decodeState does for colour decodes.
    auto grey = detail::decodeImageFileGrey(*state_->path, state_->header);
    if (grey && (grey->cols != state_->header.width || grey->rows != state_->header.height))
        return std::unexpected(ImageError::unreadable);
    return grey;
}

std::expected<ImageSamples, ImageError> Image::samples(bool blueFirstAllowed) const
{
    if (state_->path) {
        {
            std::lock_guard lock(state_->mutex);
            // Stored pixels come back in the working format with unit 1, not as the file's own
            // samples, and blueFirst stays false.
            if (state_->decoded && *state_->decoded)
                return ImageSamples{**state_->decoded, 1};
        }
        auto decoded =
            detail::decodeImageFileSamples(*state_->path, state_->header, blueFirstAllowed);
        if (decoded && (decoded->values.cols != int(state_->extent.width) ||
                        decoded->values.rows != int(state_->extent.height)))
            return std::unexpected(ImageError::unreadable); // the file changed since its header
        return decoded;
    }
    if (!state_->rgba8.empty()) {
        return catchImageExceptions([&]() -> std::expected<ImageSamples, ImageError> {
            cv::Mat values;
            // The values stay 8-bit R,G,B, which is why the unit is 255.
            cv::cvtColor(state_->rgba8, values, cv::COLOR_RGBA2RGB);
            return ImageSamples{std::move(values), 255};
        });
    }
    // For a producer image this goes through pixels(), so its output is stored, unlike the fresh
    // file decode above.
    auto kept = pixels();
    if (!kept)
        return std::unexpected(kept.error());
    return ImageSamples{std::move(*kept), 1};
}

void Image::releasePixels() const
{
    // A matrix image has no stored decode to drop.
    if (!state_->path && !state_->producer)
        return;
    std::lock_guard lock(state_->mutex);
    // Mats already handed out keep their data through OpenCV's reference count, so only this
    // handle's store is emptied.
    state_->decoded.reset();
}

std::optional<cv::Mat> Image::rgba8() const
{
    if (state_->rgba8.empty())
        return std::nullopt;
    return state_->rgba8;
}

// Clamps to 0..1 and scales to 8 bits; the one place that allocates the 8-bit copies.
static std::expected<cv::Mat, ImageError> toEightBit(const cv::Mat &source, int colourConversion)
{
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        cv::Mat converted;
        // A negative conversion code means the source is used unchanged, and `converted` then
        // shares its data.
        if (colourConversion >= 0)
            cv::cvtColor(source, converted, colourConversion);
        else
            converted = source;
        cv::Mat result;
        // convertTo saturates, which is the clamp to 0..255.
        converted.convertTo(result, CV_8U, 255.0);
        return result;
    });
}

std::expected<cv::Mat, ImageError> Image::renderRGBA8() const
{
    auto source = pixels();
    if (!source)
        return source;
    // Adding the opaque alpha channel copies values unchanged, so it is done after the
    // conversion to 8 bits: the same result, without a float RGBA copy four times the size.
    return catchImageExceptions([&]() -> std::expected<cv::Mat, ImageError> {
        cv::Mat eightBit;
        // For example, 0.5 becomes 127.5 and rounds to 128, 1.3 saturates to 255, and -0.2
        // saturates to 0.
        source->convertTo(eightBit, CV_8U, 255.0);
        cv::Mat result;
        cv::cvtColor(eightBit, result,
                     source->channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_RGB2RGBA);
        return result;
    });
}

std::expected<cv::Mat, ImageError> Image::renderGray8() const
{
    auto source = pixels();
    if (!source)
        return source;
    // -1 skips the colour conversion for a grey image, which is already one channel.
    return toEightBit(*source, source->channels() == 1 ? -1 : cv::COLOR_RGB2GRAY);
}

} // namespace orbiscribe
