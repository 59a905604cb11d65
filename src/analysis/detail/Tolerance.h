// The tolerance under which the analysis value types compare equal.
#pragma once

#include <cmath>

namespace orbiscribe::detail {

constexpr double equalityTolerance = 0.000001;

/// Strictly less than the tolerance, taken as other minus own value; NaN is never equal.
inline bool isWithinTolerance(double other, double own)
{
    return std::fabs(other - own) < equalityTolerance;
}

} // namespace orbiscribe::detail
