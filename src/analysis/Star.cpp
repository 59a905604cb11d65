// Star equality and hashing, triangle construction and enumeration.
#include "analysis/Star.h"

#include <algorithm>
#include <cmath>

namespace orbiscribe {

static bool nearlyEqual(double lhs, double rhs)
{
    // A NaN on either side never compares equal.
    return std::abs(lhs - rhs) < 0.000001;
}

bool Star::operator==(const Star &other) const
{
    // The uncertainty is not compared, so stars that differ only in it are equal.
    return nearlyEqual(x, other.x) && nearlyEqual(y, other.y) && nearlyEqual(size, other.size) &&
           nearlyEqual(maxBrightness, other.maxBrightness);
}

std::size_t StarHash::operator()(const Star &star) const
{
    const std::hash<double> hasher;
    const std::size_t hx = hasher(star.x == 0 ? 0.0 : star.x);
    const std::size_t hy = hasher(star.y == 0 ? 0.0 : star.y);
    // hy is mixed with shifted copies of hx, so the hash depends on which value is x and which is
    // y.
    return hx ^ (hy + 0x9e3779b97f4a7c15ull + (hx << 6) + (hx >> 2));
}

// Folds a raw angle in degrees into [0, 180].
static double foldedAngle(double degrees)
{
    // fmod keeps the sign, so -30 becomes 330 after the loop and folds to 30, while 200 folds to
    // 160.
    double angle = std::fmod(degrees, 360.0);
    while (angle < 0)
        angle += 360.0;
    if (angle > 180.0)
        angle = 360.0 - angle;
    return angle;
}

Constellation::Constellation(const Star &first, const Star &second, const Star &third)
{
    constexpr double degreesPerRadian = 57.29577951308232;
    const auto direction = [](const Star &from, const Star &to) {
        return std::atan2(to.y - from.y, to.x - from.x);
    };
    const auto distance = [](const Star &from, const Star &to) {
        return std::hypot(to.x - from.x, to.y - from.y);
    };
    struct Vertex
    {
        Star star;
        double angle;
        double side;
    };
    // Each vertex pairs the angle between its two sides with the side to the next star in
    // construction order.
    std::array<Vertex, 3> vertices{{
        {first,
         foldedAngle((direction(first, third) - direction(first, second)) * degreesPerRadian),
         distance(first, second)},
        {second,
         foldedAngle((direction(second, first) - direction(second, third)) * degreesPerRadian),
         distance(second, third)},
        {third,
         foldedAngle((direction(third, second) - direction(third, first)) * degreesPerRadian),
         distance(third, first)},
    }};
    // Stable, so with equal angles (an isosceles triangle) construction order decides which star
    // becomes a, b or c.
    std::ranges::stable_sort(vertices, {}, &Vertex::angle);
    a = vertices[0].star;
    b = vertices[1].star;
    c = vertices[2].star;
    for (std::size_t i = 0; i < 3; ++i) {
        sideLengths[i] = vertices[i].side;
        angles[i] = vertices[i].angle;
    }
    // Re-sorted longest side first for the key only; a, b, c and both arrays were already taken in
    // angle order.
    std::ranges::stable_sort(vertices, std::greater<>(), &Vertex::side);
    // Example: sides 10, 8 and 5 give the key {0.8, 0.5}.
    triangleCoordinateLengths = {vertices[1].side / vertices[0].side,
                                 vertices[2].side / vertices[0].side};
}

std::array<double, 3> Constellation::normalizedSizes() const
{
    // Three stars at one point give a zero perimeter, and the sizes come out infinite or NaN.
    const double halfPerimeter = (sideLengths[0] + sideLengths[1] + sideLengths[2]) / 2;
    return {a.size / halfPerimeter, b.size / halfPerimeter, c.size / halfPerimeter};
}

bool Constellation::operator==(const Constellation &other) const
{
    return a == other.a && b == other.b && c == other.c;
}

std::vector<Constellation> allConstellations(const std::vector<Star> &stars)
{
    std::vector<Constellation> triangles;
    const std::size_t count = stars.size();
    if (count < 3)
        return triangles;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
            for (std::size_t k = j + 1; k < count; ++k) {
                // n stars give n(n−1)(n−2)/6 triangles before the filter, which is 1,140 for 20.
                Constellation triangle(stars[i], stars[j], stars[k]);
                // Nearly equal longest sides make the vertex order unstable; NaN fails too.
                if (triangle.triangleCoordinateLengths[0] < 0.9)
                    triangles.push_back(triangle);
            }
    // Ties in the size sum keep the i < j < k order.
    std::ranges::stable_sort(triangles, std::greater<>(),
                             [](const Constellation &t) { return t.a.size + t.b.size + t.c.size; });
    return triangles;
}

} // namespace orbiscribe
