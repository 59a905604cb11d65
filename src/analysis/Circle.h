// A circle in pixel coordinates.
#pragma once

#include <string>

namespace orbiscribe {

struct Circle
{
    double x = 0;
    double y = 0;
    double radius = 0;

    /// Equal when every field differs by strictly less than 0.000001.
    bool isEqual(const Circle &other) const;
    bool operator==(const Circle &other) const { return isEqual(other); }

    /// "Circle(x: 1, y: 2, radius: 3)"
    std::string description() const;
};

} // namespace orbiscribe
