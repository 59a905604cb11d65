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

/// An RGB canvas in the layer's working format, black at first. Coordinates are pixels from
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

    /// A snapshot of the canvas; later drawing does not change it.
    Image image() const &;
    /// The canvas itself, without a copy, from a bitmap that is done with.
    Image image() &&;

private:
    explicit Bitmap(cv::Mat canvas)
        : canvas_(std::move(canvas))
    {}

    template <typename DrawMask> void blend(const cv::Rect &bounds, Color color, DrawMask drawMask);

    cv::Mat canvas_; // CV_32FC3, R,G,B
};

} // namespace orbiscribe
