// A star found by the detector, in the pixel coordinates of the matrix it was found in.
#pragma once

#include <string>

namespace orbiscribe {

/// One detected star: x is the column, y the row (from the top), diameter its size. The
/// detector always sets maxBrightness to 0.
struct QXPoint
{
    double x = 0;
    double y = 0;
    double diameter = 0;
    double maxBrightness = 0;

    /// Equal when every field differs by strictly less than 0.000001.
    bool isEqual(const QXPoint &other) const;
    bool operator==(const QXPoint &other) const { return isEqual(other); }

    /// "QXPoint(x: 1.5, y: 2, diameter: 3, maxBrightness: 0)"
    std::string description() const;
};

} // namespace orbiscribe
