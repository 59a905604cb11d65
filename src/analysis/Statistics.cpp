// Mean, median and population variance of a list of doubles.
#include "analysis/Statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orbiscribe {

static constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

static double sum(std::span<const double> values)
{
    double total = 0;
    for (const double value : values)
        total += value;
    return total;
}

// A strict weak order even with NaN present: NaN sorts after every number. A plain `<` is no
// order once a starless frame puts a NaN in the list, and std::sort may then run off the end.
static bool isOrderedBefore(double lhs, double rhs)
{
    if (std::isnan(lhs))
        return false;
    return std::isnan(rhs) || lhs < rhs;
}

double mean(std::span<const double> values)
{
    if (values.empty())
        return notANumber;
    if (values.size() == 1)
        return values.front();
    return sum(values) / static_cast<double>(values.size());
}

double median(std::span<const double> values)
{
    if (values.empty())
        return notANumber;
    if (values.size() == 1)
        return values.front();
    std::vector<double> sorted(values.begin(), values.end());
    std::ranges::sort(sorted, isOrderedBefore);
    const std::size_t middle = sorted.size() / 2;
    if (sorted.size() % 2 == 1)
        return sorted[middle];
    return (sorted[middle - 1] + sorted[middle]) / 2;
}

double variance(std::span<const double> values)
{
    if (values.empty())
        return notANumber;
    if (values.size() == 1)
        return 0;
    const double count = static_cast<double>(values.size());
    const double average = sum(values) / count;
    double squares = 0;
    for (const double value : values)
        squares += (value - average) * (value - average);
    return squares / count;
}

} // namespace orbiscribe
