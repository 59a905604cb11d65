// A straight line y = slope * x + yIntercept, as the line detection hands it out.
#pragma once

#include <string>

namespace orbiscribe {

/// A line in the pixel coordinates of the matrix it was found in. A vertical segment has an
/// infinite slope, a degenerate one (both ends equal) a NaN slope.
struct CartesianLine
{
    double slope = 0;
    double yIntercept = 0;

    /// The line of the given slope through the point (atX, interceptingY).
    static CartesianLine withSlope(double lineSlope, double interceptingY, double atX)
    {
        return {lineSlope, interceptingY - lineSlope * atX};
    }

    /// Equal when both fields differ by strictly less than 0.000001. Not transitive, and a line
    /// with a NaN field equals nothing.
    bool isEqual(const CartesianLine &other) const;
    bool operator==(const CartesianLine &other) const { return isEqual(other); }

    /// "y = 0.500000 * x + 12.000000"
    std::string description() const;
};

} // namespace orbiscribe
