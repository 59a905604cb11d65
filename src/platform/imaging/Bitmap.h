// A drawing surface for debug pictures and overlays.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/imaging/Geometry.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/ImageError.h"

#include <opencv2/core/mat.hpp>

#include <expected>
#include <string>

namespace orbiscribe {

/// An RGB canvas in the layer's working format, black at first, or (eightBitOf) an 8-bit
/// R,G,B,A one for a picture the screen shows. Coordinates are pixels from
/// the top-left corner (x right, y down), like OpenCV's; callers with a bottom-left origin
/// convert. Drawing is anti-aliased, blends with the colour's alpha and clips to the canvas.
/// Not thread-safe: one thread draws at a time.
class Bitmap
{
public:
    Bitmap(int width, int height);

    /// A canvas that starts as a copy of `image`'s pixels, in colour, made without keeping the
    /// image's decode: the one full-size copy an overlay on a whole frame needs. Fails when the
    /// image cannot be decoded or the copy cannot be had.
    [[nodiscard]] static std::expected<Bitmap, ImageError> of(const Image &image);

    /// An 8-bit R,G,B,A canvas (alpha 255) that starts as `image` in 8 bits, made from its
    /// values as stored (or the 8-bit picture it wraps) without a float copy of the whole
    /// image: an overlay on a frame near the pixel limit. Values are clamped to 0..1 and
    /// scaled to 0..255. Fails when the image cannot be decoded or the canvas cannot be had.
    [[nodiscard]] static std::expected<Bitmap, ImageError> eightBitOf(const Image &image);

    int width() const { return canvas_.cols; }
    int height() const { return canvas_.rows; }

    /// Scales `image` into `rect` (opaque). Fails when the image cannot be decoded.
    [[nodiscard]] std::expected<void, ImageError> drawImage(const Image &image, const Rect &rect);
    void strokeLine(Point from, Point to, Color color, double width);
    void strokeCircle(Point centre, double radius, Color color, double width);
    void fillRect(const Rect &rect, Color color);
    /// `text` (ASCII) in a plain sans-serif face whose capitals are `height` pixels tall, with
    /// its top-left corner at `topLeft`.
    void drawText(const std::string &text, Point topLeft, double height, Color color);

    /// A snapshot of the canvas; later drawing does not change it. An 8-bit canvas gives an
    /// image made by Image::fromRGBA8.
    Image image() const &;
    /// The canvas itself, without a copy, from a bitmap that is done with.
    Image image() &&;

private:
    explicit Bitmap(cv::Mat canvas)
        : canvas_(std::move(canvas))
    {}

    template <typename DrawMask> void blend(const cv::Rect &bounds, Color color, DrawMask drawMask);

    cv::Mat canvas_; // CV_32FC3, R,G,B; or CV_8UC4, R,G,B,A
};

} // namespace orbiscribe
