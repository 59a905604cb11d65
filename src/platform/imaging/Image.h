// The image handle of the imaging layer: decoded lazily from a file, or wrapped around pixels.
#pragma once

#include "platform/imaging/Geometry.h"
#include "platform/imaging/ImageError.h"

#include <opencv2/core/mat.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orbiscribe {

/// An image's values as its file stores them, for code that converts them itself: CV_8U,
/// CV_16U or CV_32F, 1 channel for grey files or 3 in R,G,B order (B,G,R where `blueFirst`
/// says so, which only a caller that asked for it gets), oriented, and the sample value that
/// stands for 1.0 in the working format (255, 65535 or 1).
struct ImageSamples
{
    cv::Mat values;
    double unit = 1;
    bool blueFirst = false;
};

/// An immutable image, cheap to copy: copies share the pixels and the decoding.
///
/// Working format, everywhere in this layer: 32-bit float, 3 channels in R,G,B order (not
/// OpenCV's B,G,R), or 1 channel for grey images. Values are nominally 0..1 (arithmetic may
/// leave that range; nothing clamps it until rendering to 8 bits or writing a file) and stay
/// encoded as the file stores them: sRGB gamma for JPEG, PNG and TIFF, and for camera raw
/// files LibRaw's sRGB output (sRGB curve, camera white balance, no automatic brightening, so
/// that the frames of one series keep the same scale). An 8-bit file maps 255 to 1.0, a 16-bit
/// file 65535 to 1.0. Files always decode to 3 channels.
///
/// Pixel coordinates count from the top-left corner, x to the right and y downward. A file's
/// own orientation (EXIF, TIFF or raw flip) is applied when it is decoded, and the extent is
/// the oriented one.
///
/// Thread safety: every member may be called from any thread at any time.
class Image
{
public:
    /// An empty image: extent 0 x 0, and its pixels fail with `emptyImage`.
    Image();

    /// Wraps `pixels` (CV_32FC3 in R,G,B order, or CV_32FC1). The image shares the matrix's
    /// data, so the caller must not modify it afterwards.
    static Image fromMat(cv::Mat pixels);

    /// Reads the file's header only: the extent is known at once, and a missing, empty or
    /// foreign file fails here, as does a PNG cut short. The pixels are decoded on first
    /// access, once.
    [[nodiscard]] static std::expected<Image, ImageError>
    fromFile(const std::filesystem::path &path);

    /// Wraps an 8-bit picture (CV_8UC4 R,G,B,A, the alpha ignored) such as one decoded for the
    /// screen, sharing it: the caller must not modify it afterwards. Its working format is made
    /// on first access and kept like a file's decode; greyPixels and samples read the 8 bits
    /// without it, so that the analysis of a picture on screen needs no float colour copy.
    static Image fromRGBA8(cv::Mat rgba);

    /// The pixels `produce` makes (in the working format, `extent` in size), made on first
    /// access and kept like a file's decode, so that a recipe of many frames can be handed out
    /// without all of them sitting in memory. `produce` is called on the accessing thread and
    /// must be safe to call from any thread.
    using Producer = std::function<std::expected<cv::Mat, ImageError>()>;
    /// `name` names the image in log lines and on screens (see name()).
    static Image fromProducer(Size extent, Producer produce, std::string name = {});

    /// Width and height in pixels; the image's rectangle always has its origin at 0, 0.
    Size extent() const;
    bool isEmpty() const;
    /// What the photographer knows the image by: a file's name (without its folder), or the
    /// name a producer image was given; empty for an image made from a matrix.
    std::string name() const;
    /// The file of an image read from one.
    std::optional<std::filesystem::path> path() const;

    /// The decoded matrix (see the class comment for its format), shared with every caller:
    /// do not modify it. The first call decodes the file; callers on other threads wait for
    /// that one decode. A decode failure is kept and returned again.
    [[nodiscard]] std::expected<cv::Mat, ImageError> pixels() const;

    /// The pixels as one grey channel (CV_32FC1, Rec. 601 luma of the encoded values), for
    /// analysis that needs no colour. Colour pixels already decoded are converted; otherwise a
    /// file is decoded for this call alone and nothing is kept, and a grey file (a monochrome
    /// camera's TIFF) is read without building its colour matrix, three times the size; an
    /// 8-bit picture's grey is made from its 8 bits.
    [[nodiscard]] std::expected<cv::Mat, ImageError> greyPixels() const;

    /// Drops the decoded pixels of a file-backed image so that a long series need not sit in
    /// memory at once; the next access decodes again. Matrices already handed out stay valid.
    /// No effect on an image made from a matrix.
    void releasePixels() const;

    /// Pixels the caller owns and may modify: a file or producer image decodes afresh without
    /// keeping the result (or copies the kept one), a matrix image is copied.
    [[nodiscard]] std::expected<cv::Mat, ImageError> ownedPixels() const;

    /// The values before the conversion to the working format (see ImageSamples): a file is
    /// decoded afresh and not kept, unless its pixels are already kept, which come back with
    /// unit 1 like a matrix's or a producer's; an 8-bit picture's come as 8-bit R,G,B made
    /// afresh, unit 255. Do not modify the values. With
    /// `blueFirstAllowed`, a JPEG, PNG or TIFF file's colour may come in the decoder's own B,G,R
    /// order (`blueFirst` says so), which saves reordering every pixel for a caller that takes
    /// either order.
    [[nodiscard]] std::expected<ImageSamples, ImageError>
    samples(bool blueFirstAllowed = false) const;

    /// The picture an image made by fromRGBA8 wraps, shared: do not modify it. None for any
    /// other image.
    std::optional<cv::Mat> rgba8() const;

    /// 8-bit R,G,B,A (alpha 255), values clamped to 0..1 and scaled to 0..255.
    [[nodiscard]] std::expected<cv::Mat, ImageError> renderRGBA8() const;
    /// 8-bit grey (Rec. 601 luma weights of the encoded values), clamped and scaled likewise.
    [[nodiscard]] std::expected<cv::Mat, ImageError> renderGray8() const;

    /// True when both handles are copies of one image.
    bool isSameImage(const Image &other) const { return state_ == other.state_; }

private:
    struct State;
    explicit Image(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace orbiscribe
