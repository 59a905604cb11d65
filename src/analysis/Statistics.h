// Mean, median and population variance of a list of doubles.
#pragma once

#include <span>

namespace orbiscribe {

/// Arithmetic mean, summed in order; NaN for an empty list.
double mean(std::span<const double> values);

/// Median of a sorted copy (the average of the two middle values for an even count); NaN for an
/// empty list. NaN entries sort after every number, so they never break the sort.
double median(std::span<const double> values);

/// Population variance (divided by the count, not count - 1); NaN for an empty list, 0 for one.
double variance(std::span<const double> values);

} // namespace orbiscribe
