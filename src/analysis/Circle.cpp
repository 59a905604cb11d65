// Equality and text of Circle.
#include "analysis/Circle.h"

#include "analysis/detail/Tolerance.h"

#include <cstdio>

namespace orbiscribe {

bool Circle::isEqual(const Circle &other) const
{
    // All three fields must pass the shared tolerance check; a match on centre alone is not
    // enough.
    return detail::isWithinTolerance(other.x, x) && detail::isWithinTolerance(other.y, y) &&
           detail::isWithinTolerance(other.radius, radius);
}

std::string Circle::description() const
{
    char text[128];
    // %g drops trailing zeros, so 3.0 prints as 3. Very large or small values switch to exponent
    // form.
    std::snprintf(text, sizeof text, "Circle(x: %g, y: %g, radius: %g)", x, y, radius);
    return text;
}

} // namespace orbiscribe
