// Points, sizes, rectangles and affine transforms of the imaging layer.
#pragma once

#include <algorithm>
#include <cmath>

namespace orbiscribe {

struct Point
{
    double x = 0;
    double y = 0;

    friend bool operator==(const Point &, const Point &) = default;
};

struct Size
{
    double width = 0;
    double height = 0;

    friend bool operator==(const Size &, const Size &) = default;
};

/// A rectangle; a negative width or height extends it to the left or upward, as the
/// accessors show. An empty rectangle has no area.
struct Rect
{
    Point origin;
    Size size;

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return (minX() + maxX()) / 2; }
    double midY() const { return (minY() + maxY()) / 2; }
    double width() const { return maxX() - minX(); }
    double height() const { return maxY() - minY(); }
    bool isEmpty() const { return width() <= 0 || height() <= 0; }

    /// True when the two share some area; rectangles that only touch do not intersect.
    bool intersects(const Rect &other) const
    {
        return !isEmpty() && !other.isEmpty() && minX() < other.maxX() && other.minX() < maxX() &&
               minY() < other.maxY() && other.minY() < maxY();
    }

    /// The common part, or an empty rectangle at the origin when there is none.
    Rect intersection(const Rect &other) const
    {
        if (!intersects(other))
            return Rect{};
        const double left = std::max(minX(), other.minX());
        const double top = std::max(minY(), other.minY());
        const double right = std::min(maxX(), other.maxX());
        const double bottom = std::min(maxY(), other.maxY());
        return Rect{{left, top}, {right - left, bottom - top}};
    }

    /// The smallest rectangle that encloses both.
    Rect united(const Rect &other) const
    {
        const double left = std::min(minX(), other.minX());
        const double top = std::min(minY(), other.minY());
        const double right = std::max(maxX(), other.maxX());
        const double bottom = std::max(maxY(), other.maxY());
        return Rect{{left, top}, {right - left, bottom - top}};
    }

    bool contains(const Point &point) const
    {
        return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }

    friend bool operator==(const Rect &, const Rect &) = default;
};

/// An affine map of the plane: (x, y) goes to (a*x + c*y + tx, b*x + d*y + ty).
struct AffineTransform
{
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    /// Turns by `angle` radians, counter-clockwise when y grows upward.
    static AffineTransform rotation(double angle)
    {
        const double cosine = std::cos(angle);
        const double sine = std::sin(angle);
        return {cosine, sine, -sine, cosine, 0, 0};
    }

    bool isIdentity() const { return *this == identity(); }

    /// This transform followed by `other`: result.apply(p) == other.apply(apply(p)).
    AffineTransform concatenating(const AffineTransform &other) const
    {
        return {a * other.a + b * other.c,
                a * other.b + b * other.d,
                c * other.a + d * other.c,
                c * other.b + d * other.d,
                tx * other.a + ty * other.c + other.tx,
                tx * other.b + ty * other.d + other.ty};
    }

    /// The inverse map; a singular transform is returned unchanged.
    AffineTransform inverted() const
    {
        const double determinant = a * d - b * c;
        if (determinant == 0 || !std::isfinite(determinant))
            return *this;
        return {d / determinant,
                -b / determinant,
                -c / determinant,
                a / determinant,
                (c * ty - d * tx) / determinant,
                (b * tx - a * ty) / determinant};
    }

    Point apply(const Point &point) const
    {
        return {a * point.x + c * point.y + tx, b * point.x + d * point.y + ty};
    }

    friend bool operator==(const AffineTransform &, const AffineTransform &) = default;
};

} // namespace orbiscribe
