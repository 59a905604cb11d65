// Equality and text of CartesianLine.
#include "analysis/CartesianLine.h"

#include "analysis/detail/Tolerance.h"

#include <cstdio>

namespace orbiscribe {

bool CartesianLine::isEqual(const CartesianLine &other) const
{
    // The slope and the intercept are compared field by field with the shared tolerance helper;
    // the line is never normalised first.
    return detail::isWithinTolerance(other.slope, slope) &&
           detail::isWithinTolerance(other.yIntercept, yIntercept);
}

std::string CartesianLine::description() const
{
    char text[128];
    // snprintf cuts the text to fit the 128-byte buffer. %f always prints six decimals.
    std::snprintf(text, sizeof text, "y = %f * x + %f", slope, yIntercept);
    return text;
}

} // namespace orbiscribe
