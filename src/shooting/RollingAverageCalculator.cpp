// The rolling mean of transfer times.
#include "shooting/RollingAverageCalculator.h"

#include <numeric>

namespace orbiscribe {

RollingAverageCalculator::RollingAverageCalculator(double initialValue)
    : entries_{initialValue}
{}

void RollingAverageCalculator::add(double value)
{
    entries_.push_back(value);
    // Starting from the seeded value, the twentieth add makes 21 entries and drops that seed, so
    // the mean covers at most the latest 20 values and never divides by zero.
    if (entries_.size() > static_cast<std::size_t>(entriesToKeep))
        entries_.pop_front();
}

double RollingAverageCalculator::average() const
{
    return std::accumulate(entries_.begin(), entries_.end(), 0.0) /
           static_cast<double>(entries_.size());
}

} // namespace orbiscribe
