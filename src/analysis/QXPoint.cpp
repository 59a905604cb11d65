// Equality and text of QXPoint.
#include "analysis/QXPoint.h"

#include "analysis/detail/Tolerance.h"

#include <cstdio>

namespace orbiscribe {

bool QXPoint::isEqual(const QXPoint &other) const
{
    // Each of the four fields must pass the tolerance check, and the chain stops at the first
    // field that fails.
    return detail::isWithinTolerance(other.x, x) && detail::isWithinTolerance(other.y, y) &&
           detail::isWithinTolerance(other.diameter, diameter) &&
           detail::isWithinTolerance(other.maxBrightness, maxBrightness);
}

std::string QXPoint::description() const
{
    // 160 bytes hold the fixed text plus four %g numbers of at most thirteen characters each, and
    // snprintf truncates rather than overrunning.
    char text[160];
    std::snprintf(text, sizeof text, "QXPoint(x: %g, y: %g, diameter: %g, maxBrightness: %g)", x, y,
                  diameter, maxBrightness);
    return text;
}

} // namespace orbiscribe
