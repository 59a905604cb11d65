// Stars and star triangles, the values the star alignment compares.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace orbiscribe {

/// A detected star in detector pixels: x the column, y the row from the top.
struct Star
{
    double x = 0;
    double y = 0;
    double size = 0;
    double maxBrightness = 0;
    /// How far off (pixels, one standard deviation along each axis) the sky's noise may have
    /// put the centre; 0 when the search did not measure it.
    double uncertainty = 0;

    /// The position, size and peak within 0.000001 (strictly).
    bool operator==(const Star &other) const;

    /// As a k-d tree element: the position.
    std::array<double, 2> coordinates() const { return {x, y}; }
};

/// Hashes x then y (negative zero like zero), so equal stars at one position share a bucket.
struct StarHash
{
    std::size_t operator()(const Star &star) const;
};

/// A triangle of three stars with a shape key that shifts, turns and scales leave unchanged.
struct Constellation
{
    /// Builds the triangle from three stars in any order; the vertices come out in ascending
    /// order of their angle.
    Constellation(const Star &first, const Star &second, const Star &third);

    Star a;
    Star b;
    Star c;
    /// The side each vertex carries (A to B, B to C, C to A in construction order), in the order
    /// a, b, c.
    std::array<double, 3> sideLengths{};
    /// Vertex angles in degrees, ascending.
    std::array<double, 3> angles{};
    /// Second-longest and shortest side over the longest: the shape key.
    std::array<double, 2> triangleCoordinateLengths{};

    /// The three star sizes over half the perimeter.
    std::array<double, 3> normalizedSizes() const;

    /// The twelve star fields within 0.000001; the derived lists are not compared.
    bool operator==(const Constellation &other) const;

    /// As a k-d tree element: the shape key.
    std::array<double, 2> coordinates() const { return triangleCoordinateLengths; }
};

/// Every triangle of the stars whose two longest sides differ enough (ratio below 0.9),
/// enumerated i < j < k and then stably sorted by the sum of the star sizes, largest first.
std::vector<Constellation> allConstellations(const std::vector<Star> &stars);

} // namespace orbiscribe
