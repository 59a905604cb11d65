// Anti-aliased drawing onto a float RGB canvas.
#include "platform/imaging/Bitmap.h"

#include "platform/imaging/ImageExceptions.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace orbiscribe {

// OpenCV draws with fixed-point coordinates of this many fractional bits.
static constexpr int kShift = 4;
// Multiplier from pixels to fixed-point units: 16, so x = 10.25 becomes 164.
static constexpr double kShiftScale = 1 << kShift;

// Rounds to the nearest sixteenth of a pixel: (10.25, 3.1) becomes (164, 50), since 3.1 × 16 =
// 49.6 rounds to 50.
static cv::Point fixedPoint(Point point)
{
    return {static_cast<int>(std::lround(point.x * kShiftScale)),
            static_cast<int>(std::lround(point.y * kShiftScale))};
}

// Fixed-point coordinates of points this far from the canvas would overflow an int.
static constexpr double kDrawableReach = (1 << 26);

static int thickness(double width)
{
    // Written as !(width >= 1) so that NaN also falls to 1.
    if (!(width >= 1))
        return 1;
    // Wider strokes are rounded half away from zero, so 2.5 gives 3, and are capped at
    // kDrawableReach.
    return static_cast<int>(std::lround(std::min(width, kDrawableReach)));
}

static bool isFinite(Point point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

// Cuts the segment to `area` (Liang-Barsky). A spike of the focus overlay can reach y = 1e12 or
// infinity; only its part near the canvas can be drawn. False when nothing of it is in `area`.
static bool clipSegment(Point &from, Point &to, const Rect &area)
{
    // Non-finite ends are refused before any arithmetic, because infinity minus infinity would
    // make the ratios NaN.
    if (!isFinite(from) || !isFinite(to))
        return false;
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    // The entries pair up as left, right, top and bottom. A point is inside a side where its
    // distance is at least 0, and distance / direction is the parameter t at which the segment
    // crosses that side.
    const double directions[4] = {-dx, dx, -dy, dy};
    const double distances[4] = {from.x - area.minX(), area.maxX() - from.x, from.y - area.minY(),
                                 area.maxY() - from.y};
    // The visible part is the parameter range [enter, leave] along from→to, starting as the whole
    // segment.
    double enter = 0;
    double leave = 1;
    for (int side = 0; side < 4; ++side) {
        // When the segment runs parallel to a side, it lies wholly outside that side if the start
        // is beyond it; otherwise that side never cuts it.
        if (directions[side] == 0) {
            if (distances[side] < 0)
                return false;
            continue;
        }
        const double ratio = distances[side] / directions[side];
        // A negative direction means the segment comes in across this side, so the crossing raises
        // enter. Example: with the area's x from 0 to 100, from.x = -50 and to.x = 50, side 0 has
        // direction -100 and distance -50, so ratio 0.5 and enter = 0.5, which moves from.x to 0.
        if (directions[side] < 0)
            enter = std::max(enter, ratio);
        else
            leave = std::min(leave, ratio);
        // Once the entry lies past the exit, the segment misses the area.
        if (enter > leave)
            return false;
    }
    // The start is copied because from is overwritten before to is computed from it.
    const Point start = from;
    from = {start.x + enter * dx, start.y + enter * dy};
    to = {start.x + leave * dx, start.y + leave * dy};
    // Ends that are finite but vast can still make dx, dy or their products overflow to infinity,
    // so the result is checked again.
    return isFinite(from) && isFinite(to);
}

// Negative sizes give an empty canvas instead of failing.
Bitmap::Bitmap(int width, int height)
    : canvas_(std::max(0, height), std::max(0, width), CV_32FC3, cv::Scalar::all(0))
{}

template <typename DrawMask>
void Bitmap::blend(const cv::Rect &bounds, Color color, DrawMask drawMask)
{
    // Bounds may lie partly or wholly off the canvas. Only the overlap gets a mask, so a shape far
    // outside costs no memory.
    const cv::Rect clipped = bounds & cv::Rect(0, 0, canvas_.cols, canvas_.rows);
    if (clipped.empty())
        return;
    // The shape is drawn as coverage into a mask the size of its clipped bounds, then blended.
    cv::Mat mask(clipped.size(), CV_8UC1, cv::Scalar(0));
    // The offset is in fixed-point units. It shifts the shape so that the mask's origin is the
    // clipped rectangle's top-left corner.
    drawMask(mask, cv::Point(-clipped.x, -clipped.y) * static_cast<int>(kShiftScale));
    // Alpha is clamped to 0..1. The colour's components are clamped only for the 8-bit canvas.
    const float alpha = static_cast<float>(std::clamp(color.alpha, 0.0, 1.0));
    const float colour[3] = {static_cast<float>(color.red), static_cast<float>(color.green),
                             static_cast<float>(color.blue)};
    // On an 8-bit canvas the colour is scaled to 0..255 once, each written channel saturates, and
    // the fourth (alpha) channel is left as it is.
    if (canvas_.type() == CV_8UC4) {
        float colour8[3];
        for (int channel = 0; channel < 3; ++channel)
            colour8[channel] = 255.0f * std::clamp(colour[channel], 0.0f, 1.0f);
        for (int row = 0; row < clipped.height; ++row) {
            const auto *coverage = mask.ptr<std::uint8_t>(row);
            auto *pixel = canvas_.ptr<std::uint8_t>(clipped.y + row) + 4 * clipped.x;
            for (int column = 0; column < clipped.width; ++column, pixel += 4) {
                if (coverage[column] == 0)
                    continue;
                // The weight is alpha times coverage. An edge pixel with coverage 128 under alpha
                // 0.5 moves about 25% of the way toward the colour.
                const float weight = alpha * static_cast<float>(coverage[column]) / 255.0f;
                for (int channel = 0; channel < 3; ++channel)
                    pixel[channel] = cv::saturate_cast<std::uint8_t>(
                        pixel[channel] + weight * (colour8[channel] - pixel[channel]));
            }
        }
        return;
    }
    // On a float R,G,B canvas each channel is interpolated toward the colour by the same weight,
    // with no saturation.
    for (int row = 0; row < clipped.height; ++row) {
        const auto *coverage = mask.ptr<std::uint8_t>(row);
        auto *pixel = canvas_.ptr<float>(clipped.y + row) + 3 * clipped.x;
        for (int column = 0; column < clipped.width; ++column, pixel += 3) {
            if (coverage[column] == 0)
                continue;
            const float weight = alpha * static_cast<float>(coverage[column]) / 255.0f;
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] += weight * (colour[channel] - pixel[channel]);
        }
    }
}

void Bitmap::strokeLine(Point from, Point to, Color color, double width)
{
    const int lineThickness = thickness(width);
    // The margin covers the stroke's half-thickness plus its anti-aliased fringe.
    const int margin = lineThickness + 2;
    // The segment is clipped to the canvas grown by two margins on each side. This keeps caps and
    // fringe reaching the edge pixels while fixed-point coordinates stay well inside int.
    const Rect reachable{{-2.0 * margin, -2.0 * margin},
                         {canvas_.cols + 4.0 * margin, canvas_.rows + 4.0 * margin}};
    if (!clipSegment(from, to, reachable))
        return;
    // The clipped segment's box, in whole pixels and padded by the margin.
    const cv::Rect bounds(cv::Point(static_cast<int>(std::floor(std::min(from.x, to.x))) - margin,
                                    static_cast<int>(std::floor(std::min(from.y, to.y))) - margin),
                          cv::Point(static_cast<int>(std::ceil(std::max(from.x, to.x))) + margin,
                                    static_cast<int>(std::ceil(std::max(from.y, to.y))) + margin));
    // The lambda captures from and to by reference, so it draws the clipped ends.
    blend(bounds, color, [&](cv::Mat &mask, cv::Point offset) {
        cv::line(mask, fixedPoint(from) + offset, fixedPoint(to) + offset, cv::Scalar(255),
                 lineThickness, cv::LINE_AA, kShift);
    });
}

void Bitmap::strokeCircle(Point centre, double radius, Color color, double width)
{
    // A negative or NaN radius, or a non-finite centre, draws nothing.
    if (!(radius >= 0) || !isFinite(centre))
        return;
    const int lineThickness = thickness(width);
    // kDrawableReach is 2^26, and times 16 that is 2^30. A radius or centre at this reach would
    // push fixed-point values past int once the stroke is added.
    const double reachLimit = kDrawableReach - lineThickness;
    if (radius >= reachLimit || std::fabs(centre.x) >= reachLimit ||
        std::fabs(centre.y) >= reachLimit)
        return;
    // Example: radius 10.3 with width 2 gives reach 11 + 2 + 2 = 15, so the bounds are a 31×31
    // square around floor(centre).
    const int reach = static_cast<int>(std::ceil(radius)) + lineThickness + 2;
    const cv::Rect bounds(static_cast<int>(std::floor(centre.x)) - reach,
                          static_cast<int>(std::floor(centre.y)) - reach, 2 * reach + 1,
                          2 * reach + 1);
    blend(bounds, color, [&](cv::Mat &mask, cv::Point offset) {
        cv::circle(mask, fixedPoint(centre) + offset,
                   static_cast<int>(std::lround(radius * kShiftScale)), cv::Scalar(255),
                   lineThickness, cv::LINE_AA, kShift);
    });
}

void Bitmap::fillRect(const Rect &rect, Color color)
{
    // The rectangle is cut to the canvas first, so only in-range values are rounded.
    const Rect visible =
        rect.intersection(Rect{{0, 0}, {double(canvas_.cols), double(canvas_.rows)}});
    if (visible.isEmpty())
        return;
    // Corners are rounded separately, and cv::Rect excludes its second point. A rect from 0.4 to
    // 2.6 rounds to 0 and 3, covering pixels 0..2.
    const cv::Rect bounds(cv::Point(static_cast<int>(std::lround(visible.minX())),
                                    static_cast<int>(std::lround(visible.minY()))),
                          cv::Point(static_cast<int>(std::lround(visible.maxX())),
                                    static_cast<int>(std::lround(visible.maxY()))));
    // Full coverage, so each pixel blends by the colour's alpha alone.
    blend(bounds, color, [](cv::Mat &mask, cv::Point) { mask.setTo(cv::Scalar(255)); });
}

std::expected<void, ImageError> Bitmap::drawImage(const Image &image, const Rect &rect)
{
    // An empty rect or image succeeds without decoding anything.
    if (rect.isEmpty() || image.isEmpty())
        return {};
    auto source = image.pixels();
    if (!source)
        return std::unexpected(source.error());
    const cv::Rect target(cv::Point(static_cast<int>(std::lround(rect.minX())),
                                    static_cast<int>(std::lround(rect.minY()))),
                          cv::Point(static_cast<int>(std::lround(rect.maxX())),
                                    static_cast<int>(std::lround(rect.maxY()))));
    // The target keeps its full size even where it lies off the canvas. The image is scaled once
    // to it, and only the visible window is copied.
    const cv::Rect visible = target & cv::Rect(0, 0, canvas_.cols, canvas_.rows);
    if (visible.empty())
        return {};
    return catchImageExceptions([&]() -> std::expected<void, ImageError> {
        cv::Mat colour;
        if (source->channels() == 1)
            cv::cvtColor(*source, colour, cv::COLOR_GRAY2RGB);
        else
            colour = *source;
        cv::Mat scaled;
        // INTER_AREA is used when either side shrinks; otherwise INTER_LINEAR.
        const bool shrinking = target.width < colour.cols || target.height < colour.rows;
        cv::resize(colour, scaled, target.size(), 0, 0,
                   shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
        if (canvas_.type() == CV_8UC4) {
            cv::Mat eightBit;
            // Values are scaled by 255 and saturated into 0..255. The RGB→RGBA conversion then
            // writes alpha 255 into target8, a view of the canvas window of matching size and
            // type.
            scaled(visible - target.tl()).convertTo(eightBit, CV_8U, 255.0);
            cv::Mat target8 = canvas_(visible);
            cv::cvtColor(eightBit, target8, cv::COLOR_RGB2RGBA);
            return {};
        }
        // On the float canvas the copy is opaque and not blended.
        scaled(visible - target.tl()).copyTo(canvas_(visible));
        return {};
    });
}

std::expected<Bitmap, ImageError> Bitmap::of(const Image &image)
{
    auto pixels = image.ownedPixels();
    if (!pixels)
        return std::unexpected(pixels.error());
    return catchImageExceptions([&]() -> std::expected<Bitmap, ImageError> {
        if (pixels->channels() == 1) {
            cv::Mat colour;
            cv::cvtColor(*pixels, colour, cv::COLOR_GRAY2RGB);
            *pixels = cv::Mat();
            return Bitmap(std::move(colour));
        }
        return Bitmap(std::move(*pixels));
    });
}

std::expected<Bitmap, ImageError> Bitmap::eightBitOf(const Image &image)
{
    // An image that wraps an 8-bit picture is cloned, so drawing never changes the image.
    if (const auto picture = image.rgba8())
        return catchImageExceptions(
            [&]() -> std::expected<Bitmap, ImageError> { return Bitmap(picture->clone()); });
    // Read afresh as stored (a file's 8 or 16 bits), not kept, and made 8-bit a band of rows
    // at a time: the canvas and the values are all that is held at once.
    auto samples = image.samples(/*blueFirstAllowed=*/true);
    if (!samples)
        return std::unexpected(samples.error());
    return catchImageExceptions([&]() -> std::expected<Bitmap, ImageError> {
        const cv::Mat &values = samples->values;
        // The conversion is chosen by channel count and by the order the samples report.
        const int colourConversion = values.channels() == 1 ? cv::COLOR_GRAY2RGBA
                                     : samples->blueFirst   ? cv::COLOR_BGR2RGBA
                                                            : cv::COLOR_RGB2RGBA;
        // samples->unit is the value that maps to 255. For example, a unit of 65535 gives scale
        // 255/65535, and a unit of 255 gives 1.
        const double scale = 255.0 / samples->unit;
        cv::Mat canvas(values.rows, values.cols, CV_8UC4);
        constexpr int bandRows = 64;
        // Bands of 64 rows run in parallel, each writing only its own rows of the canvas. For
        // example, 1000 rows give (1000 + 63) / 64 = 16 bands, and the last covers rows 960..999.
        cv::parallel_for_(cv::Range(0, (values.rows + bandRows - 1) / bandRows),
                          [&](const cv::Range &bands) {
                              for (int band = bands.start; band < bands.end; ++band) {
                                  const cv::Range rows(band * bandRows,
                                                       std::min(values.rows, (band + 1) * bandRows));
                                  cv::Mat eightBit;
                                  // 8-bit values at scale 1 are used in place, with no converted
                                  // copy.
                                  if (values.depth() == CV_8U && scale == 1.0)
                                      eightBit = values.rowRange(rows);
                                  else
                                      values.rowRange(rows).convertTo(eightBit, CV_8U, scale);
                                  cv::Mat target = canvas.rowRange(rows);
                                  cv::cvtColor(eightBit, target, colourConversion);
                              }
                          });
        return Bitmap(std::move(canvas));
    });
}

Image Bitmap::image() const &
{
    // The canvas is cloned so that later drawing leaves the snapshot as it was.
    if (canvas_.type() == CV_8UC4)
        return Image::fromRGBA8(canvas_.clone());
    return Image::fromMat(canvas_.clone());
}

Image Bitmap::image() &&
{
    // The canvas is moved out, leaving this bitmap's canvas empty.
    if (canvas_.type() == CV_8UC4)
        return Image::fromRGBA8(std::move(canvas_));
    return Image::fromMat(std::move(canvas_));
}

void Bitmap::drawText(const std::string &text, Point topLeft, double height, Color color)
{
    constexpr int face = cv::FONT_HERSHEY_SIMPLEX;
    // Empty text, a non-finite or non-positive height, and positions or heights at kDrawableReach
    // draw nothing.
    if (text.empty() || !isFinite(topLeft) || !(height > 0) || height >= kDrawableReach ||
        std::fabs(topLeft.x) >= kDrawableReach || std::fabs(topLeft.y) >= kDrawableReach)
        return;
    int baseline = 0;
    // The text's size at scale 1 gives the factor to the requested height. For example, a unit
    // height of 22 with height 11 gives scale 0.5 and thickness max(1, lround(0.5)) = 1.
    const cv::Size unit = cv::getTextSize(text, face, 1.0, 1, &baseline);
    const double scale = height / std::max(1, unit.height);
    const int lineThickness = std::max(1, static_cast<int>(std::lround(scale)));
    const cv::Size size = cv::getTextSize(text, face, scale, lineThickness, &baseline);
    // putText's origin is the baseline's left end, so topLeft is moved down by the text height.
    const cv::Point origin(static_cast<int>(std::lround(topLeft.x)),
                           static_cast<int>(std::lround(topLeft.y)) + size.height);
    // The bounds add the descent below the baseline and a thickness of padding on each side.
    const cv::Rect bounds(origin.x - lineThickness, origin.y - size.height - lineThickness,
                          size.width + 2 * lineThickness,
                          size.height + baseline + 2 * lineThickness);
    blend(bounds, color, [&](cv::Mat &mask, cv::Point offset) {
        // blend passes the offset in fixed-point units. putText here takes whole pixels, so the
        // offset is divided back by 16.
        cv::putText(mask, text, origin + offset / static_cast<int>(kShiftScale), face, scale,
                    cv::Scalar(255), lineThickness, cv::LINE_AA);
    });
}

} // namespace orbiscribe
